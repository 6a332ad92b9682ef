#include "pdf/content.hpp"

#include "pdf/byte_classes.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace velt::pdf {
namespace {

using namespace ::velt::pdf::byte_classes;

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

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

enum class NumberKind : uint8_t { NotANumber, Integer, Real };

// A regular run as the lexer reads it: an integer, a real, or no number (a keyword). The usual
// short numbers are read here; anything longer goes to parse_pdf_number, so the values are the
// lexer's in every case. A real with at most 15 digits and 22 decimals is one division of two
// doubles that hold their values exactly, correctly rounded; rounding that double to float is
// then correctly rounded too (double has more than twice float's precision plus two bits).
NumberKind read_number(std::string_view text, PdfInteger &integer, float &real) {
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::size_t decimals = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      decimals += point ? 1 : 0;
      if (digits > 15)
        break;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return NumberKind::NotANumber;
    }
  }
  if (digits > 15 || decimals >= kExactPowersOfTen.size()) {
    bool is_real = false;
    if (!parse_pdf_number(text, is_real, integer, real))
      return NumberKind::NotANumber;
    return is_real ? NumberKind::Real : NumberKind::Integer;
  }
  if (digits == 0)
    return NumberKind::NotANumber;
  if (!point) {
    const auto magnitude = static_cast<int64_t>(mantissa);
    integer = PdfInteger{negative ? -magnitude : magnitude, false};
    return NumberKind::Integer;
  }
  const auto value = static_cast<float>(static_cast<double>(mantissa) / kExactPowersOfTen[decimals]);
  real = negative ? -value : value;
  return NumberKind::Real;
}

} // namespace

ContentReader::ContentReader(std::span<const uint8_t> bytes, uint64_t max_depth)
    : bytes_(bytes), lexer_(bytes),
      max_depth_(static_cast<std::size_t>(std::min<uint64_t>(max_depth, kMaxNestingCeiling))) {}

// Content operands are direct objects: no "N G R" references, so no look-ahead (a content
// stream's "0 0 1 RG" must never be mistaken for one). An array or dictionary starting at
// `start` ("[" or "<<"), nested ones on an explicit stack; `position_` ends after it.
Result<PdfObject> ContentReader::compound_operand(std::size_t start) {
  const std::size_t n = bytes_.size();
  const uint8_t *const data = bytes_.data();
  std::vector<Frame> &stack = frames_;
  stack.clear();
  std::size_t i = start;
  for (;;) {
    for (;;) {
      while (i < n && kClasses[data[i]] == kWhite)
        ++i;
      if (i >= n || data[i] != '%')
        break;
      while (i < n && data[i] != '\n' && data[i] != '\r')
        ++i;
    }
    if (i >= n)
      return std::unexpected(content_error(n, "unexpected end of data in an operand"));
    const std::size_t at = i;
    const uint8_t c = data[i];
    const bool wants_key = !stack.empty() && stack.back().is_dictionary && !stack.back().key;
    PdfObject value;
    if (c == '[' || (c == '<' && i + 1 < n && data[i + 1] == '<')) {
      if (wants_key)
        return std::unexpected(content_error(at, "dictionary key is not a name"));
      if (stack.size() >= max_depth_)
        return std::unexpected(content_error(at, "arrays and dictionaries nested too deep"));
      stack.emplace_back();
      stack.back().is_dictionary = c == '<';
      i += c == '<' ? 2 : 1;
      continue;
    }
    if (c == ']') {
      if (stack.empty() || stack.back().is_dictionary)
        return std::unexpected(content_error(at, "unbalanced ']'"));
      value.value().emplace<PdfArray>(std::move(stack.back().array));
      stack.pop_back();
      ++i;
    } else if (c == '>' && i + 1 < n && data[i + 1] == '>') {
      if (stack.empty() || !stack.back().is_dictionary)
        return std::unexpected(content_error(at, "unbalanced '>>'"));
      // A key without a value before ">>" reads as null, that is as absent: it is dropped.
      value.value().emplace<PdfDictionary>(std::move(stack.back().dictionary));
      stack.pop_back();
      i += 2;
    } else if (c == '/') {
      i = regular_end(i + 1);
      if (wants_key) {
        stack.back().key = name_bytes(at, i);
        continue;
      }
      value.value().emplace<PdfName>(PdfName{name_bytes(at, i)});
    } else {
      const Scalar scalar = scan_scalar(i, value.value());
      if (scalar == Scalar::Broken)
        return std::unexpected(content_error(at, "unterminated string or stray delimiter"));
      if (wants_key)
        return std::unexpected(content_error(at, "dictionary key is not a name"));
      if (scalar == Scalar::Operator)
        return std::unexpected(content_error(at, "operator inside an array or dictionary"));
    }
    if (stack.empty()) {
      position_ = i;
      return value;
    }
    Frame &f = stack.back();
    if (f.is_dictionary) {
      f.dictionary.set(std::move(*f.key), std::move(value));
      f.key.reset();
    } else {
      f.array.push_back(std::move(value));
    }
  }
}

