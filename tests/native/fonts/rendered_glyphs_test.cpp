// The scanner-free helpers of the rendered-glyph passes: the /CIDSet bit order and bounds, and
// the width a Type 3 glyph procedure declares.
#include "validation/fonts/rendered_glyphs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace velt::font_embedding {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

TEST(CidSetContains, FirstBitIsCidZeroAndTheEndIsChecked) {
  const std::vector<uint8_t> set = {0x80, 0x04};
  EXPECT_TRUE(cid_set_contains(set, 0));
  EXPECT_FALSE(cid_set_contains(set, 1));
  EXPECT_TRUE(cid_set_contains(set, 13));
  EXPECT_FALSE(cid_set_contains(set, 16));
  EXPECT_FALSE(cid_set_contains(set, 65535));
  EXPECT_FALSE(cid_set_contains({}, 0));
}

TEST(Type3CharprocWidth, FirstOperandOfTheFirstD0OrD1) {
  const struct {
    std::string_view content;
    std::optional<double> width;
  } cases[] = {
      {"500 0 0 0 400 500 d1 0 0 m", 500},
      {"q Q 250.5 0 d0", 250.5},
      {"-3 0 d0", -3},
      {"600 0 d0 700 0 d0", 600},             // the first one counts
      {"1 2 re 700 0 d0", 700},               // operands of earlier operators are dropped
      {"/W 0 d0", std::nullopt},              // a name first
      {"[1] 0 d0", std::nullopt},
      {"inf 0 d0", std::nullopt},             // never a non-finite width
      {"d0", std::nullopt},
      {"0 0 400 500 re f", std::nullopt},
      {"500 0 d2", std::nullopt},
      {"(500 0 d0) Tj", std::nullopt},        // inside a string
      {"", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(type3_charproc_width(bytes_of(c.content)), c.width) << c.content;
}

} // namespace
} // namespace velt::font_embedding
