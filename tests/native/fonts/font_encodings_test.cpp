// Simple-font encodings: the predefined tables by name, /Differences arithmetic at the edges of
// the code range and of 64-bit integers, and the Type 3 glyph names of shown bytes.
#include "validation/fonts/font_encodings.hpp"

#include "pdf/parser.hpp"
#include "../parse_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velt {
namespace {

// Parses a font dictionary, takes its simple-font encoding and copies the /Differences pairs into
// an ordered map, so comparisons do not depend on how the encoding stores them; a failed encoding
// is flagged by EXPECT_TRUE and gives an empty map.
std::map<int, std::string> differences_of(const LoadedDocument &document, std::string_view font) {
  const PdfObject object = test_support::parse_text(font);
  auto encoding = simple_font_encoding(document, *object.as_dictionary(), SafetyLimits{});
  EXPECT_TRUE(encoding.has_value());
  std::map<int, std::string> out;
  if (encoding)
    for (const auto &[code, name] : encoding->differences)
      out.emplace(code, name);
  return out;
}

TEST(FontEncodings, PredefinedEncodingsByName) {
  using font_encodings::from_pdf_name;
  // Only these three names resolve; StandardEncoding is not returned by name even though
  // PredefinedEncoding::Standard has its own table below.
  EXPECT_EQ(from_pdf_name("WinAnsiEncoding"), PredefinedEncoding::WinAnsi);
  EXPECT_EQ(from_pdf_name("MacRomanEncoding"), PredefinedEncoding::MacRoman);
  EXPECT_EQ(from_pdf_name("MacExpertEncoding"), PredefinedEncoding::MacExpert);
  EXPECT_EQ(from_pdf_name("StandardEncoding"), std::nullopt);
  EXPECT_EQ(from_pdf_name("PDFDocEncoding"), std::nullopt);
  // Code 0x80 tells the tables apart: Euro in WinAnsi, Adieresis in MacRoman, nothing in Standard.
  EXPECT_EQ(font_encodings::glyph_name(PredefinedEncoding::WinAnsi, 0x80), "Euro");
  EXPECT_EQ(font_encodings::glyph_name(PredefinedEncoding::MacRoman, 0x80), "Adieresis");
  EXPECT_EQ(font_encodings::glyph_name(PredefinedEncoding::Standard, 'A'), "A");
  EXPECT_EQ(font_encodings::glyph_name(PredefinedEncoding::Standard, 0x80), std::nullopt);
}

TEST(FontEncodings, DifferencesTable) {
  LoadedDocument document;
  // Object 7 supplies a whole /Differences array and object 8 a single name, so references are
  // followed at both levels.
  document.objects[{7, 0}] = test_support::parse_text("[65 /seven]");
  document.objects[{8, 0}] = test_support::parse_text("/eight");
  struct Case {
    std::string_view differences;
    std::map<int, std::string> expected;
  };
  // Each number sets the current code and each name takes that code and moves to the next; names
  // landing outside 0 to 255 are dropped, so in "[-1 /a /b]" /a falls on -1 and only /b reaches 0.
  const Case cases[] = {
      {"[65 /A /B 97 /a]", {{65, "A"}, {66, "B"}, {97, "a"}}},
      {"[/early 3 /x]", {{3, "x"}}},               // a name before any code takes none
      {"[-1 /a /b]", {{0, "b"}}},                    // steps into range
      {"[255 /x /y]", {{255, "x"}}},                 // no wrap past 255
      {"[256 /x 0 /y]", {{0, "y"}}},                 // a new code brings it back
      {"[9223372036854775807 /a /b]", {}},           // no overflow into range
      {"[-9223372036854775808 /a /b]", {}},
      {"[99999999999999999999 /a /b]", {}},          // saturated when read
      {"[10 /a 10 /b]", {{10, "b"}}},                // the last name wins
      {"[10 (s) 2.5 /a]", {{10, "a"}}},              // stray values name nothing
      {"7 0 R", {{65, "seven"}}},
      {"[70 8 0 R]", {{70, "eight"}}},
      {"/NotAnArray", {}},
  };
  for (const Case &c : cases) {
    // Every case sits in the same Type 3 font dictionary, so only the /Differences value changes.
    const std::string font = "<< /Type /Font /Subtype /Type3 /Encoding << /Differences " +
                             std::string(c.differences) + " >> >>";
    EXPECT_EQ(differences_of(document, font), c.expected) << c.differences;
  }
}

TEST(FontEncodings, GlyphNamesFromDifferencesThenBase) {
  LoadedDocument document;
  const PdfObject font = test_support::parse_text("<< /Subtype /Type3 /Encoding << /BaseEncoding /WinAnsiEncoding "
                               "/Differences [65 /alpha] >> >>");
  // The adjacent literals end the escape at \x81; written as "\x81A" the A would be read as one
  // more hex digit of the escape. Five bytes give four names: A twice from /Differences, B and
  // Euro from WinAnsi, while 0x81, unassigned in WinAnsi, is left out.
  auto names = type3_glyph_names(document, *font.as_dictionary(), "AB\x80\x81" "A", SafetyLimits{});
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "B", "Euro", "alpha"}));

  // StandardEncoding gives no base names; an /Encoding of another type gives nothing.
  for (std::string_view text : {"<< /Encoding /StandardEncoding >>",
                                "<< /Encoding << /BaseEncoding /StandardEncoding >> >>",
                                "<< /Encoding 5 >>", "<< >>"}) {
    const PdfObject other = test_support::parse_text(text);
    // Each of these must succeed with an empty list rather than fail.
    auto none = type3_glyph_names(document, *other.as_dictionary(), "AB", SafetyLimits{});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty()) << text;
  }
  const PdfObject named = test_support::parse_text("<< /Encoding /MacRomanEncoding >>");
  // A bare name for /Encoding sets the base directly, with no /Differences.
  auto mac = simple_font_encoding(document, *named.as_dictionary(), SafetyLimits{});
  ASSERT_TRUE(mac.has_value());
  EXPECT_EQ(mac->base, PredefinedEncoding::MacRoman);
  EXPECT_EQ(mac->glyph_name(0x80), "Adieresis");
}

