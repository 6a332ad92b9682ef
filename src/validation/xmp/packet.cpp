/*
 * Turns the raw bytes of an XMP packet into UTF-8 text that an XML parser accepts, and answers two
 * tests on the raw form. decode_xmp_packet picks UTF-32, UTF-16 or UTF-8 from the leading bytes
 * and always returns text. repair_xml_controls blanks the controls that XML forbids, whether
 * written raw or as references. packet_header_has_attribute and xmp_bytes_look_utf8 look at the
 * header text and at the first bytes.
 */
#include "validation/xmp/packet.hpp"

#include "pdf/chars.hpp"
#include "validation/core/unicode.hpp"

#include <array>

namespace velt {

namespace {

using unicode::append_utf8;
using unicode::kReplacementCharacter;

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string decode_utf32(std::span<const uint8_t> bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / 4 + 4);
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    const uint32_t c = big_endian
                           ? (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                                 (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3]
                           : (uint32_t{bytes[i + 3]} << 24) | (uint32_t{bytes[i + 2]} << 16) |
                                 (uint32_t{bytes[i + 1]} << 8) | bytes[i];
    // Surrogates and values above U+10FFFF are not scalar values and cannot be written as UTF-8,
    // so each becomes U+FFFD; leftover trailing bytes add one more U+FFFD below.
    append_utf8(out, is_surrogate(c) || c > 0x10FFFF ? kReplacementCharacter : char32_t{c});
  }
  if (i < bytes.size())
    append_utf8(out, kReplacementCharacter);
  return out;
}

std::string decode_utf16(std::span<const uint8_t> bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / 2 + 4);
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t k) -> uint32_t {
    const uint8_t a = bytes[2 * k];
    const uint8_t b = bytes[2 * k + 1];
    return big_endian ? (uint32_t{a} << 8) | b : (uint32_t{b} << 8) | a;
  };
  for (std::size_t k = 0; k < units; ++k) {
    const uint32_t u = unit(k);
    // A high surrogate followed by a low one forms one scalar, and both units are consumed. For
    // example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate falls
    // through to U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const uint32_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, char32_t{0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)});
        ++k;
        continue;
      }
    }
    append_utf8(out, is_surrogate(u) ? kReplacementCharacter : char32_t{u});
  }
  if (bytes.size() % 2 != 0)
    append_utf8(out, kReplacementCharacter);
  return out;
}

// Windows-1252 for 0x80..0x9F; its five unassigned positions read as a space.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0020, 0x017D, 0x0020, 0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178};

// For a lead byte, the run of leading 1 bits is the sequence length it claims: 0xC3 gives 2 and
// 0xE2 gives 3.
int leading_ones(uint8_t b) {
  int n = 0;
  while (n < 8 && (b & (0x80u >> n)) != 0)
    ++n;
  return n;
}

// Producers that write Latin-1 or Windows-1252 without saying so are common: keep what
// already forms UTF-8 sequences and read every other byte as a single-byte character.
std::string rebuild_invalid_utf8(std::span<const uint8_t> bytes) {
  std::string rebuilt;
  rebuilt.reserve(bytes.size() + bytes.size() / 4);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = bytes[i];
    // ASCII below DEL is copied as is. DEL itself is appended as U+007F and blanked by the control
    // repair at the end.
    if (b < 0x7F) {
      rebuilt.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b >= 0xC0) {
      const auto length = static_cast<std::size_t>(leading_ones(b));
      // A lead byte keeps its sequence only if enough bytes remain and each following byte is in
      // 0x80..0xBF. Otherwise it is read as a single-byte character.
      if (length <= bytes.size() - i) {
        bool continuation = true;
        for (std::size_t k = 1; k < length && continuation; ++k)
          continuation = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xBF;
        if (continuation) {
          rebuilt.append(reinterpret_cast<const char *>(bytes.data() + i), length);
          i += length;
          continue;
        }
      }
    }
    // Any other byte maps to the code point of the same value, as in Latin-1: a lone 0xE9 becomes
    // U+00E9.
    if (b >= 0x80 && b <= 0x9F)
      append_utf8(rebuilt, kWindows1252High[b - 0x80]);
    else
      append_utf8(rebuilt, char32_t{b});
    ++i;
  }
  return repair_xml_controls(unicode::utf8_lossy(rebuilt));
}

bool is_forbidden_control(uint32_t c) {
  return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0x7F;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }


