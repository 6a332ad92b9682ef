// The debug forms of texts, lists and optionals used in messages and reprs.
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"

namespace velt {

namespace {

using unicode::GeneralCategory;

// Characters that would be invisible, ambiguous or would combine with the quote or the
// previous escape when printed literally.
bool needs_unicode_escape(char32_t c) {
  switch (unicode::general_category(c)) {
  case GeneralCategory::Cc:
  case GeneralCategory::Cf:
  case GeneralCategory::Cs:
  case GeneralCategory::Co:
  case GeneralCategory::Cn:
  case GeneralCategory::Zl:
  case GeneralCategory::Zp:
    return true;
  case GeneralCategory::Zs:
    return c != U' ';
  default:
    return unicode::is_grapheme_extend(c);
  }
}

void append_unicode_escape(std::string &out, char32_t c) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(c), 16);
  (void)ec;
  out.append("\\u{");
  out.append(buf, end);
  out.push_back('}');
}

} // namespace

std::string debug_quote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    char32_t c;
    if (byte < 0x80) {
      c = byte;
      ++pos;
    } else {
      c = unicode::decode_next(utf8, pos).scalar; // U+FFFD for invalid bytes
    }
    switch (c) {
    case U'"':
      out.append("\\\"");
      continue;
    case U'\\':
      out.append("\\\\");
      continue;
    case U'\t':
      out.append("\\t");
      continue;
    case U'\r':
      out.append("\\r");
      continue;
    case U'\n':
      out.append("\\n");
      continue;
    case U'\0':
      out.append("\\0");
      continue;
    default:
      break;
    }
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F)
        append_unicode_escape(out, c);
      else
        out.push_back(static_cast<char>(c));
    } else if (needs_unicode_escape(c)) {
      append_unicode_escape(out, c);
    } else {
      unicode::append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_list(const std::vector<std::string> &items) {
  if (items.empty())
    return "none";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out.append(", ");
    out.append(debug_quote(items[i]));
  }
  out.push_back(']');
  return out;
}

std::string debug_optional(const std::optional<std::string> &value) {
  if (!value)
    return "none";
  return debug_quote(*value);
}

std::string debug_optional(const std::optional<int64_t> &value) {
  if (!value)
    return "none";
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *value);
  (void)ec;
  return std::string(buf, end);
}

} // namespace velt
