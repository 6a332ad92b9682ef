/*
 * Provides the low-level pieces of the raw scan. Number text becomes a RawInteger, saturating at
 * 128 bits, or a RawReal. RawParser reads single scalars (names, literal and hex strings, numbers,
 * indirect references and keywords) by advancing position over the input span. parse_scalar
 * refuses container delimiters; parse_value instead drives parse_events into a RawTreeBuilder,
 * whose stack of open containers attaches each finished value to its parent. nodes counts scalar
 * attempts against maximum_nodes.
 */
#include "validation/document/syntax_lexer.hpp"

#include "pdf/chars.hpp"
#include "pdf/float_chars.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace velt {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Half-open range [from, to); callers pass to >= from.
std::string_view view(std::span<const uint8_t> bytes, std::size_t from, std::size_t to) {
  return {reinterpret_cast<const char *>(bytes.data()) + from, to - from};
}

// A run of decimal digits as an unsigned value; nullopt when it exceeds `limit`.
std::optional<uint64_t> small_unsigned(std::string_view digits, uint64_t limit) {
  // The limit is checked after every digit, so value never exceeds limit * 10 + 9 before failing.
  // For example, "65536" with limit 0xFFFF gives nullopt at the last digit.
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit)
      return std::nullopt;
  }
  return value;
}

} // namespace

// Digits are written from the end of the buffer backwards. 48 bytes hold the 39 digits of the
// largest 128-bit magnitude plus a sign. For example, -120 has magnitude 120 and yields "0", "2",
// "1" right to left, then '-'.
std::string int128_to_string(RawInt128 value) {
  const bool negative = value < 0;
  // Work on the magnitude as unsigned so that the minimum value does not overflow.
  RawUInt128 magnitude = negative ? RawUInt128{0} - static_cast<RawUInt128>(value)
                                  : static_cast<RawUInt128>(value);
  char buffer[48];
  std::size_t i = sizeof buffer;
  do {
    buffer[--i] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative)
    buffer[--i] = '-';
  return std::string(buffer + i, sizeof buffer - i);
}

// Requires the keyword at position with no regular byte directly before or after it. For example,
// "xref" inside "startxref" fails on the preceding 't'.
bool bounded_keyword_at(std::span<const uint8_t> bytes, std::size_t position,
                        std::string_view keyword) {
  if (position > bytes.size() || bytes.size() - position < keyword.size())
    return false;
  if (std::memcmp(bytes.data() + position, keyword.data(), keyword.size()) != 0)
    return false;
  if (position > 0 && is_raw_regular(bytes[position - 1]))
    return false;
  const std::size_t after = position + keyword.size();
  return after == bytes.size() || !is_raw_regular(bytes[after]);
}

// Searches from the back, so a key written twice yields its last value.
const RawValue *RawDictionary::get(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->key == key)
      return &it->value;
  return nullptr;
}

// Accepts an optional sign, decimal digits and at most one point, with no exponent. For example,
// "+.5" gives the real 0.5, while "1.2.3", "-" and "1e5" give nullopt.
std::optional<RawValue> parse_raw_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t digits = 0;
  std::size_t points = 0;
  bool nonzero_integer_part = false;
  for (std::size_t j = i; j < text.size(); ++j) {
    const char c = text[j];
    if (c == '.') {
      if (++points > 1)
        return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0 && c != '0')
        nonzero_integer_part = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0)
    return std::nullopt;
  const std::string_view body = text.substr(i);
  if (points == 0) {
    // The body excludes the sign, and 18 digits stay below 10^18, well under 2^63, so this loop
    // cannot overflow.
    if (body.size() <= 18) { // fits 64 bits whatever the digits: the common case
      int64_t small = 0;
      for (char c : body)
        small = small * 10 + (c - '0');
      return RawValue{RawInteger{negative ? -small : small, false}};
    }
    // Saturate at the 128-bit bounds; the flag keeps the fact that the text was longer.
    const RawUInt128 limit = negative ? static_cast<RawUInt128>(kRawInt128Max) + 1
                                      : static_cast<RawUInt128>(kRawInt128Max);
    const RawUInt128 limit_tens = limit / 10;
    const auto limit_units = static_cast<unsigned>(limit % 10);
    RawUInt128 magnitude = 0;
    bool saturated = false;
    for (char c : body) {
      const auto d = static_cast<unsigned>(c - '0');
      // Stops before magnitude * 10 + d could pass the limit. A longer or larger text is clamped
      // to exactly the limit and flagged.
      if (magnitude > limit_tens || (magnitude == limit_tens && d > limit_units)) {
        saturated = true;
        magnitude = limit;
        break;
      }
      magnitude = magnitude * 10 + d;
    }
    // Negating through unsigned wrap-around lets the minimum magnitude map to the minimum
    // RawInt128 without signed overflow.
    RawInt128 value = negative ? static_cast<RawInt128>(RawUInt128{0} - magnitude)
                               : static_cast<RawInt128>(magnitude);
    return RawValue{RawInteger{value, saturated}};
  }
  double value = 0.0;
  auto [end, ec] = pdf::float_from_chars(body.data(), body.data() + body.size(), value,
                                        std::chars_format::fixed);
  // Out of range with a nonzero integer part means too large, for example "1000…0.5". Otherwise
  // the text was too small, for example "0.000…01".
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinite (out of range for every limit); too small stays a nonzero value
    // below every underflow bound.
    value = nonzero_integer_part ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::denorm_min();
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return RawValue{RawReal{negative ? -value : value}};
}

