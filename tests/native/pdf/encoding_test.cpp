/*
 * Tests the single-byte encoding tables, the glyph-name-to-Unicode rules and the font-encoding
 * query that builds on both. Parameterised cases check single codes of each encoding, and a loop
 * checks how many codes each table assigns. The font_encoding tests build font dictionaries in
 * memory with small helpers. References inside them are resolved either through kNoObjects, which
 * finds nothing, or through a LoadedDocument whose objects map is filled by hand.
 */
#include "pdf/encoding.hpp"
#include "pdf/glyph_list.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

namespace velt::pdf {
namespace {

// Spot checks of the tables against the annex, chosen where the encodings differ.
struct CodeCase {
  // Which table to look the code up in.
  NamedEncoding encoding;
  // Held as an int in the case and narrowed to uint8_t in the test.
  int code;
  std::string glyph; // "" for unassigned
  char32_t unicode;  // 0 for unassigned
};

class EncodingTables : public ::testing::TestWithParam<CodeCase> {};

// The two checks are independent: a code may have a Unicode value without a glyph name, as PdfDoc
// 0x0A does.
TEST_P(EncodingTables, CodeToGlyphNameAndUnicode) {
  const CodeCase &c = GetParam();
  const auto code = static_cast<uint8_t>(c.code);
  EXPECT_EQ(encoding_glyph_name(c.encoding, code), c.glyph);
  auto u = encoding_unicode(c.encoding, code);
  if (c.unicode == 0) {
    EXPECT_FALSE(u.has_value());
  } else {
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(static_cast<uint32_t>(*u), static_cast<uint32_t>(c.unicode));
  }
}

using E = NamedEncoding;
// The cases are spot checks at codes where the tables differ from one another, plus unassigned
// codes that must give an empty name and no value.
INSTANTIATE_TEST_SUITE_P(
    AnnexD, EncodingTables,
    ::testing::Values(
        // quotes: Standard has the curly ones where the others have ASCII
        CodeCase{E::Standard, 0x27, "quoteright", 0x2019},
        CodeCase{E::Standard, 0x60, "quoteleft", 0x2018},
        CodeCase{E::WinAnsi, 0x27, "quotesingle", 0x27}, CodeCase{E::MacRoman, 0x60, "grave", 0x60},
        CodeCase{E::Standard, 0xA9, "quotesingle", 0x27}, CodeCase{E::Standard, 0xE1, "AE", 0xC6},
        CodeCase{E::Standard, 0x80, "", 0}, CodeCase{E::Standard, 0xF5, "dotlessi", 0x131},
        // WinAnsi: cp1252 upper half, unused codes unassigned, space and hyphen twice
        CodeCase{E::WinAnsi, 0x80, "Euro", 0x20AC}, CodeCase{E::WinAnsi, 0x81, "", 0},
        CodeCase{E::WinAnsi, 0x8E, "Zcaron", 0x17D}, CodeCase{E::WinAnsi, 0x9F, "Ydieresis", 0x178},
        CodeCase{E::WinAnsi, 0xA0, "space", 0x20}, CodeCase{E::WinAnsi, 0xAD, "hyphen", 0x2D},
        CodeCase{E::WinAnsi, 0x7F, "", 0}, CodeCase{E::WinAnsi, 0xB5, "mu", 0xB5},
        // MacRoman: currency (not Euro) at 0xDB, no maths symbols, space at 0xCA
        CodeCase{E::MacRoman, 0xDB, "currency", 0xA4}, CodeCase{E::MacRoman, 0xAD, "", 0},
        CodeCase{E::MacRoman, 0xF0, "", 0}, CodeCase{E::MacRoman, 0xCA, "space", 0x20},
        CodeCase{E::MacRoman, 0xDE, "fi", 0xFB01}, CodeCase{E::MacRoman, 0x80, "Adieresis", 0xC4},
        CodeCase{E::MacRoman, 0xFF, "caron", 0x2C7},
        // PDFDocEncoding: accents low, typography in 0x80-0x9E, Euro at 0xA0, 0xAD unused
        CodeCase{E::PdfDoc, 0x18, "breve", 0x2D8}, CodeCase{E::PdfDoc, 0x8A, "minus", 0x2212},
        CodeCase{E::PdfDoc, 0x9F, "", 0}, CodeCase{E::PdfDoc, 0xA0, "Euro", 0x20AC},
        CodeCase{E::PdfDoc, 0xAD, "", 0}, CodeCase{E::PdfDoc, 0x0A, "", 0x0A},
        CodeCase{E::PdfDoc, 0x01, "", 0}, CodeCase{E::PdfDoc, 0xE9, "eacute", 0xE9},
        // Symbol and MacExpert
        CodeCase{E::Symbol, 0x61, "alpha", 0x3B1}, CodeCase{E::Symbol, 0x57, "Omega", 0x2126},
        CodeCase{E::Symbol, 0xA0, "Euro", 0x20AC}, CodeCase{E::Symbol, 0xF0, "", 0},
        CodeCase{E::Symbol, 0xE5, "summation", 0x2211},
        CodeCase{E::Symbol, 0xBD, "arrowvertex", 0xF8E6},
        CodeCase{E::MacExpert, 0x56, "ff", 0xFB00}, CodeCase{E::MacExpert, 0x61, "Asmall", 0xF761},
        CodeCase{E::MacExpert, 0x2B, "onedotenleader", 0x2024},
        CodeCase{E::MacExpert, 0x41, "", 0}));

// Counts codes with a non-empty glyph name over all 256 codes. Symbol is counted here although
// named_encoding_from_name does not accept its name.
TEST(EncodingTables, AssignedCodeCounts) {
  const std::tuple<E, int> counts[] = {{E::Standard, 149},  {E::MacRoman, 208}, {E::WinAnsi, 218},
                                       {E::MacExpert, 165}, {E::Symbol, 189},   {E::PdfDoc, 229}};
  for (auto [encoding, expected] : counts) {
    int assigned = 0;
    for (int code = 0; code < 256; ++code)
      assigned += !encoding_glyph_name(encoding, static_cast<uint8_t>(code)).empty();
    // The enum has no printer, so it is printed as an int to tell which encoding failed.
    EXPECT_EQ(assigned, expected) << static_cast<int>(encoding);
  }
}

TEST(EncodingNames, PdfNamesAndReverseLookup) {
  // Names match exactly and case-sensitively. SymbolEncoding is rejected because that name is not
  // accepted.
  EXPECT_EQ(named_encoding_from_name("WinAnsiEncoding"), E::WinAnsi);
  EXPECT_EQ(named_encoding_from_name("MacRomanEncoding"), E::MacRoman);
  EXPECT_EQ(named_encoding_from_name("MacExpertEncoding"), E::MacExpert);
  EXPECT_EQ(named_encoding_from_name("StandardEncoding"), E::Standard);
  EXPECT_EQ(named_encoding_from_name("PDFDocEncoding"), E::PdfDoc);
  EXPECT_FALSE(named_encoding_from_name("SymbolEncoding"));
  EXPECT_FALSE(named_encoding_from_name("winansiencoding"));

  // encoding_code is the reverse lookup. When a glyph has two codes it returns the lower one, and
  // a name the table lacks, or the empty name, gives no value.
  EXPECT_EQ(encoding_code(E::WinAnsi, "space"), 0x20); // the lower of its two codes
  EXPECT_EQ(encoding_code(E::Symbol, "Alpha"), 0x41);
  EXPECT_FALSE(encoding_code(E::Standard, "Euro"));
  EXPECT_FALSE(encoding_code(E::Standard, ""));
}

TEST(DecodeText, MapsEachByteToUtf8) {
  // Each byte goes through the table to UTF-8. An unassigned code becomes U+FFFD rather than being
  // dropped, and empty input gives empty output.
  EXPECT_EQ(decode_text("caf\xE9 \x80", E::WinAnsi), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(decode_text("\x8E\x27", E::MacRoman), "\xC3\xA9'");
  EXPECT_EQ(decode_text("\x27\x60", E::Standard), "\xE2\x80\x99\xE2\x80\x98");
  EXPECT_EQ(decode_text("a\x81"
                        "b",
                        E::WinAnsi),
            "a\xEF\xBF\xBD"
            "b"); // unassigned: U+FFFD
  EXPECT_EQ(decode_text("\x93\x9A\t", E::PdfDoc), "\xEF\xAC\x81\xC4\xB1\t");
  EXPECT_EQ(decode_text("", E::PdfDoc), "");
}

TEST(GlyphNames, AdobeGlyphListAndItsForms) {
  const std::pair<std::string, std::u32string> cases[] = {
      {"A", U"A"},
      {"Euro", U"\u20AC"},
      {"dalethatafpatah", U"\u05D3\u05B2"}, // a listed sequence
      {"Lcommaaccent", U"\u013B"},
      {"uni20AC", U"\u20AC"},
      {"uni00410042", U"AB"}, // several groups
      {"uni20ac", U""},       // lower-case digits are not the form
      {"uniD800", U""},       // surrogate
      {"uni004", U""},        // not a multiple of four
      {"u1F600", U"\U0001F600"},
      {"u0041", U"A"},
      {"u110000", U""},  // past the last code point
      {"u12", U""},      // too short
      {"A.swash", U"A"}, // suffix dropped
      {"f_f_i", U"ffi"}, // ligature components
      {"f_f_i.alt", U"ffi"},
      {"uni0041_B.sc", U"AB"},
      {".notdef", U""},
      {"g123", U""},       // no mapping
      {"a_g123_b", U"ab"}, // unmapped components contribute nothing
      {"", U""},
      {"_", U""},
  };
  for (const auto &[name, expected] : cases) {
    EXPECT_EQ(glyph_name_to_unicode(name), expected) << name;
  }
  // glyph_list_lookup is the bare list lookup: it strips no suffix, so "A.swash" finds nothing
  // there even though glyph_name_to_unicode maps it.
  EXPECT_EQ(glyph_list_lookup("A.swash"), U"");
  EXPECT_EQ(glyph_list_lookup("zukatakana"), U"\u30BA");
}

// ---- the font-encoding query ---------------------------------------------------------------

PdfObject dict_object(PdfDictionary d) { return PdfObject(PdfObject::Value(std::move(d))); }
// Wraps an array in PdfObject::Value, as dict_object does for dictionaries.
PdfObject array_object(PdfArray a) { return PdfObject(PdfObject::Value(std::move(a))); }

// Subtype is always Type3 and Type defaults to Font. A test passes another type to get a non-font,
// and /Encoding is set only when one is given.
PdfDictionary font_with(std::optional<PdfObject> encoding, std::string type = "Font") {
  PdfDictionary font;
  font.set("Type", PdfObject::name(std::move(type)));
  font.set("Subtype", PdfObject::name("Type3"));
  if (encoding)
    font.set("Encoding", std::move(*encoding));
  return font;
}

// Resolves nothing, so any reference read through it counts as missing.
const ObjectResolver kNoObjects = [](PdfObjectId) -> const PdfObject * { return nullptr; };

TEST(FontEncoding, DifferencesOverABaseEncoding) {
  PdfDictionary enc;
  enc.set("Type", PdfObject::name("Encoding"));
  enc.set("BaseEncoding", PdfObject::name("WinAnsiEncoding"));
  // Differences trace: 65 Alpha, 66 uni2022, then 255 f_i, while "past" would fall on 256 and is
  // dropped. -1 "gone" is dropped and "zero" lands on 0. 300 "far" is dropped. 10, then the string
  // "stray", which is skipped without advancing, so "g7" lands on 10.
  enc.set(
      "Differences",
      array_object({PdfObject::integer(65), PdfObject::name("Alpha"), PdfObject::name("uni2022"),
                    PdfObject::integer(255), PdfObject::name("f_i"), PdfObject::name("past"),
                    PdfObject::integer(-1), PdfObject::name("gone"), PdfObject::name("zero"),
                    PdfObject::integer(300), PdfObject::name("far"), PdfObject::integer(10),
                    PdfObject::string("stray"), PdfObject::name("g7")}));
  auto r = font_encoding(font_with(dict_object(enc)), kNoObjects);
  ASSERT_TRUE(r.has_value()) << r.error().detail;
  EXPECT_EQ(r->named, E::WinAnsi);
  EXPECT_TRUE(r->has_differences);
  EXPECT_EQ(r->glyph_names[65], "Alpha");
  EXPECT_EQ(r->unicode[65], U"\u0391");
  EXPECT_EQ(r->unicode[66], U"\u2022");
  EXPECT_EQ(r->unicode[67], U"C"); // from the base
  EXPECT_EQ(r->unicode[255], U"fi");
  EXPECT_EQ(r->glyph_names[0], "zero"); // -1 then 0
  EXPECT_EQ(r->glyph_names[10], "g7");
  EXPECT_TRUE(r->unicode[10].empty()); // named, but no Unicode known
  // Codes that Differences does not touch keep the WinAnsi base values.
  EXPECT_EQ(r->unicode[0x80], U"\u20AC");
}

TEST(FontEncoding, NamedMissingAndDefaultEncodings) {
  auto named = font_encoding(font_with(PdfObject::name("MacRomanEncoding")), kNoObjects);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->named, E::MacRoman);
  EXPECT_FALSE(named->has_differences);
  EXPECT_EQ(named->unicode[0x8E], U"\u00E9");

  // With no /Encoding, named stays empty while the glyph names come from StandardEncoding.
  auto missing = font_encoding(font_with(std::nullopt), kNoObjects);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->named);
  EXPECT_FALSE(missing->has_differences);
  EXPECT_EQ(missing->glyph_names[0x27], "quoteright"); // StandardEncoding

