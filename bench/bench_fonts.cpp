// bench_fonts [shared | subsets | cjk | DIR]
//
// The font scanner (`font_embedding::inspect` alone: every font recorded and checked, then the
// passes after recording) in fonts per second and MB/s of font-side streams decoded, beside the
// content pass over the same document and the peak memory of the process:
// - shared: 10^4 TrueType fonts sharing one 8 MiB program (Flate-compressed), which must be
//   decoded and parsed once;
// - subsets: 10^4 small subset TrueType fonts, each with its own program;
// - cjk: one Type 0 font over a 30,000-glyph CIDFontType2 program showing 10^6 two-byte codes
//   (20,000 distinct CIDs): the glyph figure, in rendered glyphs per second of the font stage;
// - DIR: every PDF of a folder (bench/fetch_corpus.sh builds a real-world set), summed.
// Without an argument each generated case runs in a process of its own (so that each peak
// memory figure is that case's). Prints wall-clock and CPU time (the machine may be shared).
// Never run as a test.
#include "validation/content/content_executor.hpp"
#include "validation/document/plan.hpp"
#include "validation/document/preparation.hpp"
#include "validation/fonts/font_embedding.hpp"

#include "bench_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velt_bench;

void put16(std::string &out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void put32(std::string &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

using Table = std::pair<const char *, const std::string *>;

// A font file of these tables (tags in order, checksums zero): the directory, then the tables
// padded to four bytes.
std::string sfnt(const std::vector<Table> &tables) {
  const auto count = static_cast<uint32_t>(tables.size());
  uint32_t power = 1, selector = 0;
  while (power * 2 <= count)
    power *= 2, ++selector;
  std::string out;
  put32(out, 0x00010000);
  put16(out, count);
  put16(out, power * 16);
  put16(out, selector);
  put16(out, (count - power) * 16);
  const uint32_t offset = 12 + 16 * count;
  std::string body;
  for (const auto &[tag, data] : tables) {
    out += tag;
    put32(out, 0);
    put32(out, offset + static_cast<uint32_t>(body.size()));
    put32(out, static_cast<uint32_t>(data->size()));
    body += *data;
    body.append((4 - body.size() % 4) % 4, '\0');
  }
  return out + body;
}

// A TrueType program with `glyf_bytes` of glyph data: cmap (one (3,1) record), glyf, head,
// loca, maxp. Enough for the acceptance and `cmap` checks; no glyph is drawn.
std::string truetype_program(std::size_t glyf_bytes) {
  std::string head(54, '\0');
  head[2] = 1;                                 // version 1.0
  head[12] = '\x5F', head[13] = '\x0F', head[14] = '\x3C', head[15] = '\xF5';
  std::string maxp;
  put32(maxp, 0x00005000);
  put16(maxp, 2);
  std::string loca;
  put16(loca, 0);
  put16(loca, 0);
  put16(loca, static_cast<uint32_t>(std::min<std::size_t>(glyf_bytes / 2, 0xFFFF)));
  std::string glyf(glyf_bytes, '\0');
  for (std::size_t i = 0; i < glyf.size(); i += 7)
    glyf[i] = static_cast<char>(i * 31);
  std::string cmap;
  put16(cmap, 0);
  put16(cmap, 1);
  put16(cmap, 3);
  put16(cmap, 1);
  put32(cmap, 12);
  put16(cmap, 0);   // format 0
  put16(cmap, 262); // length
  put16(cmap, 0);
  cmap += std::string(256, '\1');
  return sfnt(
      {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"loca", &loca}, {"maxp", &maxp}});
}

// A CIDFontType2 program of `glyphs` glyphs of 12 bytes each, every advance 500 of 1000 units:
// head, hhea, hmtx, loca (short), maxp, glyf. No cmap: CIDs reach glyphs through Identity.
std::string cid_truetype_program(uint32_t glyphs) {
  std::string head(54, '\0');
  head[2] = 1;
  head[12] = '\x5F', head[13] = '\x0F', head[14] = '\x3C', head[15] = '\xF5';
  head[18] = static_cast<char>(1000 >> 8), head[19] = static_cast<char>(1000 & 0xFF);
  std::string hhea(36, '\0');
  hhea[1] = 1;
  hhea[34] = static_cast<char>(glyphs >> 8), hhea[35] = static_cast<char>(glyphs & 0xFF);
  std::string hmtx;
  std::string loca;
  for (uint32_t g = 0; g < glyphs; ++g) {
    put16(hmtx, 500);
    put16(hmtx, 0);
    put16(loca, g * 6);
  }
  put16(loca, glyphs * 6);
  std::string glyf(std::size_t{glyphs} * 12, '\0');
  for (std::size_t g = 0; g < glyphs; ++g)
    glyf[g * 12 + 1] = 1; // one contour
  std::string maxp;
  put32(maxp, 0x00005000);
  put16(maxp, glyphs);
  return sfnt({{"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
               {"loca", &loca}, {"maxp", &maxp}});
}

// One Type 0 font showing `codes` two-byte codes cycling over `distinct` CIDs from 1.
std::string cjk_document(std::size_t codes, uint32_t distinct) {
  Writer writer;
  const std::size_t file = writer.add_stream("", cid_truetype_program(30000), true);
  const std::size_t descriptor = writer.add(
      "<< /Type /FontDescriptor /FontName /CJK /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
      "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
      std::to_string(file) + " 0 R >>");
  const std::size_t cid_font = writer.add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /CJK /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 500 /CIDToGIDMap /Identity /FontDescriptor " +
      std::to_string(descriptor) + " 0 R >>");
  const std::size_t font = writer.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /CJK /Encoding /Identity-H /DescendantFonts [" +
      std::to_string(cid_font) + " 0 R] >>");
  std::string content = "BT /F0 12 Tf\n";
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t line = 0; line < codes / 1000; ++line) {
    content += "<";
    for (std::size_t i = 0; i < 1000; ++i) {
      const uint32_t cid = 1 + static_cast<uint32_t>((line * 1000 + i) % distinct);
      for (int shift = 12; shift >= 0; shift -= 4)
        content += kHex[(cid >> shift) & 0xF];
    }
    content += "> Tj\n";
  }
  content += "ET\n";
  const std::size_t stream = writer.add_stream("", content, true);
  writer.add_page("/Resources << /Font << /F0 " + std::to_string(font) + " 0 R >> >> /Contents " +
                  std::to_string(stream) + " 0 R");
  return writer.build();
}