// Clamps position to the input, keeping the invariant position <= bytes.size() that at relies on,
// and caps the depth at the nesting ceiling.
RawParser::RawParser(std::span<const uint8_t> bytes_, std::size_t position_,
                     std::size_t maximum_depth_, std::size_t maximum_nodes_)
    : bytes(bytes_), position(std::min(position_, bytes_.size())),
      maximum_depth(std::min(maximum_depth_, pdf::kMaxNestingCeiling)),
      maximum_nodes(maximum_nodes_) {}

bool RawParser::at(std::string_view text) const {
  return bytes.size() - position >= text.size() &&
         std::memcmp(bytes.data() + position, text.data(), text.size()) == 0;
}

// A comment runs up to but not including its end-of-line byte; the loop then examines that byte as
// a possible white space.
void RawParser::skip_space_and_comments() {
  const std::size_t n = bytes.size();
  while (position < n) {
    const uint8_t c = bytes[position];
    if (is_raw_white_space(c)) {
      ++position;
    } else if (c == '%') {
      while (position < n && !is_raw_eol(bytes[position]))
        ++position;
    } else {
      return;
    }
  }
}

// Fails when a regular byte follows, so "Rx" is not the keyword R. The byte before position is not
// checked.
bool RawParser::consume_keyword(std::string_view keyword) {
  if (!at(keyword))
    return false;
  const std::size_t after = position + keyword.size();
  if (after < bytes.size() && is_raw_regular(bytes[after]))
    return false;
  position = after;
  return true;
}

