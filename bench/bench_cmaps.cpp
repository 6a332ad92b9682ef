// bench_cmaps: the CMap readers' speed and memory.
//
//   1. the largest predefined encoding CMaps (UniCNS-UCS2-H, UniGB-UCS2-H): inflating the
//      embedded text, parsing it (MB/s of text) and decoding codes through it (codes/s);
//   2. a synthetic ToUnicode CMap of 10^5 entries (bfchar and bfrange): parse MB/s and lookups/s;
//   3. an embedded CMap of 10^6 overlapping cidrange entries (the first-match index is built in
//      O(n log n), however the ranges nest);
//   4. 1,000 ToUnicode streams of 15 wide ranges each (798,720 mappings apiece), parsed and kept:
//      the memory must follow the text, not the mappings.
//
// Each figure runs in a child process so that its peak resident memory is its own. Never run as
// a test.
#include "validation/fonts/cmap.hpp"
#include "validation/fonts/predefined_cmaps.hpp"

#include "bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;
using namespace velt::font_embedding;

void predefined(const char *name) {
  auto start = Clock::now();
  const auto text = velt::predefined_cmaps::get(name);
  const double inflate = seconds_since(start);
  if (!text) {
    std::printf("%s: not in the table\n", name);
    std::exit(1);
  }
  start = Clock::now();
  constexpr int kParses = 20;
  SharedParsedCmap cmap;
  for (int i = 0; i < kParses; ++i) {
    cmap = parse_cmap_with_predefined_bases(*text);
  }
  const double parse = seconds_since(start) / kParses;
  // Every two-byte code in turn, 16 times over: 2^20 codes.
  std::string codes;
  for (uint32_t code = 0; code < 0x10000; ++code) {
    codes.push_back(static_cast<char>(code >> 8));
    codes.push_back(static_cast<char>(code));
  }
  start = Clock::now();
  std::size_t decoded = 0;
  for (int round = 0; round < 16; ++round) {
    for (std::size_t at = 0; at < codes.size(); at += 2) {
      decoded += cmap->decode(std::string_view(codes).substr(at, 2)).has_value();
    }
  }
  const double decode = seconds_since(start);
  std::printf("%s (%zu KB): inflate %.2f ms, parse %.1f MB/s (%.1f ms), decode %.2f M codes/s "
              "(%zu of 2^20 mapped)\n",
              name, text->size() / 1024, inflate * 1e3, text->size() / parse / 1e6, parse * 1e3,
              (16.0 * 65536) / decode / 1e6, decoded);
}

void synthetic_tounicode() {
  std::string text = "50000 beginbfchar\n";
  for (uint32_t i = 0; i < 50000; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "<%04X> <%04X>\n", i, 0x4E00 + (i % 0x5000));
    text += line;
  }
  text += "endbfchar\n50000 beginbfrange\n";
  for (uint32_t i = 0; i < 50000; ++i) {
    char line[60];
    std::snprintf(line, sizeof line, "<%06X> <%06X> <%04X>\n", 0x100000 + i * 4,
                  0x100000 + i * 4 + 3, 0x4E00 + (i % 0x5000));
    text += line;
  }
  text += "endbfrange\n";
  auto start = Clock::now();
  const auto parsed = UnicodeCmap::parse(text, velt::SafetyLimits{});
  const double parse = seconds_since(start);
  if (!parsed || !*parsed) {
    std::printf("synthetic ToUnicode did not parse\n");
    std::exit(1);
  }
  start = Clock::now();
  std::size_t usable = 0;
  for (uint32_t i = 0; i < 1000000; ++i) {
    const uint32_t code = i % 50000;
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
    usable += (*parsed)->maps_usable(std::string_view(bytes, 2));
  }
  const double lookup = seconds_since(start);
  std::printf("ToUnicode of 10^5 entries (%zu KB): parse %.1f MB/s (%.1f ms), %.2f M lookups/s "
              "(%zu usable)\n",
              text.size() / 1024, text.size() / parse / 1e6, parse * 1e3, 1.0 / lookup, usable);
}

void many_full_ranges() {
  // A range of all 65,536 last units would run its destinations through the surrogates and
  // make the CMap malformed, so each range stops short of them: 0xD000 codes from U+0020.
  std::string text = "15 beginbfrange\n";
  for (int i = 0; i < 15; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "<%02X0000> <%02XCFFF> <0020>\n", i, i);
    text += line;
  }
  text += "endbfrange\n";
  auto start = Clock::now();
  std::vector<UnicodeCmap> kept;
  std::size_t absent = 0;
  for (int stream = 0; stream < 1000; ++stream) {
    auto parsed = UnicodeCmap::parse(text, velt::SafetyLimits{});
    if (!parsed) {
      std::printf("1,000 x 15 wide ranges: %s\n", parsed.error().message().c_str());
      std::exit(1);
    }
    if (*parsed) {
      kept.push_back(std::move(**parsed));
    } else {
      ++absent;
    }
  }
  std::printf("1,000 ToUnicode streams of 15 wide ranges (%zu bytes each): %.1f ms, %zu kept, "
              "%zu absent\n",
              text.size(), seconds_since(start) * 1e3, kept.size(), absent);
}

void overlapping_ranges() {
  std::string text = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1000000 begincidrange\n";
  for (uint32_t k = 0; k < 1000000; ++k) {
    char line[40];
    const uint32_t start = k % 0x8000;
    std::snprintf(line, sizeof line, "<%04X> <%04X> %u\n", start, start + 0x7FFF, k % 7);
    text += line;
  }
  text += "endcidrange\n";
  auto start = Clock::now();
  const auto cmap = parse_cmap_with_predefined_bases(text);
  const double parse = seconds_since(start);
  if (!cmap) {
    std::printf("10^6 overlapping ranges did not parse\n");
    std::exit(1);
  }
  start = Clock::now();
  std::size_t decoded = 0;
  for (uint32_t code = 0; code < 0x10000; ++code) {
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
    decoded += cmap->decode(std::string_view(bytes, 2)).has_value();
  }
  std::printf("10^6 overlapping cidranges (%zu KB): parse %.1f ms, %.2f M codes/s (%zu mapped)\n",
              text.size() / 1024, parse * 1e3, 65536 / seconds_since(start) / 1e6, decoded);
}

} // namespace

int main() {
  in_child([] { predefined("UniCNS-UCS2-H"); });
  in_child([] { predefined("UniGB-UCS2-H"); });
  in_child(synthetic_tounicode);
  in_child(overlapping_ranges);
  in_child(many_full_ranges);
  return 0;
}