// One page showing every font once.
std::string document(std::size_t fonts, bool shared, std::size_t program_bytes) {
  Writer writer;
  const std::string program = truetype_program(program_bytes);
  std::size_t shared_program = 0;
  if (shared)
    shared_program = writer.add_stream("", program, true);
  std::string resources = "/Resources << /Font << ";
  std::string content = "BT 12 TL\n";
  for (std::size_t i = 0; i < fonts; ++i) {
    const std::size_t file = shared ? shared_program : writer.add_stream("", program, true);
    const std::size_t descriptor = writer.add(
        "<< /Type /FontDescriptor /FontName /ABCDEF+F" + std::to_string(i) +
        " /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 "
        "/CapHeight 700 /StemV 80 /FontFile2 " +
        std::to_string(file) + " 0 R >>");
    const std::size_t font = writer.add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+F" + std::to_string(i) +
        " /FirstChar 65 /LastChar 66 /Widths [500 500] /Encoding /WinAnsiEncoding "
        "/FontDescriptor " +
        std::to_string(descriptor) + " 0 R >>");
    resources += "/F" + std::to_string(i) + " " + std::to_string(font) + " 0 R ";
    content += "/F" + std::to_string(i) + " 12 Tf (AB) Tj T*\n";
  }
  content += "ET\n";
  const std::size_t stream = writer.add_stream("", content, true);
  writer.add_page(resources + ">> >> /Contents " + std::to_string(stream) + " 0 R");
  return writer.build();
}

struct Totals {
  uint64_t fonts = 0;
  uint64_t font_bytes = 0;
  uint64_t glyphs = 0; // rendered codes: CIDs of Type 0 fonts, bytes of simple fonts
  uint64_t glyph_findings = 0; // missing glyphs and inconsistent widths (none when generated)
  double content_cpu = 0;
  double font_cpu = 0;
  double font_wall = 0;
  uint64_t files = 0;
  uint64_t failed = 0;
};

