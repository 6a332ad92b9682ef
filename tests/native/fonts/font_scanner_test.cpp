// The scanner's small decisions: glyph-name sets, font names, CIDSystemInfo views and the
// finding order.
#include "validation/fonts/font_embedding.hpp"
#include "validation/fonts/glyph_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velt::font_embedding {
namespace {

// Both lookups are exact and case-sensitive: "beta " with its trailing space, the empty name and a
// uniXXXX name are in neither set. Every name in the symbol set here is also in the Adobe set.
TEST(GlyphNames, SymbolAndAdobeSets) {
  struct Case {
    std::string name;
    bool symbol, adobe;
  };
  const Case cases[] = {
      {"Beta", true, true},       {"phi1", true, true},     {"suchthat", true, true},
      {"Ifraktur", true, true},   {"emptyset", true, true}, {"gradient", true, true},
      {"A", false, true},         {"Adieresis", false, true}, // MacRoman and WinAnsi
      {"ydieresis", false, true}, {".notdef", false, true},  {"fi", false, true}, // Standard
      {"Dotaccentsmall", false, true},                                          // MacExpert
      {"uni0041", false, false},  {"", false, false},       {"beta ", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_symbol_glyph_name(c.name), c.symbol) << c.name;
    EXPECT_EQ(is_adobe_glyph_name(c.name), c.adobe) << c.name;
  }
}

// The standard-14 test compares the exact name, so case differences and a subset prefix both fail.
// A subset prefix is exactly six uppercase letters followed by '+', and the text after the '+' may
// be empty.
TEST(FontNames, StandardFourteenAndSubsets) {
  EXPECT_TRUE(is_standard_14_font("Times-BoldItalic"));
  EXPECT_TRUE(is_standard_14_font("ZapfDingbats"));
  EXPECT_FALSE(is_standard_14_font("ABCDEF+Helvetica"));
  EXPECT_FALSE(is_standard_14_font("Arial"));
  EXPECT_FALSE(is_standard_14_font("helvetica"));
  EXPECT_TRUE(is_subset_font_name("ABCDEF+X"));
  EXPECT_TRUE(is_subset_font_name("ABCDEF+"));
  EXPECT_FALSE(is_subset_font_name("ABCDE+X"));
  EXPECT_FALSE(is_subset_font_name("ABCDEf+X"));
  EXPECT_FALSE(is_subset_font_name("ABCDEFG+X"));
}

// The PDF/A-1 view requires equal registry and ordering and ignores the supplement. The PDF/A-2/3
// view also needs the font's supplement to be at least the CMap's, and an absent font supplement
// fails even against 0. An absent CidSystemInfo on either side fails both views.
TEST(CidSystemInfoViews, RegistryOrderingAndSupplement) {
  const auto info = [](std::string registry, std::string ordering, std::optional<int64_t> s) {
    return std::optional<CidSystemInfo>(CidSystemInfo{registry, ordering, s});
  };
  struct Case {
    std::optional<CidSystemInfo> font, cmap;
    bool pdfa1, pdfa2;
  };
  const Case cases[] = {
      {info("Adobe", "Japan1", 4), info("Adobe", "Japan1", 4), true, true},
      {info("Adobe", "Japan1", 4), info("Adobe", "Japan1", 2), true, true},
      {info("Adobe", "Japan1", 2), info("Adobe", "Japan1", 4), true, false},
      {info("Adobe", "Japan1", std::nullopt), info("Adobe", "Japan1", 0), true, false},
      {info("Adobe", "Japan1", 4), info("Adobe", "GB1", 4), false, false},
      {info("Adobe", "Japan1", 4), std::nullopt, false, false},
      {std::nullopt, std::nullopt, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(system_info_matches_pdfa1(c.font, c.cmap), c.pdfa1);
    EXPECT_EQ(system_info_matches_pdfa2_or_3(c.font, c.cmap), c.pdfa2);
  }
}

// Findings sort with absent ids first, then by object number and generation, then by description.
// The exact duplicate {2 0, "b"} is dropped.
TEST(FindingOrder, AbsentIdsFirstThenIdThenDescription) {
  std::vector<RuleFailure> findings = {
      {PdfObjectId{2, 0}, "b"}, {PdfObjectId{1, 1}, "a"}, {std::nullopt, "z"},
      {PdfObjectId{1, 0}, "b"}, {PdfObjectId{2, 0}, "b"}, {PdfObjectId{1, 0}, "a"},
  };
  sort_and_deduplicate(findings);
  EXPECT_EQ(findings, (std::vector<RuleFailure>{{std::nullopt, "z"},
                                                {PdfObjectId{1, 0}, "a"},
                                                {PdfObjectId{1, 0}, "b"},
                                                {PdfObjectId{1, 1}, "a"},
                                                {PdfObjectId{2, 0}, "b"}}));
  // least tracks the minimum under the same order, and size() counts every push. The first finding
  // pushed, {3 0, "c"}, stays at the front of tally.
  SortedFailureTally tally;
  for (const RuleFailure &f : {RuleFailure{PdfObjectId{3, 0}, "c"}, RuleFailure{std::nullopt, "y"},
                               RuleFailure{PdfObjectId{1, 0}, "a"}})
    tally.push(f);
  EXPECT_EQ(tally.least, (RuleFailure{std::nullopt, "y"}));
  EXPECT_EQ(tally.tally.front(), (RuleFailure{PdfObjectId{3, 0}, "c"}));
  EXPECT_EQ(tally.size(), 3u);
}

} // namespace
} // namespace velt::font_embedding
