/*
 * Reads CFF font programs. It parses the header, INDEXes, DICTs, charset, encoding, Private DICTs
 * and FDSelect into a `ParsedCffProgram`, which holds glyph lookup tables and per-font-DICT width
 * values and scales. For CID-keyed programs, glyph widths come from the charstrings' leading width
 * operand. For name-keyed programs they come from FreeType under a memory-capped allocator.
 * `cff_structure_readable` is the common gate: `parse` and `valid_cff` call it first and then
 * repeat its reads without checks, relying on its success. `valid_cff` adds the stricter checks a
 * validly embedded program must pass.
 */
#include "validation/fonts/cff.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "pdf/encoding.hpp"
#include "pdf/float_chars.hpp"
#include "validation/fonts/cff_strings.hpp"
#include "validation/fonts/sfnt.hpp"

namespace velt::font_embedding {

namespace {

// DICT operator numbers as `cff_dict` stores them. A two-byte operator (escape byte 12, then a
// second byte) is stored as 1200 plus the second byte, so escape 12 7 becomes 1207.
constexpr uint16_t kCharStringsOperator = 17;
constexpr uint16_t kCharsetOperator = 15;
constexpr uint16_t kEncodingOperator = 16;
constexpr uint16_t kPrivateOperator = 18;
constexpr uint16_t kDefaultWidthOperator = 20;
constexpr uint16_t kNominalWidthOperator = 21;
constexpr uint16_t kFontMatrixOperator = 1207;
constexpr uint16_t kRosOperator = 1230;
constexpr uint16_t kFdArrayOperator = 1236;
constexpr uint16_t kFdSelectOperator = 1237;

// Big-endian; the caller must already know that both bytes lie in `bytes`.
uint16_t u16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Written as a subtraction so that `at + length` cannot overflow. For example, with 10 bytes, `at`
// 8 and `length` 3: 3 <= 2 fails.
bool fits(std::span<const uint8_t> data, uint64_t at, uint64_t length) {
  return at <= data.size() && length <= data.size() - at;
}

// A real's nibbles as decimal text; absent when no 0xF nibble ends it.
std::optional<std::pair<double, std::size_t>> cff_real(std::span<const uint8_t> bytes) {
  std::string text;
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    for (const int nibble : {bytes[at] >> 4, bytes[at] & 0x0F}) {
      if (nibble == 0xF) {
        double value = 0;
        // Malformed digit text (two points, a bare exponent) reads as 0, as before.
        if (!text.empty()) {
          (void)pdf::float_from_chars(text.data(), text.data() + text.size(), value);
        }
        // A value too large for a double reads as 0, like malformed text.
        if (!std::isfinite(value)) value = 0;
        return std::pair{value, at + 1};
      }
      if (nibble <= 9) text.push_back(static_cast<char>('0' + nibble));
      else if (nibble == 0xA) text.push_back('.');
      else if (nibble == 0xB) text.push_back('E');
      else if (nibble == 0xC) text.append("E-");
      else if (nibble == 0xE) text.push_back('-');
      // 0xD is reserved: skipped.
    }
  }
  return std::nullopt;
}

// Declared here so that `parse` and `valid_cff` can call it; it is defined at the end.
bool cff_structure_readable(std::span<const uint8_t> bytes);

} // namespace

namespace {

// The first element of a DICT's FontMatrix; absent without one (or with one that is no usable
// scale).
std::optional<double> font_matrix_scale(const CffDict &dict) {
  // Callers fall back to 0.001 when this is absent, so a zero or non-finite first element never
  // becomes a scale.
  const auto matrix = dict.find(kFontMatrixOperator);
  if (matrix == dict.end() || matrix->second.empty() || !std::isfinite(matrix->second.front()) ||
      matrix->second.front() == 0) {
    return std::nullopt;
  }
  return matrix->second.front();
}

// A CID-keyed glyph goes through its FD's FontMatrix, then the Top DICT's (Adobe Technical Note
// 5176, FDArray). Producers state the em (1/1000, 1/2048) in the Top DICT, in the FD, or in
// both: a Top DICT without a matrix leaves the FD's alone, and where both matrices shrink each
// restates the font's em, the finer of which applies; otherwise the two compose (an identity
// Top DICT matrix over the FD's em). This is how renderers read such fonts.
double combined_font_matrix_scale(std::optional<double> top, double fd) {
  // Worked cases: top absent and FD 1/2048 gives 1/2048. Top 0.001 and FD 0.001 both shrink, so
  // the result is 0.001, not 0.000001. Top 0.0005 with FD 0.001 picks 0.0005. Top 1 with FD 0.001
  // multiplies to 0.001.
  if (!top) return fd;
  if (std::fabs(*top) < 1 && std::fabs(fd) < 1) return std::fabs(*top) < std::fabs(fd) ? *top : fd;
  return *top * fd;
}

} // namespace

