// bench_content [--pages N] [--page-bytes B] [FOLDER]
//
// The content pass's speed: MB/s of decoded content executed by `execute_content`, with the
// streams already decoded (a warm cache) and with their decoding counted (a cold cache), beside
// the reader's own speeds (Flate decoding of the same streams, and ContentReader turning the
// decoded bytes into operations) and the byte passes that run before it. Generated input: N
// pages (default 2,000) of about B bytes of content each (default 100,000: ~200 MB) with text,
// paths, colour, marked content and inline images, Flate-compressed. Then every PDF under FOLDER,
// when given (bench/fetch_corpus.sh builds a real-world set).
//
// Prints wall-clock and CPU time: the machine may be shared, and CPU time is the steadier figure.
// Peak memory is the process's maximum resident size. Never run as a test.
#include "pdf/content.hpp"
#include "pdf/decode.hpp"
#include "validation/content/content_decode.hpp"
#include "validation/content/content_executor.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/document/preparation.hpp"

#include "bench_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;

// Prints one measured step's MB and its speed.
void report(const Timer &timer, const char *what, uint64_t bytes) {
  const double wall_s = timer.wall_seconds();
  const double cpu_s = timer.cpu_seconds_used();
  std::printf("  %-44s %8.1f MB  %7.1f MB/s wall  %7.1f MB/s cpu\n", what,
              static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / 1e6 / wall_s,
              static_cast<double>(bytes) / 1e6 / cpu_s);
}

