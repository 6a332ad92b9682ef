/*
 * Checks the PDF/A-1, PDF/A-2/3 and PDF/UA-1 language-tag grammars on one shared table, then
 * inspect_dictionary_with. inspect_dictionary_with reads a dictionary's /Lang, following
 * references and decoding text strings. It returns a RuleFailure naming the label and object id
 * only when a string value fails the given predicate.
 */
#include "validation/structure/language.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velt {
namespace {

struct TagCase {
  std::string text;
  bool pdfa1;
  bool pdfa23;
  bool pdfua1;
};

// Subtags after the first that hold digits pass only the PDF/A-2/3 and UA grammars, and every
// subtag is limited to 8 characters. The empty tag passes both PDF/A grammars but not UA.
// Non-ASCII bytes, spaces, underscores and an embedded NUL fail all three; the NUL case is built
// with length 3 so the NUL is kept.
TEST(LanguageTag, Grammars) {
  const TagCase cases[] = {
      {"en-US", true, true, true},
      {"EN-us", true, true, true},
      {"de-1996", false, true, true}, // digits only after the first subtag
      {"1en", false, false, false},
      {"en-", false, false, false},
      {"-en", false, false, false},
      {"en--US", false, false, false},
      {"-", false, false, false},
      {"x-klingon", true, true, true},
      {"abcdefgh", true, true, true},
      {"abcdefghi", false, false, false},    // nine letters
      {"en-abcdefghi", false, false, false}, // nine in a later subtag
      {"en-US-12345678", false, true, true},
      {"", true, true, false},
      {"en US", false, false, false},
      {"en_US", false, false, false},
      {"fr-\xC3\xA9t\xC3\xA9", false, false, false}, // non-ASCII letters
      {"\xEF\xBF\xBD", false, false, false},         // what an undecodable byte becomes
      {std::string("en\0", 3), false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_language_tag(c.text), c.pdfa1);
    EXPECT_EQ(is_language_tag_pdfa23(c.text), c.pdfa23);
    EXPECT_EQ(is_language_tag_pdfua1(c.text), c.pdfua1);
  }
}

// Each check runs on dictionary under object 7 with the label "structure element", passing depth
// through, 256 unless a test sets it.
class DictionaryLanguage : public ::testing::Test {
protected:
  pdf::LoadedDocument document;
  PdfDictionary dictionary;

  std::optional<RuleFailure> inspect(LanguageTagPredicate predicate, uint64_t depth = 256) {
    return inspect_dictionary_with(document, dictionary, PdfObjectId{7, 0}, "structure element",
                                   predicate, depth);
  }
};

TEST_F(DictionaryLanguage, FailingStringNamesTheLabelAndObject) {
  dictionary.set("Lang", PdfObject::string("1en"));
  auto failure = inspect(is_language_tag_pdfua1);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->description,
            "structure element /Lang is not an RFC 1766 language identifier");
  EXPECT_EQ(failure->object_id, (PdfObjectId{7, 0}));
}

TEST_F(DictionaryLanguage, EmptyStringFailsOnlyTheAccessibilityGrammar) {
  dictionary.set("Lang", PdfObject::string(""));
  EXPECT_FALSE(inspect(is_language_tag).has_value());
  EXPECT_FALSE(inspect(is_language_tag_pdfa23).has_value());
  EXPECT_TRUE(inspect(is_language_tag_pdfua1).has_value());
}

// FE FF is the UTF-16BE byte order mark, so the bytes decode to "de". "d-" ends in a hyphen and
// fails.
TEST_F(DictionaryLanguage, TextStringIsDecodedBeforeTheTest) {
  // UTF-16BE with its byte order mark: "de" passes once decoded, not as raw bytes.
  dictionary.set("Lang", PdfObject::string(std::string("\xFE\xFF\0d\0e", 6), true));
  EXPECT_FALSE(inspect(is_language_tag_pdfua1).has_value());
  dictionary.set("Lang", PdfObject::string(std::string("\xFE\xFF\0d\0-", 6), true));
  EXPECT_TRUE(inspect(is_language_tag_pdfua1).has_value());
}

// Object 3 resolves to "en-", whose trailing hyphen fails even the PDF/A-1 grammar.
TEST_F(DictionaryLanguage, ReferenceIsFollowed) {
  document.objects[PdfObjectId{3, 0}] = PdfObject::string("en-");
  dictionary.set("Lang", PdfObject::reference({3, 0}));
  EXPECT_TRUE(inspect(is_language_tag).has_value());
}

// Only a string value is tested. An absent key, a name, null, a dangling reference or a reference
// cycle each give no failure.
TEST_F(DictionaryLanguage, NothingWithoutAStringLang) {
  EXPECT_FALSE(inspect(is_language_tag_pdfua1).has_value()); // absent
  dictionary.set("Lang", PdfObject::name("1en"));
  EXPECT_FALSE(inspect(is_language_tag_pdfua1).has_value());
  dictionary.set("Lang", PdfObject::null());
  EXPECT_FALSE(inspect(is_language_tag_pdfua1).has_value());
  dictionary.set("Lang", PdfObject::reference({9, 0})); // dangling
  EXPECT_FALSE(inspect(is_language_tag_pdfua1).has_value());
  // A reference cycle is a resolution error, and gives nothing either.
  document.objects[PdfObjectId{4, 0}] = PdfObject::reference({5, 0});
  document.objects[PdfObjectId{5, 0}] = PdfObject::reference({4, 0});
  dictionary.set("Lang", PdfObject::reference({4, 0}));
  EXPECT_FALSE(inspect(is_language_tag_pdfua1).has_value());
}

} // namespace
} // namespace velt
