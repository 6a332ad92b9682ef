/*
 * Tests the canonical text forms used to report PDF values: real formatting, one-line object
 * summaries, decoding of PDF string bytes to UTF-8, and ICC profile header parsing. Each case pins
 * the exact output text, so any formatting change shows up as a failing case.
 */
#include "validation/document/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velt {
namespace {

using namespace std::string_literals;

using pdf::PdfObject;

// A real prints the float's stored value with six decimals, then drops trailing zeros down to one.
// 0.1F gives 0.100000 and then 0.1, 10.0F keeps 10.0, and 16777217 is not representable, so it
// reads as 16777216.0.
TEST(CanonicalText, Reals) {
  struct Case {
    float value;
    const char *text;
  } cases[] = {
      {0.1F, "0.1"},           {10.0F, "10.0"},          {123456.7F, "123456.703125"},
      {16777217.0F, "16777216.0"}, {-0.0F, "-0.0"},      {0.0078125F, "0.007812"},
      {2.5F, "2.5"},           {3.0F, "3.0"},            {-1.5F, "-1.5"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(canonical_real(c.value), c.text) << c.value;
}

TEST(CanonicalText, Objects) {
  // Both booleans give the same 37-character text, so the value itself is not part of it.
  EXPECT_EQ(canonical_object_string(PdfObject::null()), "null");
  EXPECT_EQ(canonical_object_string(PdfObject::boolean(true)),
            canonical_object_string(PdfObject::boolean(false)));
  EXPECT_EQ(canonical_object_string(PdfObject::boolean(true)).size(), 37u);
  EXPECT_EQ(canonical_object_string(PdfObject::integer(-42)), "-42");
  // Name bytes that are not UTF-8 come out with replacement characters.
  EXPECT_EQ(canonical_object_string(PdfObject::name("A\xE9")), "/A\xEF\xBF\xBD");
  EXPECT_EQ(canonical_object_string(PdfObject::reference({12, 3})), "12 3 R");
  pdf::PdfArray array{PdfObject::integer(1), PdfObject::real(2.5F), PdfObject::name("N")};
  // Arrays list each element with a comma and a space. Dictionaries and streams report only a
  // size, which for a stream is its data length.
  EXPECT_EQ(canonical_object_string(PdfObject(PdfObject::Value(array))), "[1, 2.5, /N]");
  pdf::PdfDictionary dict;
  dict.set("A", PdfObject::integer(1));
  dict.set("B", PdfObject::integer(2));
  EXPECT_EQ(canonical_object_string(PdfObject(PdfObject::Value(dict))), "dictionary(size = 2)");
  pdf::PdfStream stream;
  static const uint8_t data[5] = {1, 2, 3, 4, 5};
  stream.data = data;
  EXPECT_EQ(canonical_object_string(PdfObject(PdfObject::Value(stream))), "stream(size = 5)");
}

// A leading FE FF selects UTF-16BE, with replacement for unpaired surrogates and an odd trailing
// byte. EF BB BF selects UTF-8 and drops the mark. Any other input is read one byte per character,
// and some bytes become replacement characters.
TEST(CanonicalText, PdfStrings) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {""s, ""s},
      {"\xFE\xFF\x00T\x00i\x00\x00"s, "Ti\0"s},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"s},     // surrogate pair
      {"\xFE\xFF\xD8\x3D\x00" "A"s, "\xEF\xBF\xBD" "A"s},       // unpaired high surrogate
      {"\xFE\xFF\x00T\x00"s, "T\xEF\xBF\xBD"s},                  // odd trailing byte
      {"\xEF\xBB\xBF\xC3\xA9\xFF"s, "\xC3\xA9\xEF\xBF\xBD"s}, // UTF-8 with BOM
      {"\x18\x80\xA0\x7F\x9F\xAD"s,
       "\xCB\x98\xE2\x80\xA2\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xC2\xAD"s},
      {"caf\xE9"s, "caf\xC3\xA9"s},
  };
  for (const auto &c : cases)
    EXPECT_EQ(decode_canonical_pdf_string(c.bytes), c.text);
}

// The major version is byte 8 and the minor is the high nibble of byte 9, so 0x40 gives 4. The
// class and colour space are four characters each from offsets 12 and 16.
TEST(IccHeader, ParsesTheFieldsRulesRead) {
  std::vector<uint8_t> bytes(128, 0);
  bytes[8] = 2;
  bytes[9] = 0x40;
  const char *mntr = "mntrRGB ";
  std::copy(mntr, mntr + 8, bytes.begin() + 12);
  auto header = IccHeader::parse(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->device_class, "mntr");
  EXPECT_EQ(header->color_space, "RGB ");
  EXPECT_EQ(header->version_major, 2);
  EXPECT_EQ(header->version_minor, 4);
  EXPECT_TRUE(header->conforms_to_pdfa_1_input_profile());
  // Major version 4 fails the PDF/A-1 input-profile check but passes the PDF/A-2 one.
  bytes[8] = 4;
  EXPECT_FALSE(IccHeader::parse(bytes)->conforms_to_pdfa_1_input_profile());
  EXPECT_TRUE(IccHeader::parse(bytes)->conforms_to_pdfa_2_input_profile());
  // A 19-byte prefix, one short of the end of the colour space field, is rejected.
  EXPECT_FALSE(IccHeader::parse(std::span(bytes).first(19)));
}

} // namespace
} // namespace velt