// The length of a character reference to a forbidden control at text[pos] (which is '&'),
// or 0 when there is none.
std::size_t forbidden_reference_length(std::string_view text, std::size_t pos) {
  if (pos + 2 >= text.size() || text[pos + 1] != '#')
    return 0;
  std::size_t i = pos + 2;
  const bool hex = text[i] == 'x';
  if (hex)
    ++i;
  // At most four hex or five decimal digits are read, so value cannot overflow. "&#0000001;" has
  // no ';' after five digits, so it is kept.
  const std::size_t max_digits = hex ? 4 : 5;
  const std::size_t first = i;
  uint32_t value = 0;
  while (i < text.size() && i - first < max_digits) {
    const int d = hex ? pdf::hex_value(static_cast<uint8_t>(text[i])) : (is_ascii_digit(text[i]) ? text[i] - '0' : -1);
    if (d < 0)
      break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    ++i;
  }
  if (i == first || i >= text.size() || text[i] != ';')
    return 0;
  // Only references to forbidden controls are measured: "&#1;" gives 4 and "&#x7F;" gives 6, but
  // "&#9;" (TAB) gives 0.
  return is_forbidden_control(value) ? i + 1 - pos : 0;
}

bool is_header_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::string decode_xmp_packet(std::span<const uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n >= 4) {
    // Marks are tested before unmarked patterns, and UTF-32 before UTF-16, because FF FE 00 00
    // also begins with the UTF-16 little-endian mark.
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF)
      return decode_utf32(bytes.subspan(4), true);
    // Without a mark, zero bytes around a leading ASCII character show width and order: 00 00 00
    // 3C is UTF-32 big-endian, 3C 00 00 00 is UTF-32 little-endian, 00 3C is UTF-16 big-endian and
    // 3C 00 is UTF-16 little-endian.
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0)
      return decode_utf32(bytes, true);
    if (bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0)
      return decode_utf32(bytes.subspan(4), false);
    if (bytes[0] != 0 && bytes[1] == 0 && bytes[2] == 0)
      return decode_utf32(bytes, false);
  }
  if (n >= 2) {
    if (bytes[0] == 0xFE && bytes[1] == 0xFF)
      return decode_utf16(bytes.subspan(2), true);
    if (bytes[0] == 0 && bytes[1] != 0)
      return decode_utf16(bytes, true);
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
      return decode_utf16(bytes.subspan(2), false);
    if (bytes[0] != 0 && bytes[1] == 0)
      return decode_utf16(bytes, false);
  }
  std::span<const uint8_t> body = bytes;
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    body = bytes.subspan(3);
  const std::string_view text(reinterpret_cast<const char *>(body.data()), body.size());
  // Valid UTF-8 is returned with its controls untouched; only the rebuilt path repairs them here.
  if (unicode::is_valid_utf8(text))
    return std::string(text);
  return rebuild_invalid_utf8(body);
}

std::string repair_xml_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '&') {
      if (const std::size_t length = forbidden_reference_length(text, i); length != 0) {
        out.push_back(' ');
        i += length;
        continue;
      }
    }
    // Raw controls are replaced byte by byte; the bytes of multi-byte UTF-8 are all 0x80 or above
    // and never match.
    out.push_back(is_forbidden_control(static_cast<unsigned char>(c)) ? ' ' : c);
    ++i;
  }
  return out;
}

bool packet_header_has_attribute(std::string_view header, std::string_view key) {
  if (key.empty())
    return false;
  // Whether some quote of each kind follows a position: one look-up instead of a rescan for
  // every occurrence of the key.
  const std::size_t last_double = header.rfind('"');
  const std::size_t last_single = header.rfind('\'');
  for (std::size_t at = header.find(key); at != std::string_view::npos;
       at = header.find(key, at + 1)) {
    std::size_t i = at + key.size();
    while (i < header.size() && is_header_space(header[i]))
      ++i;
    if (i >= header.size() || header[i] != '=')
      continue;
    ++i;
    while (i < header.size() && is_header_space(header[i]))
      ++i;
    if (i >= header.size() || (header[i] != '"' && header[i] != '\''))
      continue;
    const std::size_t last = header[i] == '"' ? last_double : last_single;
    // Any later quote of the same kind counts as the close, so a header with bytes=" followed by a
    // quote anywhere further on passes.
    if (last != std::string_view::npos && last > i)
      return true;
  }
  return false;
}

bool xmp_bytes_look_utf8(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2)
    return true;
  if (bytes[0] == 0)
    return false;
  // A high first byte counts as UTF-8 only when it is 0xEF, which starts the UTF-8 mark; the FE
  // and FF marks are refused.
  if (bytes[0] >= 0x80)
    return bytes[0] == 0xEF;
  // A zero second byte after an ASCII first byte means little-endian UTF-16 or UTF-32: "<?"
  // passes, but "<" followed by a zero byte does not.
  return bytes[1] != 0;
}

} // namespace velt
