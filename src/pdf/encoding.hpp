#pragma once
// Simple-font text encodings (ISO 32000-1, 9.6.6 and Annex D): the named single-byte encodings
// as code -> glyph name and code -> Unicode tables, text decoding under one of them, and the
// encoding of a simple font dictionary (/Encoding as a name, or as a dictionary with
// /BaseEncoding and /Differences).
#include "pdf/decode.hpp"
#include "pdf/document.hpp"
#include "pdf/error.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velt::pdf {

enum class NamedEncoding : uint8_t {
  Standard,  // StandardEncoding: the default of Type 1 fonts
  MacRoman,  // MacRomanEncoding
  WinAnsi,   // WinAnsiEncoding
  MacExpert, // MacExpertEncoding
  Symbol,    // the built-in encoding of the Symbol font (not a valid /Encoding name)
  PdfDoc,    // PDFDocEncoding (text strings, not fonts)
};

// The encoding a PDF name stands for: "StandardEncoding", "MacRomanEncoding",
// "WinAnsiEncoding", "MacExpertEncoding", "PDFDocEncoding"; nullopt for any other name.
[[nodiscard]] std::optional<NamedEncoding> named_encoding_from_name(std::string_view name);

// The glyph name the encoding assigns to `code`; empty when the code is unassigned.
[[nodiscard]] std::string_view encoding_glyph_name(NamedEncoding encoding, uint8_t code);
// The Unicode character of `code` (through its glyph name and the Adobe Glyph List); nullopt
// when the code is unassigned. PDFDocEncoding also maps its three control codes TAB, LF, CR.
[[nodiscard]] std::optional<char32_t> encoding_unicode(NamedEncoding encoding, uint8_t code);
// The code the encoding assigns to a glyph name (the lowest one when there are two).
[[nodiscard]] std::optional<uint8_t> encoding_code(NamedEncoding encoding, std::string_view name);

// Decodes single-byte text to UTF-8; unassigned codes become U+FFFD.
[[nodiscard]] std::string decode_text(std::string_view bytes, NamedEncoding encoding);

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values past 10FFFF).
void append_utf8(std::string &out, char32_t c);

struct FontEncoding {
  // The encoding named by /Encoding or by /BaseEncoding. Absent when none is named: the tables
  // then start from StandardEncoding, or from the Symbol table for a font whose /BaseFont is
  // Symbol (the font's built-in encoding, as far as we know it).
  std::optional<NamedEncoding> named;
  // /Encoding is a dictionary with a /Differences array (possibly empty).
  bool has_differences = false;
  // Per code: the glyph name (empty: none) and its Unicode (empty: no mapping known), after
  // /Differences were applied.
  std::array<std::string, 256> glyph_names;
  std::array<std::u32string, 256> unicode;
};

// The encoding of a simple font dictionary. References in /Type, /Encoding, /BaseEncoding and
// /Differences are followed through `resolver` (a missing object reads as null).
// Fails (InvalidObject) when /Type is not the name Font, for a Type0 font (its /Encoding is a
// CMap), when /Encoding names no known encoding,
// and when /Encoding or /Differences has the wrong type.
[[nodiscard]] Result<FontEncoding> font_encoding(const PdfDictionary &font,
                                                 const ObjectResolver &resolver);
[[nodiscard]] Result<FontEncoding> font_encoding(const PdfDictionary &font,
                                                 const LoadedDocument &document);

} // namespace velt::pdf
