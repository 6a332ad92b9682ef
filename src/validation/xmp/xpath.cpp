/*
 * Checks whether a UTF-8 string is an XPath 1.0 expression in two passes, without evaluating
 * anything. Lexer walks the text once and returns only token kinds, closed by End. It classifies
 * each token by the one before it: whether `*` multiplies or matches any name, and whether a name
 * is an operator, node type, function or axis. Parser then runs recursive descent over that list,
 * counting nesting depth against kMaxXPathNesting. The text is an expression only when the parse
 * consumes every token up to End, so an empty or all-space input, which lexes to End alone, is
 * rejected.
 */
#include "validation/xmp/xpath.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velt::xml {

namespace {

// Token kinds only: neither pass keeps text or values, since only the grammar category of each
// token matters. is_operator relies on the enumerator order, so a new operator must go between And
// and End, and any other new kind before And.
enum class Tok : std::uint8_t {
  LParen,
  RParen,
  LBracket,
  RBracket,
  Dot,
  DotDot,
  At,
  Comma,
  ColonColon,
  NameTest,
  NodeType,              // comment, text, node
  ProcessingInstruction, // the node type that takes an optional literal
  FunctionName,
  AxisName,
  Literal,
  Number,
  Variable,
  // Operators: every token from here on.
  And,
  Or,
  Mod,
  Div,
  Multiply,
  Slash,
  DoubleSlash,
  Pipe,
  Plus,
  Minus,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  End,
};

// End is excluded so that expr's loop over binary operators stops at the end of the list.
bool is_operator(Tok t) { return t >= Tok::And && t < Tok::End; }

// Slash and DoubleSlash are consumed by path and Pipe by union_expr, so expr must not take them as
// operators joining two operands.
bool is_binary_operator(Tok t) {
  // Every operator but the path and union ones joins two operands (OrExpr down to
  // MultiplicativeExpr).
  return is_operator(t) && t != Tok::Slash && t != Tok::DoubleSlash && t != Tok::Pipe;
}

// Decodes one UTF-8 sequence at `pos`; absent for malformed, overlong or surrogate input.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t pos, std::size_t &length) {
  // Precondition: pos < s.size(); `length` is written only on success. For the bytes C3 A9, cp
  // starts as 0x03, becomes (0x03 << 6) | 0x29 = 0xE9, and passes the two-byte minimum 0x80.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte fixes the sequence length and the smallest code point that needs that length; a
  // continuation byte (10xxxxxx) or a lead such as 0xF8 falls to the else branch.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is malformed rather than read past the end.
  if (s.size() - pos < n) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 yields 0, under the minimum 0x80), values past the Unicode
  // range, and UTF-16 surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  length = n;
  return cp;
}

