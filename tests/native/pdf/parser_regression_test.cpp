// Inputs that once crashed the parser.
#include "pdf/lexer.hpp"
#include "pdf/parser.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velt::pdf {
namespace {

// A limit of 64 is far above the two levels these inputs reach, so a failure here cannot come from
// the depth check.
Result<PdfObject> parse(std::string_view text) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  Lexer lexer(bytes);
  Parser parser(lexer, 64);
  return parser.parse_object();
}

// A container where a name key is expected must be rejected with that message. The last line shows
// the same containers accepted as values.
TEST(ParserRegression, ContainerInKeyPositionIsAnError) {
  for (std::string_view text : {"<< /A 1 [2] >>", "<< /A 1 << /B 2 >> >>", "<< [1] 2 >>",
                                "<< << >> >>"}) {
    auto result = parse(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_NE(result.error().message().find("dictionary key is not a name"), std::string::npos)
        << result.error().message();
  }
  EXPECT_TRUE(parse("<< /A [1] /B << /C 2 >> >>").has_value());
}

} // namespace
} // namespace velt::pdf
