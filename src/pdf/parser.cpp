/*
 * Builds one PDF object from lexer tokens without native recursion. parse_object_from keeps a
 * vector of Frame entries, one per open array or dictionary: it pushes a frame on '[' or '<<' and
 * pops it on ']' or '>>'. Each finished value is attached to the frame below it, or returned when
 * no frame is left. A dictionary frame alternates between waiting for a name key and waiting for
 * that key's value, held in Frame::key. Scalars come from scalar, which looks two tokens ahead to
 * turn `N G R` into a reference and rewinds the lexer otherwise.
 */
#include "pdf/parser.hpp"

#include "pdf/try.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velt::pdf {

namespace {

ReaderError invalid_at(std::size_t offset, std::string detail = {}) {
  return ReaderError{ReaderErrorCode::InvalidObject, offset, std::move(detail)};
}

// One open container. Only `array` or `dictionary` is filled, chosen by is_dictionary.
struct Frame {
  bool is_dictionary = false;
  std::size_t start = 0;
  PdfArray array;
  PdfDictionary dictionary;
  std::optional<std::string> key; // a dictionary key waiting for its value
};

} // namespace

// The caller's depth is clamped to the ceiling: max_depth 10000 gives 512, and 0 makes the first
// '[' or '<<' fail with NestingTooDeep.
Parser::Parser(Lexer &lexer, uint64_t max_depth)
    : lexer_(lexer),
      depth_limit_(static_cast<std::size_t>(std::min<uint64_t>(max_depth, kMaxNestingCeiling))) {}

Result<PdfObject> Parser::parse_object() { return parse_object_from(lexer_.next()); }

Result<PdfObject> Parser::scalar(const Token &t) {
  switch (t.kind) {
  case TokenKind::Integer: {
    // `N G R` is a reference. Look ahead two tokens and rewind when they are not `G R`.
    const std::size_t after = lexer_.position();
    Token g = lexer_.next();
    if (g.kind == TokenKind::Integer) {
      Token r = lexer_.next();
      if (lexer_.is_keyword(r, "R")) {
        // A matched `N G R` whose numbers are negative, saturated or too large is an error, not
        // two integers: `5 70000 R` fails here.
        if (t.integer.saturated || g.integer.saturated || t.integer.value < 0 ||
            t.integer.value > kMaxObjectNumber || g.integer.value < 0 ||
            g.integer.value > kMaxGeneration)
          return std::unexpected(invalid_at(t.start, "reference out of range"));
        return PdfObject::reference(PdfObjectId{static_cast<uint32_t>(t.integer.value),
                                                static_cast<uint16_t>(g.integer.value)});
      }
    }
    // Not a reference, so the lexer is rewound. In `[1 2 3]` the 2 is then read again as its own
    // token.
    lexer_.seek(after);
    return PdfObject(PdfObject::Value(t.integer));
  }
  case TokenKind::Real:
    return PdfObject::real(t.real);
  case TokenKind::Name:
    return PdfObject::name(decode_name(lexer_.text(t)));
  case TokenKind::LiteralString:
    return PdfObject::string(decode_literal_string(lexer_.text(t)), false);
  case TokenKind::HexString:
    return PdfObject::string(decode_hex_string(lexer_.text(t)), true);
  case TokenKind::Keyword: {
    auto word = lexer_.text(t);
    if (word == "true")
      return PdfObject::boolean(true);
    if (word == "false")
      return PdfObject::boolean(false);
    if (word == "null")
      return PdfObject::null();
    return std::unexpected(invalid_at(t.start, "unexpected keyword"));
  }
  case TokenKind::Eof:
    return std::unexpected(invalid_at(t.start, "unexpected end of data"));
  default:
    return std::unexpected(invalid_at(t.start, "unexpected token"));
  }
}

Result<PdfObject> Parser::parse_object_from(const Token &first) {
  std::vector<Frame> stack;
  Token t = first;
  for (;;) {
    std::optional<PdfObject> value;
    switch (t.kind) {
    case TokenKind::ArrayOpen:
    case TokenKind::DictOpen: {
      // A container cannot be a dictionary key. This check also guarantees that any container
      // later popped into a dictionary frame has a key waiting.
      if (!stack.empty() && stack.back().is_dictionary && !stack.back().key)
        return std::unexpected(invalid_at(t.start, "dictionary key is not a name"));
      // stack.size() counts the open containers: with a limit of 2, `[[[` fails at the third '['.
      if (stack.size() >= depth_limit_)
        return std::unexpected(
            ReaderError{ReaderErrorCode::NestingTooDeep, depth_limit_, std::string()});
      Frame f;
      f.is_dictionary = t.kind == TokenKind::DictOpen;
      f.start = t.start;
      stack.push_back(std::move(f));
      break;
    }
    case TokenKind::ArrayClose: {
      if (stack.empty() || stack.back().is_dictionary)
        return std::unexpected(invalid_at(t.start, "unbalanced ']'"));
      value = PdfObject(PdfObject::Value(std::move(stack.back().array)));
      stack.pop_back();
      break;
    }
    case TokenKind::DictClose: {
      if (stack.empty() || !stack.back().is_dictionary)
        return std::unexpected(invalid_at(t.start, "unbalanced '>>'"));
      Frame &f = stack.back();
      if (f.key) {
        // Some producers write a key with no value before '>>': it reads as null, which the
        // dictionary treats as absent (7.3.7), so the key is dropped.
        f.key.reset();
      }
      value = PdfObject(PdfObject::Value(std::move(f.dictionary)));
      stack.pop_back();
      break;
    }
    case TokenKind::Name: {
      // A name is a key only when the top frame is a dictionary with no key pending. Anywhere else
      // it is a value.
      if (!stack.empty() && stack.back().is_dictionary && !stack.back().key) {
        stack.back().key = decode_name(lexer_.text(t));
        break;
      }
      value = PdfObject::name(decode_name(lexer_.text(t)));
      break;
    }
    default: {
      if (!stack.empty() && stack.back().is_dictionary && !stack.back().key)
        return std::unexpected(invalid_at(t.start, "dictionary key is not a name"));
      VELT_TRY(PdfObject v, scalar(t));
      value = std::move(v);
      break;
    }
    }
    // *f.key is always engaged here for a dictionary frame: names, containers and scalars each
    // check for a pending key first. set replaces the value of a repeated key in place.
    if (value) {
      if (stack.empty())
        return std::move(*value);
      Frame &f = stack.back();
      if (f.is_dictionary) {
        f.dictionary.set(std::move(*f.key), std::move(*value));
        f.key.reset();
      } else {
        f.array.push_back(std::move(*value));
      }
    }
    // At end of data with containers still open, the Eof token reaches scalar and yields
    // "unexpected end of data".
    t = lexer_.next();
  }
}

} // namespace velt::pdf
