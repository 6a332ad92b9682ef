#pragma once
// Decimal text to floating point, correctly rounded, in every standard library we build with.
// Call these instead of std::from_chars for float or double: the fuzzing toolchain's libc++ has
// no floating-point from_chars.
//
// With libstdc++ this is std::from_chars itself, so the shipped builds keep its exact results.
// With libc++ it is fast_float (Debian's header-only libfast-float-dev), which rounds correctly
// too; its differences from std::from_chars are evened out below, so both builds answer alike.
#include <charconv>
#include <system_error>

// A test may define VELT_FLOAT_CHARS_WITH_FAST_FLOAT to reach the fast_float path from a
// libstdc++ build and compare the two.
#if defined(_LIBCPP_VERSION) || defined(VELT_FLOAT_CHARS_WITH_FAST_FLOAT)
#include <cmath>
#include <fast_float/fast_float.h>
#endif

namespace velt::pdf {

namespace detail {

[[nodiscard]] inline std::from_chars_result float_from_chars_rejected(const char *first) {
  return {first, std::errc::invalid_argument};
}

#if defined(_LIBCPP_VERSION) || defined(VELT_FLOAT_CHARS_WITH_FAST_FLOAT)
template <class T>
[[nodiscard]] std::from_chars_result float_from_chars_fast(const char *first, const char *last,
                                                           T &value, std::chars_format format) {
  // The two enumerations do not share values.
  int flags = 0;
  if ((format & std::chars_format::fixed) == std::chars_format::fixed)
    flags |= fast_float::chars_format::fixed;
  if ((format & std::chars_format::scientific) == std::chars_format::scientific)
    flags |= fast_float::chars_format::scientific;
  T parsed = value;
  const fast_float::from_chars_result r = fast_float::from_chars(
      first, last, parsed, static_cast<fast_float::chars_format>(flags));
  if (r.ec != std::errc())
    return {r.ptr, r.ec};
  // fast_float gives infinity for a number too large and zero for a nonzero number too small;
  // std::from_chars reports both as out of range and leaves `value` as it was.
  const char *p = first;
  if (p != r.ptr && *p == '-')
    ++p;
  const bool numeral = p != r.ptr && ((*p >= '0' && *p <= '9') || *p == '.');
  if (numeral) {
    if (std::isinf(parsed))
      return {r.ptr, std::errc::result_out_of_range};
    if (parsed == 0) {
      for (; p != r.ptr && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9')
          return {r.ptr, std::errc::result_out_of_range};
    }
  }
  value = parsed;
  return {r.ptr, std::errc()};
}
#endif

template <class T>
[[nodiscard]] std::from_chars_result float_from_chars(const char *first, const char *last, T &value,
                                                      std::chars_format format) {
  // Decimal only: the fast_float build has no hexadecimal form, and no caller needs one.
  if ((format & std::chars_format::hex) == std::chars_format::hex ||
      (format & std::chars_format::general) == std::chars_format{})
    return float_from_chars_rejected(first);
#if defined(_LIBCPP_VERSION)
  return float_from_chars_fast(first, last, value, format);
#else
  return std::from_chars(first, last, value, format);
#endif
}

} // namespace detail

// std::from_chars semantics for decimal text: no leading '+', no white space, "inf", "infinity"
// and "nan" in any case; an exponent only where `format` allows one. Out-of-range input (too
// large, or nonzero and too small to be anything but zero) reports std::errc::result_out_of_range
// and leaves `value` unchanged. std::chars_format::hex is rejected as invalid_argument.
[[nodiscard]] inline std::from_chars_result
float_from_chars(const char *first, const char *last, double &value,
                 std::chars_format format = std::chars_format::general) {
  return detail::float_from_chars(first, last, value, format);
}
[[nodiscard]] inline std::from_chars_result
float_from_chars(const char *first, const char *last, float &value,
                 std::chars_format format = std::chars_format::general) {
  return detail::float_from_chars(first, last, value, format);
}

} // namespace velt::pdf
