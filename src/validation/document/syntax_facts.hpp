#pragma once
// The scan's sink: while a value is parsed, computes the object-limit findings and hexadecimal
// facts, and keeps a reduced copy of the value (scalars whole, dictionaries only with the entries
// later steps read). No value tree is kept for the rest.
#include "validation/document/syntax.hpp"
#include "validation/document/syntax_lexer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace velt {

// The object-limit thresholds of PDF/A (ISO 19005-1, 6.1.12; ISO 19005-2, 6.1.13).
namespace raw_limits {
inline constexpr RawInt128 kMinInteger = -2147483648LL;
inline constexpr RawInt128 kMaxInteger = 2147483647LL;
inline constexpr double kMaxReal = 32767.0;
inline constexpr double kMaxRealPdfA2 = 3.403e38;
inline constexpr double kMinNonzeroRealPdfA2 = 1.175e-38;
inline constexpr std::size_t kMaxString = 65535;
inline constexpr std::size_t kMaxStringPdfA2 = 32767;
inline constexpr std::size_t kMaxName = 127;
inline constexpr std::size_t kMaxArray = 8191;
inline constexpr std::size_t kMaxDictionary = 4095;
} // namespace raw_limits

// The dictionary entries kept in a reduced value.
[[nodiscard]] bool is_kept_key(std::string_view key);

class RawFactsSink {
public:
  void scalar(RawValue &&value, std::size_t start);
  void begin(RawContainer kind);
  void key(std::string &&name);
  void end(RawContainer kind, std::size_t count);
  // Call once after a successful parse.
  void finish() {}
  // Ready for the next value; keeps the allocated capacity.
  void reset();

  RawValueFindings findings;
  bool has_odd_hex_string = false;
  bool has_non_hex_character = false;
  std::optional<RawValue> reduced;

private:
  void account(const RawValue &value);
  void value_started(bool is_null);

  struct Frame {
    RawContainer kind;
    std::size_t keys_begin; // this dictionary's keys in keys_ / null_values_
  };
  std::vector<Frame> frames_;
  // The keys of the open dictionaries, innermost last, and whether each value was the null
  // object (for the distinct-key count). Shared so that no dictionary allocates its own.
  std::vector<std::string> keys_;
  std::vector<char> null_values_;
  // Capture of a kept top-level entry whose value is a container.
  bool capturing_ = false;
  std::size_t capture_depth_ = 0;
  std::string capture_key_;
  RawTreeBuilder capture_;
  std::string pending_top_key_;
  bool pending_top_kept_ = false;
};

} // namespace velt
