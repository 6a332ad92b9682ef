#pragma once
// The message formatter: format("input is {} bytes, exceeding the {}-byte limit", a, b).
//
// "{}" takes the next argument in its plain form; "{:.3}" prints a number with exactly three
// decimals; "{{" and "}}" are literal braces. Numbers never depend on the C locale.
// Debug forms (quoted texts, lists, optionals) are built with the helpers below and passed as
// plain text.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velt {

// The debug form of a text: in double quotes, with `"` `\` TAB CR LF NUL escaped as \" \\ \t
// \r \n \0, and every control, format, surrogate, private-use, unassigned, line/paragraph
// separator or non-ASCII space character, and every Grapheme_Extend character, as \u{hex}.
// Invalid UTF-8 is first replaced by U+FFFD.
[[nodiscard]] std::string debug_quote(std::string_view utf8);
// ["a", "b"] with each item quoted; none when empty. Messages are read by people: a missing
// value reads "none", never an internal form such as [] or None.
[[nodiscard]] std::string debug_list(const std::vector<std::string> &items);
// "b" / none.
[[nodiscard]] std::string debug_optional(const std::optional<std::string> &value);
// 3 / none.
[[nodiscard]] std::string debug_optional(const std::optional<int64_t> &value);

namespace format_detail {

inline void append_arg(std::string &out, std::string_view spec, std::string_view s) {
  (void)spec;
  out.append(s);
}
inline void append_arg(std::string &out, std::string_view spec, const std::string &s) {
  (void)spec;
  out.append(s);
}
inline void append_arg(std::string &out, std::string_view spec, const char *s) {
  (void)spec;
  out.append(s);
}
inline void append_arg(std::string &out, std::string_view spec, char c) {
  (void)spec;
  out.push_back(c);
}
inline void append_arg(std::string &out, std::string_view spec, bool b) {
  (void)spec;
  out.append(b ? "true" : "false");
}

// Shortest text that reads back as the same value, in fixed (not scientific) notation.
void append_real(std::string &out, double v, std::string_view spec);
void append_real(std::string &out, float v, std::string_view spec);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
void append_arg(std::string &out, std::string_view spec, T v) {
  if (!spec.empty()) {
    append_real(out, static_cast<double>(v), spec);
    return;
  }
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

template <class T>
  requires std::is_floating_point_v<T>
void append_arg(std::string &out, std::string_view spec, T v) {
  if constexpr (std::is_same_v<T, float>)
    append_real(out, v, spec);
  else
    append_real(out, static_cast<double>(v), spec);
}

// Appends the literal text of fmt up to the next placeholder; returns the placeholder's spec
// (the part after ':'), or nullopt when fmt is exhausted. Advances pos past the placeholder.
std::optional<std::string_view> next_placeholder(std::string &out, std::string_view fmt,
                                                 std::size_t &pos);

} // namespace format_detail

template <class... Args> [[nodiscard]] std::string format(std::string_view fmt, const Args &...args) {
  std::string out;
  out.reserve(fmt.size() + 16 * sizeof...(Args));
  std::size_t pos = 0;
  auto one = [&](const auto &arg) {
    if (auto spec = format_detail::next_placeholder(out, fmt, pos))
      format_detail::append_arg(out, *spec, arg);
  };
  (one(args), ...);
  (void)one;
  // Copy the tail (and turn any "{{" "}}" in it into braces).
  while (format_detail::next_placeholder(out, fmt, pos)) {
  }
  return out;
}

} // namespace velt