// XML 1.0 (fifth edition) NameStartChar, without the colon.
bool is_ncname_start(char32_t c) {
  // The colon is left out because name_token reads the prefix separator itself.
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_ncname_char(char32_t c) {
  return is_ncname_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Only these four ASCII characters separate tokens; any other byte must start a token.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Consulted only when a name is followed by `::`, so an unknown axis makes lexing fail instead of
// producing a name test.
bool is_axis_name(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kAxes = {
      "ancestor",  "ancestor-or-self", "attribute", "child",     "descendant",
      "descendant-or-self", "following", "following-sibling", "namespace", "parent",
      "preceding", "preceding-sibling", "self"};
  for (const auto axis : kAxes) {
    if (axis == name) {
      return true;
    }
  }
  return false;
}

// One forward pass over s_ with pos_ as the only cursor; each helper consumes from pos_ and leaves
// it just past what it accepted.
class Lexer {
public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // The whole token list, or absent when some character sequence is no XPath token.
  std::optional<std::vector<Tok>> run() {
    // The previous token decides how `*` and names are read. At the start there is none, so a
    // leading `*` is a wildcard and a leading name is never an operator.
    std::vector<Tok> tokens;
    while (true) {
      while (pos_ < s_.size() && is_space(s_[pos_])) {
        ++pos_;
      }
      if (pos_ >= s_.size()) {
        break;
      }
      const auto tok = next(tokens.empty() ? std::nullopt : std::optional<Tok>(tokens.back()));
      if (!tok) {
        return std::nullopt;
      }
      tokens.push_back(*tok);
    }
    // End is appended so the Parser can always peek one token without a bounds check.
    tokens.push_back(Tok::End);
    return tokens;
  }

private:
  // A token that is not one of @ :: ( [ , or an operator makes the next `*` a multiplication
  // and the next name an operator name.
  static bool expects_operator(std::optional<Tok> previous) {
    // With no token before it, `*` is a wildcard and a name is read as a name.
    if (!previous) {
      return false;
    }
    const Tok t = *previous;
    return !(t == Tok::At || t == Tok::ColonColon || t == Tok::LParen || t == Tok::LBracket ||
             t == Tok::Comma || is_operator(t));
  }

  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    // Returns NUL past the end, so callers can look one or two characters ahead without checking
    // the size.
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
  }

  // Reads an NCName at the current position; empty when there is none (or bad UTF-8).
  std::string_view read_ncname() {
    const std::size_t start = pos_;
    std::size_t length = 0;
    auto cp = pos_ < s_.size() ? decode_utf8(s_, pos_, length) : std::nullopt;
    // An empty result means no name starts at pos_; pos_ is then left unchanged.
    if (!cp || !is_ncname_start(*cp)) {
      return {};
    }
    pos_ += length;
    // Invalid UTF-8 after a valid start ends the name; the following call to next then fails on
    // those bytes.
    while (pos_ < s_.size()) {
      cp = decode_utf8(s_, pos_, length);
      if (!cp || !is_ncname_char(*cp)) {
        break;
      }
      pos_ += length;
    }
    return s_.substr(start, pos_ - start);
  }

  // The first character after whitespace, looking ahead without consuming.
  [[nodiscard]] std::size_t skip_space_from(std::size_t at) const {
    // Lets `text ()` and `child ::x` classify as they would without spaces, while pos_ stays at
    // the end of the name.
    while (at < s_.size() && is_space(s_[at])) {
      ++at;
    }
    return at;
  }

  std::optional<Tok> name_token(std::optional<Tok> previous) {
    const std::string_view first = read_ncname();
    if (first.empty()) {
      return std::nullopt;
    }
    // After an operand such as a name test, `)` or a number, a name must be one of the four
    // operator names, so `a b` fails to lex.
    if (expects_operator(previous)) {
      if (first == "and") {
        return Tok::And;
      }
      if (first == "or") {
        return Tok::Or;
      }
      if (first == "mod") {
        return Tok::Mod;
      }
      if (first == "div") {
        return Tok::Div;
      }
      return std::nullopt;
    }
    bool prefixed = false;
    // A single colon starts a QName prefix, while `::` belongs to an axis and is left for next.
    // For `p:*` the wildcard is consumed here and the token is a name test.
    if (peek() == ':' && peek(1) != ':') {
      ++pos_;
      if (peek() == '*') {
        ++pos_;
        return Tok::NameTest; // prefix:*
      }
      if (read_ncname().empty()) {
        return std::nullopt;
      }
      prefixed = true;
    }
    const std::size_t after = skip_space_from(pos_);
    if (after < s_.size() && s_[after] == '(') {
      // A prefixed name before `(` is always a function name, so `x:text()` is a function call and
      // not the text node test.
      if (!prefixed) {
        if (first == "processing-instruction") {
          return Tok::ProcessingInstruction;
        }
        if (first == "comment" || first == "text" || first == "node") {
          return Tok::NodeType;
        }
      }
      return Tok::FunctionName;
    }
    // `child::` makes an axis name; any other name before `::`, such as `foo::bar`, is rejected.
    if (!prefixed && after + 1 < s_.size() && s_[after] == ':' && s_[after + 1] == ':') {
      return is_axis_name(first) ? std::optional<Tok>(Tok::AxisName) : std::nullopt;
    }
    // Otherwise a plain or prefixed name test such as `dc:title`.
    return Tok::NameTest;
  }

  // Accepts digits, an optional dot and more digits, so `3`, `3.` and `.5` (reached from the `.`
  // case) are all numbers. It always succeeds, since callers come here only at a digit or at a dot
  // followed by a digit.
  std::optional<Tok> number_token() {
    while (is_digit(peek())) {
      ++pos_;
    }
    if (peek() == '.') {
      ++pos_;
      while (is_digit(peek())) {
        ++pos_;
      }
    }
    return Tok::Number;
  }

  // Dispatches on the first character and leaves pos_ past the token on success; `:` alone and `!`
  // without `=` are no tokens.
  std::optional<Tok> next(std::optional<Tok> previous) {
    const char c = peek();
    switch (c) {
    case '(':
      ++pos_;
      return Tok::LParen;
    case ')':
      ++pos_;
      return Tok::RParen;
    case '[':
      ++pos_;
      return Tok::LBracket;
    case ']':
      ++pos_;
      return Tok::RBracket;
    case '@':
      ++pos_;
      return Tok::At;
    case ',':
      ++pos_;
      return Tok::Comma;
    case '|':
      ++pos_;
      return Tok::Pipe;
    case '+':
      ++pos_;
      return Tok::Plus;
    case '-':
      ++pos_;
      return Tok::Minus;
    case '=':
      ++pos_;
      return Tok::Equal;
    case ':':
      if (peek(1) == ':') {
        pos_ += 2;
        return Tok::ColonColon;
      }
      return std::nullopt;
    case '!':
      if (peek(1) == '=') {
        pos_ += 2;
        return Tok::NotEqual;
      }
      return std::nullopt;
    case '<':
      ++pos_;
      if (peek() == '=') {
        ++pos_;
        return Tok::LessEqual;
      }
      return Tok::Less;
    case '>':
      ++pos_;
      if (peek() == '=') {
        ++pos_;
        return Tok::GreaterEqual;
      }
      return Tok::Greater;
    case '/':
      ++pos_;
      if (peek() == '/') {
        ++pos_;
        return Tok::DoubleSlash;
      }
      return Tok::Slash;
    case '*':
      ++pos_;
      return expects_operator(previous) ? Tok::Multiply : Tok::NameTest;
    case '"':
    case '\'': {
      // XPath 1.0 literals have no escapes: a literal ends at the next quote of the same kind, so
      // a double-quoted text may hold single quotes. A missing closing quote fails.
      const auto close = s_.find(c, pos_ + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      pos_ = close + 1;
      return Tok::Literal;
    }
    case '.':
      // `.5` is a number, not the self step followed by 5.
      if (is_digit(peek(1))) {
        return number_token();
      }
      ++pos_;
      if (peek() == '.') {
        ++pos_;
        return Tok::DotDot;
      }
      return Tok::Dot;
    case '$':
      ++pos_;
      // The variable's QName follows at once.
      if (read_ncname().empty()) {
        return std::nullopt;
      }
      // An optional `:local` part; a following `::` is left to be read as its own token.
      if (peek() == ':' && peek(1) != ':') {
        ++pos_;
        if (read_ncname().empty()) {
          return std::nullopt;
        }
      }
      return Tok::Variable;
    default:
      if (is_digit(c)) {
        return number_token();
      }
      return name_token(previous);
    }
  }

  // Not owned: the text must outlive the Lexer, which is_xpath_expression ensures by using it
  // within one call.
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Recursive descent over the token list. Binary operators of every precedence level are left
// associative and the check builds no tree, so OrExpr reduces to UnaryExpr (operator UnaryExpr)*.
class Parser {
public:
  // Keeps a reference to the token list, which must end with End and outlive the Parser.
  explicit Parser(const std::vector<Tok> &tokens) : t_(tokens) {}

  // expr alone may stop early, for example at a stray `)`; requiring End rejects trailing tokens
  // as in `a)`.
  bool parse() { return expr() && peek() == Tok::End; }

private:
  // i_ never moves past End: accept consumes only the kind asked for, no rule asks for End, and
  // End is no binary operator.
  [[nodiscard]] Tok peek() const { return t_[i_]; }
  bool accept(Tok t) {
    if (t_[i_] != t) {
      return false;
    }
    ++i_;
    return true;
  }

  // With a limit of 256, 256 nested levels pass and the 257th fails. Each successful enter is
  // paired with leave, or in unary with one subtraction for all its minus signs.
  bool enter() { return ++depth_ <= kMaxXPathNesting; }
  void leave() { --depth_; }

  // Tokens that can open a location step; a path starting with anything else is a filter
  // expression.
  static bool starts_step(Tok t) {
    return t == Tok::NameTest || t == Tok::NodeType || t == Tok::ProcessingInstruction ||
           t == Tok::AxisName || t == Tok::At || t == Tok::Dot || t == Tok::DotDot;
  }

  // For `1 + 2 * 3` the loop reads 1, then `+ 2`, then `* 3`, and stops at End.
  bool expr() {
    if (!unary()) {
      return false;
    }
    while (is_binary_operator(peek())) {
      ++i_;
      if (!unary()) {
        return false;
      }
    }
    return true;
  }

  bool unary() {
    // Each `-` counts as a nesting level, so a long run of minus signs hits the limit; all of them
    // are released together after the operand.
    std::size_t minus = 0;
    while (peek() == Tok::Minus) {
      ++i_;
      ++minus;
      if (!enter()) {
        return false;
      }
    }
    const bool ok = union_expr();
    depth_ -= minus;
    return ok;
  }

  bool union_expr() {
    if (!path()) {
      return false;
    }
    while (accept(Tok::Pipe)) {
      if (!path()) {
        return false;
      }
    }
    return true;
  }

  bool path() {
    if (accept(Tok::Slash)) {
      // A lone `/` selects the root and is complete, so `/ = /` parses; it takes a relative path
      // only when a step follows.
      return starts_step(peek()) ? relative_path() : true;
    }
    if (accept(Tok::DoubleSlash)) {
      // `//` must be followed by a step.
      return relative_path();
    }
    if (starts_step(peek())) {
      return relative_path();
    }
    // Filter expression: a primary with optional predicates, optionally continued by a path, as in
    // `$v[1]/a`.
    if (!primary() || !predicates()) {
      return false;
    }
    if (accept(Tok::Slash) || accept(Tok::DoubleSlash)) {
      return relative_path();
    }
    return true;
  }

  bool relative_path() {
    if (!step()) {
      return false;
    }
    while (accept(Tok::Slash) || accept(Tok::DoubleSlash)) {
      if (!step()) {
        return false;
      }
    }
    return true;
  }

  bool step() {
    // The abbreviated steps . and .. take no predicates.
    if (accept(Tok::Dot) || accept(Tok::DotDot)) {
      return true;
    }
    if (accept(Tok::AxisName)) {
      if (!accept(Tok::ColonColon)) {
        return false;
      }
    } else {
      // A missing `@` is allowed, so the result is not checked.
      accept(Tok::At);
    }
    return node_test() && predicates();
  }

  bool node_test() {
    if (accept(Tok::NameTest)) {
      return true;
    }
    if (accept(Tok::NodeType)) {
      // comment(), text() and node() take no argument.
      return accept(Tok::LParen) && accept(Tok::RParen);
    }
    if (accept(Tok::ProcessingInstruction)) {
      if (!accept(Tok::LParen)) {
        return false;
      }
      // processing-instruction may name its target in an optional literal.
      accept(Tok::Literal);
      return accept(Tok::RParen);
    }
    return false;
  }

  // Each bracketed predicate is one nesting level, released after its closing `]` or on failure.
  bool predicates() {
    while (accept(Tok::LBracket)) {
      if (!enter()) {
        return false;
      }
      const bool ok = expr() && accept(Tok::RBracket);
      leave();
      if (!ok) {
        return false;
      }
    }
    return true;
  }

  bool primary() {
    if (accept(Tok::Variable) || accept(Tok::Literal) || accept(Tok::Number)) {
      return true;
    }
    if (accept(Tok::LParen)) {
      if (!enter()) {
        return false;
      }
      const bool ok = expr() && accept(Tok::RParen);
      leave();
      return ok;
    }
    if (accept(Tok::FunctionName)) {
      // The function name is not checked, so any name with a well-formed argument list passes;
      // `f()` takes the empty branch.
      if (!accept(Tok::LParen) || !enter()) {
        return false;
      }
      bool ok = true;
      if (!accept(Tok::RParen)) {
        ok = expr();
        while (ok && accept(Tok::Comma)) {
          ok = expr();
        }
        ok = ok && accept(Tok::RParen);
      }
      leave();
      return ok;
    }
    return false;
  }

  const std::vector<Tok> &t_;
  std::size_t i_ = 0;
  // Current nesting level: 0 outside any parentheses, predicate, argument list or unary minus.
  std::size_t depth_ = 0;
};

} // namespace

bool is_xpath_expression(std::string_view expression) {
  // A text that cannot be lexed is rejected before parsing starts.
  const auto tokens = Lexer(expression).run();
  return tokens && Parser(*tokens).parse();
}

} // namespace velt::xml