// The content pass, then the font stage alone, on one document.
void measure(const std::string &pdf, Totals &totals) {
  const velt::SafetyLimits limits;
  auto preparation = velt::prepare_for_validation(span_of(pdf), limits);
  if (!preparation || !preparation->pages) {
    ++totals.failed;
    return;
  }
  const velt::TaggedTextLanguage no_language;
  velt::ContentDecodeCache cache;
  velt::ContentDecodeTotals content_totals;
  Timer content_timer;
  auto content = velt::execute_content(*preparation->loaded, *preparation->pages, cache,
                                       no_language, limits, content_totals);
  totals.content_cpu += content_timer.cpu_seconds_used();
  if (!content) {
    ++totals.failed;
    return;
  }
  Timer font_timer;
  velt::font_embedding::Scanner scanner(*preparation->loaded, limits, cache,
                                        content->decoded_content_bytes);
  bool ok = true;
  for (const velt::FontUse &used : content->fonts) {
    const velt::font_embedding::SelectedFont selected{used.key, used.object, used.description};
    if (!scanner.record_font(selected, used.rendering_mode, used.shown_bytes, used.text_runs)) {
      ok = false;
      break;
    }
  }
  const uint64_t fonts = scanner.uses().size();
  for (const auto &[key, use] : scanner.uses())
    if (use.subtype != "Type0")
      for (std::string_view piece : use.shown_bytes)
        totals.glyphs += piece.size();
  auto summary = scanner.finish();
  for (const auto &[key, use] : scanner.uses())
    totals.glyphs += use.rendered_cids.cids.size();
  ok = ok && summary.has_value();
  if (summary)
    totals.glyph_findings += summary->missing_truetype_glyphs.size() +
                             summary->missing_type1_glyphs.size() +
                             summary->inconsistent_truetype_widths.size();
  totals.font_cpu += font_timer.cpu_seconds_used();
  totals.font_wall += font_timer.wall_seconds();
  totals.fonts += fonts;
  totals.font_bytes += scanner.total_decoded_stream_bytes() - content->decoded_content_bytes;
  ++totals.files;
  if (!ok)
    ++totals.failed;
}

void print(const char *what, const Totals &t) {
  std::printf("%s: %llu files (%llu stopped), %llu fonts, %.1f MB of font streams decoded\n", what,
              static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.failed),
              static_cast<unsigned long long>(t.fonts), static_cast<double>(t.font_bytes) / 1e6);
  std::printf("  font stage   %8.3f s cpu  %8.3f s wall  %10.0f fonts/s  %8.1f MB/s\n", t.font_cpu,
              t.font_wall, static_cast<double>(t.fonts) / t.font_cpu,
              static_cast<double>(t.font_bytes) / 1e6 / t.font_cpu);
  std::printf("  glyphs       %8llu rendered  %10.0f glyphs/s  %llu glyph findings\n",
              static_cast<unsigned long long>(t.glyphs), static_cast<double>(t.glyphs) / t.font_cpu,
              static_cast<unsigned long long>(t.glyph_findings));
  std::printf("  content pass %8.3f s cpu\n", t.content_cpu);
  std::printf("  peak memory  %8.1f MB\n", static_cast<double>(peak_memory_kib()) / 1024);
}

int run_case(const std::string &name) {
  Totals totals;
  if (name == "shared") {
    const std::string pdf = document(10000, true, 8u << 20);
    measure(pdf, totals);
    print("10^4 fonts sharing one 8 MiB program", totals);
  } else if (name == "cjk") {
    const std::string pdf = cjk_document(1000000, 20000);
    measure(pdf, totals);
    print("one CJK font, 10^6 codes over 20,000 CIDs", totals);
  } else if (name == "subsets") {
    const std::string pdf = document(10000, false, 512);
    measure(pdf, totals);
    print("10^4 small subset fonts", totals);
  } else {
    for (const auto &path : pdf_files(name))
      measure(read_file(path), totals);
    print(name.c_str(), totals);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 1)
    return run_case(argv[1]);
  int status = 0;
  for (const char *name : {"shared", "subsets", "cjk"})
    status |= std::system((std::string(argv[0]) + " " + name).c_str());
  return status == 0 ? 0 : 1;
}