// Each #xx escape with two hex digits is decoded to one byte. A '#' without them is copied as is.
std::optional<RawValue> RawParser::parse_name() {
  if (position >= bytes.size() || bytes[position] != '/')
    return std::nullopt;
  ++position;
  std::string out;
  const std::size_t n = bytes.size();
  while (position < n && is_raw_regular(bytes[position])) {
    // Copy the run up to the next escape in one go.
    std::size_t run = position;
    while (run < n && bytes[run] != '#' && is_raw_regular(bytes[run]))
      ++run;
    out.append(reinterpret_cast<const char *>(bytes.data()) + position, run - position);
    position = run;
    if (position >= n || bytes[position] != '#')
      break;
    const uint8_t c = bytes[position];
    if (c == '#' && position + 2 < n) {
      const int hi = pdf::hex_value(bytes[position + 1]);
      const int lo = pdf::hex_value(bytes[position + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        position += 3;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
    ++position;
  }
  return RawValue{RawName{std::move(out)}};
}

// level counts unclosed inner parentheses. Balanced inner pairs are kept in the output, and only
// the ')' at level 0 ends the string. An unterminated string returns nullopt with position at the
// end of input.
std::optional<RawValue> RawParser::parse_literal_string() {
  if (position >= bytes.size() || bytes[position] != '(')
    return std::nullopt;
  ++position;
  const std::size_t n = bytes.size();
  std::string out;
  std::size_t level = 0; // unclosed inner parentheses
  while (position < n) {
    // Copy the run of ordinary bytes in one go.
    std::size_t run = position;
    while (run < n && bytes[run] != '(' && bytes[run] != ')' && bytes[run] != '\\' &&
           bytes[run] != '\r')
      ++run;
    out.append(reinterpret_cast<const char *>(bytes.data()) + position, run - position);
    position = run;
    if (position >= n)
      break;
    uint8_t c = bytes[position++];
    switch (c) {
    case '(':
      // Nested parentheses share the container nesting limit maximum_depth.
      if (++level >= maximum_depth)
        return std::nullopt;
      out.push_back('(');
      break;
    case ')':
      if (level == 0) {
        RawString s;
        s.decoded_length = out.size();
        s.bytes = std::move(out);
        return RawValue{std::move(s)};
      }
      --level;
      out.push_back(')');
      break;
    case '\r':
      // An unescaped CR or CR LF is one line feed.
      if (position < n && bytes[position] == '\n')
        ++position;
      out.push_back('\n');
      break;
    case '\\': {
      if (position >= n)
        return std::nullopt;
      c = bytes[position++];
      switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case '\r':
        if (position < n && bytes[position] == '\n')
          ++position;
        break;
      case '\n':
        break;
      default:
        // Up to three octal digits, masked to one byte. For example, "\101" gives 'A' and "\777"
        // gives 511 & 0xFF = 255.
        if (c >= '0' && c <= '7') {
          unsigned value = c - '0';
          for (int k = 0; k < 2 && position < n && bytes[position] >= '0' && bytes[position] <= '7';
               ++k)
            value = value * 8 + (bytes[position++] - '0');
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          out.push_back(static_cast<char>(c)); // \( \) \\ and any other byte
        }
      }
      break;
    }
    default:
      out.push_back(static_cast<char>(c));
    }
  }
  return std::nullopt; // unterminated
}

// White space is skipped. Every other byte counts toward hex_count, and a non-hex byte decodes as
// 0 and is recorded when record_non_hex is set. For example, "<41 4G>" has hex_count 4 and yields
// 'A' then 0x40.
std::optional<RawValue> RawParser::parse_hex_string() {
  if (position >= bytes.size() || bytes[position] != '<')
    return std::nullopt;
  const std::size_t n = bytes.size();
  const std::size_t start = position + 1;
  // Find the closing bracket first: an unterminated string costs one scan and no allocation.
  const void *close = std::memchr(bytes.data() + start, '>', n - start);
  if (close == nullptr) {
    // Moves to the end so the caller does not rescan the unterminated tail.
    position = n;
    return std::nullopt;
  }
  const std::size_t end = static_cast<const uint8_t *>(close) - bytes.data();
  RawString s;
  s.is_hex = true;
  s.bytes.reserve((end - start + 1) / 2);
  int pending = -1;
  for (std::size_t i = start; i < end; ++i) {
    const uint8_t c = bytes[i];
    if (is_raw_white_space(c))
      continue;
    ++s.hex_count;
    int d = pdf::hex_value(c);
    if (d < 0) {
      s.contains_only_hex = false;
      if (record_non_hex)
        non_hex_positions.push_back(i);
      d = 0;
    }
    if (pending < 0) {
      pending = d;
    } else {
      s.bytes.push_back(static_cast<char>(pending * 16 + d));
      pending = -1;
    }
  }
  if (pending >= 0)
    s.bytes.push_back(static_cast<char>(pending * 16)); // odd final digit padded with 0
  s.decoded_length = s.bytes.size();
  position = end + 1;
  return RawValue{std::move(s)};
}

// Reads a maximal run of regular bytes; any word other than true, false or null becomes a
// RawOther.
std::optional<RawValue> RawParser::parse_keyword() {
  const std::size_t start = position;
  while (position < bytes.size() && is_raw_regular(bytes[position]))
    ++position;
  const std::string_view word = view(bytes, start, position);
  if (word == "true")
    return RawValue{RawBoolean{true}};
  if (word == "false")
    return RawValue{RawBoolean{false}};
  if (word == "null")
    return RawValue{RawNull{}};
  return RawValue{RawOther{std::string(word)}};
}

// Only an all-digit first token can begin an indirect reference. The parser looks ahead and
// restores position after the first token when no reference follows. For example, "12 0 R" gives a
// reference, while "12 0 obj" gives the integer 12 with position just after "12".
std::optional<RawValue> RawParser::parse_number_or_reference() {
  const std::size_t start = position;
  while (position < bytes.size() && is_raw_regular(bytes[position]))
    ++position;
  const std::string_view text = view(bytes, start, position);
  std::optional<RawValue> number = parse_raw_number(text);
  if (!number)
    return RawValue{RawOther{std::string(text)}};
  // `N G R`: two unsigned integers (object number and generation in range) and the keyword R.
  const bool plain_digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!plain_digits)
    return number;
  const std::size_t after_first = position;
  skip_space_and_comments();
  const std::size_t generation_start = position;
  while (position < bytes.size() && is_digit(bytes[position]))
    ++position;
  const std::string_view generation = view(bytes, generation_start, position);
  if (!generation.empty() && (position == bytes.size() || !is_raw_regular(bytes[position]))) {
    skip_space_and_comments();
    if (consume_keyword("R")) {
      // An object number above 32 bits or a generation above 16 bits falls back to the plain
      // number.
      auto object_number = small_unsigned(text, 0xFFFFFFFFu);
      auto generation_number = small_unsigned(generation, 0xFFFFu);
      if (object_number && generation_number)
        return RawValue{RawReference{{static_cast<uint32_t>(*object_number),
                                      static_cast<uint16_t>(*generation_number)}}};
    }
  }
  position = after_first;
  return number;
}

// A node is counted before dispatch, so failed attempts also consume the node budget. "<<",
// closing delimiters and brackets return nullopt without moving, leaving containers to the event
// parser.
std::optional<RawValue> RawParser::parse_scalar() {
  if (position >= bytes.size() || ++nodes > maximum_nodes)
    return std::nullopt;
  const uint8_t c = bytes[position];
  switch (c) {
  case '/':
    return parse_name();
  case '(':
    return parse_literal_string();
  case '<':
    if (at("<<"))
      return std::nullopt;
    return parse_hex_string();
  case ')':
  case '>':
  case '[':
  case ']':
    return std::nullopt;
  case '{':
  case '}':
    ++position;
    return RawValue{RawOther{std::string(1, static_cast<char>(c))}};
  default:
    break;
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.')
    return parse_number_or_reference();
  return parse_keyword();
}

void RawTreeBuilder::begin(RawContainer kind) {
  if (kind == RawContainer::Array)
    stack_.push_back({RawValue{RawArray{}}, {}});
  else
    stack_.push_back({RawValue{RawDictionary{}}, {}});
}

// Pops the finished container and attaches it to its parent, or to result when it was the
// outermost.
void RawTreeBuilder::end(RawContainer, std::size_t) {
  RawValue done = std::move(stack_.back().value);
  stack_.pop_back();
  add(std::move(done));
}

// Inside a dictionary, the value is paired with the open container's pending_key, which is moved
// out.
void RawTreeBuilder::add(RawValue &&value) {
  if (stack_.empty()) {
    result = std::move(value);
    return;
  }
  Open &top = stack_.back();
  if (auto *array = std::get_if<RawArray>(&top.value.value))
    array->values.push_back(std::move(value));
  else
    std::get<RawDictionary>(top.value.value)
        .entries.push_back({std::move(top.pending_key), std::move(value)});
}

// Returns nullopt when parse_events fails; otherwise returns the builder's completed top-level
// value.
std::optional<RawValue> RawParser::parse_value() {
  RawTreeBuilder builder;
  if (!parse_events(builder))
    return std::nullopt;
  return std::move(builder.result);
}

// Checks the opening '[' without consuming it, then parses the whole array as one value.
std::optional<RawValue> RawParser::parse_array() {
  if (position >= bytes.size() || bytes[position] != '[')
    return std::nullopt;
  return parse_value();
}

// Checks the opening "<<" without consuming it, then parses the whole dictionary as one value.
std::optional<RawValue> RawParser::parse_dictionary() {
  if (!at("<<"))
    return std::nullopt;
  return parse_value();
}

} // namespace velt