  PdfDictionary symbol = font_with(std::nullopt);
  // A BaseFont ending in "+Symbol" makes the Symbol table the default.
  symbol.set("BaseFont", PdfObject::name("ABCDEF+Symbol"));
  auto sym = font_encoding(symbol, kNoObjects);
  ASSERT_TRUE(sym.has_value());
  EXPECT_EQ(sym->unicode[0x61], U"\u03B1");

  PdfDictionary no_differences;
  no_differences.set("BaseEncoding", PdfObject::name("WinAnsiEncoding"));
  // An encoding dictionary without /Differences leaves has_differences false.
  auto plain = font_encoding(font_with(dict_object(no_differences)), kNoObjects);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_differences);
}

TEST(FontEncoding, FailuresOfTheQuery) {
  // Every case is expected to fail with InvalidObject: a non-font /Type, an unknown name,
  // PDFDocEncoding (which is not a font encoding), a non-name non-dictionary value, and a
  // Differences entry that is not an array.
  const std::pair<std::string, PdfDictionary> cases[] = {
      {"not a font", font_with(PdfObject::name("WinAnsiEncoding"), "XObject")},
      {"unknown name", font_with(PdfObject::name("FooEncoding"))},
      {"PDFDoc is no font encoding", font_with(PdfObject::name("PDFDocEncoding"))},
      {"wrong type", font_with(PdfObject::integer(3))},
      {"differences not an array",
       [] {
         PdfDictionary enc;
         enc.set("Differences", PdfObject::name("x"));
         return font_with(dict_object(enc));
       }()},
  };
  for (const auto &[what, font] : cases) {
    auto r = font_encoding(font, kNoObjects);
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().code, ReaderErrorCode::InvalidObject) << what;
  }
  PdfDictionary type0 = font_with(PdfObject::name("Identity-H"));
  type0.set("Subtype", PdfObject::name("Type0"));
  auto composite = font_encoding(type0, kNoObjects);
  ASSERT_FALSE(composite.has_value());
  // A Type0 font is refused, and the detail text mentions Type0.
  EXPECT_NE(composite.error().detail.find("Type0"), std::string::npos);

  PdfDictionary untyped;
  untyped.set("Encoding", PdfObject::name("WinAnsiEncoding"));
  // A dictionary with no /Type at all is refused as well.
  EXPECT_FALSE(font_encoding(untyped, kNoObjects).has_value());
}

