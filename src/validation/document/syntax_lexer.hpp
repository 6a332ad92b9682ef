#pragma once
// The raw syntax scanner's own tokenizer and value parser. It reads the bytes exactly as written,
// independently of the PDF object reader (which repairs what it reads), so that lexical facts the
// rules are about stay visible: the digits of hexadecimal strings, numbers beyond 64 bits, names
// before and after their #xx escapes.
//
// Parsing is event driven over an explicit stack (no native recursion): `parse_events` reports
// scalars, container starts and ends and dictionary keys to a sink. `parse_value` uses a sink that
// builds a RawValue tree; the scan uses one that keeps only the facts later steps read.
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velt {

__extension__ typedef __int128 RawInt128;
__extension__ typedef unsigned __int128 RawUInt128;

inline constexpr RawInt128 kRawInt128Max = static_cast<RawInt128>(~RawUInt128{0} >> 1);
inline constexpr RawInt128 kRawInt128Min = -kRawInt128Max - 1;

// Decimal text of a 128-bit integer (std::to_chars lacks a portable overload for it).
[[nodiscard]] std::string int128_to_string(RawInt128 value);

// ISO 32000-1, 7.2.2: NUL, TAB, LF, FF, CR, SPACE.
[[nodiscard]] constexpr bool is_raw_white_space(uint8_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
[[nodiscard]] constexpr bool is_raw_delimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
[[nodiscard]] constexpr bool is_raw_regular(uint8_t c) {
  return !is_raw_white_space(c) && !is_raw_delimiter(c);
}
[[nodiscard]] constexpr bool is_raw_eol(uint8_t c) { return c == '\n' || c == '\r'; }

// `keyword` stands at `position`, followed by the end of input, white space or a delimiter, and
// preceded by the start of input, white space or a delimiter.
[[nodiscard]] bool bounded_keyword_at(std::span<const uint8_t> bytes, std::size_t position,
                                      std::string_view keyword);

struct RawValue;

struct RawNull {
  friend bool operator==(const RawNull &, const RawNull &) = default;
};
struct RawBoolean {
  bool value = false;
  friend bool operator==(const RawBoolean &, const RawBoolean &) = default;
};
// Integers are read in 128 bits; longer digit strings saturate and are flagged, so that a
// 40-digit integer is reported as out of range instead of being dropped or wrapped.
struct RawInteger {
  RawInt128 value = 0;
  bool saturated = false;
  friend bool operator==(const RawInteger &, const RawInteger &) = default;
};
struct RawReal {
  double value = 0.0;
  friend bool operator==(const RawReal &, const RawReal &) = default;
};
struct RawName {
  std::string bytes; // after #xx escapes
  friend bool operator==(const RawName &, const RawName &) = default;
};
struct RawString {
  std::string bytes;            // decoded
  uint64_t decoded_length = 0;  // bytes.size()
  bool is_hex = false;
  uint64_t hex_count = 0;       // non-white-space characters between the angle brackets
  bool contains_only_hex = true;
  friend bool operator==(const RawString &, const RawString &) = default;
};
struct RawArray {
  std::vector<RawValue> values;
  friend bool operator==(const RawArray &, const RawArray &) = default;
};
struct RawDictionaryEntry;
struct RawDictionary {
  // In written order, duplicates kept.
  std::vector<RawDictionaryEntry> entries;
  // The value of the last entry with this key; nullptr when absent.
  [[nodiscard]] const RawValue *get(std::string_view key) const;
  friend bool operator==(const RawDictionary &, const RawDictionary &) = default;
};
struct RawReference {
  pdf::PdfObjectId id;
  friend bool operator==(const RawReference &, const RawReference &) = default;
};
// Any other keyword (R on its own, endobj inside an unterminated array, braces, ...).
struct RawOther {
  std::string keyword;
  friend bool operator==(const RawOther &, const RawOther &) = default;
};

struct RawValue {
  using Variant = std::variant<RawNull, RawBoolean, RawInteger, RawReal, RawName, RawString,
                               RawArray, RawDictionary, RawReference, RawOther>;
  Variant value;

  template <class T> [[nodiscard]] const T *as() const { return std::get_if<T>(&value); }
  template <class T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value); }
  friend bool operator==(const RawValue &, const RawValue &) = default;
};

struct RawDictionaryEntry {
  std::string key;
  RawValue value;
  friend bool operator==(const RawDictionaryEntry &, const RawDictionaryEntry &) = default;
};

// What a sink receives. Containers are reported as begin/end pairs; inside a dictionary each value
// is preceded by its key.
enum class RawContainer : uint8_t { Array, Dictionary };

class RawParser {
public:
  // `bytes` may be a prefix of the file (the scan stops each value at the next object header);
  // positions are relative to its start, which is the start of the file.
  RawParser(std::span<const uint8_t> bytes, std::size_t position, std::size_t maximum_depth,
            std::size_t maximum_nodes);

  std::span<const uint8_t> bytes;
  std::size_t position = 0;
  // Nesting bound for arrays, dictionaries and literal-string parentheses; never above
  // pdf::kMaxNestingCeiling.
  std::size_t maximum_depth = 0;
  // Bound on the values parsed by one call.
  std::size_t maximum_nodes = 0;
  std::size_t nodes = 0;

