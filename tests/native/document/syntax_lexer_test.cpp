/*
 * Checks that RawParser reads single values from text: it decodes names and strings, records facts
 * about hexadecimal strings, keeps the written size of numbers, groups keywords, references and
 * containers, and enforces the depth and node bounds. Each case goes through parse(), which builds
 * a parser at offset 0 with the given limits and reads one value. An empty optional means the text
 * was rejected. The last test calls bounded_keyword_at and consume_keyword directly on a span and
 * checks the parser's position afterwards.
 */
#include "validation/document/syntax_lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velt {
namespace {

// Views the string's bytes in place, so the span is valid only while the string lives and is
// unchanged.
std::span<const uint8_t> span_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// depth and nodes go straight to RawParser as its nesting and node limits. The defaults are large
// enough for every case except the ones that test those bounds.
std::optional<RawValue> parse(const std::string &text, std::size_t depth = 256,
                              std::size_t nodes = 1024) {
  RawParser parser(span_of(text), 0, depth, nodes);
  return parser.parse_value();
}

// A #xx escape with two hex digits becomes one byte, while a short or non-hex escape stays
// literal. A name ends at a delimiter or white space, so "/A/B" gives "A" and "/" alone gives an
// empty name.
TEST(RawLexer, Names) {
  struct Case {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"/A#20B", "A B"},   {"/A#2", "A#2"},     {"/A#2G", "A#2G"},   {"/#41#62", "Ab"},
      {"/a#7e ", "a~"},    {"/", ""},           {"/A/B", "A"},       {"/Tab\tx", "Tab"},
  };
  for (const Case &c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    ASSERT_TRUE(v->is<RawName>()) << c.text;
    EXPECT_EQ(v->as<RawName>()->bytes, c.decoded) << c.text;
  }
}

// Worked octal case: \501 is 5*64+0*8+1 = 321, and 321 - 256 = 65, the byte for "A". A bare CR or
// a CR LF inside the string becomes LF, and a backslash before an end-of-line drops both.
TEST(RawLexer, LiteralStrings) {
  struct Case {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"(a\\nb\\(c\\)\\\\)", "a\nb(c)\\"},
      {"(\\101\\0423\\7)", std::string("A\"3\x07")},
      {"(line\\\r\njoined\\\nhere)", "linejoinedhere"},
      {"(cr\rcrlf\r\nlf\n)", "cr\ncrlf\nlf\n"},
      {"(nested (paren) ok)", "nested (paren) ok"},
      {"(\\q)", "q"},
      {"(\\501)", std::string("A")}, // octal overflow keeps the low byte
  };
  for (const Case &c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    const RawString *s = v->as<RawString>();
    ASSERT_NE(s, nullptr) << c.text;
    EXPECT_EQ(s->bytes, c.decoded) << c.text;
    EXPECT_EQ(s->decoded_length, c.decoded.size());
    EXPECT_FALSE(s->is_hex);
    // For these literal strings contains_only_hex stays true, so only the hexadecimal cases below
    // can clear it.
    EXPECT_TRUE(s->contains_only_hex);
  }
  // An unmatched open parenthesis or a trailing backslash makes the whole parse fail rather than
  // return a partial string.
  EXPECT_FALSE(parse("(unterminated (nested)"));
  EXPECT_FALSE(parse("(ends in escape\\"));
  // Nesting is bounded by maximum_depth.
  EXPECT_TRUE(parse("(((x)))", 3));
  // "(((x)))" is three levels of parentheses and fits a depth of 3. "((((x))))" needs four and is
  // rejected.
  EXPECT_FALSE(parse("((((x))))", 3));
}

// A non-hex character stands in as the digit 0, and an odd digit count pads the last nibble with
// 0. So "<6z6>" reads as 6,0,6, giving 0x60 and 0x60, and "<4G>" reads as 4,0, giving 0x40.
// hex_count counts every character except white space, so "<41 42\n43>" counts 6.
TEST(RawLexer, HexStrings) {
  struct Case {
    std::string text;
    std::string decoded;
    uint64_t hex_count;
    bool only_hex;
  } cases[] = {
      {"<414>", "A@", 3, true},
      {"<41 42\n43>", "ABC", 6, true},
      {"<4G>", std::string("\x40", 1), 2, false},
      {"<>", "", 0, true},
      {"<6z6>", std::string("\x60\x60", 2), 3, false},
  };
  for (const Case &c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    const RawString *s = v->as<RawString>();
    ASSERT_NE(s, nullptr) << c.text;
    EXPECT_EQ(s->bytes, c.decoded) << c.text;
    EXPECT_EQ(s->decoded_length, c.decoded.size()) << c.text;
    EXPECT_TRUE(s->is_hex);
    EXPECT_EQ(s->hex_count, c.hex_count) << c.text;
    EXPECT_EQ(s->contains_only_hex, c.only_hex) << c.text;
  }
  // A hexadecimal string without its closing ">" fails.
  EXPECT_FALSE(parse("<414"));
}

