#include "validation/core/unicode.hpp"

#include "pdf/chars.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velt::unicode {

// The generated tables (unicode_tables.cpp, written by tools/gen_unicode.py).
namespace detail {
const char *unicode_version();
std::span<const uint32_t> category_runs();
std::span<const uint32_t> grapheme_extend_bounds();
std::span<const uint32_t> decimal_digit_bounds();
std::span<const uint32_t> case_ignorable_bounds();
std::span<const uint32_t> cased_bounds();
std::span<const std::array<int32_t, 3>> lower_runs();
std::span<const std::array<int32_t, 3>> upper_runs();
std::span<const std::array<char32_t, 4>> lower_special();
std::span<const std::array<char32_t, 4>> upper_special();
} // namespace detail

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Range-boundary tables: c is in the set when an odd number of boundaries are <= c.
bool in_bounds(std::span<const uint32_t> bounds, char32_t c) {
  auto it = std::upper_bound(bounds.begin(), bounds.end(), static_cast<uint32_t>(c));
  return (it - bounds.begin()) % 2 == 1;
}

// Appends the mapping of c from a run table and its multi-character exceptions.
void append_mapped(char32_t c, std::span<const std::array<int32_t, 3>> runs,
                   std::span<const std::array<char32_t, 4>> special, std::u32string &out) {
  if (c > kMaxCodePoint) {
    out.push_back(c);
    return;
  }
  auto sp =
      std::lower_bound(special.begin(), special.end(), c,
                       [](const std::array<char32_t, 4> &row, char32_t v) { return row[0] < v; });
  if (sp != special.end() && (*sp)[0] == c) {
    for (std::size_t i = 1; i < 4 && (*sp)[i] != 0; ++i)
      out.push_back((*sp)[i]);
    return;
  }
  const auto value = static_cast<int32_t>(c);
  auto it =
      std::upper_bound(runs.begin(), runs.end(), value,
                       [](int32_t v, const std::array<int32_t, 3> &run) { return v < run[0]; });
  if (it != runs.begin()) {
    const auto &run = *(it - 1);
    const int32_t count = run[1] >> 2;
    const int32_t stride = run[1] & 3;
    const int32_t offset = value - run[0];
    if (offset % stride == 0 && offset / stride < count) {
      out.push_back(static_cast<char32_t>(value + run[2]));
      return;
    }
  }
  out.push_back(c);
}

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

std::string_view unicode_version() { return detail::unicode_version(); }

GeneralCategory general_category(char32_t c) {
  if (c > kMaxCodePoint)
    return GeneralCategory::Cn;
  auto runs = detail::category_runs();
  // Each entry is (first << 5) | category; find the last run starting at or before c.
  const uint32_t key = (static_cast<uint32_t>(c) << 5) | 31;
  auto it = std::upper_bound(runs.begin(), runs.end(), key);
  return static_cast<GeneralCategory>(*(it - 1) & 31);
}

bool is_grapheme_extend(char32_t c) { return in_bounds(detail::grapheme_extend_bounds(), c); }

bool is_white_space(char32_t c) {
  // White_Space from PropList.txt, unchanged since Unicode 6.3 (the generator checks it).
  static constexpr std::array<std::array<char32_t, 2>, 10> kRanges = {{
      {0x0009, 0x000D},
      {0x0020, 0x0020},
      {0x0085, 0x0085},
      {0x00A0, 0x00A0},
      {0x1680, 0x1680},
      {0x2000, 0x200A},
      {0x2028, 0x2029},
      {0x202F, 0x202F},
      {0x205F, 0x205F},
      {0x3000, 0x3000},
  }};
  for (const auto &r : kRanges)
    if (c >= r[0] && c <= r[1])
      return true;
  return false;
}

