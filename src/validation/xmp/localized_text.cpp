/*
 * Normalises XMP language tags and chooses the representative text of a language alternative.
 * is_x_default and the fallback search in localized_text_value both compare normalised tags.
 * localized_text_values applies that choice to top-level Dublin Core properties, while
 * has_lang_alt_without_x_default scans every property of the packet.
 */
#include "validation/xmp/localized_text.hpp"

#include "validation/core/unicode.hpp"
#include "validation/xmp/namespaces.hpp"

namespace velt {

namespace {

// A one-character mapping, or the character itself when the mapping is longer.
char32_t single_case(char32_t c, bool upper) {
  std::u32string mapped;
  if (upper)
    unicode::append_full_upper(c, mapped);
  else
    unicode::append_full_lower(c, mapped);
  // Mappings longer than one character are refused, so each input character stays one character.
  // For example, the full upper-case mapping of ß is two letters, so ß is kept.
  return mapped.size() == 1 ? mapped.front() : c;
}

bool is_x_default(const XmpProperty &item) {
  const auto lang = item.xml_lang();
  return lang && normalize_xmp_language(*lang) == "x-default";
}

} // namespace

std::string normalize_xmp_language(std::string_view tag) {
  if (tag == "x-default")
    return std::string(tag);
  std::string out;
  out.reserve(tag.size());
  // Subtags are counted from 1 and each '-' or '_' moves to the next, so only subtag 2 is
  // upper-cased: "en_us" keeps "en" lower and upper-cases "us".
  std::size_t subtag = 1;
  std::size_t pos = 0;
  while (pos < tag.size()) {
    const char32_t c = unicode::decode_next(tag, pos).scalar;
    if (c == U' ')
      continue;
    if (c == U'-' || c == U'_') {
      out.push_back('-');
      ++subtag;
      continue;
    }
    unicode::append_utf8(out, single_case(c, subtag == 2));
  }
  return out;
}

std::optional<std::string> localized_text_value(const XmpProperty &property) {
  if (property.array_kind() != ArrayKind::Alt)
    return std::nullopt;
  const auto items = property.array_items();
  if (items.empty())
    return std::nullopt;
  // One structured or untagged item makes the whole alternative unusable; such items are not
  // skipped.
  for (const XmpProperty &item : items)
    if (!item.is_simple() || !item.xml_lang())
      return std::nullopt;
  const XmpProperty *chosen = nullptr;
  for (const XmpProperty &item : items)
    if (is_x_default(item)) {
      chosen = &item;
      break;
    }
  if (chosen == nullptr)
    for (const XmpProperty &item : items)
      if (normalize_xmp_language(*item.xml_lang()).starts_with('x')) {
        chosen = &item;
        break;
      }
  if (chosen == nullptr)
    chosen = &items.front();
  // A chosen item without a value yields nothing; the search does not move on to another item.
  if (const auto value = chosen->value())
    return std::string(*value);
  return std::nullopt;
}

std::vector<std::string> localized_text_values(const XmpPropertyModel &model,
                                               std::string_view local_name) {
  std::vector<std::string> values;
  for (const XmpProperty &property : model.top_level_properties())
    if (property.is(xmp_ns::kDc, local_name))
      if (auto value = localized_text_value(property))
        values.push_back(std::move(*value));
  return values;
}

bool has_lang_alt_without_x_default(const XmpPropertyModel &model) {
  for (const XmpProperty &property : model.xmp_properties()) {
    const auto items = property.array_items();
    // Arrays of fewer than two items are never reported, whatever their tags.
    if (items.size() < 2)
      continue;
    bool all_tagged = true;
    bool any_default = false;
    for (const XmpProperty &item : items) {
      all_tagged = all_tagged && item.xml_lang().has_value();
      any_default = any_default || is_x_default(item);
    }
    if (all_tagged && !any_default)
      return true;
  }
  return false;
}

} // namespace velt
