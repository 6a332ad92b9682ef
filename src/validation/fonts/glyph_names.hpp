#pragma once
// Glyph-name sets: the Symbol font's character set and the names the Adobe Glyph List and the
// predefined encodings give (what a non-symbolic TrueType font's /Differences may use).
#include <string_view>

namespace velt::font_embedding {

// One of the 189 names of the Symbol font's character set (ISO 32000-1, Annex D).
[[nodiscard]] bool is_symbol_glyph_name(std::string_view name);
// A name that StandardEncoding, MacRomanEncoding, MacExpertEncoding or WinAnsiEncoding assigns
// to some code, "ydieresis", a Symbol glyph name, or ".notdef".
[[nodiscard]] bool is_adobe_glyph_name(std::string_view name);
// A name the Adobe Glyph List lists, or a Symbol glyph name: one that maps to Unicode by name.
[[nodiscard]] bool is_glyph_list_name(std::string_view name);

} // namespace velt::font_embedding
