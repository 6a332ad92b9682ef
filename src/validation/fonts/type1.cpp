#include "validation/fonts/type1.hpp"

#include "validation/fonts/cff.hpp"
#include "validation/fonts/postscript_tokens.hpp"

#include "pdf/float_chars.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "pdf/encoding.hpp"

namespace velt::font_embedding {

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool is_space(uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }

int hex_value(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

bool is_delimiter(uint8_t b) {
  return is_space(b) || b == '%' || b == '(' || b == ')' || b == '/' || b == '<' || b == '>' ||
         b == '[' || b == ']' || b == '{' || b == '}';
}

std::string_view text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    std::size_t extra = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A non-negative decimal integer at `at`; advances past it.
std::optional<uint64_t> decimal(std::span<const uint8_t> bytes, std::size_t &at) {
  const std::size_t start = at;
  uint64_t value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  if (at == start) return std::nullopt;
  return value;
}

void skip_space(std::span<const uint8_t> bytes, std::size_t &at) {
  while (at < bytes.size() && is_space(bytes[at])) ++at;
}

std::size_t find(std::span<const uint8_t> bytes, std::string_view needle, std::size_t from = 0) {
  if (from > bytes.size()) return bytes.size();
  const auto hit = std::ranges::search(bytes.subspan(from), needle, [](uint8_t a, char b) {
    return a == static_cast<uint8_t>(b);
  });
  return hit.empty() ? bytes.size() : static_cast<std::size_t>(hit.begin() - bytes.begin());
}

// A charstring definition after a glyph name: where its counted bytes start and their claimed
// length, or none for "{" procedures and anything that is no definition.
struct CharstringDefinition {
  bool defined = false;
  std::optional<std::pair<std::size_t, uint64_t>> counted; // (start, length)
};

CharstringDefinition read_definition(std::span<const uint8_t> bytes, std::size_t at) {
  skip_space(bytes, at);
  if (at < bytes.size() && bytes[at] == '{') return {true, std::nullopt};
  const auto length = decimal(bytes, at);
  if (!length) return {};
  const std::size_t before_space = at;
  skip_space(bytes, at);
  if (at == before_space || bytes.size() - at < 2) return {};
  const bool rd = bytes[at] == 'R' && bytes[at + 1] == 'D';
  const bool bar = bytes[at] == '-' && bytes[at + 1] == '|';
  if (!rd && !bar) return {};
  at += 2;
  if (bytes.size() - at >= 1 && !is_delimiter(bytes[at])) return {};
  // The charstring bytes start after one space.
  return {true, std::pair{at + 1, *length}};
}

// Each glyph definition after "/CharStrings": (name, definition).
template <typename Visit>
void for_each_charstring(std::span<const uint8_t> private_part, Visit visit) {
  std::size_t at = find(private_part, "/CharStrings");
  if (at == private_part.size()) return;
  at += std::string_view("/CharStrings").size();
  while (at < private_part.size()) {
    at = find(private_part, "/", at);
    if (at >= private_part.size()) return;
    const std::size_t name_start = ++at;
    while (at < private_part.size() && !is_delimiter(private_part[at])) ++at;
    const std::string_view name = text(private_part.subspan(name_start, at - name_start));
    const CharstringDefinition definition = read_definition(private_part, at);
    if (definition.defined && valid_utf8(name)) {
      visit(name, definition);
    }
    // Skip the counted bytes so that a "/" inside a charstring starts no name.
    if (definition.counted) {
      const auto [start, length] = *definition.counted;
      if (start <= private_part.size() && length <= private_part.size() - start) {
        at = start + length;
      }
    }
  }
}

} // namespace

bool valid_type1_program(std::span<const uint8_t> bytes) {
  // ISO 32000-1, 9.9: an embedded Type 1 program is the clear text followed by the binary
  // encrypted portion. A PFB file (segment headers 80 01 ...) or an encrypted portion written
  // in hexadecimal is a font file, not that form; readers that take such data are being
  // lenient, so it is not validly embedded. The Type 1 format tells the two encrypted forms
  // apart the same way: binary ciphertext never starts with four hexadecimal digits.
  if (!starts_with(bytes, "%!PS-AdobeFont") && !starts_with(bytes, "%!FontType1")) {
    return false;
  }
  const std::size_t at = find(bytes, "eexec");
  if (at == bytes.size()) {
    return false;
  }
  std::size_t cursor = at + std::string_view("eexec").size();
  skip_space(bytes, cursor);
  const auto cipher = bytes.subspan(cursor);
  return !(cipher.size() >= 4 && std::all_of(cipher.begin(), cipher.begin() + 4,
                                             [](uint8_t b) { return hex_value(b) >= 0; }));
}

std::vector<uint8_t> type1_pfb_payload(std::span<const uint8_t> bytes) {
  if (!starts_with(bytes, "\x80\x01")) {
    return {bytes.begin(), bytes.end()};
  }
  std::vector<uint8_t> payload;
  std::size_t at = 0;
  while (bytes.size() - at >= 6 && bytes[at] == 0x80 && bytes[at + 1] != 3) {
    const uint64_t length = uint64_t{bytes[at + 2]} | (uint64_t{bytes[at + 3]} << 8) |
                            (uint64_t{bytes[at + 4]} << 16) | (uint64_t{bytes[at + 5]} << 24);
    at += 6;
    if (length > bytes.size() - at) {
      break;
    }
    payload.insert(payload.end(), bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  }
  return payload;
}

std::vector<uint8_t> type1_eexec_ciphertext(std::span<const uint8_t> rest) {
  std::size_t at = 0;
  skip_space(rest, at);
  const auto body = rest.subspan(at);
  // Hex when the first four bytes other than whitespace are hex digits.
  std::size_t digits = 0;
  for (std::size_t i = 0; i < body.size() && digits < 4; ++i) {
    if (is_space(body[i])) continue;
    if (hex_value(body[i]) < 0) break;
    ++digits;
  }
  if (digits < 4) return {body.begin(), body.end()};
  std::vector<uint8_t> plain;
  plain.reserve(body.size() / 2);
  int high = -1;
  for (const uint8_t b : body) {
    if (is_space(b)) continue;
    const int v = hex_value(b);
    if (v < 0) break;
    if (high < 0) {
      high = v;
    } else {
      plain.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return plain;
}

std::vector<uint8_t> type1_decrypt(std::span<const uint8_t> bytes, uint16_t initial_state,
                                   std::size_t skip) {
  std::vector<uint8_t> plain;
  if (bytes.size() > skip) plain.reserve(bytes.size() - skip);
  uint32_t r = initial_state;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t c = bytes[i];
    const auto p = static_cast<uint8_t>(c ^ (r >> 8));
    r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
    if (i >= skip) plain.push_back(p);
  }
  return plain;
}

std::vector<uint8_t> type1_private_part(std::span<const uint8_t> program) {
  const std::vector<uint8_t> payload = type1_pfb_payload(program);
  const std::span<const uint8_t> bytes(payload);
  const std::size_t at = find(bytes, "eexec");
  if (at == bytes.size()) return {};
  return type1_decrypt(type1_eexec_ciphertext(bytes.subspan(at + 5)), 55665, 4);
}

bool is_type1_charstring_definition(std::span<const uint8_t> after_name) {
  return read_definition(after_name, 0).defined;
}

namespace {

// Subroutines may nest ten deep in a Type 1 program; more than that is no font's doing. A width
// comes first in a glyph, so a handful of calls reach it; the cap keeps a program whose
// subroutines call each other over and over from running long.
constexpr int kMaxSubrDepth = 10;
constexpr int kMaxSubrCalls = 32;

enum class WidthRun { width, returned, failed };

// What the width reading of one glyph carries through its subroutine calls: the number stack is
// shared so that a subroutine can use the operands pushed before `callsubr`.
struct WidthRunState {
  const Type1Subrs &subrs;
  int64_t len_iv;
  int calls = 0;
  std::vector<double> numbers;
  double width = 0;
};

// Runs one charstring (plain bytes) up to its width operator. Type 1 numbers: 32-246 and
// 247-254 as in CFF; 255 + a signed 32-bit integer; 0-31 are commands.
WidthRun run_for_width(std::span<const uint8_t> plain, int depth, WidthRunState &state) {
  std::vector<double> &numbers = state.numbers;
  std::size_t at = 0;
  while (at < plain.size()) {
    const uint8_t b = plain[at];
    if (b == 13) {
      if (numbers.size() < 2) return WidthRun::failed;
      state.width = numbers[1];
      return WidthRun::width;
    }
    if (b == 12) {
      // Fonts made by common TeX tools write a fractional side bearing as "a b div" before
      // hsbw; without div the glyph would have no width and a valid font would fail.
      if (at + 1 < plain.size() && plain[at + 1] == 12 && numbers.size() >= 2 &&
          numbers.back() != 0) {
        const double divisor = numbers.back();
        numbers.pop_back();
        numbers.back() /= divisor;
        at += 2;
        continue;
      }
      if (at + 1 < plain.size() && plain[at + 1] == 7 && numbers.size() >= 3) {
        state.width = numbers[2];
        return WidthRun::width;
      }
      return WidthRun::failed;
    }
    // Font editors that share outlines put a whole glyph, hsbw included, in a subroutine and
    // leave the charstring a bare `n callsubr`; the width is then the subroutine's.
    if (b == 10) {
      if (numbers.empty() || depth >= kMaxSubrDepth || ++state.calls > kMaxSubrCalls) {
        return WidthRun::failed;
      }
      const double index = numbers.back();
      numbers.pop_back();
      if (!(index >= 0 && index <= 1e9) ||
          index != static_cast<double>(static_cast<uint64_t>(index))) {
        return WidthRun::failed;
      }
      const auto subr = state.subrs.find(static_cast<uint64_t>(index));
      if (subr == state.subrs.end()) return WidthRun::failed;
      const std::vector<uint8_t> subr_plain =
          state.len_iv >= 0
              ? type1_decrypt(subr->second, 4330, static_cast<std::size_t>(state.len_iv))
              : std::vector<uint8_t>(subr->second.begin(), subr->second.end());
      const WidthRun run = run_for_width(subr_plain, depth + 1, state);
      if (run != WidthRun::returned) return run;
      ++at;
      continue;
    }
    if (b == 11) return WidthRun::returned;
    if (b < 32) return WidthRun::failed;
    if (b == 255) {
      if (plain.size() - at < 5) return WidthRun::failed;
      const auto value = static_cast<int32_t>((uint32_t{plain[at + 1]} << 24) |
                                              (uint32_t{plain[at + 2]} << 16) |
                                              (uint32_t{plain[at + 3]} << 8) | plain[at + 4]);
      numbers.push_back(value);
      at += 5;
      continue;
    }
    const auto number = cff_number(plain.subspan(at));
    if (!number) return WidthRun::failed;
    numbers.push_back(number->first);
    at += number->second;
  }
  return WidthRun::failed;
}

} // namespace

std::optional<double> type1_charstring_width(std::span<const uint8_t> charstring, int64_t len_iv,
                                             const Type1Subrs &subrs) {
  std::vector<uint8_t> plain;
  if (len_iv >= 0) {
    plain = type1_decrypt(charstring, 4330, static_cast<std::size_t>(len_iv));
  } else {
    plain.assign(charstring.begin(), charstring.end());
  }
  WidthRunState state{subrs, len_iv};
  if (run_for_width(plain, 0, state) == WidthRun::width) return state.width;
  return std::nullopt;
}

Type1Subrs type1_subrs(std::span<const uint8_t> private_part) {
  Type1Subrs subrs;
  // Only the part before the glyph definitions, so charstring bytes are never read as text.
  const auto head = private_part.first(find(private_part, "/CharStrings"));
  std::size_t at = find(head, "/Subrs");
  if (at == head.size()) return subrs;
  at += std::string_view("/Subrs").size();
  skip_space(head, at);
  if (!decimal(head, at)) return subrs;
  skip_space(head, at);
  if (!starts_with(head.subspan(at), "array")) return subrs;
  at += std::string_view("array").size();
  // Entries: dup index length RD <bytes> NP, where NP may be spelled "|" or "noaccess put".
  while (true) {
    skip_space(head, at);
    for (int skipped = 0; skipped < 2 && !starts_with(head.subspan(at), "dup"); ++skipped) {
      const std::size_t token = at;
      while (at < head.size() && !is_space(head[at])) ++at;
      const std::string_view word = text(head.subspan(token, at - token));
      if (word != "NP" && word != "|" && word != "noaccess" && word != "put") return subrs;
      skip_space(head, at);
    }
    if (!starts_with(head.subspan(at), "dup")) return subrs;
    at += 3;
    const std::size_t before_index = at;
    skip_space(head, at);
    if (at == before_index) return subrs;
    const auto index = decimal(head, at);
    if (!index) return subrs;
    const CharstringDefinition definition = read_definition(head, at);
    if (!definition.counted) return subrs;
    const auto [start, length] = *definition.counted;
    if (start > head.size() || length > head.size() - start) return subrs;
    subrs.emplace(*index, head.subspan(start, length));
    at = start + length;
  }
}

std::set<std::string, std::less<>> type1_charset_names(std::string_view charset) {
  std::set<std::string, std::less<>> names;
  if (!valid_utf8(charset)) return names;
  std::size_t at = 0;
  while (at <= charset.size()) {
    std::size_t end = charset.find('/', at);
    if (end == std::string_view::npos) end = charset.size();
    std::string_view part = charset.substr(at, end - at);
    while (!part.empty() && is_space(static_cast<uint8_t>(part.front()))) part.remove_prefix(1);
    while (!part.empty() && is_space(static_cast<uint8_t>(part.back()))) part.remove_suffix(1);
    if (!part.empty()) names.emplace(part);
    at = end + 1;
  }
  return names;
}

std::optional<std::string_view> Type1ProgramEncoding::glyph_name(uint8_t code) const {
  if (const auto hit = names.find(code); hit != names.end()) return hit->second;
  if (standard_base) {
    const std::string_view name = pdf::encoding_glyph_name(pdf::NamedEncoding::Standard, code);
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

namespace {

// The tokens of a program's clear text (PFB unwrapped), up to "eexec".
std::vector<std::string_view> clear_text_tokens(std::span<const uint8_t> payload) {
  return postscript_tokens(text(payload.first(find(payload, "eexec"))));
}

} // namespace

Type1ProgramEncoding type1_program_encoding(std::span<const uint8_t> program) {
  const std::vector<uint8_t> payload = type1_pfb_payload(program);
  const std::vector<std::string_view> tokens = clear_text_tokens(payload);
  Type1ProgramEncoding encoding;
  const auto start = std::ranges::find(tokens, "/Encoding");
  if (start == tokens.end()) return encoding;
  // From /Encoding to its closing "def": "StandardEncoding", or an array filled by
  // "dup code /name put", the code any PostScript integer (65, 8#101 and 16#41 alike).
  const auto end = std::find(start, tokens.end(), "def");
  const std::span<const std::string_view> entries(start + 1, end);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == "StandardEncoding") {
      encoding.standard_base = true;
      continue;
    }
    if (i + 3 >= entries.size() || entries[i] != "dup" || entries[i + 3] != "put" ||
        !entries[i + 2].starts_with('/'))
      continue;
    const std::optional<int64_t> code = postscript_integer(entries[i + 1]);
    if (!code || *code < 0 || *code > 255) continue;
    encoding.names[static_cast<uint8_t>(*code)] = std::string(entries[i + 2].substr(1));
    i += 3;
  }
  return encoding;
}

double type1_font_matrix_scale(std::span<const uint8_t> program) {
  const std::vector<uint8_t> payload = type1_pfb_payload(program);
  const std::vector<std::string_view> tokens = clear_text_tokens(payload);
  const auto key = std::ranges::find(tokens, "/FontMatrix");
  if (key == tokens.end() || tokens.end() - key < 3 || (key[1] != "[" && key[1] != "{"))
    return 0.001;
  const std::string_view first = key[2];
  double value = 0;
  const auto [end, error] = pdf::float_from_chars(first.data(), first.data() + first.size(), value);
  if (error != std::errc() || end != first.data() + first.size() || !std::isfinite(value) ||
      value == 0)
    return 0.001;
  return value;
}

std::set<std::string, std::less<>> type1_char_names(std::span<const uint8_t> private_part) {
  std::set<std::string, std::less<>> names;
  for_each_charstring(private_part, [&](std::string_view name, const CharstringDefinition &) {
    names.emplace(name);
  });
  return names;
}

std::map<std::string, double, std::less<>>
type1_charstring_widths(std::span<const uint8_t> private_part) {
  int64_t len_iv = 4;
  if (const std::size_t at = find(private_part, "/lenIV"); at < private_part.size()) {
    std::size_t cursor = at + 6;
    skip_space(private_part, cursor);
    const bool negative = cursor < private_part.size() && private_part[cursor] == '-';
    if (negative) ++cursor;
    if (const auto value = decimal(private_part, cursor); value && *value <= 1u << 20) {
      len_iv = negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value);
      if (len_iv < 0) len_iv = -1;
    }
  }
  const Type1Subrs subrs = type1_subrs(private_part);
  std::map<std::string, double, std::less<>> widths;
  for_each_charstring(private_part, [&](std::string_view name, const CharstringDefinition &def) {
    if (!def.counted) return;
    const auto [start, length] = *def.counted;
    if (start > private_part.size() || length > private_part.size() - start) return;
    if (const auto width =
            type1_charstring_width(private_part.subspan(start, length), len_iv, subrs)) {
      widths.emplace(name, *width);
    }
  });
  return widths;
}

const std::vector<uint8_t> &CachedType1Program::private_part() {
  if (!private_part_) private_part_ = type1_private_part(*bytes);
  return *private_part_;
}

const std::set<std::string, std::less<>> &CachedType1Program::char_names() {
  if (!char_names_) char_names_ = type1_char_names(private_part());
  return *char_names_;
}

const std::map<std::string, double, std::less<>> &CachedType1Program::charstring_widths() {
  if (!charstring_widths_) {
    charstring_widths_ = type1_charstring_widths(private_part());
    // Glyph space maps to text space through /FontMatrix (ISO 32000-1, 9.2.4); the usual
    // 0.001 makes the factor exactly 1 and leaves the widths as the charstrings give them.
    const double factor = type1_font_matrix_scale(*bytes) * 1000.0;
    if (factor != 1.0)
      for (auto &[name, width] : *charstring_widths_) width *= factor;
  }
  return *charstring_widths_;
}

const Type1ProgramEncoding &CachedType1Program::encoding() {
  if (!encoding_) encoding_ = type1_program_encoding(*bytes);
  return *encoding_;
}

} // namespace velt::font_embedding
