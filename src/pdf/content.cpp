#include "pdf/content.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace velt::pdf {
namespace {

bool is_object_keyword(std::string_view word) {
  return word == "true" || word == "false" || word == "null";
}

// The end of inline image data: the first "EI" at or after `from` with white space before it
// (or at the very start of the data) and white space, a delimiter or the end of the bytes after
// it. Returns the position of the 'E', or bytes.size() when there is none. One linear pass.
std::size_t find_end_of_image(std::span<const uint8_t> bytes, std::size_t from) {
  const std::size_t n = bytes.size();
  for (std::size_t i = from; i + 1 < n; ++i) {
    if (bytes[i] != 'E' || bytes[i + 1] != 'I')
      continue;
    const bool before = i == from || is_pdf_whitespace(bytes[i - 1]);
    const bool after = i + 2 == n || !is_pdf_regular(bytes[i + 2]);
    if (before && after)
      return i;
  }
  return n;
}

ReaderError content_error(std::size_t offset, std::string detail) {
  return ReaderError{ReaderErrorCode::InvalidContent, offset, std::move(detail)};
}

} // namespace

ContentReader::ContentReader(std::span<const uint8_t> bytes, uint64_t max_depth)
    : bytes_(bytes), lexer_(bytes),
      max_depth_(static_cast<std::size_t>(std::min<uint64_t>(max_depth, kMaxNestingCeiling))) {}

// Content operands are direct objects: no "N G R" references, so no look-ahead (a content
// stream's "0 0 1 RG" must never be mistaken for one).
Result<PdfObject> ContentReader::operand(const Token &first) {
  // Most operands are single numbers and names.
  switch (first.kind) {
  case TokenKind::Integer:
    return PdfObject(PdfObject::Value(first.integer));
  case TokenKind::Real:
    return PdfObject::real(first.real);
  case TokenKind::Name:
    return PdfObject::name(decode_name(lexer_.text(first)));
  default:
    break;
  }
  struct Frame {
    bool is_dictionary = false;
    PdfArray array;
    PdfDictionary dictionary;
    std::optional<std::string> key; // a dictionary key waiting for its value
  };
  std::vector<Frame> stack;
  Token t = first;
  for (;;) {
    std::optional<PdfObject> value;
    const bool wants_key = !stack.empty() && stack.back().is_dictionary && !stack.back().key;
    switch (t.kind) {
    case TokenKind::ArrayOpen:
    case TokenKind::DictOpen:
      if (wants_key)
        return std::unexpected(content_error(t.start, "dictionary key is not a name"));
      if (stack.size() >= max_depth_)
        return std::unexpected(content_error(t.start, "arrays and dictionaries nested too deep"));
      stack.emplace_back();
      stack.back().is_dictionary = t.kind == TokenKind::DictOpen;
      break;
    case TokenKind::ArrayClose:
      if (stack.empty() || stack.back().is_dictionary)
        return std::unexpected(content_error(t.start, "unbalanced ']'"));
      value = PdfObject(PdfObject::Value(std::move(stack.back().array)));
      stack.pop_back();
      break;
    case TokenKind::DictClose:
      if (stack.empty() || !stack.back().is_dictionary)
        return std::unexpected(content_error(t.start, "unbalanced '>>'"));
      // A key without a value before ">>" reads as null, that is as absent: it is dropped.
      value = PdfObject(PdfObject::Value(std::move(stack.back().dictionary)));
      stack.pop_back();
      break;
    case TokenKind::Name:
      if (wants_key) {
        stack.back().key = decode_name(lexer_.text(t));
        break;
      }
      value = PdfObject::name(decode_name(lexer_.text(t)));
      break;
    case TokenKind::Integer:
    case TokenKind::Real:
    case TokenKind::LiteralString:
    case TokenKind::HexString:
    case TokenKind::Keyword:
      if (wants_key)
        return std::unexpected(content_error(t.start, "dictionary key is not a name"));
      if (t.kind == TokenKind::Integer) {
        value = PdfObject(PdfObject::Value(t.integer));
      } else if (t.kind == TokenKind::Real) {
        value = PdfObject::real(t.real);
      } else if (t.kind == TokenKind::LiteralString) {
        value = PdfObject::string(decode_literal_string(lexer_.text(t)), false);
      } else if (t.kind == TokenKind::HexString) {
        value = PdfObject::string(decode_hex_string(lexer_.text(t)), true);
      } else {
        const std::string_view word = lexer_.text(t);
        if (word == "true")
          value = PdfObject::boolean(true);
        else if (word == "false")
          value = PdfObject::boolean(false);
        else if (word == "null")
          value = PdfObject::null();
        else
          return std::unexpected(content_error(t.start, "operator inside an array or dictionary"));
      }
      break;
    case TokenKind::Eof:
      return std::unexpected(content_error(t.start, "unexpected end of data in an operand"));
    default:
      return std::unexpected(content_error(t.start, "unterminated string or stray delimiter"));
    }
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
    t = lexer_.next();
  }
}

