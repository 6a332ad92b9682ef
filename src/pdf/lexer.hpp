#pragma once
// The lexer (ISO 32000-1, 7.2): turns bytes into tokens over the input buffer, without copying
// it and without building objects. A token is a kind and a raw byte range; numbers carry their
// value. The bytes of names and strings are decoded on request (decode_name, decode_*_string).
#include "pdf/chars.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velt::pdf {

enum class TokenKind : uint8_t {
  Integer,       // 12, -3, +7
  Real,          // 1.5, -.25, 4.
  Name,          // /Name (range includes the '/')
  LiteralString, // ( ... ) (range includes the parentheses)
  HexString,     // < ... > (range includes the angle brackets)
  ArrayOpen,     // [
  ArrayClose,    // ]
  DictOpen,      // <<
  DictClose,     // >>
  BraceOpen,     // { (PostScript calculator functions)
  BraceClose,    // }
  Keyword,       // any other run of regular characters: true, obj, R, Tj, ...
  Eof,           // end of input
  Error,         // an unterminated string, a stray ')' or '>'
};

struct Token {
  TokenKind kind = TokenKind::Eof;
  std::size_t start = 0; // raw byte range [start, end)
  std::size_t end = 0;
  PdfInteger integer; // Integer tokens
  float real = 0.0F;  // Real tokens (correctly rounded to float)
};

class Lexer {
public:
  explicit Lexer(std::span<const uint8_t> data, std::size_t position = 0)
      : data_(data), pos_(position < data.size() ? position : data.size()) {}

  // The next token; skips white space and comments.
  Token next();
  // Position of the next unread byte.
  [[nodiscard]] std::size_t position() const { return pos_; }
  void seek(std::size_t position) { pos_ = position < data_.size() ? position : data_.size(); }
  [[nodiscard]] std::span<const uint8_t> data() const { return data_; }
  // The raw bytes of a token.
  [[nodiscard]] std::string_view text(const Token &t) const {
    return {reinterpret_cast<const char *>(data_.data()) + t.start, t.end - t.start};
  }
  // True when the token is the keyword `word`.
  [[nodiscard]] bool is_keyword(const Token &t, std::string_view word) const {
    return t.kind == TokenKind::Keyword && text(t) == word;
  }
  // Skips white space and comments.
  void skip_whitespace();

private:
  std::span<const uint8_t> data_;
  std::size_t pos_;
};

// Parses `text` as a PDF number (optional sign, digits, at most one point, at least one digit).
// Returns false when it is not one. Integers beyond 64 bits saturate (flagged); reals are
// correctly rounded to float, a magnitude too large for a float is infinity.
bool parse_pdf_number(std::string_view text, bool &is_real, PdfInteger &integer, float &real);

// Decoders for the raw ranges of tokens (whole token range, delimiters included).
[[nodiscard]] std::string decode_name(std::string_view raw);           // "/A#20B" -> "A B"
[[nodiscard]] std::string decode_literal_string(std::string_view raw); // "(a\\)b)" -> "a)b"
[[nodiscard]] std::string decode_hex_string(std::string_view raw);     // "<414>" -> "A@"

} // namespace velt::pdf
