/*
 * Tests how XMP identification properties become validation profiles. It covers integer reading of
 * part values, prefix checks on the PDF/A and PDF/UA identification namespaces, language-tag
 * casing, Lang Alt default detection, and the declared-profile and preflight decisions built on
 * parse_xmp. Most cases build a packet with the shared packet helper and pass it through
 * document_with, which stores either the parsed record or the parser message in a PdfDocument, so
 * the profile functions are tested on both outcomes. Some cases edit the parsed record by hand to
 * reach states a parsed packet cannot produce.
 */
#include "validation/xmp/identification.hpp"

#include "validation/document/preparation.hpp"
#include "validation/xmp/localized_text.hpp"
#include "validation/xmp/metadata.hpp"
#include "xmp_test_packets.hpp"

#include <gtest/gtest.h>

namespace velt {
namespace {

using xmp_test::bytes_of;
using xmp_test::packet;

// Each row pairs input text with the expected result, and nullopt marks text that must be
// rejected. Rejected rows include values one past either end of int32_t, text with a leading or
// trailing space, a bare sign, a decimal point and a byte that is not valid UTF-8.
TEST(XmpIntegerValue, ReadsSignedDecimalDigitsOfAnyScript) {
  const std::pair<std::string_view, std::optional<int32_t>> cases[] = {
      {"1", 1},
      {"01", 1},
      {"+7", 7},
      {"-12", -12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967297", std::nullopt}, // would wrap to 1 through 32 bits
      {"99999999999999999999", std::nullopt},
      {"\xEF\xBC\x91", 1},     // U+FF11 FULLWIDTH DIGIT ONE
      {"\xF0\x9D\x9F\x8F", 1}, // U+1D7CF MATHEMATICAL BOLD DIGIT ONE
      {"\xD9\xA3", 3},         // U+0663 ARABIC-INDIC DIGIT THREE
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"\xFF", std::nullopt},
  };
  // The streamed text names the failing row, since a failure report would otherwise give no row
  // index.
  for (const auto &[text, value] : cases)
    EXPECT_EQ(xmp_integer_value(text), value) << text;
}

// Two elements in the PDF/A identification namespace use the prefixes pdfa and id, and each adds
// one test number to identification_prefix_failed_tests. The two PDF/UA items use ua and u, one an
// element and one a description attribute, and each fills pdfua_identification_prefix_failed_tests
// the same way. pdfaid:conformance uses the expected prefix and adds nothing.
TEST(IdentificationPrefixes, FailOnlyForAnotherWrittenPrefix) {
  const auto parsed = parse_xmp(bytes_of(packet(
      R"(<pdfa:part xmlns:pdfa="http://www.aiim.org/pdfa/ns/id/">2</pdfa:part>
         <pdfaid:conformance>B</pdfaid:conformance>
         <id:amd xmlns:id="http://www.aiim.org/pdfa/ns/id/">x</id:amd>
         <ua:part xmlns:ua="http://www.aiim.org/pdfua/ns/id/">1</ua:part>)",
      R"( xmlns:u="http://www.aiim.org/pdfua/ns/id/" u:corr="1")")));
  // On a rejected packet, streaming error() puts the parser message into the assertion output.
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->identification_prefix_failed_tests, (std::set<uint8_t>{4, 6}));
  EXPECT_EQ(parsed->pdfua_identification_prefix_failed_tests, (std::set<uint8_t>{3, 5}));
  // The differently prefixed part still declares the part.
  EXPECT_EQ(parsed->pdfa_parts, std::vector<std::string>{"2"});
}

// Underscores and spaces around hyphens become plain hyphens, the first subtag is lower-cased and
// the second upper-cased, while a third, as in en-US-x, keeps its case. Only the exact spelling
// x-default is left alone; X-Default is cased like any other tag, giving x-DEFAULT.
TEST(NormalizeXmpLanguage, CasesSubtags) {
  EXPECT_EQ(normalize_xmp_language("en_us"), "en-US");
  EXPECT_EQ(normalize_xmp_language("EN-us-x"), "en-US-x");
  EXPECT_EQ(normalize_xmp_language("X-Default"), "x-DEFAULT");
  EXPECT_EQ(normalize_xmp_language("x-default"), "x-default");
  EXPECT_EQ(normalize_xmp_language("de - at"), "de-AT");
  // U+00DF upper-cases to two characters, so it stays.
  EXPECT_EQ(normalize_xmp_language("de-\xC3\x9F"), "de-\xC3\x9F");
}

TEST(LangAlt, FlagsAlternativesWithoutDefault) {
  const auto without = parse_xmp(bytes_of(packet(
      R"(<dc:rights><rdf:Alt><rdf:li xml:lang="en">a</rdf:li><rdf:li xml:lang="de">b</rdf:li>
         </rdf:Alt></dc:rights>)")));
  // Two items, neither of them x-default, set lang_alt_without_x_default.
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(without->lang_alt_without_x_default);
  // Here the rights alternative has a single item and the title mixes an X-DEFAULT item with one
  // lacking xml:lang, and the test expects neither to set the flag.
  const auto single = parse_xmp(bytes_of(packet(
      R"(<dc:rights><rdf:Alt><rdf:li xml:lang="en">a</rdf:li></rdf:Alt></dc:rights>
         <dc:title><rdf:Alt><rdf:li xml:lang="X-DEFAULT">t</rdf:li>
         <rdf:li>u</rdf:li></rdf:Alt></dc:title>)")));
  ASSERT_TRUE(single.has_value());
  EXPECT_FALSE(single->lang_alt_without_x_default);
  // An item without xml:lang makes the whole title contribute nothing.
  EXPECT_TRUE(single->title_x_default.empty());
  EXPECT_TRUE(single->dc_title_present);
}

// Keeps either the parsed record in xmp or the parser message in xmp_parse_error, so
// declared_profile and xmp_preflight_failure can also be checked on packets the parser rejects.
PdfDocument document_with(std::string_view body, std::string_view attributes = "") {
  PdfDocument document;
  auto parsed = parse_xmp(bytes_of(packet(body, attributes)));
  if (parsed)
    document.xmp = std::move(*parsed);
  else
    document.xmp_parse_error = parsed.error();
  return document;
}

// A set profile means success is expected. Otherwise error is the word "missing" for an absent
// declaration, or else the exact declaration text of an invalid one.
struct DeclaredCase {
  std::string body;
  std::optional<ValidationProfile> profile;
  std::string error; // the declaration text, or "missing"
};

TEST(DeclaredProfile, FollowsTheIdentification) {
  using P = ValidationProfile;
  const std::string part = "<pdfaid:part>";
  // Rows cover accepted part and conformance pairs, a non-ASCII digit part read as 3, and a
  // zero-padded PDF/UA part. They also cover lower-case conformance, which is rejected,
  // unsupported part numbers, a missing part or conformance, and non-integer parts. The last row
  // is a packet the parser rejects, whose parser message is carried inside the declaration text.
  const DeclaredCase cases[] = {
      {"<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", P::PdfA1b, ""},
      {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>", P::PdfA2u, ""},
      {"<pdfaid:part>\xEF\xBC\x93</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>",
       P::PdfA3a, ""},
      {"<pdfuaid:part>1</pdfuaid:part>", P::PdfUa1, ""},
      {"<pdfuaid:part>01</pdfuaid:part>", P::PdfUa1, ""},
      {"<dc:format>a/b</dc:format>", std::nullopt, "missing"},
      {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>b</pdfaid:conformance>", std::nullopt,
       "pdfaid:part 2 and pdfaid:conformance \"b\" do not identify a supported PDF/A "
       "profile"},
      {"<pdfaid:part>4</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", std::nullopt,
       "pdfaid:part 4 and pdfaid:conformance \"B\" do not identify a supported PDF/A "
       "profile"},
      {"<pdfaid:part>1</pdfaid:part>", std::nullopt,
       "pdfaid:part 1 and pdfaid:conformance none do not identify a supported PDF/A profile"},
      {"<pdfaid:conformance>B</pdfaid:conformance>", std::nullopt,
       "expected exactly one pdfaid:part value, found none"},
      {"<pdfaid:part>one</pdfaid:part>", std::nullopt,
       "pdfaid:part value \"one\" is not an integer"},
      {"<pdfuaid:part>1.0</pdfuaid:part>", std::nullopt,
       "pdfuaid:part value \"1.0\" is not an integer"},
      {"<pdfuaid:part>2</pdfuaid:part>", std::nullopt,
       "pdfuaid:part 2 does not identify a supported PDF/UA profile"},
      {"<pdf:Producer><![CDATA[x]]></pdf:Producer>", std::nullopt,
       "XMP metadata could not be parsed: CDATA nodes are not accepted by the XMP 2004 RDF "
       "parser"},
  };
  // An ASSERT inside the loop ends the whole test at the first row whose success or failure is
  // wrong.
  for (const DeclaredCase &c : cases) {
    const auto declared = declared_profile(document_with(c.body));
    if (c.profile) {
      ASSERT_TRUE(declared.has_value()) << c.body << ": " << declared.error().declaration;
      EXPECT_EQ(*declared, *c.profile) << c.body;
      continue;
    }
    ASSERT_FALSE(declared.has_value()) << c.body;
    if (c.error == "missing") {
      EXPECT_EQ(declared.error().variant, ValidationError::Variant::MissingProfileDeclaration);
    } else {
      EXPECT_EQ(declared.error().variant, ValidationError::Variant::InvalidProfileDeclaration);
      EXPECT_EQ(declared.error().declaration, c.error) << c.body;
    }
  }
  // A parsed packet never declares a property twice; the record can still say so.
  PdfDocument two;
  two.xmp.emplace();
  // The presence flag is set by hand so the check reaches the value lists; the two conformance
  // values give the at-most-one error, listed in stored order.
  two.xmp->pdfa_identification_present = true;
  two.xmp->pdfa_parts = {"1"};
  two.xmp->pdfa_conformances = {"B", "A"};
  EXPECT_EQ(declared_profile(two).error().declaration,
            "expected at most one pdfaid:conformance value, found [\"B\", \"A\"]");
  // A document with no xmp record at all counts as a missing declaration, not an invalid one.
  EXPECT_EQ(declared_profile(PdfDocument{}).error().variant,
            ValidationError::Variant::MissingProfileDeclaration);
}

// A file may declare a PDF/A profile and PDF/UA-1 together: both are returned, PDF/A first, and
// the single-profile question names both. A broken half is still an error.
TEST(DeclaredProfile, BothPdfAAndPdfUa) {
  using P = ValidationProfile;
  const std::string both = "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                           "<pdfuaid:part>1</pdfuaid:part>";
  // declared_profiles returns every declared profile, PDF/A first. declared_profile wants exactly
  // one and reports SeveralProfileDeclarations when both halves are valid.
  const auto profiles = declared_profiles(document_with(both));
  ASSERT_TRUE(profiles.has_value());
  EXPECT_EQ(*profiles, (std::vector{P::PdfA2b, P::PdfUa1}));
  const auto single = declared_profile(document_with(both));
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error().variant, ValidationError::Variant::SeveralProfileDeclarations);
  EXPECT_EQ(single.error().message(),
            "document declares PDF/A-2b and PDF/UA-1; give one of them as the profile, or call "
            "validate_declared for a report in each");
  // A valid PDF/A half does not save an unsupported PDF/UA part: the whole result is the PDF/UA
  // error.
  const auto broken = declared_profiles(
      document_with("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                    "<pdfuaid:part>2</pdfuaid:part>"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().declaration,
            "pdfuaid:part 2 does not identify a supported PDF/UA profile");
}

} // namespace
} // namespace velt

namespace velt {
namespace {

TEST(XmpPreflight, AppliesTheProfileConditions) {
  using P = ValidationProfile;
  // Wraps document_with so string bodies can be checked; the tests expect a true result when the
  // XMP breaks a condition of the profile asked for.
  const auto failing = [](std::string_view body, P profile) {
    return xmp_preflight_failure(document_with(body), profile);
  };
  const std::string pdfa1b =
      "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>";
  const std::string pdfa1a =
      "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>";
  const std::string pdfa2b =
      "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>";
  EXPECT_FALSE(failing(pdfa1b, P::PdfA1b));
  EXPECT_FALSE(failing(pdfa1a, P::PdfA1b)); // PDF/A-1b accepts conformance A
  // Part 1 with conformance A meets PDF/A-1b but not PDF/A-2b, since the part must match.
  EXPECT_TRUE(failing(pdfa1a, P::PdfA2b));
  EXPECT_TRUE(failing(pdfa1b, P::PdfA2b)); // the part differs
  EXPECT_FALSE(failing(pdfa2b, P::PdfA2b));
  // A dc:title given as a plain literal instead of a Lang Alt fails PDF/A-2b.
  EXPECT_TRUE(failing(pdfa2b + "<dc:title>plain</dc:title>", P::PdfA2b));
  // The corr prefix test applies to PDF/A-2 and PDF/A-3 only.
  const std::string corr = "<c:corr xmlns:c=\"http://www.aiim.org/pdfa/ns/id/\">1</c:corr>";
  // The failed-test number is set by hand on a PDF/A-1b record, and the expected pass shows
  // PDF/A-1 preflight ignores it. The real corr element below fails PDF/A-2b.
  PdfDocument corr_1b = document_with(pdfa1b);
  corr_1b.xmp->identification_prefix_failed_tests = {7};
  EXPECT_FALSE(xmp_preflight_failure(corr_1b, P::PdfA1b));
  EXPECT_TRUE(failing(pdfa2b + corr, P::PdfA2b));
  // A packet the parser rejects makes preflight fail, and so does a document with no XMP record.
  EXPECT_TRUE(failing("<pdf:Producer><![CDATA[x]]></pdf:Producer>", P::PdfA1b));
  EXPECT_TRUE(xmp_preflight_failure(PdfDocument{}, P::PdfA1b));
  // A non-UTF-8 encoding fails PDF/A-2b but not PDF/A-1b, as the latin case shows, while a bytes
  // attribute in the packet header fails PDF/A-1b.
  PdfDocument utf16 = document_with(pdfa2b);
  utf16.xmp->actual_encoding_is_utf8 = false;
  EXPECT_TRUE(xmp_preflight_failure(utf16, P::PdfA2b));
  PdfDocument header = document_with(pdfa1b);
  header.xmp->packet_header_has_bytes = true;
  EXPECT_TRUE(xmp_preflight_failure(header, P::PdfA1b));
  PdfDocument latin = document_with(pdfa1b);
  latin.xmp->actual_encoding_is_utf8 = false;
  EXPECT_FALSE(xmp_preflight_failure(latin, P::PdfA1b));

  const std::string title =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>";
  // PDF/UA-1 preflight needs pdfuaid:part 1 under that prefix together with an x-default dc:title.
  // Dropping the title, giving part 2, using another prefix or having no XMP all fail.
  EXPECT_FALSE(failing("<pdfuaid:part>1</pdfuaid:part>" + title, P::PdfUa1));
  EXPECT_TRUE(failing("<pdfuaid:part>1</pdfuaid:part>", P::PdfUa1));
  EXPECT_TRUE(failing("<pdfuaid:part>2</pdfuaid:part>" + title, P::PdfUa1));
  EXPECT_TRUE(failing("<u:part xmlns:u=\"http://www.aiim.org/pdfua/ns/id/\">1</u:part>" + title,
                      P::PdfUa1));
  EXPECT_TRUE(xmp_preflight_failure(PdfDocument{}, P::PdfUa1));
}

} // namespace
} // namespace velt
