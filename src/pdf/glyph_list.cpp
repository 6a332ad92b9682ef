/*
 * Maps glyph names to Unicode: glyph_name_to_unicode drops everything from the first '.' on,
 * splits the rest at '_', and hands each component to append_component. append_component first
 * tries the sorted table through glyph_list_lookup, then the "uni" form, then the "u" form. A
 * component that fails all three adds nothing.
 */
#include "pdf/glyph_list.hpp"

#include <algorithm>

namespace velt::pdf {
namespace {

int upper_hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1; // the AGL forms take upper-case digits only
}

bool is_scalar(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// "uni" + groups of four digits: all groups must be valid, else the component maps to nothing.
bool append_uni_form(std::string_view digits, std::u32string &out) {
  if (digits.empty() || digits.size() % 4 != 0)
    return false;
  // Groups are collected apart, so one bad group leaves `out` untouched: "uni0041ZZZZ" adds
  // nothing, not 'A'.
  std::u32string values;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int d = upper_hex_value(digits[i + k]);
      if (d < 0)
        return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    // Rejects surrogates and values past 10FFFF, so "uniD800" and "u110000" map to nothing.
    if (!is_scalar(v))
      return false;
    values.push_back(static_cast<char32_t>(v));
  }
  out += values;
  return true;
}

// "u" + four to six digits.
bool append_u_form(std::string_view digits, std::u32string &out) {
  if (digits.size() < 4 || digits.size() > 6)
    return false;
  uint32_t v = 0;
  for (char c : digits) {
    const int d = upper_hex_value(c);
    if (d < 0)
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (!is_scalar(v))
    return false;
  out.push_back(static_cast<char32_t>(v));
  return true;
}

void append_component(std::string_view component, std::u32string &out) {
  if (component.empty())
    return;
  // A listed name wins over the numeric forms, even when it also reads as one.
  std::u32string listed = glyph_list_lookup(component);
  if (!listed.empty()) {
    out += listed;
    return;
  }
  if (component.starts_with("uni") && append_uni_form(component.substr(3), out))
    return;
  if (component.starts_with("u"))
    append_u_form(component.substr(1), out);
}

} // namespace

std::u32string glyph_list_lookup(std::string_view name) {
  const auto entries = detail::glyph_list_entries();
  // lower_bound needs the entries sorted by name bytes; the lambda compares string_views bytewise.
  auto it = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const detail::GlyphListEntry &e, std::string_view n) { return e.name < n; });
  if (it == entries.end() || it->name != name)
    return {};
  std::u32string out;
  for (char32_t c : it->unicode) {
    // The array is padded with 0, so the first 0 ends the sequence.
    if (c == 0)
      break;
    out.push_back(c);
  }
  return out;
}

std::u32string glyph_name_to_unicode(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos)
    name = name.substr(0, dot);
  std::u32string out;
  while (!name.empty()) {
    const std::size_t underscore = name.find('_');
    // "f_f_i" gives "f", "f", "i"; the empty component between "a__b" is skipped by
    // append_component.
    append_component(name.substr(0, underscore), out);
    if (underscore == std::string_view::npos)
      break;
    name.remove_prefix(underscore + 1);
  }
  return out;
}

} // namespace velt::pdf
