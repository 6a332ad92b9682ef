#pragma once
// Fixed string tables of the Compact Font Format.
#include <array>
#include <string_view>

namespace velt::font_embedding {

// SIDs 0-390.
extern const std::array<std::string_view, 391> kCffStandardStrings;
// The glyph names of the predefined charsets 1 (Expert) and 2 (ExpertSubset), .notdef first.
extern const std::array<std::string_view, 166> kCffExpertCharset;
extern const std::array<std::string_view, 87> kCffExpertSubsetCharset;

} // namespace velt::font_embedding