  void skip_space_and_comments();
  // Consumes `keyword` when it stands at the cursor followed by the end of input, white space or
  // a delimiter.
  bool consume_keyword(std::string_view keyword);

  // parse_value skips white space and comments first; the others expect their opening byte at
  // the cursor. Each leaves the cursor after the value; a failure leaves it where parsing stopped.
  [[nodiscard]] std::optional<RawValue> parse_value();
  [[nodiscard]] std::optional<RawValue> parse_name();
  [[nodiscard]] std::optional<RawValue> parse_literal_string();
  [[nodiscard]] std::optional<RawValue> parse_hex_string();
  [[nodiscard]] std::optional<RawValue> parse_array();
  [[nodiscard]] std::optional<RawValue> parse_dictionary();

  // Parses one value (after skipping white space and comments) and reports it to `sink`, which
  // provides:
  //   void scalar(RawValue &&value, std::size_t start);
  //   void begin(RawContainer kind);
  //   void key(std::string &&name);
  //   void end(RawContainer kind, std::size_t count);   // count: elements, or entries
  // Returns false when the value is malformed, truncated, too deep or has too many nodes; the
  // sink has then seen a prefix of the events.
  template <class Sink> bool parse_events(Sink &sink);

  // A scalar at the cursor (not an array or dictionary start). Counts one node.
  [[nodiscard]] std::optional<RawValue> parse_scalar();

  // Where the last hexadecimal string's non-hexadecimal digits were (for the reader repair).
  // Filled only when `record_non_hex` is set.
  bool record_non_hex = false;
  std::vector<std::size_t> non_hex_positions;

private:
  [[nodiscard]] bool at(std::string_view text) const;
  [[nodiscard]] std::optional<RawValue> parse_number_or_reference();
  [[nodiscard]] std::optional<RawValue> parse_keyword();
};

// A sink that builds the RawValue tree of the events (explicit stack; the depth of the tree is
// bounded by the parser's maximum_depth, itself below pdf::kMaxNestingCeiling).
class RawTreeBuilder {
public:
  void scalar(RawValue &&value, std::size_t) { add(std::move(value)); }
  void begin(RawContainer kind);
  void key(std::string &&name) { stack_.back().pending_key = std::move(name); }
  void end(RawContainer kind, std::size_t count);
  [[nodiscard]] bool finished() const { return result.has_value(); }

  std::optional<RawValue> result;

private:
  struct Open {
    RawValue value;
    std::string pending_key;
  };
  void add(RawValue &&value);
  std::vector<Open> stack_;
};

// Parses a PDF number (optional sign, digits, at most one point, at least one digit).
[[nodiscard]] std::optional<RawValue> parse_raw_number(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Template implementation.

template <class Sink> bool RawParser::parse_events(Sink &sink) {
  struct Frame {
    RawContainer kind;
    bool expect_key;
    std::size_t count;
  };
  // Most values nest a few levels: those frames live in place, deeper ones on the heap.
  struct Stack {
    Frame inline_frames[16];
    std::vector<Frame> more;
    std::size_t count = 0;
    [[nodiscard]] bool empty() const { return count == 0; }
    [[nodiscard]] std::size_t size() const { return count; }
    Frame &back() { return count <= 16 ? inline_frames[count - 1] : more.back(); }
    void push_back(Frame f) {
      if (count < 16)
        inline_frames[count] = f;
      else
        more.push_back(f);
      ++count;
    }
    void pop_back() {
      if (count > 16)
        more.pop_back();
      --count;
    }
  } stack;
  for (;;) {
    skip_space_and_comments();
    if (position >= bytes.size())
      return false;
    const uint8_t c = bytes[position];
    bool finished_value = false;
    if (!stack.empty() && stack.back().kind == RawContainer::Dictionary &&
        stack.back().expect_key) {
      if (at(">>")) {
        position += 2;
        sink.end(RawContainer::Dictionary, stack.back().count);
        stack.pop_back();
        finished_value = true;
      } else if (c == '/') {
        std::optional<RawValue> name = parse_name();
        if (!name)
          return false;
        sink.key(std::move(std::get<RawName>(name->value).bytes));
        stack.back().expect_key = false;
        continue;
      } else {
        return false; // a key must be a name
      }
    } else if (c == ']') {
      if (stack.empty() || stack.back().kind != RawContainer::Array)
        return false;
      ++position;
      sink.end(RawContainer::Array, stack.back().count);
      stack.pop_back();
      finished_value = true;
    } else if (c == '[' || at("<<")) {
      if (stack.size() >= maximum_depth || ++nodes > maximum_nodes)
        return false;
      const RawContainer kind = c == '[' ? RawContainer::Array : RawContainer::Dictionary;
      position += kind == RawContainer::Array ? 1 : 2;
      if (!stack.empty())
        ++stack.back().count;
      stack.push_back({kind, kind == RawContainer::Dictionary, 0});
      sink.begin(kind);
      continue;
    } else {
      const std::size_t start = position;
      std::optional<RawValue> value = parse_scalar();
      if (!value)
        return false;
      if (!stack.empty())
        ++stack.back().count;
      sink.scalar(std::move(*value), start);
      finished_value = true;
    }
    if (finished_value) {
      if (stack.empty())
        return true;
      if (stack.back().kind == RawContainer::Dictionary)
        stack.back().expect_key = true;
    }
  }
}

} // namespace velt
