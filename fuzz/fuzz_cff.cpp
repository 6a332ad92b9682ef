// libFuzzer target: our CFF reader (numbers, INDEX, DICT, acceptance, the parsed program and
// its widths) and the font library's Type1C widths. Every INDEX entry handed out must lie inside
// the input.
#include "fuzz_require.hpp"
#include "validation/fonts/cff.hpp"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <span>

using velt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace velt::font_embedding;
  const std::span<const std::uint8_t> bytes(data, size);
  volatile std::size_t sink = valid_cff(bytes);
  // An INDEX at each of the first offsets, and a DICT out of every entry of the first.
  for (std::size_t offset = 0; offset < size && offset < 8; ++offset) {
    const auto index = cff_index(bytes, offset);
    if (!index) {
      continue;
    }
    require(index->end <= size);
    for (const auto entry : index->entries) {
      require(entry.data() >= data && entry.data() + entry.size() <= data + size);
      if (offset == 0) {
        if (const auto dict = cff_dict(entry)) {
          sink = sink + dict->size();
        }
      }
    }
  }
  if (const auto number = cff_number(bytes)) {
    require(number->second >= 1 && number->second <= size);
  }
  for (std::size_t offset = 0; offset < size && offset < 4; ++offset) {
    sink = sink + cff_fd_select(bytes, offset, static_cast<std::uint16_t>(size)).value_or(0);
  }
  if (const auto width = cff_charstring_width(bytes, 0, 0)) {
    require(!std::isnan(*width));
  }
  // One library for the whole run, as one validation call holds one.
  static const auto library = make_freetype_library(256u << 20);
  CachedCffProgram cached(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()),
                          library);
  if (const auto &parsed = cached.parsed()) {
    require(parsed->glyph_names.size() == parsed->charstrings.size());
    for (const std::uint16_t glyph : parsed->glyph_by_byte) {
      require(glyph == 0 || glyph < parsed->charstrings.size());
    }
    const std::size_t glyphs = std::min<std::size_t>(parsed->charstrings.size(), 64);
    for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
      sink = sink + cff_cid_glyph_width(*parsed, static_cast<std::uint16_t>(glyph)).has_value();
      sink = sink + cff_type1_glyph_width(cached, static_cast<std::uint16_t>(glyph)).has_value();
    }
  }
  (void)sink;
  return 0;
}
