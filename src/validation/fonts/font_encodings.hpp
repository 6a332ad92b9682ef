#pragma once
// The glyph names of simple fonts: the four predefined encodings a font dictionary may name, the
// encoding a simple font declares (a base table and its /Differences), and the glyph names the
// shown bytes of a Type 3 font select.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// The published 256-entry code-to-glyph-name tables (ISO 32000-1, Annex D); an unassigned code
// has no name.
enum class PredefinedEncoding : uint8_t { Standard, MacRoman, MacExpert, WinAnsi };

namespace font_encodings {

// "WinAnsiEncoding", "MacRomanEncoding" and "MacExpertEncoding"; any other name, StandardEncoding
// included, names no table a font may select as its base.
[[nodiscard]] std::optional<PredefinedEncoding> from_pdf_name(std::string_view name);

// The glyph name the table assigns to `code`.
[[nodiscard]] std::optional<std::string_view> glyph_name(PredefinedEncoding encoding,
                                                         uint8_t code);

} // namespace font_encodings

struct SimpleFontEncoding {
  std::optional<PredefinedEncoding> base;
  std::map<uint8_t, std::string> differences;

  // The /Differences name of the code, else the base table's name, else none.
  [[nodiscard]] std::optional<std::string_view> glyph_name(uint8_t code) const;
};

// The character a non-symbolic TrueType font's byte selects in a Unicode `cmap`: the byte's
// /Differences name when the glyph list gives it exactly one character, else the byte under the
// base table (StandardEncoding without one). The base table alone would call glyphs of valid
// fonts missing (/afii10018 at 0xC1 is U+0411, not the WinAnsi "Aacute").
[[nodiscard]] std::optional<char32_t> nonsymbolic_truetype_character(
    const SimpleFontEncoding &encoding, uint8_t code);

// The encoding a simple font dictionary declares: /Encoding as a name gives the base table; as a
// dictionary its /BaseEncoding gives the base and its /Differences array the names by code (an
// integer sets the current code, each name takes it and advances it; codes outside 0-255 store
// nothing, and no advance wraps past the 64-bit bound into range). Anything else declares
// nothing. Only reference resolution fails (ReferenceDepth).
[[nodiscard]] Result<SimpleFontEncoding> simple_font_encoding(const LoadedDocument &document,
                                                              const PdfDictionary &font,
                                                              const SafetyLimits &limits);

// One glyph name for each shown byte that the font's encoding names, in byte order, repeats
// included.
[[nodiscard]] Result<std::vector<std::string>> type3_glyph_names(const LoadedDocument &document,
                                                                 const PdfDictionary &font,
                                                                 std::string_view shown_bytes,
                                                                 const SafetyLimits &limits);

} // namespace velt