// Decodes one operand from its first byte and returns the value with its length. 32 to 246 is one
// byte (139 reads 0). 247 to 254 is two bytes, positive then negative. 28 is a 16-bit integer, 29
// a 32-bit integer, and 255 a 16.16 fixed-point number. Any other first byte, or too few bytes,
// gives nothing.
std::optional<std::pair<double, std::size_t>> cff_number(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    return std::nullopt;
  }
  const int b = bytes[0];
  if (b >= 32 && b <= 246) {
    return std::pair{double(b - 139), std::size_t{1}};
  }
  if (b >= 247 && b <= 254) {
    if (bytes.size() < 2) {
      return std::nullopt;
    }
    // For example, bytes 248 10 give (1 × 256) + 10 + 108 = 374, and 252 10 give -374.
    const int magnitude = (b < 251 ? b - 247 : b - 251) * 256 + bytes[1] + 108;
    return std::pair{double(b < 251 ? magnitude : -magnitude), std::size_t{2}};
  }
  if (b == 28) {
    if (bytes.size() < 3) {
      return std::nullopt;
    }
    return std::pair{double(static_cast<int16_t>((bytes[1] << 8) | bytes[2])), std::size_t{3}};
  }
  if (b == 29 || b == 255) {
    if (bytes.size() < 5) {
      return std::nullopt;
    }
    const auto value = static_cast<int32_t>((uint32_t{bytes[1]} << 24) |
                                            (uint32_t{bytes[2]} << 16) |
                                            (uint32_t{bytes[3]} << 8) | bytes[4]);
    return std::pair{b == 29 ? double(value) : double(value) / 65536.0, std::size_t{5}};
  }
  return std::nullopt;
}

// Returns the entries as spans into `bytes` and the offset just past the INDEX. An empty INDEX is
// only its two count bytes. For example, count 2, offset size 1 and offsets 1 3 4 at offset 0 give
// a data base of 5, entries [6,8) and [8,9), and an end of 9. Offsets must start at 1 or more,
// never decrease and stay in the data.
std::optional<CffIndex> cff_index(std::span<const uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) {
    return std::nullopt;
  }
  const uint64_t count = (uint64_t{bytes[offset]} << 8) | bytes[offset + 1];
  if (count == 0) {
    return CffIndex{{}, offset + 2};
  }
  if (bytes.size() - offset < 3) {
    return std::nullopt;
  }
  const uint64_t size = bytes[offset + 2];
  if (size < 1 || size > 4) {
    return std::nullopt;
  }
  const uint64_t offsets_at = uint64_t{offset} + 3;
  // The count is at most 65535 and the offset size at most 4, so this product cannot overflow 64
  // bits.
  const uint64_t offsets_end = offsets_at + (count + 1) * size;
  if (offsets_end > bytes.size()) {
    return std::nullopt;
  }
  auto read_offset = [&](uint64_t i) {
    uint64_t value = 0;
    for (uint64_t k = 0; k < size; ++k) {
      value = (value << 8) | bytes[offsets_at + i * size + k];
    }
    return value;
  };
  // Offsets count from the byte before the data.
  const uint64_t data_base = offsets_end - 1;
  CffIndex index;
  index.entries.reserve(count);
  uint64_t previous = read_offset(0);
  if (previous < 1) {
    return std::nullopt;
  }
  for (uint64_t i = 1; i <= count; ++i) {
    const uint64_t next = read_offset(i);
    if (next < previous || data_base + next > bytes.size()) {
      return std::nullopt;
    }
    index.entries.push_back(bytes.subspan(data_base + previous, next - previous));
    previous = next;
  }
  index.end = data_base + previous;
  return index;
}

// Operands pile up until an operator byte (0 to 21) takes them all. An operator that repeats keeps
// only its last operands, and operands left over with no operator at the end are dropped. Bytes 22
// to 27 and 31 fail through `cff_number`, and a real without its ending nibble fails too.
std::optional<std::map<uint16_t, std::vector<double>>> cff_dict(std::span<const uint8_t> bytes) {
  std::map<uint16_t, std::vector<double>> dict;
  std::vector<double> operands;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t b = bytes[at];
    if (b <= 21) {
      uint16_t op = b;
      if (b == 12) {
        if (at + 1 >= bytes.size()) {
          return std::nullopt;
        }
        op = static_cast<uint16_t>(1200 + bytes[at + 1]);
        ++at;
      }
      ++at;
      dict[op] = std::move(operands);
      operands.clear();
      continue;
    }
    if (b == 30) {
      const auto real = cff_real(bytes.subspan(at));
      if (!real) {
        return std::nullopt;
      }
      operands.push_back(real->first);
      at += real->second;
      continue;
    }
    if (b == 255) {
      return std::nullopt; // reserved in DICTs
    }
    const auto number = cff_number(bytes.subspan(at));
    if (!number) {
      return std::nullopt;
    }
    operands.push_back(number->first);
    at += number->second;
  }
  return dict;
}