TEST(RawLexer, NumbersKeepTheirWrittenMagnitude) {
  // Dereferences both the parse result and the RawInteger pointer unchecked, so every text passed
  // here must parse as an integer.
  auto integer = [](const std::string &t) { return *parse(t)->as<RawInteger>(); };
  EXPECT_EQ(integer("2147483648").value, RawInt128{2147483648LL});
  EXPECT_EQ(integer("-17").value, -17);
  EXPECT_EQ(integer("+5").value, 5);
  // 2^64 + 10 is kept exactly in 128 bits.
  EXPECT_EQ(int128_to_string(integer("18446744073709551626").value), "18446744073709551626");
  EXPECT_FALSE(integer("18446744073709551626").saturated);
  // A 40-digit integer saturates and is flagged, never wraps.
  const RawInteger big = integer("1234567890123456789012345678901234567890");
  EXPECT_TRUE(big.saturated);
  EXPECT_EQ(big.value, kRawInt128Max);
  const RawInteger small = integer("-1234567890123456789012345678901234567890");
  EXPECT_TRUE(small.saturated);
  EXPECT_EQ(small.value, kRawInt128Min);
  // kRawInt128Min prints as its full signed decimal form, which is the value the negative 40-digit
  // case clamps to.
  EXPECT_EQ(int128_to_string(kRawInt128Min), "-170141183460469231731687303715884105728");

  struct RealCase {
    std::string text;
    double value;
  } reals[] = {{"1.5", 1.5}, {"-.25", -0.25}, {"4.", 4.0}, {"+.5", 0.5}, {"-0.0", -0.0}};
  for (const RealCase &c : reals) {
    auto v = parse(c.text);
    ASSERT_TRUE(v && v->is<RawReal>()) << c.text;
    EXPECT_EQ(v->as<RawReal>()->value, c.value) << c.text;
  }
  // A 1 followed by 400 zeros is beyond the double range and gives infinity rather than a parse
  // failure.
  EXPECT_TRUE(std::isinf(parse("1" + std::string(400, '0') + ".0")->as<RawReal>()->value));
  // Four hundred zeros after the point still give a positive value below 1e-300, not zero.
  const double tiny = parse("0." + std::string(400, '0') + "1")->as<RawReal>()->value;
  EXPECT_GT(tiny, 0.0);
  EXPECT_LT(tiny, 1e-300);
  // Not PDF numbers: exponents, two points, a bare sign.
  for (std::string text : {"1e5", "1.2.3", "-", "+"}) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    // These texts still parse, but as RawOther rather than as numbers, so one malformed number
    // does not fail a whole object.
    EXPECT_TRUE(v->is<RawOther>()) << text;
  }
}

TEST(RawLexer, KeywordsReferencesAndContainers) {
  // The dictionary writes /A twice and contains a comment. The array's "1 0 R" folds into one
  // reference, so the seven values are the reference, 2, 3, true, null, (x) and /N.
  auto v = parse("<< /A [1 0 R 2 3 true null (x) /N] /B << /C 7 65535 R >> /A false %c\n>>");
  ASSERT_TRUE(v);
  const RawDictionary *d = v->as<RawDictionary>();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->entries.size(), 3u); // duplicates kept
  // All three key entries are kept in file order, and get() finds the later /A, whose value is
  // false.
  EXPECT_EQ(*d->get("A"), RawValue{RawBoolean{false}}); // get() gives the last
  const RawArray *a = d->entries[0].value.as<RawArray>();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->values.size(), 7u);
  EXPECT_EQ(a->values[0], (RawValue{RawReference{{1, 0}}}));
  EXPECT_EQ(a->values[1], (RawValue{RawInteger{2, false}}));
  EXPECT_EQ(a->values[3], (RawValue{RawBoolean{true}}));
  EXPECT_EQ(a->values[4], (RawValue{RawNull{}}));
  const RawDictionary *b = d->entries[1].value.as<RawDictionary>();
  EXPECT_EQ(*b->get("C"), (RawValue{RawReference{{7, 65535}}}));
  // A generation beyond 65535 is no reference: three values.
  auto r = parse("[1 65536 R]");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->as<RawArray>()->values.size(), 3u);
  // Malformed containers fail.
  for (std::string text : {"[1 2", "<< /A 1", "<< 1 2 >>", "]", "[1 >>]", "<< /A ] >>", ">"})
    EXPECT_FALSE(parse(text)) << text;
}

TEST(RawLexer, DepthAndNodeBounds) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_FALSE(parse(deep, 256));
  // Three hundred nested arrays need a depth of 300, so 256 rejects them and 300 accepts them.
  EXPECT_TRUE(parse(deep, 300));
  // The fixed ceiling holds even for an "unlimited" depth.
  const std::string deeper = std::string(600, '[') + std::string(600, ']');
  EXPECT_FALSE(parse(deeper, SIZE_MAX));
  // "[1 2 3]" is four nodes, the array plus three integers, and fits a node limit of 4. A fourth
  // element makes five.
  EXPECT_TRUE(parse("[1 2 3]", 256, 4));
  EXPECT_FALSE(parse("[1 2 3 4]", 256, 4));
}

TEST(RawLexer, KeywordBoundaries) {
  // Positions: 1 is the "endobj" glued after "x", 8 is the one followed by "/", and 16 is the one
  // followed by "x".
  const std::string text = "xendobj endobj/ endobjx";
  auto s = span_of(text);
  // A keyword preceded by a regular character does not match at position 1.
  EXPECT_FALSE(bounded_keyword_at(s, 1, "endobj"));
  // A delimiter such as "/" right after the keyword counts as a boundary.
  EXPECT_TRUE(bounded_keyword_at(s, 8, "endobj"));
  EXPECT_FALSE(bounded_keyword_at(s, 16, "endobj"));
  // The parser starts at position 8 with depth and node limits of 8.
  RawParser p(s, 8, 8, 8);
  EXPECT_TRUE(p.consume_keyword("endobj"));
  // consume_keyword advances just past the six keyword bytes, to 14, leaving the "/" unread.
  EXPECT_EQ(p.position, 14u);
}

} // namespace
} // namespace velt