// Inline image dictionaries are read through the lexer, a value at a time.
Result<PdfObject> ContentReader::operand(const Token &first) {
  switch (first.kind) {
  case TokenKind::Integer:
    return PdfObject(PdfObject::Value(first.integer));
  case TokenKind::Real:
    return PdfObject::real(first.real);
  case TokenKind::Name:
    return PdfObject::name(decode_name(lexer_.text(first)));
  case TokenKind::LiteralString:
    return PdfObject::string(decode_literal_string(lexer_.text(first)), false);
  case TokenKind::HexString:
    return PdfObject::string(decode_hex_string(lexer_.text(first)), true);
  case TokenKind::Keyword: {
    const std::string_view word = lexer_.text(first);
    if (word == "true")
      return PdfObject::boolean(true);
    if (word == "false")
      return PdfObject::boolean(false);
    if (word == "null")
      return PdfObject::null();
    return std::unexpected(content_error(first.start, "operator inside an array or dictionary"));
  }
  case TokenKind::ArrayOpen:
  case TokenKind::DictOpen: {
    auto value = compound_operand(first.start);
    if (value)
      lexer_.seek(position_);
    return value;
  }
  case TokenKind::Eof:
    return std::unexpected(content_error(first.start, "unexpected end of data in an operand"));
  case TokenKind::ArrayClose:
    return std::unexpected(content_error(first.start, "unbalanced ']'"));
  case TokenKind::DictClose:
    return std::unexpected(content_error(first.start, "unbalanced '>>'"));
  default:
    return std::unexpected(content_error(first.start, "unterminated string or stray delimiter"));
  }
}

std::size_t ContentReader::regular_end(std::size_t i) const {
  const std::size_t n = bytes_.size();
  while (i < n && kClasses[bytes_[i]] == kRegular)
    ++i;
  return i;
}

std::string ContentReader::name_bytes(std::size_t start, std::size_t end) const {
  const std::string_view raw(reinterpret_cast<const char *>(bytes_.data()) + start, end - start);
  if (raw.find('#') == std::string_view::npos)
    return std::string(raw.substr(1));
  return decode_name(raw);
}

