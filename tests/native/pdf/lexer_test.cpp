/*
 * Checks the PDF lexer and its decoding helpers against literal inputs. It covers the token kinds
 * produced for a run of text, the raw byte ranges and integer values of single tokens, and
 * clamping of integers too large for int64. It also covers rounding of decimal reals to float, and
 * decoding of names, literal strings and hex strings. Every source goes through bytes_of, which
 * views a string_view's characters as bytes in place. lex_all drives Lexer::next until Eof and is
 * the only helper that gathers more than one token.
 */
#include "pdf/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace velt::pdf {
namespace {

// The span aliases the string's storage, so the text must outlive any Lexer built on it; in these
// tests the sources are string literals.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// Collects every token before Eof, Eof itself excluded. The check after each push returns once 101
// tokens are held, so a lexer that never reaches Eof makes the comparison fail instead of hanging
// the test.
std::vector<Token> lex_all(std::string_view s) {
  Lexer lexer(bytes_of(s));
  std::vector<Token> out;
  for (;;) {
    Token t = lexer.next();
    if (t.kind == TokenKind::Eof)
      return out;
    out.push_back(t);
    if (out.size() > 100)
      return out;
  }
}

// One case: an input and the exact sequence of token kinds expected from it, without the final
// Eof.
struct KindCase {
  const char *input;
  std::vector<TokenKind> kinds;
};

class TokenKinds : public ::testing::TestWithParam<KindCase> {};

// Only kinds are compared; the input is streamed into the failure message so the failing case can
// be told apart among the instances.
TEST_P(TokenKinds, Lexes) {
  std::vector<TokenKind> got;
  for (const Token &t : lex_all(GetParam().input))
    got.push_back(t.kind);
  EXPECT_EQ(got, GetParam().kinds) << GetParam().input;
}

using K = TokenKind;
// Malformed numbers such as "1.2.3" or "--1" come back as keywords, not errors, and a lone "/" is
// still a Name. "1/A(s)<4F>[2]" shows delimiters end a token with no whitespace. Only a string or
// hex string left open at the end, or a stray ")", yields a single Error token.
INSTANTIATE_TEST_SUITE_P(
    Lexer, TokenKinds,
    ::testing::Values(
        KindCase{"12 -3 +7", {K::Integer, K::Integer, K::Integer}},
        KindCase{"1.5 -.25 4. +0.0", {K::Real, K::Real, K::Real, K::Real}},
        // Not numbers: two points, sign only, point only, exponent, sign twice.
        KindCase{"1.2.3 - . 1e5 --1 +-2",
                 {K::Keyword, K::Keyword, K::Keyword, K::Keyword, K::Keyword, K::Keyword}},
        KindCase{"/Name/Other /", {K::Name, K::Name, K::Name}},
        KindCase{"(a (nested) \\) string)", {K::LiteralString}},
        KindCase{"<41 42> <>", {K::HexString, K::HexString}},
        KindCase{
            "[ ] << >> { }",
            {K::ArrayOpen, K::ArrayClose, K::DictOpen, K::DictClose, K::BraceOpen, K::BraceClose}},
        KindCase{"true obj R endstream", {K::Keyword, K::Keyword, K::Keyword, K::Keyword}},
        KindCase{"% a comment\n1 %another\r2", {K::Integer, K::Integer}},
        KindCase{"1/A(s)<4F>[2]",
                 {K::Integer, K::Name, K::LiteralString, K::HexString, K::ArrayOpen, K::Integer,
                  K::ArrayClose}},
        KindCase{"(unterminated", {K::Error}}, KindCase{"<4142", {K::Error}},
        KindCase{")", {K::Error}}));

// start is a byte offset into the source. The two leading spaces put the name at 2, and "  /A#20B
// (x) " is 13 bytes, so 42 starts at 13. text returns the raw bytes with the #20 escape and the
// parentheses kept; decoding is a separate step.
TEST(Lexer, TokensCarryRawRanges) {
  std::string_view src = "  /A#20B (x) 42";
  Lexer lexer(bytes_of(src));
  Token name = lexer.next();
  EXPECT_EQ(name.start, 2u);
  EXPECT_EQ(lexer.text(name), "/A#20B");
  Token str = lexer.next();
  EXPECT_EQ(lexer.text(str), "(x)");
  Token num = lexer.next();
  EXPECT_EQ(num.start, 13u);
  EXPECT_EQ(num.integer.value, 42);
}

// 9223372036854775807 is the int64 maximum and fits exactly, so it is not flagged, while one more
// clamps to the maximum with saturated set. -9223372036854775808 fits as the minimum without the
// flag, because negatives have one more value; the 23-digit negative clamps to the minimum and is
// flagged.
TEST(Lexer, IntegersSaturateAndAreFlagged) {
  auto toks = lex_all("9223372036854775807 9223372036854775808 -9223372036854775808 "
                      "-99999999999999999999999");
  ASSERT_EQ(toks.size(), 4u);
  EXPECT_EQ(toks[0].integer.value, std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(toks[0].integer.saturated);
  EXPECT_EQ(toks[1].integer.value, std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(toks[1].integer.saturated);
  EXPECT_EQ(toks[2].integer.value, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(toks[2].integer.saturated);
  EXPECT_EQ(toks[3].integer.value, std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(toks[3].integer.saturated);
}

// A decimal text and the float it must round to, compared exactly.
struct RealCase {
  const char *text;
  float expected;
};

class Reals : public ::testing::TestWithParam<RealCase> {};

// operator== treats 0.0 and -0.0 as equal, so the signbit check is what proves "-0.0" keeps its
// sign.
TEST_P(Reals, CorrectlyRoundedToFloat) {
  bool is_real = false;
  PdfInteger integer;
  float real = 0;
  ASSERT_TRUE(parse_pdf_number(GetParam().text, is_real, integer, real));
  ASSERT_TRUE(is_real);
  EXPECT_EQ(real, GetParam().expected) << GetParam().text;
  EXPECT_EQ(std::signbit(real), std::signbit(GetParam().expected)) << GetParam().text;
}

// At 123456.7 the float spacing is 2^-7, and the nearest multiple is 123456.703125. 16777219 lies
// exactly between 16777218 and 16777220, and the even mantissa wins. The 48-place fraction is
// below the smallest subnormal and becomes 0. The 39-digit negative is the float maximum plus half
// a step, a tie that rounds away to negative infinity.
INSTANTIATE_TEST_SUITE_P(
    Lexer, Reals,
    ::testing::Values(RealCase{"0.1", 0.1F}, RealCase{"123456.7", 123456.703125F},
                      RealCase{"16777217.0", 16777216.0F}, RealCase{"-0.0", -0.0F},
                      RealCase{"+.5", 0.5F}, RealCase{"4.", 4.0F},
                      // Halfway between two floats: ties to even.
                      RealCase{"16777219.0", 16777220.0F},
                      RealCase{"0.000000000000000000000000000000000000000000000001", 0.0F},
                      RealCase{"-340282356779733661637539395458142568448.0",
                               -std::numeric_limits<float>::infinity()},
                      RealCase{"1000000000000000000000000000000000000000000000000000.5",
                               std::numeric_limits<float>::infinity()}));

struct DecodeCase {
  const char *raw;
  std::string expected;
};

class Names : public ::testing::TestWithParam<DecodeCase> {};
// The leading "/" is dropped and each "#" with two hex digits of either case becomes that byte.
// "#00" gives a NUL, so the expected value is built with an explicit length.
TEST_P(Names, Decode) { EXPECT_EQ(decode_name(GetParam().raw), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Lexer, Names,
                         ::testing::Values(DecodeCase{"/A#20B", "A B"},
                                           DecodeCase{"/x#2Fy#2f", "x/y/"},
                                           DecodeCase{"/Lime#20Green", "Lime Green"},
                                           DecodeCase{"/#00", std::string(1, '\0')},
                                           // A '#' without two hex digits stays as written.
                                           DecodeCase{"/a#zz#4", "a#zz#4"}, DecodeCase{"/", ""}));

class LiteralStrings : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(LiteralStrings, Decode) {
  EXPECT_EQ(decode_literal_string(GetParam().raw), GetParam().expected);
}
// Octal escapes take at most three digits: \101 is 'A', \60 is '0', and \007 then a literal '1'.
// \777 is 511 and keeps only its low byte 0xFF. A backslash before a newline removes both, bare CR
// and CRLF each become LF, and an unknown escape such as \q keeps just the character.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LiteralStrings,
    ::testing::Values(DecodeCase{"(plain)", "plain"}, DecodeCase{"(a (b) c)", "a (b) c"},
                      DecodeCase{"(\\(\\)\\\\)", "()\\"},
                      DecodeCase{"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
                      DecodeCase{"(\\101\\60\\0071)", "A0\a1"}, DecodeCase{"(\\777)", "\xff"},
                      DecodeCase{"(line\\\ncontinued)", "linecontinued"},
                      DecodeCase{"(cr\rlf\r\nend)", "cr\nlf\nend"}, DecodeCase{"(\\q)", "q"}));

class HexStrings : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(HexStrings, Decode) { EXPECT_EQ(decode_hex_string(GetParam().raw), GetParam().expected); }
// Whitespace between digits is skipped. "414" has an odd count, so its last digit pairs with an
// implied 0: 0x41, 0x40 gives "A@".
INSTANTIATE_TEST_SUITE_P(Lexer, HexStrings,
                         ::testing::Values(DecodeCase{"<4142>", "AB"},
                                           DecodeCase{"<41 4 2\n>", "AB"},
                                           DecodeCase{"<414>", "A@"}, // odd: final 0 implied
                                           DecodeCase{"<>", ""}, DecodeCase{"<6a6B>", "jk"}));

} // namespace
} // namespace velt::pdf
