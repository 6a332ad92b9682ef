/*
 * Builds the code-to-glyph mapping of a simple font and answers lookups in the built-in named
 * tables. `query` checks that the dictionary is a non-Type0 font, fills all 256 codes from a base
 * table, then overlays the /Differences array. Entries and array elements are looked up through an
 * `ObjectResolver`. The `font_encoding` overloads are thin wrappers: one takes a caller's
 * resolver, the other builds one over a loaded document's object table.
 */
#include "pdf/encoding.hpp"

#include "pdf/chars.hpp"
#include "pdf/encoding_tables.hpp"
#include "pdf/glyph_list.hpp"
#include "pdf/try.hpp"

#include <utility>

namespace velt::pdf {
namespace {

// Every failure in this file uses InvalidObject with byte offset 0.
ReaderError not_a_font_encoding(std::string detail) {
  return ReaderError{ReaderErrorCode::InvalidObject, 0, std::move(detail)};
}

// Follows references, a bounded number of hops (a chain longer than this, or a cycle, reads as
// null, like a reference to a missing object).
const PdfObject *resolve(const PdfObject *object, const ObjectResolver &resolver) {
  // Without a resolver, a reference reads as null. A plain object returns at once. Thirty-two
  // references in a row, or a cycle, give nullptr.
  constexpr int kMaxHops = 32;
  for (int hop = 0; object != nullptr && hop < kMaxHops; ++hop) {
    const PdfObjectId *id = object->as_reference();
    if (id == nullptr)
      return object;
    object = resolver ? resolver(*id) : nullptr;
  }
  return nullptr;
}

const PdfObject *resolved_entry(const PdfDictionary &dict, std::string_view key,
                                const ObjectResolver &resolver) {
  // A null value counts as absent, so `/Encoding null` falls back to the default table as a
  // missing entry does.
  const PdfObject *value = resolve(dict.get(key), resolver);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

// Overwrites all 256 slots. A code with no Unicode in the table gets an empty string, which clears
// any earlier value.
void fill_from(FontEncoding &encoding, NamedEncoding table) {
  for (unsigned code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    encoding.glyph_names[code] = std::string(encoding_glyph_name(table, c));
    if (auto u = encoding_unicode(table, c))
      encoding.unicode[code] = std::u32string(1, *u);
    else
      encoding.unicode[code].clear();
  }
}

Result<NamedEncoding> font_encoding_name(const PdfObject &value) {
  auto name = value.name_bytes();
  if (!name)
    return std::unexpected(not_a_font_encoding("encoding name is not a name"));
  // Only the names that `named_encoding_from_name` knows are accepted. A name such as `/Symbol` is
  // rejected here, because the Symbol table is reached only through /BaseFont.
  auto named = named_encoding_from_name(*name);
  // PDFDocEncoding is for text strings; a font cannot use it.
  if (!named || *named == NamedEncoding::PdfDoc)
    return std::unexpected(not_a_font_encoding("unknown font encoding /" + std::string(*name)));
  return *named;
}

// The built-in encoding we assume when none is named.
NamedEncoding default_table(const PdfDictionary &font, const ObjectResolver &resolver) {
  const PdfObject *base_font = resolved_entry(font, "BaseFont", resolver);
  auto name = base_font != nullptr ? base_font->name_bytes() : std::nullopt;
  if (name) {
    // A subset tag ("ABCDEF+Symbol") does not change the font.
    std::string_view n = *name;
    // The tag is any six characters before '+'. For "ABCDEF+Symbol" (13 bytes), n[6] is '+', so
    // seven bytes go and "Symbol" remains.
    if (n.size() > 7 && n[6] == '+')
      n.remove_prefix(7);
    if (n == "Symbol")
      return NamedEncoding::Symbol;
  }
  return NamedEncoding::Standard;
}

Result<FontEncoding> query(const PdfDictionary &font, const ObjectResolver &resolver) {
  const PdfObject *type = resolved_entry(font, "Type", resolver);
  if (type == nullptr || type->name_bytes() != "Font")
    return std::unexpected(not_a_font_encoding("not a font dictionary"));
  const PdfObject *subtype = resolved_entry(font, "Subtype", resolver);
  // A missing /Subtype is accepted as a simple font.
  if (subtype != nullptr && subtype->name_bytes() == "Type0")
    return std::unexpected(not_a_font_encoding("a composite (Type0) font has no simple-font "
                                               "encoding"));

  FontEncoding result;
  const PdfObject *encoding = resolved_entry(font, "Encoding", resolver);
  if (encoding == nullptr) {
    fill_from(result, default_table(font, resolver));
    return result;
  }
  if (encoding->as_name() != nullptr) {
    VELT_TRY(NamedEncoding named, font_encoding_name(*encoding));
    result.named = named;
    fill_from(result, named);
    return result;
  }
  const PdfDictionary *dict = encoding->as_dictionary();
  if (dict == nullptr)
    return std::unexpected(not_a_font_encoding("/Encoding is neither a name nor a dictionary"));

  if (const PdfObject *base = resolved_entry(*dict, "BaseEncoding", resolver)) {
    VELT_TRY(NamedEncoding named, font_encoding_name(*base));
    result.named = named;
  }
  // Without /BaseEncoding, `named` stays empty and the codes come from the table chosen by
  // /BaseFont.
  fill_from(result, result.named.value_or(default_table(font, resolver)));

  const PdfObject *differences = resolved_entry(*dict, "Differences", resolver);
  if (differences == nullptr)
    return result;
  const PdfArray *array = differences->as_array();
  if (array == nullptr)
    return std::unexpected(not_a_font_encoding("/Differences is not an array"));
  result.has_differences = true;
  // An integer sets the next code; each name takes the current code, which then advances.
  // Codes outside 0-255 store nothing, until an integer brings the code back into range.
  int64_t code = 256;
  for (const PdfObject &entry : *array) {
    const PdfObject *value = resolve(&entry, resolver);
    if (value == nullptr)
      continue;
    if (const PdfInteger *i = value->as_integer()) {
      code = i->value;
      continue;
    }
    auto name = value->name_bytes();
    if (!name)
      continue; // some producers leave stray values in the array; they name no glyph
    if (code >= 0 && code <= 255) {
      const auto c = static_cast<std::size_t>(code);
      result.glyph_names[c] = std::string(*name);
      result.unicode[c] = glyph_name_to_unicode(*name);
    }
    // The code stops advancing at 256, so a long run cannot overflow. Negative codes still
    // advance: [-2 /x /y /z] stores only z, at code 0.
    if (code < 256)
      ++code;
  }
  return result;
}

} // namespace

std::optional<NamedEncoding> named_encoding_from_name(std::string_view name) {
  if (name == "StandardEncoding")
    return NamedEncoding::Standard;
  if (name == "MacRomanEncoding")
    return NamedEncoding::MacRoman;
  if (name == "WinAnsiEncoding")
    return NamedEncoding::WinAnsi;
  if (name == "MacExpertEncoding")
    return NamedEncoding::MacExpert;
  if (name == "PDFDocEncoding")
    return NamedEncoding::PdfDoc;
  return std::nullopt;
}

std::string_view encoding_glyph_name(NamedEncoding encoding, uint8_t code) {
  return detail::encoding_table(encoding).names[code];
}

std::optional<char32_t> encoding_unicode(NamedEncoding encoding, uint8_t code) {
  const char32_t u = detail::encoding_table(encoding).unicode[code];
  // A zero entry in the table means the code has no Unicode value.
  if (u == 0)
    return std::nullopt;
  return u;
}

std::optional<uint8_t> encoding_code(NamedEncoding encoding, std::string_view name) {
  // An empty name never matches, so empty slots in a table cannot be returned.
  if (name.empty())
    return std::nullopt;
  const auto &names = detail::encoding_table(encoding).names;
  // The linear scan returns the lowest code that carries the name.
  for (unsigned code = 0; code < 256; ++code)
    if (names[code] == name)
      return static_cast<uint8_t>(code);
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, NamedEncoding encoding) {
  const auto &table = detail::encoding_table(encoding).unicode;
  std::string out;
  // Each input byte yields one code point. UTF-8 can take more room than the reserved byte count.
  out.reserve(bytes.size());
  for (char b : bytes) {
    const char32_t u = table[static_cast<uint8_t>(b)];
    // Codes without Unicode become U+FFFD, so the output keeps one character per byte.
    append_utf8(out, u == 0 ? char32_t{0xFFFD} : u);
  }
  return out;
}

Result<FontEncoding> font_encoding(const PdfDictionary &font, const ObjectResolver &resolver) {
  return query(font, resolver);
}

Result<FontEncoding> font_encoding(const PdfDictionary &font, const LoadedDocument &document) {
  // The lambda holds a reference to `document`, which must outlive this call. Ids missing from its
  // table resolve to nullptr.
  const ObjectResolver resolver = [&document](PdfObjectId id) { return document.get(id); };
  return query(font, resolver);
}

} // namespace velt::pdf