// A number, keyword, literal or hexadecimal string at `i` (a regular byte, "(" or a lone "<"),
// into `value`; `i` ends after it. Anything else (")", ">", braces) and unterminated strings are
// Broken.
ContentReader::Scalar ContentReader::scan_scalar(std::size_t &i, PdfObject::Value &value) const {
  const std::size_t n = bytes_.size();
  const uint8_t *const data = bytes_.data();
  const std::size_t start = i;
  const uint8_t c = data[i];
  if (kClasses[c] == kRegular) {
    i = regular_end(i);
    const std::string_view word(reinterpret_cast<const char *>(data) + start, i - start);
    PdfInteger integer;
    float real = 0.0F;
    const NumberKind kind = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'
                                ? read_number(word, integer, real)
                                : NumberKind::NotANumber;
    if (kind == NumberKind::Integer) {
      value.emplace<PdfInteger>(integer);
    } else if (kind == NumberKind::Real) {
      value.emplace<float>(real);
    } else if (word == "true") {
      value.emplace<bool>(true);
    } else if (word == "false") {
      value.emplace<bool>(false);
    } else if (word != "null") {
      return Scalar::Operator;
    }
    return Scalar::Value;
  }
  if (c == '(') {
    std::size_t depth = 1;
    bool plain = true; // no escape and no end-of-line to translate
    ++i;
    while (i < n) {
      const uint8_t b = data[i++];
      if (b == '\\') {
        plain = false;
        if (i < n)
          ++i;
      } else if (b == '(') {
        ++depth;
      } else if (b == ')') {
        if (--depth == 0)
          break;
      } else if (b == '\r') {
        plain = false;
      }
    }
    if (depth != 0)
      return Scalar::Broken;
    const std::string_view raw(reinterpret_cast<const char *>(data) + start, i - start);
    if (plain)
      value.emplace<PdfString>(PdfString{std::string(raw.substr(1, raw.size() - 2)), false});
    else
      value.emplace<PdfString>(PdfString{decode_literal_string(raw), false});
    return Scalar::Value;
  }
  if (c == '<' && !(i + 1 < n && data[i + 1] == '<')) {
    const void *close = std::memchr(data + i + 1, '>', n - i - 1);
    if (close == nullptr)
      return Scalar::Broken;
    i = static_cast<std::size_t>(static_cast<const uint8_t *>(close) - data) + 1;
    const std::string_view raw(reinterpret_cast<const char *>(data) + start, i - start);
    value.emplace<PdfString>(PdfString{decode_hex_string(raw), true});
    return Scalar::Value;
  }
  ++i;
  return Scalar::Broken;
}

ReaderError ContentReader::fail(std::size_t offset, std::string detail,
                                ContentOperation &operation) {
  done_ = true;
  operation.operands.clear();
  return content_error(offset, std::move(detail));
}

