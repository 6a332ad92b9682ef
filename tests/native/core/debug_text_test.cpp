#include "validation/core/format.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace velt {
namespace {

// The expected debug form of one ASCII character, written out independently of the code.
std::string expected_ascii(unsigned char c) {
  switch (c) {
  case '"':
    return "\\\"";
  case '\\':
    return "\\\\";
  case '\t':
    return "\\t";
  case '\r':
    return "\\r";
  case '\n':
    return "\\n";
  case '\0':
    return "\\0";
  default:
    break;
  }
  if (c < 0x20 || c == 0x7F) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
    return buf;
  }
  return std::string(1, static_cast<char>(c));
}

TEST(DebugQuote, WholeAsciiRange) {
  for (unsigned c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(debug_quote(one), "\"" + expected_ascii(static_cast<unsigned char>(c)) + "\"")
        << "character " << c;
  }
}

TEST(DebugQuote, Table) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c\t\xC3\xA9\x1b\xC2\xA0\xCC\x81", R"("a\"b\\c\té\u{1b}\u{a0}\u{301}")"},
      {"\x07", R"("\u{7}")"},
      {"it's", R"("it's")"},
      {std::string_view("a\0\x31", 3), R"("a\01")"},
      // Cc (U+0085), Cf (U+00AD soft hyphen, U+200B), Zl, Zp, Zs other than space.
      {"\xC2\x85\xC2\xAD\xE2\x80\x8B\xE2\x80\xA8\xE2\x80\xA9\xE3\x80\x80",
       R"("\u{85}\u{ad}\u{200b}\u{2028}\u{2029}\u{3000}")"},
      // Private use, unassigned (U+0378, U+10FFFF is a noncharacter: Cn), tag character.
      {"\xEE\x80\x80\xCD\xB8\xF4\x8F\xBF\xBF\xF3\xA0\x80\xA1",
       R"("\u{e000}\u{378}\u{10ffff}\u{e0021}")"},
      // Grapheme_Extend outside Mn/Me (U+200C, U+09BE is Mc) and an enclosing mark (Me).
      {"\xE2\x80\x8C\xE0\xA6\xBE\xE2\x83\x9D", R"("\u{200c}\u{9be}\u{20dd}")"},
      // Printable non-ASCII stays literal: letters, symbols, a spacing mark that does not
      // extend graphemes (U+0903, Mc), emoji.
      {"\u03A3\u20AC\u0903\U0001F600", "\"\u03A3\u20AC\u0903\U0001F600\""},
      // Ill-formed bytes print as U+FFFD, one per maximal subpart.
      {"A\xE9\x42\xED\xA0\x80", "\"A\xEF\xBF\xBD\x42\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(debug_quote(c.input), c.expected) << c.expected;
}

TEST(DebugForms, ListsAndOptionals) {
  EXPECT_EQ(debug_list({"1", "2"}), R"(["1", "2"])");
  EXPECT_EQ(debug_list({}), "none");
  EXPECT_EQ(debug_list({"a\"b"}), R"(["a\"b"])");
  EXPECT_EQ(debug_optional(std::optional<std::string>("b")), R"("b")");
  EXPECT_EQ(debug_optional(std::optional<std::string>()), "none");
  EXPECT_EQ(debug_optional(std::optional<int64_t>(3)), "3");
  EXPECT_EQ(debug_optional(std::optional<int64_t>(-9223372036854775807ll - 1)),
            "-9223372036854775808");
  EXPECT_EQ(debug_optional(std::optional<int64_t>()), "none");
}

} // namespace
} // namespace velt
