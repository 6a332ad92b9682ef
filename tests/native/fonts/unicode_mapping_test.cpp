// The marked-content ids of structure elements with /ActualText: what /K yields, which objects
// count as such elements, and a /K nesting past any recursion the walk could afford.
#include "validation/fonts/unicode_mapping.hpp"

#include "pdf/parser.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velt::font_embedding {
namespace {

PdfObject parse(std::string_view text) {
  pdf::Lexer lexer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
  pdf::Parser parser(lexer, pdf::kMaxNestingCeiling);
  auto object = parser.parse_object();
  EXPECT_TRUE(object.has_value()) << text;
  return object ? std::move(*object) : PdfObject();
}

std::vector<int64_t> ids_of(const PdfObject &value) {
  std::vector<int64_t> ids;
  collect_marked_content_ids(value, ids);
  return ids;
}

TEST(UnicodeMapping, MarkedContentIdsOfK) {
  struct Case {
    std::string_view k;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"5", {5}},
      {"[1 [2 [3]] << /MCID 4 >> 6]", {1, 2, 3, 4, 6}},
      // No reference is followed, a dictionary's own /K is not searched, and other values
      // give nothing.
      {"[7 0 R << /K 9 >> << /MCID 2.5 >> << /MCID 8 0 R >> (s) /n 3.0]", {}},
      {"<< /Type /MCR /MCID -1 >>", {-1}},
      {"null", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ids_of(parse(c.k)), c.expected) << c.k;
}

TEST(UnicodeMapping, DeepKArraysUseNoRecursion) {
  // Far deeper than the reader nests, so only an explicit stack gets through.
  constexpr int kDepth = 4000;
  PdfObject value = PdfObject::integer(42);
  for (int i = 0; i < kDepth; ++i) {
    pdf::PdfArray array;
    array.push_back(std::move(value));
    array.push_back(PdfObject::integer(i));
    value = PdfObject(PdfObject::Value(std::move(array)));
  }
  const std::vector<int64_t> ids = ids_of(value);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kDepth + 1));
  EXPECT_EQ(ids.front(), 42);
  EXPECT_EQ(ids.back(), kDepth - 1);
}

TEST(UnicodeMapping, ActualTextCoverage) {
  LoadedDocument document;
  const auto add = [&document](uint32_t number, std::string_view text) {
    document.objects[{number, 0}] = parse(text);
  };
  add(1, "<< /Type /StructElem /Pg 10 0 R /ActualText (x) /K [0 << /MCID 1 >>] >>");
  add(2, "<< /Pg 11 0 R /ActualText 5 0 R /K 2 >>"); // /Type absent, /ActualText referenced
  add(3, "<< /Type /OBJR /Pg 10 0 R /ActualText (x) /K 3 >>");
  add(4, "<< /Pg << >> /ActualText (x) /K 4 >>");  // /Pg is no reference
  add(5, "(y)");
  add(6, "<< /Pg 10 0 R /ActualText /x /K 6 >>");   // no string
  add(7, "<< /Pg 10 0 R /Alt (x) /K 7 >>");
  add(8, "<< /Type 9 0 R /Pg 10 0 R /ActualText (x) /K 8 >>");
  add(9, "/StructElem");
  const auto coverage = actual_text_mcid_coverage(document, SafetyLimits{});
  ASSERT_TRUE(coverage.has_value());
  const ActualTextCoverage expected{{{10, 0}, 0}, {{10, 0}, 1}, {{11, 0}, 2}, {{10, 0}, 8}};
  EXPECT_EQ(*coverage, expected);

  EXPECT_TRUE(structure_element_has_actual_text(*coverage, PdfObjectId{11, 0}, 2));
  EXPECT_FALSE(structure_element_has_actual_text(*coverage, PdfObjectId{10, 0}, 2));
  EXPECT_FALSE(structure_element_has_actual_text(*coverage, std::nullopt, 0));
  EXPECT_FALSE(structure_element_has_actual_text(*coverage, PdfObjectId{10, 0}, std::nullopt));

  // A reference cycle on /ActualText is the depth error, not a loop.
  add(12, "12 0 R");
  add(13, "<< /Pg 10 0 R /ActualText 12 0 R /K 0 >>");
  const auto cycle = actual_text_mcid_coverage(document, SafetyLimits{});
  ASSERT_FALSE(cycle.has_value());
  EXPECT_EQ(cycle.error().kind, PdfError::Kind::ReferenceDepth);
}

} // namespace
} // namespace velt::font_embedding
