/*
 * Maps the byte codes of simple fonts to glyph names and characters. A font's /Encoding is read
 * into a SimpleFontEncoding, which holds an optional base table and a code-to-name map from
 * /Differences. Lookups check /Differences first and then fall back to the base table. Each
 * predefined encoding is turned into the reader's table by reader_table before anything is read
 * from it. Errors arise only in reference resolution and are passed on through VELT_TRY.
 */
#include "validation/fonts/font_encodings.hpp"

#include "pdf/encoding.hpp"
#include "pdf/glyph_list.hpp"
#include "pdf/try.hpp"

namespace velt {

namespace {

// The switch covers all four enumerators, so the final return is reached only by a value outside
// them.
[[nodiscard]] pdf::NamedEncoding reader_table(PredefinedEncoding encoding) {
  switch (encoding) {
  case PredefinedEncoding::Standard:
    return pdf::NamedEncoding::Standard;
  case PredefinedEncoding::MacRoman:
    return pdf::NamedEncoding::MacRoman;
  case PredefinedEncoding::MacExpert:
    return pdf::NamedEncoding::MacExpert;
  case PredefinedEncoding::WinAnsi:
    return pdf::NamedEncoding::WinAnsi;
  }
  return pdf::NamedEncoding::Standard;
}

} // namespace

namespace font_encodings {

std::optional<PredefinedEncoding> from_pdf_name(std::string_view name) {
  if (name == "WinAnsiEncoding")
    return PredefinedEncoding::WinAnsi;
  if (name == "MacRomanEncoding")
    return PredefinedEncoding::MacRoman;
  if (name == "MacExpertEncoding")
    return PredefinedEncoding::MacExpert;
  return std::nullopt;
}

std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, uint8_t code) {
  const std::string_view name = pdf::encoding_glyph_name(reader_table(encoding), code);
  // An empty name from the reader's table marks a code the table leaves unassigned.
  if (name.empty())
    return std::nullopt;
  return name;
}

} // namespace font_encodings

// The view points into this object's `differences` string, so it stays valid only while the
// encoding lives and that entry is unchanged. A font with no base table and no matching difference
// gives no name.
std::optional<std::string_view> SimpleFontEncoding::glyph_name(uint8_t code) const {
  if (auto it = differences.find(code); it != differences.end())
    return std::string_view(it->second);
  if (base)
    return font_encodings::glyph_name(*base, code);
  return std::nullopt;
}

std::optional<char32_t> nonsymbolic_truetype_character(const SimpleFontEncoding &encoding,
                                                       uint8_t code) {
  // A difference counts only if the glyph list gives exactly one character. A name that gives none
  // or several falls through to the base table, so the same code is then read as if /Differences
  // did not name it.
  if (auto it = encoding.differences.find(code); it != encoding.differences.end()) {
    const std::u32string characters = pdf::glyph_name_to_unicode(it->second);
    if (characters.size() == 1)
      return characters.front();
  }
  return pdf::encoding_unicode(reader_table(encoding.base.value_or(PredefinedEncoding::Standard)),
                               code);
}

Result<SimpleFontEncoding> simple_font_encoding(const LoadedDocument &document,
                                                const PdfDictionary &font,
                                                const SafetyLimits &limits) {
  const uint64_t depth = limits.max_reference_depth;
  SimpleFontEncoding encoding;
  const PdfObject *entry = font.get("Encoding");
  if (!entry)
    return encoding;
  VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *entry, depth));
  if (!resolved)
    return encoding;
  // /StandardEncoding and unknown names give no base here, since from_pdf_name does not map them.
  if (const pdf::PdfName *name = resolved->as_name()) {
    encoding.base = font_encodings::from_pdf_name(name->bytes);
    return encoding;
  }
  const PdfDictionary *dictionary = resolved->as_dictionary();
  if (!dictionary)
    return encoding;
  VELT_TRY(auto base, resolved_name(document.objects, *dictionary, "BaseEncoding", depth));
  if (base)
    encoding.base = font_encodings::from_pdf_name(*base);
  const PdfObject *differences = dictionary->get("Differences");
  if (!differences)
    return encoding;
  VELT_TRY(const PdfObject *resolved_differences,
           resolve_optional(document.objects, *differences, depth));
  const pdf::PdfArray *array = resolved_differences ? resolved_differences->as_array() : nullptr;
  if (!array)
    return encoding;
  // No current code until the first integer. A code only advances while it is below 256, so
  // neither a code far below 0 nor one at the 64-bit maximum can step (or wrap) into range.
  std::optional<int64_t> code;
  // Trace of [-1 /x /y 300 /z]: -1 sets the code; /x stores nothing and advances it to 0; /y is
  // stored at 0 and the code becomes 1; 300 resets it; /z stores nothing and 300 stays, because
  // only codes below 256 advance.
  for (const PdfObject &item : *array) {
    VELT_TRY(const PdfObject *value, resolve_optional(document.objects, item, depth));
    // A reference that resolves to nothing is skipped and does not consume the current code.
    if (!value)
      continue;
    if (const pdf::PdfInteger *integer = value->as_integer()) {
      code = integer->value;
      continue;
    }
    const pdf::PdfName *name = value->as_name();
    if (!name || !code)
      continue;
    // insert_or_assign lets a later name for a repeated code replace the earlier one.
    if (*code >= 0 && *code <= 255)
      encoding.differences.insert_or_assign(static_cast<uint8_t>(*code), name->bytes);
    if (*code < 256)
      ++*code;
  }
  return encoding;
}

Result<std::vector<std::string>> type3_glyph_names(const LoadedDocument &document,
                                                   const PdfDictionary &font,
                                                   std::string_view shown_bytes,
                                                   const SafetyLimits &limits) {
  VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document, font, limits));
  std::vector<std::string> names;
  // A byte the encoding does not name adds nothing, so the result can be shorter than
  // `shown_bytes`.
  for (char byte : shown_bytes)
    if (auto name = encoding.glyph_name(static_cast<uint8_t>(byte)))
      names.emplace_back(*name);
  return names;
}

} // namespace velt
