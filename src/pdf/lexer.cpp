#include "pdf/lexer.hpp"

#include "pdf/float_chars.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace velt::pdf {

void Lexer::skip_whitespace() {
  const std::size_t n = data_.size();
  while (pos_ < n) {
    uint8_t c = data_[pos_];
    if (is_pdf_whitespace(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < n && data_[pos_] != '\n' && data_[pos_] != '\r')
        ++pos_;
    } else {
      break;
    }
  }
}

bool parse_pdf_number(std::string_view s, bool &is_real, PdfInteger &integer, float &real) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::size_t digits = 0;
  std::size_t points = 0;
  bool nonzero_int_part = false;
  for (std::size_t j = i; j < s.size(); ++j) {
    char c = s[j];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0 && c != '0')
        nonzero_int_part = true;
    } else if (c == '.') {
      if (++points > 1)
        return false;
    } else {
      return false;
    }
  }
  if (digits == 0)
    return false;
  if (points == 0) {
    is_real = false;
    // Accumulate with saturation: integers beyond 64 bits saturate and are flagged.
    uint64_t magnitude = 0;
    bool overflow = false;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (std::size_t j = i; j < s.size(); ++j) {
      uint64_t d = static_cast<uint64_t>(s[j] - '0');
      if (!overflow) {
        if (magnitude > (limit - d) / 10)
          overflow = true;
        else
          magnitude = magnitude * 10 + d;
      }
    }
    if (overflow) {
      integer.value =
          negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      integer.saturated = true;
    } else {
      integer.value =
          negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
      integer.saturated = false;
    }
    return true;
  }
  is_real = true;
  // Correctly rounded (round to nearest, ties to even). The parser takes no leading '+', so the
  // sign is applied afterwards.
  float value = 0.0F;
  const char *first = s.data() + i;
  const char *last = s.data() + s.size();
  auto [ptr, ec] = float_from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Too large for a float: infinity. Too small: rounds to zero.
    value = nonzero_int_part ? std::numeric_limits<float>::infinity() : 0.0F;
  } else if (ec != std::errc() || ptr != last) {
    return false;
  }
  real = negative ? -value : value;
  return true;
}

Token Lexer::next() {
  skip_whitespace();
  const std::size_t n = data_.size();
  Token t;
  t.start = pos_;
  if (pos_ >= n) {
    t.kind = TokenKind::Eof;
    t.end = pos_;
    return t;
  }
  const uint8_t c = data_[pos_];
  switch (c) {
  case '[':
    t.kind = TokenKind::ArrayOpen;
    ++pos_;
    break;
  case ']':
    t.kind = TokenKind::ArrayClose;
    ++pos_;
    break;
  case '{':
    t.kind = TokenKind::BraceOpen;
    ++pos_;
    break;
  case '}':
    t.kind = TokenKind::BraceClose;
    ++pos_;
    break;
  case '/': {
    ++pos_;
    while (pos_ < n && is_pdf_regular(data_[pos_]))
      ++pos_;
    t.kind = TokenKind::Name;
    break;
  }
  case '(': {
    // Balanced parentheses nest; a backslash escapes the next byte. The depth is a counter,
    // not recursion.
    ++pos_;
    std::size_t depth = 1;
    while (pos_ < n) {
      uint8_t b = data_[pos_++];
      if (b == '\\') {
        if (pos_ < n)
          ++pos_;
      } else if (b == '(') {
        ++depth;
      } else if (b == ')') {
        if (--depth == 0)
          break;
      }
    }
    t.kind = depth == 0 ? TokenKind::LiteralString : TokenKind::Error;
    break;
  }
  case '<': {
    if (pos_ + 1 < n && data_[pos_ + 1] == '<') {
      t.kind = TokenKind::DictOpen;
      pos_ += 2;
      break;
    }
    ++pos_;
    while (pos_ < n && data_[pos_] != '>')
      ++pos_;
    if (pos_ < n) {
      ++pos_;
      t.kind = TokenKind::HexString;
    } else {
      t.kind = TokenKind::Error;
    }
    break;
  }
  case '>': {
    if (pos_ + 1 < n && data_[pos_ + 1] == '>') {
      t.kind = TokenKind::DictClose;
      pos_ += 2;
    } else {
      t.kind = TokenKind::Error;
      ++pos_;
    }
    break;
  }
  case ')':
    t.kind = TokenKind::Error;
    ++pos_;
    break;
  default: {
    while (pos_ < n && is_pdf_regular(data_[pos_]))
      ++pos_;
    t.end = pos_;
    bool is_real = false;
    if (parse_pdf_number(text(t), is_real, t.integer, t.real))
      t.kind = is_real ? TokenKind::Real : TokenKind::Integer;
    else
      t.kind = TokenKind::Keyword;
    return t;
  }
  }
  t.end = pos_;
  return t;
}

std::string decode_name(std::string_view raw) {
  std::string out;
  std::size_t i = raw.empty() || raw[0] != '/' ? 0 : 1;
  out.reserve(raw.size() - i);
  for (; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '#' && i + 2 < raw.size()) {
      int hi = hex_value(static_cast<uint8_t>(raw[i + 1]));
      int lo = hex_value(static_cast<uint8_t>(raw[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // A '#' not followed by two hexadecimal digits is kept as written (some producers write
    // PDF 1.1 names with a bare '#'); the name-encoding rules see the raw bytes.
    out.push_back(c);
  }
  return out;
}

std::string decode_literal_string(std::string_view raw) {
  std::string out;
  std::size_t begin = 0;
  std::size_t end = raw.size();
  if (end > 0 && raw[0] == '(')
    begin = 1;
  if (end > begin && raw[end - 1] == ')')
    --end;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = raw[i];
    if (c == '\r') {
      // An end-of-line in a literal string is read as a single line feed (7.3.4.2).
      if (i + 1 < end && raw[i + 1] == '\n')
        ++i;
      out.push_back('\n');
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= end)
      break; // a lone backslash before the closing parenthesis is dropped
    char e = raw[i];
    switch (e) {
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'b':
      out.push_back('\b');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case '(':
    case ')':
    case '\\':
      out.push_back(e);
      break;
    case '\r':
      // Line continuation: backslash + EOL is dropped.
      if (i + 1 < end && raw[i + 1] == '\n')
        ++i;
      break;
    case '\n':
      break;
    default:
      if (e >= '0' && e <= '7') {
        int v = e - '0';
        for (int k = 0; k < 2 && i + 1 < end && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++k)
          v = v * 8 + (raw[++i] - '0');
        out.push_back(static_cast<char>(v & 0xFF));
      } else {
        // An unknown escape: the backslash is ignored (7.3.4.2).
        out.push_back(e);
      }
    }
  }
  return out;
}

std::string decode_hex_string(std::string_view raw) {
  std::string out;
  std::size_t begin = raw.empty() || raw[0] != '<' ? 0 : 1;
  std::size_t end = raw.size();
  if (end > begin && raw[end - 1] == '>')
    --end;
  out.reserve((end - begin) / 2);
  int pending = -1;
  for (std::size_t i = begin; i < end; ++i) {
    int v = hex_value(static_cast<uint8_t>(raw[i]));
    // White space is ignored (7.3.4.3). Other non-hexadecimal bytes are skipped too: some
    // producers write stray characters; the syntax rules flag them on the raw bytes.
    if (v < 0)
      continue;
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  // An odd number of digits: the last one is followed by an implied 0.
  if (pending >= 0)
    out.push_back(static_cast<char>(pending * 16));
  return out;
}

} // namespace velt::pdf