TEST(FontEncodings, NonsymbolicTrueTypeCharacters) {
  // /Differences entries of each kind: a name with one known character, a ligature naming two, an
  // unknown name, a uniXXXX name, and one on 0x81, which WinAnsi leaves unassigned.
  const SimpleFontEncoding win_ansi{PredefinedEncoding::WinAnsi,
                                    {{0xC1, "afii10018"}, {0xC2, "f_f"}, {0xC3, "nosuchglyph"},
                                     {0xC4, "uni0041"}, {0x81, "uni0042"}}};
  // With no base the expectations below follow StandardEncoding, as for 0x27 and 0xC2.
  const SimpleFontEncoding no_base{std::nullopt, {{0xC1, "afii10018"}}};
  struct Case {
    const SimpleFontEncoding *encoding;
    uint8_t code;
    std::optional<char32_t> expected;
  };
  const Case cases[] = {
      {&win_ansi, 0xC1, U'\u0411'}, // the /Differences name, not WinAnsi's Aacute
      {&win_ansi, 0xC2, U'\u00C2'}, // two characters: the base table decides
      {&win_ansi, 0xC3, U'\u00C3'}, // no character: the base table decides
      {&win_ansi, 0xC4, U'A'},
      {&win_ansi, 0x81, U'B'},      // a code the base leaves unassigned
      {&win_ansi, 0x80, U'\u20AC'},
      {&win_ansi, 0x8D, std::nullopt},
      {&no_base, 0xC1, U'\u0411'},
      {&no_base, 0x27, U'\u2019'}, // StandardEncoding's quoteright
      {&no_base, 0xC2, U'\u00B4'}, // StandardEncoding's acute
      {&no_base, 0x80, std::nullopt},
  };
  // The code is printed as int because a uint8_t would stream as a character.
  for (const Case &c : cases)
    EXPECT_EQ(nonsymbolic_truetype_character(*c.encoding, c.code), c.expected)
        << static_cast<int>(c.code);
}

TEST(FontEncodings, ReferenceCyclesAreDepthErrors) {
  LoadedDocument document;
  // Object 1 is a reference to itself, so following 1 0 R never reaches a value; the result must
  // be a ReferenceDepth error.
  document.objects[{1, 0}] = PdfObject::reference({1, 0});
  const PdfObject font = test_support::parse_text("<< /Encoding 1 0 R >>");
  auto encoding = simple_font_encoding(document, *font.as_dictionary(), SafetyLimits{});
  ASSERT_FALSE(encoding.has_value());
  EXPECT_EQ(encoding.error().kind, PdfError::Kind::ReferenceDepth);
}

} // namespace
} // namespace velt