TEST(FontEncoding, ReferencesAreFollowedThroughTheResolverAndTheDocument) {
  LoadedDocument doc;
  PdfDictionary enc;
  enc.set("Differences", PdfObject::reference({7, 0}));
  doc.objects[{6, 0}] = dict_object(enc);
  // The chain runs from the font's /Encoding to object 6, then through Differences to array 7,
  // whose second element refers to name 8. Both the array and its elements must be followed
  // through the document.
  doc.objects[{7, 0}] = array_object({PdfObject::integer(32), PdfObject::reference({8, 0})});
  doc.objects[{8, 0}] = PdfObject::name("bullet");
  doc.objects[{9, 0}] = PdfObject::reference({9, 0}); // a cycle reads as null
  PdfDictionary font = font_with(PdfObject::reference({6, 0}));
  auto r = font_encoding(font, doc);
  ASSERT_TRUE(r.has_value()) << r.error().detail;
  EXPECT_TRUE(r->has_differences);
  EXPECT_EQ(r->unicode[32], U"\u2022");

  // The self-reference in object 9 reads as null, so the encoding counts as absent. A reference to
  // object 99, which does not exist, likewise leaves named empty.
  auto cycle = font_encoding(font_with(PdfObject::reference({9, 0})), doc);
  ASSERT_TRUE(cycle.has_value());
  EXPECT_FALSE(cycle->has_differences);
  auto missing = font_encoding(font_with(PdfObject::reference({99, 0})), doc);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->named);
}

} // namespace
} // namespace velt::pdf
