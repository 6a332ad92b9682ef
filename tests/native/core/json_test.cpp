/*
 * Tests the JSON string escaper and the JsonWriter builder. quoted wraps append_json_string so
 * each escape case can be compared as a whole quoted literal. The writer tests make begin, end,
 * key and scalar calls in sequence and compare the compact text that results.
 */
#include "validation/core/json.hpp"

#include <gtest/gtest.h>

namespace velt {
namespace {

// Starts from an empty buffer, so the result is exactly the quoted form; the empty input therefore
// gives just two quote characters.
std::string quoted(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"\t\x1b\xC3\xA9", R"("\t\u001bé")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      // '/', DEL, U+2028, U+2029 and other non-ASCII stay raw.
      {"/\x7f\u2028\u2029\U0001F600", "\"/\x7f\u2028\u2029\U0001F600\""},
      // Ill-formed input cannot make the document invalid.
      {"A\xE9\x42\xED\xA0\x80", "\"A\xEF\xBF\xBD\x42\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(quoted(c.input), c.expected) << c.expected;
}

// Keys come out in the order they were written, not sorted. The extreme 64-bit values show that
// neither integer path overflows or clamps.
TEST(JsonWriter, WritesCompactlyInMemberOrder) {
  JsonWriter w;
  w.begin_object();
  w.key("z");
  w.string("x");
  w.key("a");
  w.begin_array();
  w.unsigned_integer(18446744073709551615ull);
  w.signed_integer(-9223372036854775807ll - 1);
  w.boolean(true);
  w.boolean(false);
  w.null();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("k\"ey");
  w.begin_object();
  w.key("n");
  w.null();
  w.end_object();
  w.end_object();
  // The expected text has no spaces and a comma between each pair of siblings, including after the
  // nested empty containers.
  EXPECT_EQ(std::move(w).take(),
            R"({"z":"x","a":[18446744073709551615,-9223372036854775808,true,false,)"
            R"(null,{},[]],"k\"ey":{"n":null}})");
}

// A lone scalar or an empty container is a whole document, and text() reads it with no open
// container left.
TEST(JsonWriter, TopLevelScalarsAndEmptyContainers) {
  JsonWriter a;
  a.begin_array();
  a.end_array();
  EXPECT_EQ(a.text(), "[]");
  JsonWriter s;
  s.string("");
  EXPECT_EQ(s.text(), R"("")");
  JsonWriter n;
  n.signed_integer(0);
  EXPECT_EQ(n.text(), "0");
}

} // namespace
} // namespace velt