// Takes the last operand and accepts it only as a whole number from 0 up to below 9.0e15. That
// range converts to `size_t` exactly; NaN fails the first test.
std::optional<std::size_t> cff_dict_offset(const CffDict &dict, uint16_t op) {
  const auto entry = dict.find(op);
  if (entry == dict.end() || entry->second.empty()) return std::nullopt;
  const double value = entry->second.back();
  if (!(value >= 0 && value < 9.0e15) || value != std::floor(value)) return std::nullopt;
  return static_cast<std::size_t>(value);
}

namespace {

// A Font DICT's Private DICT (operator 18: size, offset) lies in the data and reads to its end;
// a Font DICT without one has nothing to misread.
bool private_dict_readable(std::span<const uint8_t> bytes, const CffDict &font) {
  const auto entry = font.find(kPrivateOperator);
  if (entry == font.end()) return true;
  const auto &operands = entry->second;
  const auto whole = [](double v) { return v >= 0 && v < 9.0e15 && v == std::floor(v); };
  if (operands.size() < 2 || !whole(operands[0]) || !whole(operands[1]) ||
      !fits(bytes, static_cast<uint64_t>(operands[1]), static_cast<uint64_t>(operands[0]))) {
    return false;
  }
  return cff_dict(bytes.subspan(static_cast<std::size_t>(operands[1]),
                                static_cast<std::size_t>(operands[0])))
      .has_value();
}

} // namespace

// Format 0 has one FD byte per glyph after the format byte. Format 3 has sorted ranges plus a
// sentinel. For example, with ranges (0, fd 0) and (10, fd 1) and sentinel 20, glyph 15 gives fd
// 1, while glyph 25 gives nothing because it reaches the sentinel. Any other format gives nothing.
std::optional<uint8_t> cff_fd_select(std::span<const uint8_t> bytes, std::size_t offset,
                                     uint16_t glyph_id) {
  if (!fits(bytes, offset, 1)) return std::nullopt;
  if (bytes[offset] == 0) {
    if (!fits(bytes, uint64_t{offset} + 1, uint64_t{glyph_id} + 1)) return std::nullopt;
    return bytes[offset + 1 + glyph_id];
  }
  if (bytes[offset] != 3 || !fits(bytes, offset, 3)) return std::nullopt;
  const uint64_t ranges = u16(bytes, offset + 1);
  // Ranges of (first glyph u16, fd u8), then a sentinel glyph u16.
  if (ranges == 0 || !fits(bytes, uint64_t{offset} + 3, 3 * ranges + 2)) return std::nullopt;
  const std::size_t base = offset + 3;
  uint64_t lo = 0, hi = ranges;
  // The last range whose first glyph is at most the glyph.
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    if (u16(bytes, base + 3 * mid) <= glyph_id) lo = mid + 1; else hi = mid;
  }
  // The glyph lies before the first range's first glyph, so no range covers it.
  if (lo == 0) return std::nullopt;
  const std::size_t at = base + 3 * (lo - 1);
  const uint16_t next = u16(bytes, at + 3); // the next range's first glyph, or the sentinel
  if (glyph_id >= next) return std::nullopt;
  return bytes[at + 2];
}

// The charstring's width is an optional extra operand before the first stack-clearing operator, so
// the operand count at that operator decides whether one is there. For example, `50 100 hmoveto`
// has two operands, so the width is nominal + 50. A subroutine call gives nothing, because the
// width could lie inside the subroutine. Running out of bytes before any operator also gives
// nothing.
std::optional<double> cff_charstring_width(std::span<const uint8_t> charstring, double nominal,
                                           double default_width) {
  std::vector<double> numbers;
  std::size_t at = 0;
  while (at < charstring.size()) {
    const uint8_t b = charstring[at];
    if (b == 28 || b >= 32) {
      const auto number = cff_number(charstring.subspan(at));
      if (!number) return std::nullopt;
      numbers.push_back(number->first);
      at += number->second;
      continue;
    }
    const std::size_t count = numbers.size();
    // `front()` is only read when `count` is nonzero; when it is used, the width operand is the
    // first number pushed.
    const double with_width = count == 0 ? default_width : nominal + numbers.front();
    switch (b) {
    case 10: // callsubr
    case 29: // callgsubr
      return std::nullopt;
    case 22: // hmoveto
    case 4:  // vmoveto
      return count == 2 ? with_width : default_width;
    case 21: // rmoveto
      return count == 3 ? with_width : default_width;
    case 14: // endchar
      return count == 1 || count == 5 ? with_width : default_width;
    case 1:  // hstem
    case 3:  // vstem
    case 18: // hstemhm
    case 23: // vstemhm
    case 19: // hintmask
    case 20: // cntrmask
      return count % 2 == 1 ? with_width : default_width;
    default:
      return default_width;
    }
  }
  return std::nullopt;
}