// One page of content of about `target` bytes. Numbers vary with the page and block, so that
// neither the compressor nor the executor sees one repeated block.
std::string page_content(unsigned page, std::size_t target) {
  std::string out;
  out.reserve(target + 2048);
  char buffer[2048];
  unsigned block = 0;
  while (out.size() < target) {
    const unsigned n = page * 1000 + block++;
    const double y = 700.0 - (n % 50) * 13.5;
    const int length = std::snprintf(
        buffer, sizeof buffer,
        "q 1 0 0 1 %u.5 %.2f cm\n"
        "/P <</MCID %u>> BDC\n"
        "BT /F1 12 Tf 0.2 0.3 0.%u rg 72 %.2f Td 1.2 Tc (The quick brown fox %u jumps over the "
        "lazy dog) Tj\n"
        "[(Kerned) -120 (text) 50.5 (here \\(escaped\\))] TJ 0 -14 TD (Second line %u) ' 0 Tr "
        "14.4 TL T* ET\n"
        "EMC\n"
        "/Artifact BMC 0.5 G 1 w [3 2] 0 d 10 10 m 200 10 l 200.5 100.25 300 150 400.75 %u c S "
        "EMC\n"
        "/Span <</Lang (en-US) /ActualText (x%u)>> BDC 0 0 1 0.%u k 10 20 100 50 re f* EMC\n"
        "/CS0 cs 0.1 0.2 0.3 scn /CS0 CS 0.4 0.5 0.6 SCN /GS0 gs 2 J 1 j 4 M\n"
        "/P <</MCID %u>> BDC BI /W 4 /H 2 /CS /RGB /BPC 8 /F /AHx ID\n"
        "00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff>\nEI EMC\n"
        "/Artifact BMC 0 0 m 612 0 l 612 792 l h W n 0.9 g 0 0 612 792 re B EMC\n"
        "Q\n",
        n % 500, (n % 300) * 1.5, n, n % 10, y, n, n, n % 700, n, n % 10, n + 1);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

// A PDF with `pages` pages sharing one resource dictionary (a font, an ExtGState, a named colour
// space), each with one Flate-compressed content stream. Returns the decoded content size too.
std::string generated_pdf(unsigned pages, std::size_t page_bytes, uint64_t &decoded) {
  std::vector<std::string> objects; // objects[k] is object k + 1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back(""); // the page tree, written last
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back("<< /Type /ExtGState /LW 1 /OP false >>");
  objects.push_back("<< /Font << /F1 3 0 R >> /ExtGState << /GS0 4 0 R >> "
                    "/ColorSpace << /CS0 /DeviceRGB >> >>");
  std::string kids;
  decoded = 0;
  for (unsigned p = 0; p < pages; ++p) {
    const std::string content = page_content(p, page_bytes);
    decoded += content.size();
    const std::string compressed = deflate(content);
    const std::size_t stream_number = objects.size() + 2;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R "
                      "/Contents " +
                      std::to_string(stream_number) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
    objects.push_back("<< /Length " + std::to_string(compressed.size()) +
                      " /Filter /FlateDecode >>\nstream\n" + compressed + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
  return pdf_file(objects);
}

// Every measurement over one prepared document. Returns false when it cannot be prepared.
struct Figures {
  uint64_t decoded = 0;  // decoded content bytes
  uint64_t executed = 0; // executed content bytes (every execution)
  double cold_wall = 0, cold_cpu = 0, warm_wall = 0, warm_cpu = 0;
};

bool run_content_pass(const velt::ValidationPreparation &preparation,
                      const velt::SafetyLimits &limits, Figures &figures, bool verbose) {
  const velt::TaggedTextLanguage no_language;
  velt::ContentDecodeCache cache;
  velt::ContentDecodeTotals cold_totals;
  Timer cold;
  auto summary = velt::execute_content(*preparation.loaded, *preparation.pages, cache, no_language,
                                       limits, cold_totals);
  figures.cold_wall += cold.wall_seconds();
  figures.cold_cpu += cold.cpu_seconds_used();
  if (!summary) {
    if (verbose)
      std::printf("  execute_content failed: %s\n", summary.error().message().c_str());
    return false;
  }
  figures.decoded += cold_totals.decoded;
  figures.executed += cold_totals.executed;
  if (verbose) {
    std::printf("  %-44s %8.1f MB decoded, %zu fonts, %llu untagged findings\n",
                "content pass (cold cache)", static_cast<double>(cold_totals.decoded) / 1e6,
                summary->fonts.size(),
                static_cast<unsigned long long>(summary->untagged_content.size()));
    report(cold, "  executed, decoding counted", cold_totals.executed);
  }
  velt::ContentDecodeTotals warm_totals;
  Timer warm;
  auto again = velt::execute_content(*preparation.loaded, *preparation.pages, cache, no_language,
                                     limits, warm_totals);
  figures.warm_wall += warm.wall_seconds();
  figures.warm_cpu += warm.cpu_seconds_used();
  if (verbose)
    report(warm, "  executed, streams already decoded", warm_totals.executed);
  return static_cast<bool>(again);
}

void generated(unsigned pages, std::size_t page_bytes) {
  uint64_t decoded = 0;
  const std::string pdf = generated_pdf(pages, page_bytes, decoded);
  std::printf("generated: %u pages, %.1f MB of content, %.1f MB file\n", pages,
              static_cast<double>(decoded) / 1e6, static_cast<double>(pdf.size()) / 1e6);
  velt::SafetyLimits limits;
  limits.max_total_decoded_content_size = std::max<uint64_t>(limits.max_total_decoded_content_size,
                                                             decoded + 1);
  auto preparation = velt::prepare_for_validation(span_of(pdf), limits);
  if (!preparation || !preparation->pages) {
    std::printf("  preparation failed\n");
    return;
  }

  Figures figures;
  run_content_pass(*preparation, limits, figures, true);
  std::printf("  peak memory of the content pass: %.1f MB\n", static_cast<double>(peak_memory_kib()) / 1024.0);

  // The reader's own speeds: Flate decoding, then operations from the decoded bytes.
  std::vector<std::vector<uint8_t>> streams;
  {
    const velt::pdf::ObjectResolver resolver = [&](velt::PdfObjectId id) {
      return preparation->loaded->get(id);
    };
    uint64_t bytes = 0;
    Timer t;
    for (const velt::PageEntry &page : *preparation->pages) {
      const velt::PdfObject *contents = page.dictionary->get("Contents");
      const velt::PdfObject *stream = preparation->loaded->get(*contents->as_reference());
      auto data = velt::pdf::decode_stream(*stream->as_stream(), limits.max_decoded_stream_size,
                                           resolver);
      bytes += data->size();
      streams.push_back(std::move(*data));
    }
    report(t, "reader: Flate decoding", bytes);
  }
  {
    uint64_t bytes = 0, operations = 0;
    Timer t;
    velt::pdf::ContentOperation operation;
    for (const auto &stream : streams) {
      velt::pdf::ContentReader reader(stream);
      while (true) {
        auto read = reader.next(operation);
        if (!read || !*read)
          break;
        ++operations;
      }
      bytes += stream.size();
    }
    report(t, "reader: operations, next(operation)", bytes);
    Timer by_value;
    for (const auto &stream : streams) {
      velt::pdf::ContentReader reader(stream);
      while (true) {
        auto read = reader.next();
        if (!read || !*read)
          break;
      }
    }
    report(by_value, "reader: operations, next() by value", bytes);
    std::printf("  (%llu operations)\n", static_cast<unsigned long long>(operations));
  }
  {
    uint64_t bytes = 0;
    std::size_t images = 0;
    bool all_balanced = true;
    velt::ContentExecutionSummary sink;
    Timer t;
    for (const auto &stream : streams) {
      const velt::InlineImageTokenization tokens = velt::tokenize_inline_images(stream);
      images += tokens.images.size();
      all_balanced = velt::content_syntax_is_balanced(tokens.ordinary_content.bytes) && all_balanced;
      velt::inspect_content_syntax_limits(tokens.ordinary_content.bytes, "page", std::nullopt,
                                          sink);
      const velt::ContentBytes normalized =
          velt::normalize_digit_suffixed_operators(tokens.ordinary_content.bytes);
      bytes += stream.size();
    }
    report(t, "byte passes (images, balance, limits, d0/d1)", bytes);
    std::printf("  (%zu inline images, balanced: %s)\n", images, all_balanced ? "yes" : "no");
  }
}

void folder(const std::filesystem::path &root) {
  Figures figures;
  std::size_t measured = 0, skipped = 0;
  const velt::SafetyLimits limits;
  for (const auto &path : pdf_files(root)) {
    const std::string bytes = read_file(path);
    auto preparation = velt::prepare_for_validation(span_of(bytes), limits);
    if (!preparation || !preparation->pages) {
      ++skipped;
      continue;
    }
    if (run_content_pass(*preparation, limits, figures, false))
      ++measured;
    else
      ++skipped;
  }
  std::printf("folder %s: %zu files measured, %zu skipped (not loadable, encrypted or over a "
              "limit)\n",
              root.string().c_str(), measured, skipped);
  const double mb = static_cast<double>(figures.executed) / 1e6;
  std::printf("  %-44s %8.1f MB  %7.1f MB/s wall  %7.1f MB/s cpu\n",
              "executed, decoding counted", mb, mb / figures.cold_wall, mb / figures.cold_cpu);
  std::printf("  %-44s %8.1f MB  %7.1f MB/s wall  %7.1f MB/s cpu\n",
              "executed, streams already decoded", mb, mb / figures.warm_wall,
              mb / figures.warm_cpu);
  std::printf("  peak memory: %.1f MB\n", static_cast<double>(peak_memory_kib()) / 1024.0);
}

} // namespace

int main(int argc, char **argv) {
  unsigned pages = 2000;
  std::size_t page_bytes = 100000;
  std::optional<std::filesystem::path> root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc)
      pages = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--page-bytes" && i + 1 < argc)
      page_bytes = std::strtoul(argv[++i], nullptr, 10);
    else
      root = arg;
  }
  generated(pages, page_bytes);
  if (root)
    folder(*root);
  return 0;
}
