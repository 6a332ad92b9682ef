#pragma once
// The parser: builds objects from the lexer's tokens (ISO 32000-1, 7.3). Arrays and dictionaries
// are built on an explicit stack, so input cannot deepen native recursion; their nesting is
// bounded by the caller's depth and by kMaxNestingCeiling, past which the result is a
// NestingTooDeep error.
#include "pdf/error.hpp"
#include "pdf/lexer.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>

namespace velt::pdf {

class Parser {
public:
  // max_depth: how many arrays/dictionaries may be open at once (0 allows none).
  Parser(Lexer &lexer, uint64_t max_depth);

  // Parses one direct object (references `N G R` included) from the next token.
  [[nodiscard]] Result<PdfObject> parse_object();
  // The same, starting from a token already read (used by content-stream decoding, which
  // reads operators itself).
  [[nodiscard]] Result<PdfObject> parse_object_from(const Token &first);

  [[nodiscard]] std::size_t depth_limit() const { return depth_limit_; }

private:
  // A scalar from one token (numbers resolve `N G R` by looking two tokens ahead).
  [[nodiscard]] Result<PdfObject> scalar(const Token &t);

  Lexer &lexer_;
  std::size_t depth_limit_;
};

// An object header or a reference with a number above 2^32-1 or a generation above 65535 is not
// one.
inline constexpr int64_t kMaxObjectNumber = 4294967295LL;
inline constexpr int64_t kMaxGeneration = 65535;

} // namespace velt::pdf
