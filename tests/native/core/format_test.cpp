/*
 * Pins down the output of format, which replaces each {} placeholder in order with its argument.
 * Integers and small integer types print as numbers, bools print as words, and text is inserted as
 * it is. Reals use the shortest digits that round-trip, written in full fixed notation. A {:.N}
 * placeholder fixes N decimals using the stored binary value. Doubled braces print as single
 * braces, missing arguments print nothing, and extra arguments are dropped.
 */
#include "validation/core/format.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velt {
namespace {

TEST(Format, TextsIntegersAndBools) {
  const std::string s = "str";
  EXPECT_EQ(format("input is {} bytes, exceeding the {}-byte limit", 12, 10u),
            "input is 12 bytes, exceeding the 10-byte limit");
  EXPECT_EQ(format("{} {} {} {}", std::string_view("view"), s, "lit", 'c'), "view str lit c");
  EXPECT_EQ(format("{}|{}", true, false), "true|false");
  // The extremes of the 64-bit types check that the minimum int64 prints without overflow when it
  // is negated.
  EXPECT_EQ(format("{} {} {}", std::numeric_limits<uint64_t>::max(),
                   std::numeric_limits<int64_t>::min(), -1),
            "18446744073709551615 -9223372036854775808 -1");
  // Small integer types print as numbers, not characters.
  EXPECT_EQ(format("{} {} {}", uint8_t{65}, int8_t{-3}, uint16_t{65535}), "65 -3 65535");
  // Texts are inserted as they are: no escaping, embedded NUL kept.
  EXPECT_EQ(format("[{}]", std::string_view("a\0\"{}", 5)), std::string("[a\0\"{}]", 7));
}

TEST(Format, RealsInShortestFixedForm) {
  struct Case {
    double value;
    std::string_view expected;
  };
  // The literal 9007199254740993.0 is not a double; it rounds to 2^53, so the shortest digits are
  // those of 9007199254740992.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {123.456, "123.456"},
      {1e23, "100000000000000000000000"}, // the shortest digits, not the exact binary value
      {9007199254740993.0, "9007199254740992"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(format("{}", c.value), c.expected);
  // Floats use the shortest digits of the float itself, not of its widened double, so 0.1f prints
  // as 0.1.
  EXPECT_EQ(format("{}", 0.1f), "0.1");
  EXPECT_EQ(format("{}", std::numeric_limits<float>::max()),
            "340282350000000000000000000000000000000");
  EXPECT_EQ(format("{}", 1e38f), "100000000000000000000000000000000000000");
  EXPECT_EQ(format("{}", 32768.5f), "32768.5");
  EXPECT_EQ(format("{}", -1.175e-38f), "-0.00000000000000000000000000000000000001175");
  // The smallest subnormal double has "5" as its shortest digit at the 324th decimal place, which
  // gives 323 zeros after the point.
  EXPECT_EQ(format("{}", std::numeric_limits<double>::denorm_min()),
            "0." + std::string(323, '0') + "5");
  // Seventeen shortest digits followed by 292 zeros give the 309 integer digits of the largest
  // double.
  EXPECT_EQ(format("{}", std::numeric_limits<double>::max()),
            "17976931348623157" + std::string(292, '0'));
}

TEST(Format, ThreeDecimals) {
  EXPECT_EQ(format("{:.3}", 1.0), "1.000");
  EXPECT_EQ(format("{:.3}", 2.0005), "2.001"); // 2.0005 is stored just above the half
  EXPECT_EQ(format("{:.3}", 1.0005), "1.000"); // and 1.0005 just below
  EXPECT_EQ(format("{:.1}", 0.25), "0.2");     // an exact tie rounds to even
  EXPECT_EQ(format("{:.3}", 0.0015), "0.002");
  EXPECT_EQ(format("{:.3}", -1.23456), "-1.235");
  EXPECT_EQ(format("{:.3}", 0.5f), "0.500");
  // An integer argument is accepted by a precision placeholder and printed as a real with three
  // decimals.
  EXPECT_EQ(format("{:.3}", 7), "7.000");
  EXPECT_EQ(format("{:.3}", 1e20), "100000000000000000000.000");
  // NaN ignores the precision and prints as it does without one.
  EXPECT_EQ(format("{:.3}", std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(Format, BracesAndPlaceholderCount) {
  EXPECT_EQ(format("{{}}"), "{}");
  EXPECT_EQ(format("{{{}}}", 5), "{5}");
  EXPECT_EQ(format("a}}b{{c"), "a}b{c");
  EXPECT_EQ(format("no placeholders"), "no placeholders");
  // Placeholders are filled left to right with the arguments in order.
  EXPECT_EQ(format("{} and {}", 1), "1 and ");          // a missing argument prints nothing
  EXPECT_EQ(format("{}", 1, 2), "1");                   // an extra argument is ignored
  EXPECT_EQ(format("{} {{x}} {}", 1, 2), "1 {x} 2");    // braces after a placeholder
  EXPECT_EQ(format("open { brace", 1), "open { brace"); // an unclosed brace stays literal
  EXPECT_EQ(format(""), "");
}

} // namespace
} // namespace velt
