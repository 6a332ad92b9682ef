#pragma once
// A small compact JSON writer: no white space between tokens, members in the order written.
// Strings must be valid UTF-8; they are written raw except for the escapes JSON requires.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

class JsonWriter {
public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void unsigned_integer(uint64_t v);
  void signed_integer(int64_t v);
  void boolean(bool b);
  void null();

  [[nodiscard]] std::string take() && { return std::move(out_); }
  [[nodiscard]] const std::string &text() const { return out_; }

private:
  void before_value();
  std::string out_;
  // Per open container: has it received an element yet?
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// Appends s as a JSON string literal (with quotes): `"` and `\` escaped, \b \f \n \r \t, other
// C0 controls as \u00xx in lower-case hex; `/`, DEL, non-ASCII, U+2028 and U+2029 stay raw.
// An ill-formed UTF-8 sequence, which callers should never pass, is written as U+FFFD.
void append_json_string(std::string &out, std::string_view s);

} // namespace velt
