/*
 * Splits PostScript text into tokens and reads integers and hexadecimal strings from single
 * tokens. postscript_tokens scans once from left to right, skipping white space and comments and
 * choosing each token's end from its first byte; literal_string_end finds where a parenthesized
 * string closes. postscript_integer and postscript_hex_string each take one token, such as the
 * tokenizer returns, and give nothing for anything malformed.
 */
#include "validation/fonts/postscript_tokens.hpp"

#include "pdf/chars.hpp"

#include <limits>

namespace velt::font_embedding {

namespace {

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// PostScript ends a comment at any of its three line-ending bytes, form feed included.
bool ends_comment(char c) { return c == '\n' || c == '\r' || c == '\f'; }

// "%" counts as a delimiter so a comment can end a name or bare token: "/a%x" gives the token
// "/a", then the comment is dropped.
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// The end of the literal string opening at `at`.
std::size_t literal_string_end(std::string_view text, std::size_t at) {
  // Nesting depth: "(a(b)c)" reaches 1, 2, 1, 0 and ends after the last ")"; it is never 0 at a
  // ")" because scanning starts on the opening "(".
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // Skips the escaped byte, so "\)" neither closes nor nests; a trailing "\" steps past the
      // end and the string runs to the end of the text.
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

} // namespace

std::vector<std::string_view> postscript_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < text.size() && !ends_comment(text[i]))
        ++i;
      continue;
    }
    // One byte is the default token, which is all that ")", "[", "]", "{", "}" and a lone ">" get.
    std::size_t end = i + 1;
    if (c == '(') {
      end = literal_string_end(text, i);
    } else if ((c == '<' || c == '>') && end < text.size() && text[end] == c) {
      ++end; // "<<" or ">>"
    } else if (c == '<') {
      // Up to and including the first ">", with any bytes inside, whatever they are.
      const std::size_t close = text.find('>', end);
      end = close == std::string_view::npos ? text.size() : close + 1;
    } else if (c == '/') {
      if (end < text.size() && text[end] == '/')
        ++end; // an immediately evaluated name
      // A bare "/" followed by white space or a delimiter stays a one-byte name token.
      while (end < text.size() && !is_space(text[end]) && !is_delimiter(text[end]))
        ++end;
    } else if (!is_delimiter(c)) {
      while (end < text.size() && !is_space(text[end]) && !is_delimiter(text[end]))
        ++end;
    }
    tokens.push_back(text.substr(i, end - i));
    i = end;
  }
  return tokens;
}

std::optional<int64_t> postscript_integer(std::string_view token) {
  uint64_t base = 10;
  std::string_view digits = token;
  bool negative = false;
  // The base is read by calling this same function on the text before "#", so "16#41" gives base
  // 16 and digits "41", which is 4 * 16 + 1 = 65.
  if (const std::size_t hash = token.find('#'); hash != std::string_view::npos) {
    // A radix number: a decimal base, "#", and digits of that base (never signed).
    const auto radix = postscript_integer(token.substr(0, hash));
    // A sign on the base is refused too, so "-16#41" and "+16#41" give nothing, and so does a base
    // like "1#0" or "37#0".
    if (!radix || *radix < 2 || *radix > 36 || token.front() == '+' || token.front() == '-')
      return std::nullopt;
    base = static_cast<uint64_t>(*radix);
    digits = token.substr(hash + 1);
  } else if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty())
    return std::nullopt;
  // The magnitude limit is one larger for negatives, so "-9223372036854775808" fits while
  // "9223372036854775808" does not.
  const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
  uint64_t value = 0;
  for (const char c : digits) {
    // Starts at base, so any byte other than a letter or digit fails the check below; a letter
    // past the base fails it too, as "8#9" or "10#a" do.
    uint64_t digit = base;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'z')
      digit = static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z')
      digit = static_cast<uint64_t>(c - 'A' + 10);
    // Tests before multiplying so the unsigned value can never wrap: the new value base * value +
    // digit stays within limit exactly when value <= (limit - digit) / base.
    if (digit >= base || value > (limit - digit) / base)
      return std::nullopt;
    value = value * base + digit;
  }
  if (negative)
    return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

std::optional<std::string> postscript_hex_string(std::string_view token) {
  if (token.size() < 2 || token.front() != '<' || token.back() != '>' || token.starts_with("<<"))
    return std::nullopt;
  std::string bytes;
  // The first digit of a pending pair, or -1 between pairs: "<4 1>" gives the single byte 0x41.
  int high = -1;
  for (const char c : token.substr(1, token.size() - 2)) {
    if (is_space(c))
      continue;
    const int digit = pdf::hex_value(static_cast<uint8_t>(c));
    if (digit < 0)
      return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>((high << 4) | digit));
      high = -1;
    }
  }
  // An odd number of digits leaves a high digit pending and is refused, as is "<>" or "< >", which
  // give no bytes.
  if (high >= 0 || bytes.empty())
    return std::nullopt;
  return bytes;
}

} // namespace velt::font_embedding
