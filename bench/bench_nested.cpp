// bench_nested [--glyph-shows N] [--logo-pages N] [--logo-bytes B] [--name-pages N]
//
// Nested content on generated documents, in MB/s of executed content (every execution of a form,
// pattern, glyph procedure or page stream, cache hits included):
// - a bitmap-font document: a Type 3 font whose glyph procedures (about 150 bytes each) paint an
//   inline-image bitmap, shown N times (default 10^6) over 100 pages; also validated whole (2b) at
//   the default limits;
// - a logo document: N pages (default 5,000) that each paint one shared form of B bytes (default
//   200,000, Flate-compressed): about 1 GB executed;
// - a glyph fan-out (glyph a shows ten b, each b ten c, ... over 20 levels), which must end with
//   the executed-content budget at the default limits in seconds;
// - the name-encoding walk over N pages (default 10^5) inheriting one large direct resource
//   dictionary, and over a tenth of them: the two times should scale with the pages.
//
// Prints wall-clock and CPU time (the machine may be shared). Never run as a test.
#include "validation/content/content_decode.hpp"
#include "validation/content/content_executor.hpp"
#include "validation/core/validation.hpp"
#include "validation/document/plan.hpp"
#include "validation/document/preparation.hpp"
#include "validation/document/unicode_names.hpp"

#include "bench_support.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace velt_bench;

// A Type 3 font of 26 bitmap glyphs a-z (object `font`), each procedure an uncoloured d1
// prologue and an 8x8 stencil inline image.
std::string type3_font(Writer &writer, const std::string &font_resources = "") {
  std::string procedures;
  std::string differences = "97";
  for (char glyph = 'a'; glyph <= 'z'; ++glyph) {
    std::string bitmap;
    for (int row = 0; row < 8; ++row)
      bitmap += static_cast<char>((glyph * 37 + row * 11) & 0xFF);
    const std::string content = "600 0 0 -10 500 700 d1\nq 500 0 0 710 0 -10 cm\n"
                                "BI /W 8 /H 8 /IM true /BPC 1 /D [1 0] ID " +
                                bitmap + " EI Q\n% bitmap glyph " + std::string(1, glyph) + "\n";
    procedures += "/" + std::string(1, glyph) + " " +
                  std::to_string(writer.add_stream("", content)) + " 0 R ";
    differences += " /" + std::string(1, glyph);
  }
  std::string widths;
  for (int i = 0; i < 26; ++i)
    widths += "600 ";
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 -10 500 700] /FontMatrix [0.001 0 0 "
         "0.001 0 0] /CharProcs << " +
         procedures + ">> /Encoding << /Type /Encoding /Differences [" + differences +
         "] >> /FirstChar 97 /LastChar 122 /Widths [" + widths + "] " + font_resources + ">>";
}

void report(const char *what, uint64_t executed, const Timer &timer) {
  const double wall = timer.wall_seconds();
  const double cpu = timer.cpu_seconds_used();
  std::printf("  %-40s %8.1f MB executed  %6.2f s wall  %6.2f s cpu  %7.1f MB/s cpu\n", what,
              static_cast<double>(executed) / 1e6, wall, cpu,
              static_cast<double>(executed) / 1e6 / cpu);
}

// Runs the content pass on a document; prints its figures or its error.
void content_pass(const char *what, const std::string &pdf, const velt::SafetyLimits &limits) {
  auto preparation = velt::prepare_for_validation(span_of(pdf), limits);
  if (!preparation || !preparation->pages) {
    std::printf("  %s: preparation failed\n", what);
    return;
  }
  const velt::TaggedTextLanguage no_language;
  velt::ContentDecodeCache cache;
  velt::ContentDecodeTotals totals;
  Timer timer;
  auto summary = velt::execute_content(*preparation->loaded, *preparation->pages, cache,
                                       no_language, limits, totals);
  report(what, totals.executed, timer);
  if (!summary)
    std::printf("  %-40s ended with: %s\n", "", summary.error().message().c_str());
}

void glyphs(uint64_t shows) {
  Writer writer;
  const std::size_t font = writer.add(""); // filled below, after its procedures
  writer.objects[font - 1] = type3_font(writer);
  const uint64_t pages = 100;
  const uint64_t per_page = shows / pages;
  for (uint64_t p = 0; p < pages; ++p) {
    std::string content = "BT /T3 12 Tf 14 TL 72 720 Td\n";
    uint64_t shown = 0;
    while (shown < per_page) {
      std::string line = "(";
      for (int i = 0; i < 60 && shown < per_page; ++i, ++shown)
        line += static_cast<char>('a' + (p * 7 + shown) % 26);
      content += line + ") Tj T*\n";
    }
    content += "ET\n";
    const std::size_t stream = writer.add_stream("", content, true);
    writer.add_page("/Resources << /Font << /T3 " + std::to_string(font) +
                    " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R");
  }
  const std::string pdf = writer.build();
  std::printf("bitmap font: %llu glyph shows on %llu pages, %.1f MB file\n",
              static_cast<unsigned long long>(per_page * pages),
              static_cast<unsigned long long>(pages), static_cast<double>(pdf.size()) / 1e6);
  content_pass("content pass", pdf, velt::SafetyLimits{});
  velt::ValidationOptions options;
  options.profile = velt::ValidationProfile::PdfA2b;
  Timer timer;
  auto validated = velt::validate_pdf_bytes(span_of(pdf), options);
  std::printf("  %-40s %s in %.2f s wall\n", "whole validation (2b, default limits)",
              validated ? "a report" : validated.error().message().c_str(), timer.wall_seconds());
}

