// Where fast_float is installed, the table also runs on the libc++ build's code path directly,
// and a differential test holds that path to std::from_chars (libstdc++ builds only).
#if __has_include(<fast_float/fast_float.h>)
#define VELT_FLOAT_CHARS_WITH_FAST_FLOAT 1
#endif
#include "pdf/float_chars.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velt::pdf {
namespace {

constexpr double kUnchanged = 7.0; // the value every case starts from
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Type { Double, Float };

struct FloatCase {
  std::string_view text;
  Type type;
  std::chars_format format;
  std::errc ec;
  std::size_t consumed;
  double value; // as the parsed type widened to double; kUnchanged where the value must not move
};

using Parser = std::function<std::from_chars_result(const char *, const char *, double &, float &,
                                                    Type, std::chars_format)>;

std::from_chars_result through_entry_point(const char *first, const char *last, double &d,
                                           float &f, Type type, std::chars_format format) {
  return type == Type::Double ? float_from_chars(first, last, d, format)
                              : float_from_chars(first, last, f, format);
}

void check(const FloatCase &c, const Parser &parse) {
  double d = kUnchanged;
  float f = static_cast<float>(kUnchanged);
  const char *first = c.text.data();
  const auto r = parse(first, first + c.text.size(), d, f, c.type, c.format);
  const double got = c.type == Type::Double ? d : static_cast<double>(f);
  EXPECT_EQ(r.ec, c.ec) << c.text;
  EXPECT_EQ(static_cast<std::size_t>(r.ptr - first), c.consumed) << c.text;
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(got)) << c.text;
  } else {
    EXPECT_EQ(got, c.value) << c.text;
    EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
  }
}

constexpr auto G = std::chars_format::general;
constexpr auto Fx = std::chars_format::fixed;
constexpr auto Sc = std::chars_format::scientific;
constexpr auto OK = std::errc();
constexpr auto Range = std::errc::result_out_of_range;
constexpr auto Invalid = std::errc::invalid_argument;
constexpr auto D = Type::Double;
constexpr auto F = Type::Float;

const FloatCase kCases[] = {
    {"1.5", D, G, OK, 3, 1.5},
    {"0.1", F, Fx, OK, 3, static_cast<double>(0.1F)},
    {"-0.0", D, Fx, OK, 4, -0.0},
    {"1.5E3x", D, G, OK, 5, 1500.0},
    // Ties to even, in the fast path and past 19 significant digits.
    {"16777217.0", F, Fx, OK, 10, 16777216.0},
    {"9007199254740993", D, G, OK, 16, 9007199254740992.0},
    {"9007199254740993.00000000000000000000001", D, G, OK, 40, 9007199254740994.0},
    // Too large or too small: out of range, the whole numeral consumed, the value untouched.
    {"1e400", D, G, Range, 5, kUnchanged},
    {"-1e400", D, G, Range, 6, kUnchanged},
    {"1e-400", D, G, Range, 6, kUnchanged},
    {"3.4028236e38", F, G, Range, 12, kUnchanged},
    {"1e-46", F, G, Range, 5, kUnchanged},
    {"-340282356779733661637539395458142568448.0", F, Fx, Range, 42, kUnchanged},
    {"0.0000000000000000000000000000000000000000000001", F, Fx, Range, 48, kUnchanged},
    // In range at the edges: the largest finite value and the denormals.
    {"3.4028235e38", F, G, OK, 12, static_cast<double>(std::numeric_limits<float>::max())},
    {"1e-45", F, G, OK, 5, static_cast<double>(std::numeric_limits<float>::denorm_min())},
    {"4.9406564584124654e-324", D, G, OK, 23, std::numeric_limits<double>::denorm_min()},
    // Just above and just below half the smallest denormal.
    {"2.4703282292062328e-324", D, G, OK, 23, std::numeric_limits<double>::denorm_min()},
    {"2.4703282292062327e-324", D, G, Range, 23, kUnchanged},
    {"2.2250738585072011e-308", D, G, OK, 23, 2.225073858507201e-308},
    // Zero is zero however it is written.
    {"0e999", D, G, OK, 5, 0.0},
    {"0.000000000000000000000000000000000000000000000000000", F, Fx, OK, 53, 0.0},
    // An exponent only where the format has one.
    {"1e", D, G, OK, 1, 1.0},
    {"1e+", D, G, OK, 1, 1.0},
    {"1e5", D, Fx, OK, 1, 1.0},
    {"1", D, Sc, Invalid, 0, kUnchanged},
    {"1e5", D, Sc, OK, 3, 1e5},
    // No leading '+' or white space; nothing to parse is invalid.
    {"+1", D, G, Invalid, 0, kUnchanged},
    {" 1", D, G, Invalid, 0, kUnchanged},
    {"", D, G, Invalid, 0, kUnchanged},
    {".", D, G, Invalid, 0, kUnchanged},
    {"-", F, G, Invalid, 0, kUnchanged},
    {"-.e1", D, G, Invalid, 0, kUnchanged},
    // Infinity and NaN spelled out, in any case and in every format.
    {"inf", D, G, OK, 3, kInf},
    {"-Infinity", F, Fx, OK, 9, -kInf},
    {"infinit", D, G, OK, 3, kInf},
    {"nan", F, G, OK, 3, kNaN},
    {"-NaN(abc_1)", D, G, OK, 11, kNaN},
    {"nan(", D, G, OK, 3, kNaN},
    {"+inf", D, G, Invalid, 0, kUnchanged},
    // Decimal only: "0x" stops after the zero, and the hexadecimal format is refused.
    {"0x1p3", D, G, OK, 1, 0.0},
    {"1A", D, std::chars_format::hex, Invalid, 0, kUnchanged},
};

