#pragma once
// Glyph names to Unicode: the Adobe Glyph List (AGL 2.0) plus the uniXXXX and uXXXX[XX] forms,
// as the Adobe Glyph List Specification describes.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velt::pdf {

// The Unicode sequence of a name listed in the Adobe Glyph List exactly as given, or empty.
[[nodiscard]] std::u32string glyph_list_lookup(std::string_view name);

// The Unicode a glyph name stands for, following the AGL specification: everything from the
// first '.' on is dropped (a variant suffix, "A.swash"); the rest is split at '_' into
// components (a ligature, "f_f_i"); each component maps through the glyph list, or as
// "uni" followed by groups of four upper-case hexadecimal digits, or as "u" followed by four to
// six of them, where surrogates (D800-DFFF) and values past 10FFFF map to nothing. Components
// that map to nothing contribute nothing; the result is empty when no component maps.
[[nodiscard]] std::u32string glyph_name_to_unicode(std::string_view name);

namespace detail {

struct GlyphListEntry {
  std::string_view name;
  char32_t unicode[4]; // a sequence, padded with 0
};

// Sorted by name bytes (generated: src/pdf/glyph_list_data.cpp).
[[nodiscard]] std::span<const GlyphListEntry> glyph_list_entries();

} // namespace detail
} // namespace velt::pdf
