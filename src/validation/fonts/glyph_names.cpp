/*
 * Answers glyph-name membership questions for font validation from name sets built once from the
 * reader's encoding tables and the glyph list. It also decides whether a font's /Differences
 * passes the Unicode check. That check needs every name in the array to be an Adobe glyph name and
 * needs an embedded TrueType program with a Microsoft Unicode cmap. The name part of the result is
 * cached per encoding object on the Scanner.
 */
#include "validation/fonts/glyph_names.hpp"

#include "pdf/encoding.hpp"
#include "pdf/glyph_list.hpp"
#include "pdf/try.hpp"
#include "validation/fonts/font_embedding.hpp"

#include <initializer_list>
#include <unordered_set>

namespace velt::font_embedding {
namespace {

using NameSet = std::unordered_set<std::string_view>;

// The names the tables assign, built once: a lookup is then one hash probe, not a scan of 256
// names per table.
[[nodiscard]] NameSet names_of(std::initializer_list<pdf::NamedEncoding> encodings) {
  NameSet names;
  // All 256 codes of each table are read, and unassigned codes, which give empty names, are left
  // out.
  for (pdf::NamedEncoding encoding : encodings)
    for (unsigned code = 0; code < 256; ++code)
      if (std::string_view name = pdf::encoding_glyph_name(encoding, static_cast<uint8_t>(code));
          !name.empty())
        names.insert(name);
  return names;
}

[[nodiscard]] const NameSet &symbol_names() {
  // Function-local statics are built on first use, and C++ guarantees that initialisation runs
  // once even across threads.
  static const NameSet names = names_of({pdf::NamedEncoding::Symbol});
  return names;
}

[[nodiscard]] const NameSet &adobe_names() {
  static const NameSet names = [] {
    NameSet set = names_of({pdf::NamedEncoding::Standard, pdf::NamedEncoding::MacRoman,
                            pdf::NamedEncoding::MacExpert, pdf::NamedEncoding::WinAnsi,
                            pdf::NamedEncoding::Symbol});
    // These two names are added on top of the names the five tables assign.
    set.insert("ydieresis");
    set.insert(".notdef");
    return set;
  }();
  return names;
}

} // namespace

bool is_symbol_glyph_name(std::string_view name) { return symbol_names().contains(name); }

bool is_adobe_glyph_name(std::string_view name) { return adobe_names().contains(name); }

// The Symbol set is checked in addition to the glyph-list lookup.
bool is_glyph_list_name(std::string_view name) {
  return !pdf::glyph_list_lookup(name).empty() || is_symbol_glyph_name(name);
}

Result<bool> Scanner::differences_are_unicode_compliant(const PdfDictionary &font,
                                                        const PdfObject &encoding_entry,
                                                        const PdfDictionary &encoding) {
  const PdfObject *entry = encoding.get("Differences");
  if (entry == nullptr)
    return true;
  VELT_TRY(const PdfObject *differences, resolve_optional(document().objects, *entry, depth()));
  if (differences == nullptr || differences->is_null())
    return true;
  const pdf::PdfArray *array = differences->as_array();
  if (array == nullptr)
    return false;
  // Only the name check is cached, keyed by the encoding's reference id. The cmap part depends on
  // the font, and one encoding object can serve several fonts. A direct encoding dictionary has no
  // id and is scanned each time.
  const PdfObjectId *encoding_id = encoding_entry.as_reference();
  std::optional<bool> adobe_names_only;
  if (encoding_id)
    if (auto hit = adobe_differences_.find(*encoding_id); hit != adobe_differences_.end())
      adobe_names_only = hit->second;
  if (!adobe_names_only) {
    // The array's entries as written: a referenced name counts as the name it resolves to.
    bool all = true;
    for (const PdfObject &item : *array) {
      VELT_TRY(const PdfObject *value, resolve_optional(document().objects, item, depth()));
      if (value == nullptr)
        continue;
      // Entries that are not names, such as the code integers, are ignored. The first name outside
      // the Adobe set ends the scan with false.
      if (auto name = value->name_bytes(); name && !is_adobe_glyph_name(*name)) {
        all = false;
        break;
      }
    }
    adobe_names_only = all;
    if (encoding_id)
      adobe_differences_.emplace(*encoding_id, all);
  }
  if (!*adobe_names_only)
    return false;
  // Even with only Adobe names, the result is false unless the font's embedded TrueType program
  // has a cmap summary with a Microsoft Unicode subtable.
  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document(), font, limits()));
  VELT_TRY(std::optional<TrueTypeCmapSummary> cmap, truetype_cmap_summary(descriptor));
  return cmap && cmap->has_microsoft_unicode;
}

} // namespace velt::font_embedding