// After the gate passes, the same INDEX and Top DICT reads cannot fail, which is why `names`,
// `top_dicts`, `strings` and `top` are dereferenced unchecked. Byte 2 is the header size.
std::optional<ParsedCffProgram> ParsedCffProgram::parse(std::span<const uint8_t> bytes) {
  // Facts are read from any program with this much structure, validly embedded or not.
  if (!cff_structure_readable(bytes)) return std::nullopt;
  const auto names = cff_index(bytes, bytes[2]);
  const auto top_dicts = cff_index(bytes, names->end);
  const auto strings = cff_index(bytes, top_dicts->end);
  const auto top = cff_dict(top_dicts->entries.front());
  const auto charstrings_offset = cff_dict_offset(*top, kCharStringsOperator);
  if (!charstrings_offset) return std::nullopt;
  auto charstrings = cff_index(bytes, *charstrings_offset);
  if (!charstrings) return std::nullopt;

  ParsedCffProgram program;
  program.charstrings = std::move(charstrings->entries);
  const std::size_t glyphs = program.charstrings.size();
  program.cid_keyed = top->contains(kRosOperator);
  // A Top DICT without a usable FontMatrix takes the usual 1/1000 em.
  program.scale = font_matrix_scale(*top).value_or(0.001);

  // Charset: glyph 0 is .notdef (CID 0); the rest are SIDs, or CIDs in a CID-keyed program.
  std::vector<uint16_t> sids(glyphs, 0);
  // Offsets 0, 1 and 2 name the predefined charsets rather than data. A CID-keyed program with one
  // of them gets no CID table, because `charset_read` is false.
  const std::size_t charset = cff_dict_offset(*top, kCharsetOperator).value_or(0);
  bool charset_read = true;
  if (charset <= 2) {
    if (program.cid_keyed) {
      charset_read = false;
    } else {
      for (std::size_t g = 1; g < glyphs; ++g) {
        // With the first predefined charset, glyph g has SID g up to 228. Glyphs past that keep
        // SID 0 and so stay unnamed.
        sids[g] = charset == 0 && g <= 228 ? static_cast<uint16_t>(g) : 0;
      }
    }
  } else if (!fits(bytes, charset, 1)) {
    charset_read = false;
  } else {
    const uint8_t format = bytes[charset];
    std::size_t at = charset + 1;
    std::size_t g = 1;
    if (format == 0) {
      // Reading stops at the end of the data, and any glyph left unread keeps SID 0.
      for (; g < glyphs && fits(bytes, at, 2); ++g, at += 2) sids[g] = u16(bytes, at);
    } else if (format == 1 || format == 2) {
      const std::size_t step = format == 1 ? 3 : 4;
      // Each range is a first SID and a count of further glyphs (one byte in format 1, two in
      // format 2). For example, first 100 with 2 left gives three glyphs SIDs 100, 101 and 102.
      while (g < glyphs && fits(bytes, at, step)) {
        const uint32_t first = u16(bytes, at);
        const uint32_t left = format == 1 ? bytes[at + 2] : u16(bytes, at + 2);
        for (uint32_t k = 0; k <= left && g < glyphs; ++k, ++g) {
          sids[g] = static_cast<uint16_t>(std::min<uint32_t>(first + k, 0xFFFF));
        }
        at += step;
      }
    } else {
      charset_read = false;
    }
  }

  program.glyph_names.assign(glyphs, std::nullopt);
  // SIDs below the standard-string count name standard strings. Higher SIDs index the String INDEX
  // after subtracting that count, and a SID past both gives no name.
  auto sid_name = [&](uint16_t sid) -> std::optional<std::string> {
    if (sid < kCffStandardStrings.size()) return std::string(kCffStandardStrings[sid]);
    const std::size_t index = sid - kCffStandardStrings.size();
    if (index < strings->entries.size()) {
      const auto entry = strings->entries[index];
      return std::string(reinterpret_cast<const char *>(entry.data()), entry.size());
    }
    return std::nullopt;
  };
  if (program.cid_keyed) {
    for (std::size_t g = 0; g < glyphs && charset_read; ++g) {
      // `emplace` keeps the first glyph when two glyphs claim the same CID.
      program.glyph_by_cid.emplace(sids[g], static_cast<uint16_t>(g));
    }
  } else {
    for (std::size_t g = 0; g < glyphs; ++g) {
      std::optional<std::string> name;
      if (charset == 1 || charset == 2) {
        if (charset == 1 && g < kCffExpertCharset.size()) name = std::string(kCffExpertCharset[g]);
        if (charset == 2 && g < kCffExpertSubsetCharset.size()) {
          name = std::string(kCffExpertSubsetCharset[g]);
        }
      } else if (charset_read && (g == 0 || sids[g] != 0)) {
        name = sid_name(sids[g]);
      }
      // For a duplicated name, the first glyph keeps the name lookup, though every glyph keeps its
      // own name.
      if (name) program.glyph_by_name.emplace(*name, static_cast<uint16_t>(g));
      program.glyph_names[g] = std::move(name);
    }
    // Encoding: 0 standard, 1 expert (not read), else custom.
    const std::size_t encoding = cff_dict_offset(*top, kEncodingOperator).value_or(0);
    if (encoding == 0) {
      for (unsigned code = 0; code < 256; ++code) {
        const std::string_view name =
            pdf::encoding_glyph_name(pdf::NamedEncoding::Standard, static_cast<uint8_t>(code));
        if (name.empty()) continue;
        if (const auto hit = program.glyph_by_name.find(name); hit != program.glyph_by_name.end()) {
          program.glyph_by_byte[code] = hit->second;
        }
      }
    } else if (encoding > 1 && fits(bytes, encoding, 2)) {
      const uint8_t format = bytes[encoding];
      std::size_t at = encoding + 2;
      // The low seven bits of the format byte choose the layout, and the high bit says supplements
      // follow. Codes are given to glyphs from glyph 1 on. In format 1, a range (65, 2) gives
      // codes 65, 66 and 67 to the next three glyphs; codes past 255 are cut off.
      const std::size_t count = bytes[encoding + 1];
      std::size_t g = 1;
      if ((format & 0x7F) == 0) {
        for (std::size_t i = 0; i < count && fits(bytes, at, 1); ++i, ++at, ++g) {
          if (g < glyphs) program.glyph_by_byte[bytes[at]] = static_cast<uint16_t>(g);
        }
      } else if ((format & 0x7F) == 1) {
        for (std::size_t i = 0; i < count && fits(bytes, at, 2); ++i, at += 2) {
          const unsigned first = bytes[at];
          for (unsigned k = 0; k <= bytes[at + 1] && first + k < 256; ++k, ++g) {
            if (g < glyphs) program.glyph_by_byte[first + k] = static_cast<uint16_t>(g);
          }
        }
      }
      // Each supplement is a code byte and a SID. The code maps to the glyph whose name that SID
      // gives, if the program has one.
      if ((format & 0x80) != 0 && fits(bytes, at, 1)) {
        const std::size_t supplements = bytes[at++];
        for (std::size_t i = 0; i < supplements && fits(bytes, at, 3); ++i, at += 3) {
          const auto name = sid_name(u16(bytes, at + 1));
          if (!name) continue;
          if (const auto hit = program.glyph_by_name.find(*name);
              hit != program.glyph_by_name.end()) {
            program.glyph_by_byte[bytes[at]] = hit->second;
          }
        }
      }
    }
  }

  // Reads a font DICT's Private DICT for its default and nominal widths, taking each operator's
  // last operand. Without a Private DICT, the default-constructed values stand. A Private DICT
  // that is out of range or does not parse sets `readable` to false, and `cff_cid_glyph_width`
  // then refuses every glyph of that font DICT.
  auto width_values = [&](const CffDict &font) {
    WidthValues values;
    const auto entry = font.find(kPrivateOperator);
    if (entry == font.end()) return values; // no Private DICT: both widths 0
    const auto &operands = entry->second;
    // `!(x >= 0)` also rejects NaN. Capping at 9.0e15 keeps the conversion to an integer in range
    // before `fits` compares it with the data size.
    if (operands.size() < 2 || !(operands[0] >= 0) || !(operands[1] >= 0) ||
        !fits(bytes, static_cast<uint64_t>(std::min(operands[1], 9.0e15)),
              static_cast<uint64_t>(std::min(operands[0], 9.0e15)))) {
      values.readable = false;
      return values;
    }
    const auto private_dict = cff_dict(bytes.subspan(static_cast<std::size_t>(operands[1]),
                                                     static_cast<std::size_t>(operands[0])));
    if (!private_dict) {
      values.readable = false;
      return values;
    }
    if (const auto d = private_dict->find(kDefaultWidthOperator);
        d != private_dict->end() && !d->second.empty()) {
      values.default_width = d->second.back();
    }
    if (const auto n = private_dict->find(kNominalWidthOperator);
        n != private_dict->end() && !n->second.empty()) {
      values.nominal_width = n->second.back();
    }
    return values;
  };

  // Font DICTs are pushed in FDArray order, so an FDSelect value indexes `font_dicts` directly. An
  // entry that does not parse gets an unreadable placeholder so that the later indexes stay
  // aligned.
  if (program.cid_keyed) {
    const auto top_matrix = font_matrix_scale(*top);
    if (const auto fd_array = cff_dict_offset(*top, kFdArrayOperator)) {
      if (const auto fonts = cff_index(bytes, *fd_array)) {
        for (const auto entry : fonts->entries) {
          const auto font = cff_dict(entry);
          WidthValues values = font ? width_values(*font) : WidthValues{0, 0, false};
          if (font) {
            values.scale =
                combined_font_matrix_scale(top_matrix, font_matrix_scale(*font).value_or(0.001));
          }
          program.font_dicts.push_back(values);
        }
      }
    }
    program.fd_select_offset = cff_dict_offset(*top, kFdSelectOperator);
    // Without FDSelect every glyph keeps no FD, so every width lookup for this program fails.
    program.fd_of_glyph.assign(glyphs, std::nullopt);
    if (program.fd_select_offset) {
      for (std::size_t g = 0; g < glyphs; ++g) {
        program.fd_of_glyph[g] =
            cff_fd_select(bytes, *program.fd_select_offset, static_cast<uint16_t>(g));
      }
    }
  } else {
    // A name-keyed program has the single font-DICT entry 0, built from the Top DICT.
    program.font_dicts.push_back(width_values(*top));
    program.font_dicts.back().scale = program.scale;
  }
  return program;
}