// The common tokens (numbers, names, strings, operators) are read straight from the bytes into
// the operation's reused storage; arrays, dictionaries and inline images go through the lexer.
// Errors, offsets and values are the lexer's.
Result<bool> ContentReader::next(ContentOperation &operation) {
  operation.operands.clear();
  operation.inline_image.reset();
  if (!carried_.empty()) {
    operation.operands.swap(carried_);
    carried_.clear();
  }
  const std::size_t n = bytes_.size();
  const uint8_t *const data = bytes_.data();
  std::size_t i = position_;
  while (!done_) {
    // White space and comments.
    for (;;) {
      while (i < n && kClasses[data[i]] == kWhite)
        ++i;
      if (i >= n || data[i] != '%')
        break;
      while (i < n && data[i] != '\n' && data[i] != '\r')
        ++i;
    }
    if (i >= n) {
      position_ = n;
      done_ = true;
      return false; // the operands waiting for an operator stay in `operation`
    }
    const std::size_t start = i;
    const uint8_t c = data[i];
    std::vector<PdfObject> &operands = operation.operands;
    auto room_for_operand = [&]() -> bool { return operands.size() < kMaxContentOperands; };

    if (kClasses[c] == kRegular) {
      while (i < n && kClasses[data[i]] == kRegular)
        ++i;
      const std::string_view word(reinterpret_cast<const char *>(data) + start, i - start);
      PdfInteger integer;
      float real = 0.0F;
      const NumberKind kind = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'
                                  ? read_number(word, integer, real)
                                  : NumberKind::NotANumber;
      if (kind == NumberKind::NotANumber && !is_object_keyword(word)) {
        position_ = i;
        if (word == "BI") {
          lexer_.seek(i);
          return inline_image(start, operation);
        }
        // Overwritten in place when as long as the last one (the usual case): no call into
        // the string's general assignment per operation.
        if (operation.operator_name.size() == word.size())
          std::memcpy(operation.operator_name.data(), word.data(), word.size());
        else
          operation.operator_name.assign(word);
        operation.offset = start;
        return true;
      }
      if (!room_for_operand())
        return std::unexpected(fail(start, "too many operands before an operator", operation));
      if (kind == NumberKind::Integer)
        operands.emplace_back(std::in_place_type<PdfInteger>, integer);
      else if (kind == NumberKind::Real)
        operands.emplace_back(std::in_place_type<float>, real);
      else if (word[0] == 't')
        operands.emplace_back(std::in_place_type<bool>, true);
      else if (word[0] == 'f')
        operands.emplace_back(std::in_place_type<bool>, false);
      else
        operands.emplace_back(std::in_place_type<std::monostate>);
      continue;
    }

    switch (c) {
    case '/': {
      i = regular_end(i + 1);
      if (!room_for_operand())
        return std::unexpected(fail(start, "too many operands before an operator", operation));
      operands.emplace_back(std::in_place_type<PdfName>, PdfName{name_bytes(start, i)});
      continue;
    }
    case '(':
    case '<':
      if (c == '<' && i + 1 < n && data[i + 1] == '<')
        break; // a dictionary, below
      {
        const bool full = !room_for_operand();
        if (scan_scalar(i, operands.emplace_back(std::in_place_type<std::monostate>).value()) ==
            Scalar::Broken)
          return std::unexpected(fail(start, "unterminated string or stray delimiter", operation));
        if (full)
          return std::unexpected(fail(start, "too many operands before an operator", operation));
        continue;
      }
    case '[':
      break; // an array, below
    case ']':
      return std::unexpected(fail(start, "unbalanced closing delimiter", operation));
    case '>':
      if (i + 1 < n && data[i + 1] == '>')
        return std::unexpected(fail(start, "unbalanced closing delimiter", operation));
      return std::unexpected(fail(start, "unterminated string or stray delimiter", operation));
    case '{':
    case '}':
      return std::unexpected(fail(start, "unexpected brace", operation));
    default: // ')'
      return std::unexpected(fail(start, "unterminated string or stray delimiter", operation));
    }

    // An array or a dictionary.
    if (!room_for_operand())
      return std::unexpected(fail(start, "too many operands before an operator", operation));
    auto value = compound_operand(start);
    if (!value) {
      done_ = true;
      operation.operands.clear();
      return std::unexpected(std::move(value.error()));
    }
    operands.push_back(std::move(*value));
    i = position_;
  }
  return false;
}

Result<std::optional<ContentOperation>> ContentReader::next() {
  ContentOperation operation;
  auto read = next(operation);
  if (!read)
    return std::unexpected(std::move(read.error()));
  if (!*read)
    return std::nullopt;
  return std::optional<ContentOperation>(std::move(operation));
}

Result<bool> ContentReader::inline_image(std::size_t bi_start, ContentOperation &operation) {
  operation.operator_name = "BI";
  operation.offset = bi_start;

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
    position_ = after_bi;
    return true;
  }

  // "ID" is followed by one white-space byte, then the data.
  std::size_t start = lexer_.position();
  if (start < bytes_.size() && is_pdf_whitespace(bytes_[start]))
    ++start;
  const std::size_t ei = find_end_of_image(bytes_, start);
  // The white space before EI belongs to the syntax, not to the data.
  const std::size_t end = ei > start && ei < bytes_.size() ? ei - 1 : std::max(ei, start);
  operation.operands.clear();
  operation.operands.push_back(PdfObject(PdfObject::Value(std::move(dictionary))));
  operation.inline_image = InlineImageData{start, end - start};
  if (ei >= bytes_.size()) {
    // The image runs to the end of the bytes: nothing after it to lose, but it is unterminated.
    done_ = true;
    position_ = bytes_.size();
    return true;
  }
  position_ = ei + 2;
  return true;
}

ContentDecodeResult decode_content_partial(std::span<const uint8_t> bytes, uint64_t max_depth) {
  ContentDecodeResult result;
  ContentReader reader(bytes, max_depth);
  ContentOperation operation;
  for (;;) {
    auto read = reader.next(operation);
    if (!read) {
      result.error = std::move(read.error());
      break;
    }
    if (!*read)
      break;
    result.operations.push_back(std::move(operation));
    operation = ContentOperation();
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
