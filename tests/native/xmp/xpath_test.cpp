/*
 * Table-driven tests check that is_xpath_expression accepts or rejects expression strings, then
 * check its nesting-depth limit and its handling of long flat inputs. Each XPathCase pairs an
 * expression with the expected verdict. Two instantiations feed the same parameterized test, and
 * PrintTo makes gtest show failing cases by their text. nested() builds deep inputs by repeating
 * an opener and a closer around inner text.
 */
#include "validation/xmp/xpath.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velt::xml {
namespace {

// One row of the table; accepted is the verdict the parser must return for expression.
struct XPathCase {
  const char *expression;
  bool accepted;
};

// gtest finds PrintTo by argument-dependent lookup, so it must stay in XPathCase's namespace; raw
// bytes in the expression are printed unescaped.
void PrintTo(const XPathCase &c, std::ostream *os) { *os << '"' << c.expression << '"'; }

class XPathTable : public ::testing::TestWithParam<XPathCase> {};

TEST_P(XPathTable, ParsesOrRejects) {
  const XPathCase &c = GetParam();
  // Streaming the expression again puts it in the failure message next to the mismatched booleans.
  EXPECT_EQ(is_xpath_expression(c.expression), c.accepted) << c.expression;
}

// In "* * *" the middle star follows an operand and so is multiplication, which is why it passes
// while "* *" fails; likewise "1." and ".5" pass but "1e3" fails, since no exponent form is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Accepted, XPathTable,
    ::testing::Values(
        XPathCase{"/", true}, XPathCase{"a/b[1]", true},
        XPathCase{"//rdf:li[@xml:lang='x-default']", true}, XPathCase{"$v", true},
        XPathCase{"$ns:v", true}, XPathCase{"* * *", true},
        XPathCase{"processing-instruction('x')", true}, XPathCase{"processing-instruction()", true},
        XPathCase{"comment()", true}, XPathCase{"text()", true}, XPathCase{"node ( )", true},
        XPathCase{".", true}, XPathCase{"..", true}, XPathCase{"../a", true},
        XPathCase{"./a//b", true}, XPathCase{"/*", true}, XPathCase{"//*", true},
        XPathCase{"p:*", true}, XPathCase{"@*", true}, XPathCase{"child::a", true},
        XPathCase{"ancestor-or-self :: node()", true}, XPathCase{"attribute::p:x", true},
        // Operator names after an operand, name tests elsewhere.
        XPathCase{"div div div", true}, XPathCase{"and and or", true},
        XPathCase{"mod mod mod", true}, XPathCase{"a and b or not(c)", true},
        XPathCase{"1 + 2 * 3 div 4 mod 5 - 6", true}, XPathCase{"a=b", true},
        XPathCase{"a != b", true}, XPathCase{"a<=b>=c<d>e", true}, XPathCase{"-1", true},
        XPathCase{"- - -a", true}, XPathCase{"a | b | /c", true}, XPathCase{"1.", true},
        XPathCase{".5", true}, XPathCase{"12.50", true}, XPathCase{"\"double\"", true},
        XPathCase{"concat('a', \"b\", 3)", true}, XPathCase{"f()", true},
        XPathCase{"my:func(1)[2]/x", true}, XPathCase{"(a)[1]", true},
        XPathCase{"$v//x", true}, XPathCase{"id('x')/a", true}, XPathCase{"a[b[c[1]]]", true},
        XPathCase{"/ | /", true}, XPathCase{"a-b", true}, XPathCase{" \t\r\na ", true},
        XPathCase{"\xC3\xA9l\xC3\xA9ment", true}, XPathCase{"text (\t)", true},
        XPathCase{"a//text()", true}, XPathCase{"count(//*) > 0", true},
        XPathCase{"-a | b", true}, XPathCase{"/..", true}, XPathCase{". * 2", true},
        XPathCase{"$v/@x", true}, XPathCase{"(a)/b", true}, XPathCase{"//@x", true}));