// For example, a charstring width of 500 under scale 0.001 gives 500. Under an FD scale of 1/2048,
// it gives 500 × 0.48828125 = 244.140625. A glyph past the charstrings, with no FD, or with an
// unreadable FD gives nothing.
std::optional<double> cff_cid_glyph_width(const ParsedCffProgram &program, uint16_t glyph_id) {
  if (glyph_id >= program.charstrings.size()) return std::nullopt;
  std::size_t fd = 0;
  if (program.cid_keyed) {
    if (glyph_id >= program.fd_of_glyph.size() || !program.fd_of_glyph[glyph_id]) {
      return std::nullopt;
    }
    fd = *program.fd_of_glyph[glyph_id];
  }
  if (fd >= program.font_dicts.size() || !program.font_dicts[fd].readable) return std::nullopt;
  const auto &values = program.font_dicts[fd];
  const auto width = cff_charstring_width(program.charstrings[glyph_id], values.nominal_width,
                                          values.default_width);
  if (!width) return std::nullopt;
  // In text space thousandths; the scale goes to per-mille first, so that the usual 0.001 is
  // exactly 1 and leaves the charstring's width as it stands.
  const double scaled = *width * (values.scale * 1000.0);
  if (!std::isfinite(scaled)) return std::nullopt;
  return scaled;
}