int decimal_digit_value(char32_t c) {
  if (c >= '0' && c <= '9')
    return static_cast<int>(c - '0');
  auto bounds = detail::decimal_digit_bounds();
  auto it = std::upper_bound(bounds.begin(), bounds.end(), static_cast<uint32_t>(c));
  if ((it - bounds.begin()) % 2 == 0)
    return -1;
  // Every run of consecutive Nd characters counts 0..9 from its first (the generator
  // checks this against unicodedata.decimal).
  return static_cast<int>((c - *(it - 1)) % 10);
}

void append_full_lower(char32_t c, std::u32string &out) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  append_mapped(c, detail::lower_runs(), detail::lower_special(), out);
}

void append_full_upper(char32_t c, std::u32string &out) {
  if (c < 0x80) {
    out.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
    return;
  }
  append_mapped(c, detail::upper_runs(), detail::upper_special(), out);
}

std::string to_lower_utf8(std::string_view valid_utf8) {
  const std::u32string text = decode_utf8(valid_utf8);
  std::u32string lowered;
  lowered.reserve(text.size());
  auto ignorable = [](char32_t c) { return in_bounds(detail::case_ignorable_bounds(), c); };
  auto cased = [](char32_t c) { return in_bounds(detail::cased_bounds(), c); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c != 0x03A3) {
      append_full_lower(c, lowered);
      continue;
    }
    // Final sigma: a capital sigma after a cased letter (case-ignorable characters
    // between them skipped) and not before one lowers to U+03C2. Each scan stops at the
    // first character that is not case-ignorable, and another sigma is not, so every
    // character is scanned at most twice over the whole text.
    std::size_t j = i;
    while (j > 0 && ignorable(text[j - 1]))
      --j;
    bool final_sigma = j > 0 && cased(text[j - 1]);
    if (final_sigma) {
      std::size_t k = i + 1;
      while (k < text.size() && ignorable(text[k]))
        ++k;
      final_sigma = k == text.size() || !cased(text[k]);
    }
    lowered.push_back(final_sigma ? 0x03C2 : 0x03C3);
  }
  std::string out;
  out.reserve(valid_utf8.size());
  for (char32_t c : lowered)
    append_utf8(out, c);
  return out;
}

DecodedScalar decode_next(std::string_view bytes, std::size_t &pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return {lead, true};
  }
  std::size_t need;
  char32_t value;
  // The allowed range of the second byte excludes overlong forms, surrogates and values
  // above U+10FFFF, so a sequence fails at the first byte that cannot continue it.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    ++pos;
    return {kReplacementCharacter, false};
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= bytes.size())
      break;
    const unsigned char b = byte(i);
    const bool ok = k == 0 ? (b >= low && b <= high) : is_continuation(b);
    if (!ok)
      break;
    value = (value << 6) | (b & 0x3F);
    if (k + 1 == need) {
      pos = i + 1;
      return {value, true};
    }
  }
  // The lead and the continuation bytes accepted so far form one maximal subpart; the
  // byte that stopped it starts the next sequence.
  pos = i;
  return {kReplacementCharacter, false};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const DecodedScalar d = decode_next(bytes, pos);
    if (d.valid)
      out.append(bytes.substr(start, pos - start));
    else
      append_utf8(out, kReplacementCharacter);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_next(bytes, pos).valid)
      return false;
  }
  return true;
}

void append_utf8(std::string &out, char32_t c) { pdf::append_utf8(out, c); }

std::u32string decode_utf8(std::string_view valid_utf8) {
  std::u32string out;
  out.reserve(valid_utf8.size());
  std::size_t pos = 0;
  while (pos < valid_utf8.size())
    out.push_back(decode_next(valid_utf8, pos).scalar);
  return out;
}

std::string trim_white_space(std::string_view utf8) {
  std::size_t pos = 0;
  std::size_t begin = utf8.size();
  std::size_t end = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const DecodedScalar d = decode_next(utf8, pos);
    if (d.valid && is_white_space(d.scalar))
      continue;
    begin = std::min(begin, start);
    end = pos;
  }
  if (begin >= end)
    return {};
  return std::string(utf8.substr(begin, end - begin));
}

} // namespace velt::unicode
