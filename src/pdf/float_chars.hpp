#pragma once
// Decimal text to floating point, correctly rounded, in every standard library we build with.
// Call these instead of std::from_chars for float or double: the fuzzing toolchain's libc++ has
// no floating-point from_chars.
#include <charconv>

namespace velt::pdf {

// std::from_chars semantics: no leading '+', no white space; out-of-range input reports
// std::errc::result_out_of_range and leaves `value` unchanged.
[[nodiscard]] inline std::from_chars_result
float_from_chars(const char *first, const char *last, double &value,
                 std::chars_format format = std::chars_format::general) {
  return std::from_chars(first, last, value, format);
}
[[nodiscard]] inline std::from_chars_result
float_from_chars(const char *first, const char *last, float &value,
                 std::chars_format format = std::chars_format::general) {
  return std::from_chars(first, last, value, format);
}

} // namespace velt::pdf
