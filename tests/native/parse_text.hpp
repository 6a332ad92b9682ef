#pragma once
// Test objects written as PDF text, read by our own parser.
#include "pdf/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace velt::test_support {

inline pdf::PdfObject parse_text(std::string_view text) {
  pdf::Lexer lexer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
  pdf::Parser parser(lexer, pdf::kMaxNestingCeiling);
  auto object = parser.parse_object();
  EXPECT_TRUE(object.has_value()) << text;
  return object ? std::move(*object) : pdf::PdfObject();
}

} // namespace velt::test_support