// Parses the whole program on every call; repeated lookups should go through a parsed program.
std::optional<double> cff_cid_glyph_width(std::span<const uint8_t> bytes, uint16_t glyph_id) {
  const auto program = ParsedCffProgram::parse(bytes);
  return program ? cff_cid_glyph_width(*program, glyph_id) : std::nullopt;
}

// The font library under an allocator that refuses to pass a cap: a hostile program makes the
// library fail a glyph, never exhaust memory.
class FreeTypeLibrary {
public:
  // The allocator functions find this object through `memory_.user`, so it must not move. Copying
  // is deleted, and `make_freetype_library` keeps it on the heap. If `FT_New_Library` fails,
  // `library()` returns null, and callers check for that before opening a face.
  explicit FreeTypeLibrary(uint64_t cap) : cap_(cap) {
    memory_.user = this;
    memory_.alloc = [](FT_Memory memory, long size) -> void * {
      return static_cast<FreeTypeLibrary *>(memory->user)->allocate(size);
    };
    memory_.free = [](FT_Memory memory, void *block) {
      static_cast<FreeTypeLibrary *>(memory->user)->release(block);
    };
    memory_.realloc = [](FT_Memory memory, long, long size, void *block) -> void * {
      return static_cast<FreeTypeLibrary *>(memory->user)->reallocate(block, size);
    };
    if (FT_New_Library(&memory_, &library_) != 0) {
      library_ = nullptr;
      return;
    }
    FT_Add_Default_Modules(library_);
  }
  ~FreeTypeLibrary() {
    if (library_ != nullptr) FT_Done_Library(library_);
  }
  FreeTypeLibrary(const FreeTypeLibrary &) = delete;
  FreeTypeLibrary &operator=(const FreeTypeLibrary &) = delete;