// The pending operands in a vector of their own size; the buffer they were gathered in keeps its
// capacity for the next operation (one allocation per operation instead of a growing one).
std::vector<PdfObject> ContentReader::take_operands() {
  std::vector<PdfObject> out;
  out.reserve(operands_.size());
  std::move(operands_.begin(), operands_.end(), std::back_inserter(out));
  operands_.clear();
  return out;
}

ReaderError ContentReader::fail(std::size_t offset, std::string detail) {
  done_ = true;
  operands_.clear();
  return content_error(offset, std::move(detail));
}

Result<std::optional<ContentOperation>> ContentReader::next() {
  while (!done_) {
    const Token t = lexer_.next();
    switch (t.kind) {
    case TokenKind::Eof:
      done_ = true;
      operands_.clear();
      return std::nullopt;
    case TokenKind::Keyword: {
      const std::string_view word = lexer_.text(t);
      if (is_object_keyword(word))
        break; // an operand, parsed below
      if (word == "BI")
        return inline_image(t);
      ContentOperation op;
      op.operator_name = std::string(word);
      op.operands = take_operands();
      op.offset = t.start;
      return std::optional<ContentOperation>(std::move(op));
    }
    case TokenKind::Error:
      return std::unexpected(fail(t.start, "unterminated string or stray delimiter"));
    case TokenKind::BraceOpen:
    case TokenKind::BraceClose:
      return std::unexpected(fail(t.start, "unexpected brace"));
    case TokenKind::ArrayClose:
    case TokenKind::DictClose:
      return std::unexpected(fail(t.start, "unbalanced closing delimiter"));
    default:
      break;
    }
    if (operands_.size() >= kMaxContentOperands)
      return std::unexpected(fail(t.start, "too many operands before an operator"));
    auto value = operand(t);
    if (!value) {
      done_ = true;
      operands_.clear();
      return std::unexpected(std::move(value.error()));
    }
    operands_.push_back(std::move(*value));
  }
  return std::nullopt;
}

Result<std::optional<ContentOperation>> ContentReader::inline_image(const Token &bi) {
  ContentOperation op;
  op.operator_name = "BI";
  op.operands = take_operands();
  op.offset = bi.start;

  const std::size_t after_bi = lexer_.position();
  PdfDictionary dictionary;
  bool complete = false;
  for (;;) {
    const Token key = lexer_.next();
    if (lexer_.is_keyword(key, "ID")) {
      complete = true;
      break;
    }
    if (key.kind != TokenKind::Name)
      break;
    const Token value = lexer_.next();
    if (value.kind == TokenKind::Keyword && !is_object_keyword(lexer_.text(value)))
      break;
    auto parsed = operand(value);
    if (!parsed)
      break; // a damaged pair only means that this BI is bare
    dictionary.set(decode_name(lexer_.text(key)), std::move(*parsed));
  }

  if (!complete) {
    // A bare BI (the image was cut out of the stream, or it is damaged): an operation of its
    // own, and decoding goes on right after it, so the rest of the stream is still read. The
    // look-ahead stopped at the first token that is no key/value pair, so each byte is read at
    // most twice.
    lexer_.seek(after_bi);
    return std::optional<ContentOperation>(std::move(op));
  }

  // "ID" is followed by one white-space byte, then the data.
  std::size_t start = lexer_.position();
  if (start < bytes_.size() && is_pdf_whitespace(bytes_[start]))
    ++start;
  const std::size_t ei = find_end_of_image(bytes_, start);
  // The white space before EI belongs to the syntax, not to the data.
  const std::size_t end = ei > start && ei < bytes_.size() ? ei - 1 : std::max(ei, start);
  op.operands.clear();
  op.operands.push_back(PdfObject(PdfObject::Value(std::move(dictionary))));
  op.inline_image = InlineImageData{start, end - start};
  if (ei >= bytes_.size()) {
    // The image runs to the end of the bytes: nothing after it to lose, but it is unterminated.
    done_ = true;
    lexer_.seek(bytes_.size());
    return std::optional<ContentOperation>(std::move(op));
  }
  lexer_.seek(ei + 2);
  return std::optional<ContentOperation>(std::move(op));
}

ContentDecodeResult decode_content_partial(std::span<const uint8_t> bytes, uint64_t max_depth) {
  ContentDecodeResult result;
  ContentReader reader(bytes, max_depth);
  for (;;) {
    auto op = reader.next();
    if (!op) {
      result.error = std::move(op.error());
      break;
    }
    if (!*op)
      break;
    result.operations.push_back(std::move(**op));
  }
  return result;
}

Result<std::vector<ContentOperation>> decode_content(std::span<const uint8_t> bytes,
                                                     uint64_t max_depth) {
  ContentDecodeResult r = decode_content_partial(bytes, max_depth);
  if (r.error)
    return std::unexpected(std::move(*r.error));
  return std::move(r.operations);
}

} // namespace velt::pdf
