#pragma once
// Byte-level passes over one decoded content stream, run before the reader decodes it into
// operations: the inline images cut out (the reader cannot parse image data), the balance test
// that decides whether the rest is executed, the implementation limits measured in the bytes
// (literal and hexadecimal strings, names, tiny reals) and in the operands the reader produced,
// and the d0/d1 rewrite.
//
// Every pass is one linear scan; none allocates unless it has something to report or to rewrite.
#include "pdf/object.hpp"
#include "validation/content/content_support.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

enum class ContentTokenKind : uint8_t {
  Name,       // "/..." (decoded on request: content_token_name)
  Bare,       // numbers, operators, keywords
  OpenArray,  // "["
  CloseArray, // "]"
  Other,      // strings, "<<", and the stray delimiters ) > { }
};

struct ContentToken {
  ContentTokenKind kind = ContentTokenKind::Other;
  std::size_t start = 0; // raw byte range [start, end)
  std::size_t end = 0;
};

// The next token at or after `cursor` (white space and comments skipped), advancing `cursor`
// past it; nullopt at the end of the bytes (a comment running to the end ends the tokens too).
// A literal string runs to its matching ")" or to the end, a hexadecimal string to its ">" or
// to the end; "<<" is one token, so that the names of a dictionary are tokens of their own.
[[nodiscard]] std::optional<ContentToken> next_content_token(std::span<const uint8_t> bytes,
                                                             std::size_t &cursor);

// The decoded bytes of a Name token ("#" and two hex digits make one byte; any other "#" stays).
[[nodiscard]] std::string content_token_name(std::span<const uint8_t> bytes,
                                             const ContentToken &token);

// Content bytes that are either the input itself or a rewritten copy of it. `bytes` stays valid
// as long as the input does and this value (or a copy of it) lives.
struct ContentBytes {
  std::span<const uint8_t> bytes;
  std::shared_ptr<const std::vector<uint8_t>> owned; // set only when the bytes were rewritten
  [[nodiscard]] bool is_shared_with_input() const { return owned == nullptr; }
};

// The facts of one inline image dictionary that the rules read.
struct InlineImage {
  std::optional<std::string> color_space; // /CS or /ColorSpace when a name (decoded bytes)
  std::optional<std::string> rendering_intent;
  bool has_lzw = false;
  bool has_invalid_pdfa2_filter = false;
  bool has_interpolate = false;
  bool is_stencil_mask = false; // /IM or /ImageMask true: it paints with the fill colour
  friend bool operator==(const InlineImage &, const InlineImage &) = default;
};

struct InlineImageTokenization {
  std::vector<InlineImage> images; // in stream order
  // The stream with each complete inline image replaced by " BI "; the input itself when there
  // was none.
  ContentBytes ordinary_content;
};

[[nodiscard]] InlineImageTokenization tokenize_inline_images(std::span<const uint8_t> bytes);

// The inline-image filters that PDF/A-2 and PDF/A-3 allow (full and abbreviated names).
[[nodiscard]] bool is_pdfa2_inline_filter(std::string_view name);

// Whether strings, hexadecimal strings, arrays and dictionaries all close (empty bytes are
// balanced).
[[nodiscard]] bool content_syntax_is_balanced(std::span<const uint8_t> bytes);

// The limits measured in the bytes: literal strings over 32767 and 65535 bytes, hexadecimal
// strings with an odd digit count or a non-hex byte, names over 127 decoded bytes, nonzero
// reals below the PDF/A-2/3 minimum. Findings carry `object_id` and `page`.
void inspect_content_syntax_limits(std::span<const uint8_t> bytes, std::string_view context,
                                   std::optional<PdfObjectId> object_id,
                                   ContentExecutionSummary &summary,
                                   std::optional<uint32_t> page = std::nullopt);

// The limits of one operand of operator `operator_name`, through arrays and dictionary values:
// integers outside 32 bits, reals outside +-32767 (or not finite), strings over 32767 and 65535
// bytes. Findings name "{context}/{operator}", built only when there is one.
void collect_content_object_limit_findings(const PdfObject &operand, std::string_view context,
                                           std::string_view operator_name,
                                           std::optional<PdfObjectId> object_id,
                                           ContentExecutionSummary &summary,
                                           std::optional<uint32_t> page = std::nullopt);
// The same with the whole context given.
void collect_content_object_limit_findings(const PdfObject &operand, std::string_view context,
                                           std::optional<PdfObjectId> object_id,
                                           ContentExecutionSummary &summary,
                                           std::optional<uint32_t> page = std::nullopt);

// Decimal text as a double: an optional sign; digits with at most one point and at least one
// digit; an optional exponent (e or E, optional sign, digits); or inf, infinity, nan in any ASCII
// case with an optional sign. Out-of-range values give +-inf or +-0. nullopt when the text is
// anything else (blanks, hexadecimal, a lone sign or point).
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

// Every Bare token that is exactly "d0" or "d1" becomes the single byte "n" (its operands then
// belong to an operator without effect); the input itself when there is none.
[[nodiscard]] ContentBytes normalize_digit_suffixed_operators(std::span<const uint8_t> bytes);

} // namespace velt