  [[nodiscard]] FT_Library library() const { return library_; }

private:
  // Each block carries its size in front, so that frees can be counted.
  static constexpr std::size_t kHeader = alignof(std::max_align_t);

  // A size of zero or less, or one past what remains of the cap, is refused. `cap_ - used_` cannot
  // wrap because `used_` only grows through this check. For example, with a cap of 1000 and 900 in
  // use, a request for 200 fails. The header of `alignof(max_align_t)` bytes keeps the returned
  // pointer maximally aligned.
  void *allocate(long size) {
    if (size <= 0 || static_cast<uint64_t>(size) > cap_ - used_) return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(kHeader + size));
    if (block == nullptr) return nullptr;
    const auto length = static_cast<std::size_t>(size);
    std::memcpy(block, &length, sizeof length);
    used_ += length;
    return block + kHeader;
  }
  void release(void *pointer) {
    if (pointer == nullptr) return;
    auto *block = static_cast<unsigned char *>(pointer) - kHeader;
    std::size_t length = 0;
    std::memcpy(&length, block, sizeof length);
    used_ -= length;
    std::free(block);
  }
  // The new block is allocated before the old one is freed, so growing needs both sizes under the
  // cap at once. For example, with a cap of 1000, a 400-byte block cannot grow to 700. On failure,
  // the old block is left as it was.
  void *reallocate(void *pointer, long size) {
    if (pointer == nullptr) return allocate(size);
    auto *block = static_cast<unsigned char *>(pointer) - kHeader;
    std::size_t length = 0;
    std::memcpy(&length, block, sizeof length);
    void *fresh = allocate(size);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, pointer, std::min<std::size_t>(length, static_cast<std::size_t>(size)));
    release(pointer);
    return fresh;
  }

  uint64_t cap_;
  // The sum of the sizes of the blocks currently live, as recorded in their headers.
  uint64_t used_ = 0;
  // FreeType keeps a pointer to this record, so it lives as long as the library.
  FT_MemoryRec_ memory_{};
  FT_Library library_ = nullptr;
};

std::shared_ptr<FreeTypeLibrary> make_freetype_library(uint64_t memory_cap) {
  return std::make_shared<FreeTypeLibrary>(memory_cap);
}

CachedCffProgram::CachedCffProgram(SharedBytes bytes, std::shared_ptr<FreeTypeLibrary> library)
    : bytes(std::move(bytes)), library_(std::move(library)) {}

// The face is freed in the destructor body, before `library_` is released, so the library outlives
// the face it owns.
CachedCffProgram::~CachedCffProgram() {
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
}

// Parses on the first call only. A failed parse is cached as well, so it is not retried.
const std::optional<ParsedCffProgram> &CachedCffProgram::parsed() {
  if (!parsed_) parsed_ = ParsedCffProgram::parse(*bytes);
  return *parsed_;
}

// Only name-keyed programs with a finite scale are measured. The face is opened at most once per
// cached program, even when opening fails. The glyph is loaded unscaled, so its linear advance is
// in font design units, and it is then scaled like the CID widths.
std::optional<double> cff_type1_glyph_width(CachedCffProgram &cff, uint16_t glyph) {
  const auto &program = cff.parsed();
  if (!program || program->cid_keyed || !std::isfinite(program->scale)) return std::nullopt;
  if (!cff.face_tried_) {
    cff.face_tried_ = true;
    if (cff.library_ && cff.library_->library() != nullptr &&
        cff.bytes->size() <= static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(cff.library_->library(), cff.bytes->data(),
                             static_cast<FT_Long>(cff.bytes->size()), 0, &face) == 0) {
        // Only the CFF driver's reading counts: bytes another driver also claims are refused.
        const char *format = FT_Get_Font_Format(face);
        if (format != nullptr && std::string_view(format) == "CFF") {
          cff.face_ = face;
        } else {
          FT_Done_Face(face);
        }
      }
    }
  }
  auto *face = static_cast<FT_Face>(cff.face_);
  // A glyph id past the face's glyph count gives nothing instead of a FreeType error.
  if (face == nullptr || glyph >= face->num_glyphs) return std::nullopt;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_LINEAR_DESIGN) != 0) {
    return std::nullopt;
  }
  const double advance = static_cast<double>(face->glyph->linearHoriAdvance);
  // The scale goes to per-mille first: 0.001 × 1000 is exactly 1, so integral advances stay
  // integral and a width 1 off its /Widths entry is not pushed over the tolerance by rounding.
  const double width = advance * (program->scale * 1000.0);
  if (!std::isfinite(width)) return std::nullopt;
  return width;
}