// "-a | b" passes but "a | -b" fails because unary minus may not appear as the right operand of a
// union. ".[1]" and "..[1]" fail because abbreviated steps take no predicate here.
INSTANTIATE_TEST_SUITE_P(
    Rejected, XPathTable,
    ::testing::Values(
        XPathCase{"", false}, XPathCase{"   ", false}, XPathCase{"a[", false},
        XPathCase{"1e3", false}, XPathCase{"text(1)", false}, XPathCase{"..[1]", false},
        XPathCase{".[1]", false}, XPathCase{"a:b:c", false},
        XPathCase{"for $x in a return $x", false}, XPathCase{"a[]", false},
        XPathCase{"(a", false}, XPathCase{"a)", false}, XPathCase{"f(a,)", false},
        XPathCase{"f(,a)", false}, XPathCase{"'open", false}, XPathCase{"a b", false},
        XPathCase{"a and", false}, XPathCase{"//", false}, XPathCase{"a/", false},
        XPathCase{"a!b", false}, XPathCase{"a == b", false}, XPathCase{"@", false},
        XPathCase{"bogus::a", false}, XPathCase{"child:a:b", false}, XPathCase{"p:", false},
        XPathCase{"$", false}, XPathCase{"$ v", false}, XPathCase{"1 2", false},
        XPathCase{"* *", false}, XPathCase{"a | 1 +", false},
        XPathCase{"processing-instruction(a)", false}, XPathCase{"comment('x')", false},
        XPathCase{"p:text::a", false}, XPathCase{"a eq b", false}, XPathCase{"1.2.3", false},
        XPathCase{"a::b", false}, XPathCase{"child::", false}, XPathCase{"a[1]]", false},
        XPathCase{"#", false}, XPathCase{"\xC3", false}, XPathCase{"a\xFF", false},
        XPathCase{"if (a) then b else c", false}, XPathCase{"a instance of b", false},
        XPathCase{"a | -b", false}, XPathCase{"a/(b)", false}, XPathCase{"'it''s'", false},
        XPathCase{"f(a)(b)", false}, XPathCase{"a\xC2\xA0", false}));

// Example: nested(2, "(", "1", ")") yields "((1))"; zero levels returns inner alone.
std::string nested(std::size_t levels, const std::string &open, const std::string &inner,
                   const std::string &close) {
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) {
    out += open;
  }
  out += inner;
  for (std::size_t i = 0; i < levels; ++i) {
    out += close;
  }
  return out;
}

// Parentheses, predicates, unary minus and function calls are each accepted at 256 levels and
// rejected at 257.
TEST(XPathNesting, BoundedAt256Levels) {
  EXPECT_TRUE(is_xpath_expression(nested(256, "(", "1", ")")));
  EXPECT_FALSE(is_xpath_expression(nested(257, "(", "1", ")")));
  // Produces "a[b[b...]]" with 256 predicates, each holding a further step b.
  EXPECT_TRUE(is_xpath_expression("a" + nested(256, "[b", "", "]")));
  EXPECT_FALSE(is_xpath_expression("a" + nested(257, "[b", "", "]")));
  EXPECT_TRUE(is_xpath_expression(nested(256, "-", "1", "")));
  EXPECT_FALSE(is_xpath_expression(nested(257, "-", "1", "")));
  EXPECT_TRUE(is_xpath_expression(nested(256, "f(", "1", ")")));
  EXPECT_FALSE(is_xpath_expression(nested(257, "f(", "1", ")")));
  // The kinds add up.
  EXPECT_FALSE(is_xpath_expression(nested(200, "(", nested(57, "-", "1", ""), ")")));
  // Hostile depth costs neither stack nor time.
  EXPECT_FALSE(is_xpath_expression(nested(1000000, "(", "1", ")")));
  // A million unclosed "[" is unbalanced and also past the limit, so either cause must give
  // rejection.
  EXPECT_FALSE(is_xpath_expression(std::string(1000000, '[')));
}

// Width must not count as depth: 100001 operands joined by "+" stay at one level and must be
// accepted.
TEST(XPathNesting, LongFlatExpressionsParse) {
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) {
    sum += " + 1";
  }
  EXPECT_TRUE(is_xpath_expression(sum));
  std::string path = "a";
  // 100001 steps, each with a one-level predicate, keep depth constant however long the path
  // grows.
  for (int i = 0; i < 100000; ++i) {
    path += "/a[1]";
  }
  EXPECT_TRUE(is_xpath_expression(path));
}

} // namespace
} // namespace velt::xml