void logo(uint64_t pages, std::size_t bytes) {
  Writer writer;
  std::string content;
  for (unsigned n = 0; content.size() < bytes; ++n) {
    char buffer[160];
    const int length = std::snprintf(buffer, sizeof buffer,
                                     "%u.%u %u.5 m %u.25 %u l %u %u.75 %u.5 %u %u %u c h "
                                     "0.%u 0.2 0.%u rg f\n",
                                     n % 600, n % 10, (n * 7) % 800, (n * 3) % 600, (n * 5) % 800,
                                     n % 500, (n * 11) % 700, n % 300, (n * 13) % 600, n % 400,
                                     (n * 17) % 500,
                                     n % 10, (n + 3) % 10);
    content.append(buffer, static_cast<std::size_t>(length));
  }
  const std::size_t form = writer.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792]", content, true);
  const std::size_t page_content = writer.add_stream("", "q 0.5 0 0 0.5 10 10 cm /Logo Do Q\n");
  for (uint64_t p = 0; p < pages; ++p)
    writer.add_page("/Resources << /XObject << /Logo " + std::to_string(form) +
                    " 0 R >> >> /Contents " + std::to_string(page_content) + " 0 R");
  const std::string pdf = writer.build();
  std::printf("logo form: %llu pages painting one %.1f KB form, %.1f MB file\n",
              static_cast<unsigned long long>(pages), static_cast<double>(content.size()) / 1e3,
              static_cast<double>(pdf.size()) / 1e6);
  content_pass("content pass", pdf, velt::SafetyLimits{});
}

void fan_out() {
  Writer writer;
  const std::size_t font = writer.add("");
  std::string procedures, differences = "97";
  for (int level = 0; level < 20; ++level) {
    const char glyph = static_cast<char>('a' + level);
    std::string content = "0 0 d0 BT /T3 1 Tf (";
    if (level + 1 < 20)
      content += std::string(10, static_cast<char>(glyph + 1));
    content += ") Tj ET";
    procedures += "/" + std::string(1, glyph) + " " +
                  std::to_string(writer.add_stream("", content)) + " 0 R ";
    differences += " /" + std::string(1, glyph);
  }
  writer.objects[font - 1] =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
      "/CharProcs << " +
      procedures + ">> /Encoding << /Differences [" + differences +
      "] >> /Resources << /Font << /T3 " + std::to_string(font) + " 0 R >> >> >>";
  const std::size_t stream = writer.add_stream("", "BT /T3 1 Tf (a) Tj ET");
  writer.add_page("/Resources << /Font << /T3 " + std::to_string(font) + " 0 R >> >> /Contents " +
                  std::to_string(stream) + " 0 R");
  std::printf("glyph fan-out: 20 levels of 10 glyphs each\n");
  content_pass("content pass (default limits)", writer.build(), velt::SafetyLimits{});
}

void names(uint64_t pages) {
  for (uint64_t count : {pages / 10, pages}) {
    Writer writer;
    std::string resources = "/Resources << /Font << ";
    for (int i = 0; i < 1000; ++i)
      resources += "/F" + std::to_string(i) + " << /Type /Font /Subtype /Type1 /BaseFont /Font" +
                   std::to_string(i) + (i % 100 == 0 ? "\xFF" : "") + " >> ";
    resources += ">> /ColorSpace << ";
    for (int i = 0; i < 500; ++i)
      resources += "/CS" + std::to_string(i) + " [/Separation /Spot" + std::to_string(i) +
                   " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /N 1 >>] ";
    resources += ">> >>";
    for (uint64_t p = 0; p < count; ++p)
      writer.add_page("");
    const std::string pdf = writer.build(resources);
    velt::SafetyLimits limits;
    auto preparation = velt::prepare_for_validation(span_of(pdf), limits);
    if (!preparation || !preparation->pages) {
      std::printf("  preparation failed\n");
      return;
    }
    Timer timer;
    auto summary = velt::unicode_names::inspect(*preparation->loaded, *preparation->pages, limits,
                                                velt::InspectionNeed::Required);
    std::printf("name encoding: %7llu pages inheriting a %.0f KB direct dictionary: %6.3f s wall "
                "%6.3f s cpu, %zu findings\n",
                static_cast<unsigned long long>(count),
                static_cast<double>(resources.size()) / 1e3, timer.wall_seconds(),
                timer.cpu_seconds_used(), summary ? summary->failures.size() : 0);
  }
}

} // namespace

int main(int argc, char **argv) {
  uint64_t glyph_shows = 1000000, logo_pages = 5000, name_pages = 100000;
  std::size_t logo_bytes = 200000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (arg == "--glyph-shows")
      glyph_shows = value;
    else if (arg == "--logo-pages")
      logo_pages = value;
    else if (arg == "--logo-bytes")
      logo_bytes = value;
    else if (arg == "--name-pages")
      name_pages = value;
  }
  glyphs(glyph_shows);
  logo(logo_pages, logo_bytes);
  fan_out();
  names(name_pages);
  std::printf("peak memory: %.1f MB\n", static_cast<double>(peak_memory_kib()) / 1024.0);
  return 0;
}