namespace {

// The header, the four INDEXes after it, a readable Top DICT and a CharStrings INDEX with a
// glyph: enough structure to read facts from, tolerantly.
bool cff_structure_readable(std::span<const uint8_t> bytes) {
  // Requires a major version of 1 in byte 0 and a header size in byte 2 of at least 4, within the
  // data.
  if (bytes.size() < 4 || bytes[0] != 1) {
    return false;
  }
  const std::size_t header_size = bytes[2];
  if (header_size < 4 || header_size > bytes.size()) {
    return false;
  }
  const auto names = cff_index(bytes, header_size);
  if (!names) {
    return false;
  }
  const auto top_dicts = cff_index(bytes, names->end);
  if (!top_dicts || top_dicts->entries.empty()) {
    return false;
  }
  const auto strings = cff_index(bytes, top_dicts->end);
  // The Global Subr INDEX that follows the String INDEX must parse as well, though its entries are
  // not used here.
  if (!strings || !cff_index(bytes, strings->end)) {
    return false;
  }
  const auto top = cff_dict(top_dicts->entries.front());
  if (!top) {
    return false;
  }
  const auto charstrings_entry = top->find(kCharStringsOperator);
  if (charstrings_entry == top->end() || charstrings_entry->second.empty()) {
    return false;
  }
  const double offset = charstrings_entry->second.back();
  // The negated test also rejects NaN. The offset must fall inside the data before the CharStrings
  // INDEX is read there.
  if (!(offset >= 0 && offset < static_cast<double>(bytes.size()))) {
    return false;
  }
  const auto charstrings = cff_index(bytes, static_cast<std::size_t>(offset));
  return charstrings && !charstrings->entries.empty();
}

} // namespace

// Adds checks to the readability gate. Charset and encoding offsets beyond the predefined values
// must lie in the data. A name-keyed program's Private DICT must be readable. A CID-keyed program
// needs a non-empty FDArray, an FDSelect offset inside the data, and every font DICT with a
// readable Private DICT.
bool valid_cff(std::span<const uint8_t> bytes) {
  if (!cff_structure_readable(bytes)) {
    return false;
  }
  const auto names = cff_index(bytes, bytes[2]);
  const auto top = cff_dict(cff_index(bytes, names->end)->entries.front());
  // The structures the Top DICT points at must lie in the data, and each Private DICT must
  // read to its end: a program whose DICT stops inside an operand, or points outside itself,
  // leaves a renderer guessing and is not validly embedded.
  for (const auto &[op, predefined] : {std::pair{kCharsetOperator, 2.0},
                                      std::pair{kEncodingOperator, 1.0}}) {
    const auto entry = top->find(op);
    if (entry != top->end() && !entry->second.empty() && entry->second.back() > predefined &&
        !(cff_dict_offset(*top, op) && *cff_dict_offset(*top, op) < bytes.size())) {
      return false;
    }
  }
  if (!top->contains(kRosOperator)) {
    return private_dict_readable(bytes, *top);
  }
  const auto fd_array = cff_dict_offset(*top, kFdArrayOperator);
  const auto fd_select = cff_dict_offset(*top, kFdSelectOperator);
  const auto fonts = fd_array ? cff_index(bytes, *fd_array) : std::nullopt;
  if (!fonts || fonts->entries.empty() || !fd_select || *fd_select >= bytes.size()) {
    return false;
  }
  return std::ranges::all_of(fonts->entries, [&](std::span<const uint8_t> entry) {
    const auto font = cff_dict(entry);
    return font && private_dict_readable(bytes, *font);
  });
}

// The sfnt table directory must read. A font with no "CFF " table passes, and one with that table
// passes only if the table is a valid CFF program.
bool valid_opentype_cff(std::span<const uint8_t> bytes) {
  const auto directory = SfntDirectory::read(bytes);
  if (!directory) {
    return false;
  }
  const auto table = directory->table(sfnt_tag("CFF "));
  return !table || valid_cff(*table);
}

} // namespace velt::font_embedding
