/*
 * Checks that Parser builds PdfObject trees from a Lexer: scalars, strings with decoded bytes and
 * a hexadecimal flag, and the "n g R" reference form. It also covers dictionaries that keep
 * first-seen key order while the last value wins, depth limits from caller and ceiling, and
 * malformed text rejected as InvalidObject. Each parse call builds a fresh Lexer and Parser over
 * the text and asks for exactly one object.
 */
#include "pdf/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velt::pdf {
namespace {

// By default only the built-in ceiling bounds nesting; tests pass a smaller limit to check the
// caller's bound.
Result<PdfObject> parse(std::string_view s, uint64_t max_depth = kMaxNestingCeiling) {
  Lexer lexer(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
  Parser parser(lexer, max_depth);
  return parser.parse_object();
}

TEST(Parser, Scalars) {
  EXPECT_TRUE(parse("null")->is_null());
  EXPECT_EQ(*parse("true")->as_bool(), true);
  EXPECT_EQ(parse("-17")->as_integer()->value, -17);
  EXPECT_EQ(*parse("2.5")->as_real(), 2.5F);
  EXPECT_EQ(parse("/A#42")->as_name()->bytes, "AB");
  auto lit = parse("(x\\)y)");
  EXPECT_EQ(lit->as_string()->bytes, "x)y");
  EXPECT_FALSE(lit->as_string()->hexadecimal);
  auto hex = parse("<4142>");
  EXPECT_EQ(hex->as_string()->bytes, "AB");
  EXPECT_TRUE(hex->as_string()->hexadecimal);
}

// Two integers followed by R fold into one reference. In the array, "1 2 R" and "4 5 R" become
// single elements while 3 and 6 stay integers: eight tokens, four elements. 4294967296 is one past
// the 32-bit object number range and 65536 one past the 16-bit generation range, and both make the
// parse fail.
TEST(Parser, References) {
  auto ref = parse("12 3 R");
  ASSERT_NE(ref->as_reference(), nullptr);
  EXPECT_EQ(*ref->as_reference(), (PdfObjectId{12, 3}));
  auto arr = parse("[1 2 R 3 4 5 R 6]");
  const PdfArray &a = *arr->as_array();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(*a[0].as_reference(), (PdfObjectId{1, 2}));
  EXPECT_EQ(a[1].as_integer()->value, 3);
  EXPECT_EQ(*a[2].as_reference(), (PdfObjectId{4, 5}));
  EXPECT_EQ(a[3].as_integer()->value, 6);
  // Out of range numbers are no object id.
  EXPECT_FALSE(parse("4294967296 0 R").has_value());
  EXPECT_FALSE(parse("1 65536 R").has_value());
}

// The repeated /A keeps the position of its first appearance, second, but takes the later value 4,
// so size stays 3.
TEST(Parser, DictionaryKeepsKeyOrderAndLastValueOfRepeatedKey) {
  auto obj = parse("<< /Z 1 /A 2 /M [3] /A 4 >>");
  const PdfDictionary &d = *obj->as_dictionary();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.entries()[0].key, "Z");
  EXPECT_EQ(d.entries()[1].key, "A");
  EXPECT_EQ(d.entries()[2].key, "M");
  EXPECT_EQ(d.get("A")->as_integer()->value, 4);
}

// K0 to K199 then K7 again: size stays 200, K7 stays at index 7 but reads the later string, and
// K200 is absent. Setting an existing key and a new key on the copy leaves the original unchanged
// and appends "New" at the end of the copy's order.
TEST(Parser, LargeDictionaryIndexAgreesWithOrder) {
  std::string src = "<<";
  for (int i = 0; i < 200; ++i)
    src += " /K" + std::to_string(i) + " " + std::to_string(i);
  src += " /K7 (again) >>";
  auto obj = parse(src);
  const PdfDictionary &d = *obj->as_dictionary();
  ASSERT_EQ(d.size(), 200u);
  EXPECT_EQ(d.entries()[7].key, "K7");
  EXPECT_EQ(d.get("K7")->as_string()->bytes, "again");
  EXPECT_EQ(d.get("K199")->as_integer()->value, 199);
  EXPECT_EQ(d.get("K200"), nullptr);
  // A copy shares nothing observable with the original.
  PdfDictionary copy = d;
  copy.set("K0", PdfObject::boolean(true));
  copy.set("New", PdfObject::null());
  EXPECT_EQ(d.get("K0")->as_integer()->value, 0);
  EXPECT_EQ(d.get("New"), nullptr);
  EXPECT_EQ(*copy.get("K0")->as_bool(), true);
  EXPECT_EQ(copy.entries().back().key, "New");
}

// type_name answers only when /Type is a name; the same text as a string gives nullopt.
TEST(Parser, TypeName) {
  EXPECT_EQ(parse("<< /Type /Page >>")->as_dictionary()->type_name(), "Page");
  EXPECT_EQ(parse("<< /Type (Page) >>")->as_dictionary()->type_name(), std::nullopt);
}

struct DepthCase {
  int nesting;
  uint64_t limit;
  bool ok;
};

class Depth : public ::testing::TestWithParam<DepthCase> {};

// Builds nesting opening brackets followed by as many closing ones. Limit 3 allows exactly 3
// levels and rejects 4, and limit 0 rejects even one array. With UINT64_MAX the ceiling decides:
// 512 passes and 513 fails.
TEST_P(Depth, BoundedByCallerAndCeiling) {
  const auto &c = GetParam();
  std::string src(static_cast<std::size_t>(c.nesting), '[');
  src += std::string(static_cast<std::size_t>(c.nesting), ']');
  auto obj = parse(src, c.limit);
  EXPECT_EQ(obj.has_value(), c.ok) << c.nesting << " in " << c.limit;
  if (!obj) {
    EXPECT_EQ(obj.error().code, ReaderErrorCode::NestingTooDeep);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parser, Depth,
    ::testing::Values(DepthCase{3, 3, true}, DepthCase{4, 3, false}, DepthCase{1, 0, false},
                      DepthCase{512, UINT64_MAX, true}, DepthCase{513, UINT64_MAX, false},
                      // Far beyond the ceiling: an error, never a stack overflow.
                      DepthCase{1000000, UINT64_MAX, false}));

// 600 unclosed dictionaries exceed the 512 ceiling. The error is NestingTooDeep rather than
// InvalidObject, so the depth check fires while descending, before the missing closers are seen.
TEST(Parser, DictionaryNestingCountsToo) {
  std::string src;
  for (int i = 0; i < 600; ++i)
    src += "<< /K ";
  EXPECT_EQ(parse(src).error().code, ReaderErrorCode::NestingTooDeep);
}

class Malformed : public ::testing::TestWithParam<const char *> {};
// Empty input, stray closers, unterminated containers, a non-name key, an open string, a bare
// keyword and a mismatched closer must all be InvalidObject.
TEST_P(Malformed, IsAnError) {
  auto obj = parse(GetParam());
  ASSERT_FALSE(obj.has_value()) << GetParam();
  EXPECT_EQ(obj.error().code, ReaderErrorCode::InvalidObject) << GetParam();
}
INSTANTIATE_TEST_SUITE_P(Parser, Malformed,
                         ::testing::Values("", "]", ">>", "[1 2", "<< /A 1", "<< 1 2 >>", "(open",
                                           "endobj", "[1 >>"));

} // namespace
} // namespace velt::pdf