TEST(FloatFromChars, Table) {
  for (const FloatCase &c : kCases)
    check(c, through_entry_point);
}

#if defined(VELT_FLOAT_CHARS_WITH_FAST_FLOAT)
std::from_chars_result through_fast_float(const char *first, const char *last, double &d, float &f,
                                          Type type, std::chars_format format) {
  if (format == std::chars_format::hex)
    return detail::float_from_chars(first, last, d, format);
  return type == Type::Double ? detail::float_from_chars_fast(first, last, d, format)
                              : detail::float_from_chars_fast(first, last, f, format);
}

TEST(FloatFromChars, TableOnTheFastFloatPath) {
  for (const FloatCase &c : kCases)
    check(c, through_fast_float);
}
#endif

#if defined(VELT_FLOAT_CHARS_WITH_FAST_FLOAT) && !defined(_LIBCPP_VERSION)
// Random numerals near every boundary that matters: both paths must agree bit for bit, on the
// error, on the end pointer and on an untouched value.
TEST(FloatFromChars, FastFloatPathAgreesWithStdFromChars) {
  std::mt19937_64 random(11);
  const std::string_view alphabet = "0000111222334455566778899....eeE--+";
  const std::chars_format formats[] = {G, Fx, Sc};
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    text.clear();
    if (i % 3 == 0) {
      // A significand and an exponent near the edges of float and double.
      text += std::to_string(random() % 100000);
      if (random() % 2)
        text += "." + std::to_string(random());
      const int exponents[] = {-330, -324, -310, -308, -50, -46, -45, -38, 38, 39, 308, 309};
      text += "e" + std::to_string(exponents[random() % std::size(exponents)] +
                                   static_cast<int>(random() % 7) - 3);
    } else {
      const std::size_t length = 1 + random() % 30;
      for (std::size_t k = 0; k < length; ++k)
        text += alphabet[random() % alphabet.size()];
    }
    const std::chars_format format = formats[random() % 3];
    const char *first = text.data();
    const char *last = first + text.size();
    double d1 = kUnchanged, d2 = kUnchanged;
    float f1 = 7.0F, f2 = 7.0F;
    const auto rd1 = std::from_chars(first, last, d1, format);
    const auto rd2 = detail::float_from_chars_fast(first, last, d2, format);
    const auto rf1 = std::from_chars(first, last, f1, format);
    const auto rf2 = detail::float_from_chars_fast(first, last, f2, format);
    ASSERT_EQ(rd1.ec, rd2.ec) << text;
    ASSERT_EQ(rd1.ptr, rd2.ptr) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(d1), std::bit_cast<uint64_t>(d2)) << text;
    ASSERT_EQ(rf1.ec, rf2.ec) << text;
    ASSERT_EQ(rf1.ptr, rf2.ptr) << text;
    ASSERT_EQ(std::bit_cast<uint32_t>(f1), std::bit_cast<uint32_t>(f2)) << text;
  }
}
#endif

} // namespace
} // namespace velt::pdf
