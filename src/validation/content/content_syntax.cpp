/*
 * Scans raw content-stream bytes at the token level, without building PDF objects. One scanner,
 * scan_token, splits bytes into names, bare words, array brackets and other tokens, skipping white
 * space and comments; next_content_token exposes it, and the inline-image and d0/d1 rewrites reuse
 * it. tokenize_inline_images cuts each BI…ID…EI image out of the stream, records what its
 * dictionary declares and leaves a " BI " placeholder, so later passes see only ordinary tokens.
 * inspect_content_syntax_limits measures strings, names, hex strings and reals from the bytes,
 * while collect_content_object_limit_findings measures parsed operands; both push findings into a
 * ContentExecutionSummary.
 */
#include "validation/content/content_syntax.hpp"

#include "pdf/byte_classes.hpp"
#include "pdf/chars.hpp"
#include "pdf/float_chars.hpp"
#include "pdf/lexer.hpp"
#include "validation/core/format.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace velt {
namespace {

using namespace ::velt::pdf::byte_classes;

// A byte that continues a token run (neither white space nor a delimiter), as the shared class
// table says.
[[nodiscard]] inline bool is_regular(uint8_t c) { return kClasses[c] == kRegular; }

[[nodiscard]] std::string_view as_text(std::span<const uint8_t> bytes, std::size_t start,
                                       std::size_t end) {
  // A view into the bytes with no copy; the caller keeps start <= end <= size.
  return {reinterpret_cast<const char *>(bytes.data()) + start, end - start};
}

// Returns i itself when bytes[i] is already white space or a delimiter; for example, "/Fn 12"
// walked from 1 stops at 3.
[[nodiscard]] std::size_t regular_run_end(std::span<const uint8_t> bytes, std::size_t i) {
  const std::size_t n = bytes.size();
  while (i < n && is_regular(bytes[i]))
    ++i;
  return i;
}

// `open` is at "(": the position after the matching ")", or the end of the bytes.
[[nodiscard]] std::size_t literal_string_end(std::span<const uint8_t> bytes, std::size_t open,
                                             bool &closed) {
  const std::size_t n = bytes.size();
  std::size_t depth = 1;
  std::size_t j = open + 1;
  // Parentheses nest and a backslash skips the byte after it, so "\)" never closes; for "(a(b)c)"
  // depth goes 1, 2, 1, 0 and the result is the position after the last ")".
  while (j < n) {
    const uint8_t b = bytes[j++];
    if (b == '\\') {
      if (j < n)
        ++j;
    } else if (b == '(') {
      ++depth;
    } else if (b == ')' && --depth == 0) {
      closed = true;
      return j;
    }
  }
  // An unterminated string runs to the end, so every caller stops walking there.
  closed = false;
  return n;
}

// `open` is at "<" (not "<<"): the position of the closing ">", or the end of the bytes.
[[nodiscard]] std::size_t hex_string_close(std::span<const uint8_t> bytes, std::size_t open) {
  // The search starts after "<" and covers the rest of the bytes; when "<" is the last byte the
  // length is 0 and nothing is found.
  const void *found = std::memchr(bytes.data() + open + 1, '>', bytes.size() - open - 1);
  return found ? static_cast<std::size_t>(static_cast<const uint8_t *>(found) - bytes.data())
               : bytes.size();
}

// The token scanner behind next_content_token, inlined into the passes that walk every token.
[[gnu::always_inline]] inline bool scan_token(std::span<const uint8_t> bytes, std::size_t &cursor,
                                              ContentToken &token) {
  const std::size_t n = bytes.size();
  std::size_t i = cursor;
  // White space and comments alternate until a token byte: a comment runs up to its line end, and
  // that line end is then skipped as white space on the next round.
  for (;;) {
    while (i < n && kClasses[bytes[i]] == kWhite)
      ++i;
    // At the end the cursor is set to n, so repeated calls keep returning false.
    if (i >= n) {
      cursor = n;
      return false;
    }
    if (bytes[i] != '%')
      break;
    while (i < n && bytes[i] != '\n' && bytes[i] != '\r')
      ++i;
  }
  token.start = i;
  // Strings and dictionary delimiters are all kind Other: "(…)" spans the whole literal, "<<" is
  // one two-byte token and "<48>" one four-byte token.
  switch (bytes[i]) {
  case '(': {
    bool closed = false;
    i = literal_string_end(bytes, i, closed);
    token.kind = ContentTokenKind::Other;
    break;
  }
  case ')':
  case '>':
  case '{':
  case '}':
    ++i;
    token.kind = ContentTokenKind::Other;
    break;
  // A name runs from "/" over its regular bytes; a lone "/" is a one-byte name.
  case '/':
    i = regular_run_end(bytes, i + 1);
    token.kind = ContentTokenKind::Name;
    break;
  case '<':
    if (i + 1 < n && bytes[i + 1] == '<') {
      i += 2;
    } else {
      // An unclosed hex string takes the rest of the bytes.
      i = hex_string_close(bytes, i);
      if (i < n)
        ++i;
    }
    token.kind = ContentTokenKind::Other;
    break;
  case '[':
    ++i;
    token.kind = ContentTokenKind::OpenArray;
    break;
  case ']':
    ++i;
    token.kind = ContentTokenKind::CloseArray;
    break;
  // Every delimiter is handled above, so this byte is regular and the run is at least one byte
  // long, which guarantees the cursor always advances.
  default:
    i = regular_run_end(bytes, i);
    token.kind = ContentTokenKind::Bare;
    break;
  }
  token.end = i;
  cursor = i;
  return true;
}


// Only a cheap prefilter: a match may lie inside a string, a name or a longer word.
[[nodiscard]] bool contains(std::span<const uint8_t> bytes, std::string_view needle) {
  return as_text(bytes, 0, bytes.size()).find(needle) != std::string_view::npos;
}

// The decoded length of a name written as bytes[start, end) ("/" included).
[[nodiscard]] std::size_t decoded_name_length(std::span<const uint8_t> bytes, std::size_t start,
                                              std::size_t end) {
  // A "#xx" escape counts as one byte only when both following bytes are hex digits inside the
  // name; "/A#20B" gives 3, while "/A#2" gives 3 as written.
  std::size_t length = 0;
  for (std::size_t i = start + 1; i < end; ++i, ++length)
    if (bytes[i] == '#' && i + 2 < end && pdf::hex_value(bytes[i + 1]) >= 0 &&
        pdf::hex_value(bytes[i + 2]) >= 0)
      i += 2;
  return length;
}

// Only `text` is folded, so `lower` must already be lowercase.
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i])
      return false;
  }
  return true;
}

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of inline image data searched from `from` (right after "ID"): the position after the
// first "EI" with white space or a delimiter before it and white space, a delimiter or the end
// after it; the end of the bytes when there is none.
[[nodiscard]] std::size_t inline_image_end(std::span<const uint8_t> bytes, std::size_t from) {
  const std::size_t n = bytes.size();
  std::size_t i = from;
  // The memchr length is n-1-i, so any 'E' it finds always has a byte after it to compare with
  // 'I'.
  while (i + 1 < n) {
    const void *e = std::memchr(bytes.data() + i, 'E', n - 1 - i);
    if (e == nullptr)
      break;
    i = static_cast<std::size_t>(static_cast<const uint8_t *>(e) - bytes.data());
    // Requiring i > from keeps the 'D' of "ID" from counting as the byte before, and the
    // regular-byte checks skip "EI" embedded in data such as "xEIy"; in "ID \x01 EI Q" the result
    // is the position after "EI".
    if (bytes[i + 1] == 'I' && i > from && !is_regular(bytes[i - 1]) &&
        (i + 2 == n || !is_regular(bytes[i + 2])))
      return i + 2;
    ++i;
  }
  // With no ending, the whole rest of the stream counts as image data.
  return n;
}

// The start of the next Bare token "BI" outside arrays, from `cursor` (which ends after it), on
// the token boundaries of next_content_token without building tokens: strings, comments and
// names are skipped whole and runs of other bytes by table, arrays counted in `array_depth`.
std::optional<std::size_t> next_inline_image_start(std::span<const uint8_t> bytes,
                                                   std::size_t &cursor, std::size_t &array_depth) {
  // Every byte that can change the walk; "B" is the only regular one.
  static constexpr std::array<bool, 256> kStops = [] {
    // The stop table lets plain runs be skipped one byte test at a time.
    std::array<bool, 256> table{};
    for (unsigned char c : {'(', '%', '<', '[', ']', '/', 'B'})
      table[c] = true;
    return table;
  }();
  const std::size_t n = bytes.size();
  std::size_t i = cursor;
  while (i < n) {
    while (i < n && !kStops[bytes[i]])
      ++i;
    if (i >= n)
      break;
    switch (bytes[i]) {
    case '(': {
      bool closed = false;
      i = literal_string_end(bytes, i, closed);
      break;
    }
    case '%':
      while (i < n && bytes[i] != '\n' && bytes[i] != '\r')
        ++i;
      break;
    case '<':
      if (i + 1 < n && bytes[i + 1] == '<') {
        i += 2;
      } else {
        i = hex_string_close(bytes, i);
        if (i < n)
          ++i;
      }
      break;
    case '[':
      ++array_depth;
      ++i;
      break;
    case ']':
      // A stray "]" never takes the depth below zero.
      if (array_depth > 0)
        --array_depth;
      ++i;
      break;
    case '/':
      i = regular_run_end(bytes, i + 1);
      break;
    default: { // 'B': a token starts here unless a regular byte comes before it
      // "SBI" is rejected by the byte before, "BIx" by the run length, and a "BI" inside an array
      // by the depth; the cursor then sits right after "BI", where the dictionary read begins.
      const bool starts = i == 0 || !is_regular(bytes[i - 1]);
      const std::size_t end = regular_run_end(bytes, i);
      if (starts && end - i == 2 && bytes[i + 1] == 'I' && array_depth == 0) {
        cursor = end;
        return i;
      }
      i = end;
      break;
    }
    }
  }
  // No more images: the cursor is parked at the end.
  cursor = n;
  return std::nullopt;
}

// The dictionary key just read whose value the next token carries.
enum class Pending : uint8_t { None, ColorSpace, Intent, Filter, Interpolate, ImageMask };

// Reads an image dictionary from `cursor` (right after "BI"). True when it ends with "ID";
// `cursor` is then right after "ID".
bool read_inline_image_dictionary(std::span<const uint8_t> bytes, std::size_t &cursor,
                                  InlineImage &image) {
  Pending pending = Pending::None;
  std::size_t filter_array_depth = 0;
  auto clear = [&] {
    pending = Pending::None;
    filter_array_depth = 0;
  };
  // Filters are matched in both full and abbreviated form; LZW sets both flags, since it is not
  // among the PDF/A-2 inline filters.
  auto note_filter = [&](std::string_view name) {
    if (name == "LZW" || name == "LZWDecode")
      image.has_lzw = true;
    if (!is_pdfa2_inline_filter(name))
      image.has_invalid_pdfa2_filter = true;
  };
  ContentToken scanned;
  while (scan_token(bytes, cursor, scanned)) {
    const ContentToken *token = &scanned;
    switch (token->kind) {
    case ContentTokenKind::Name: {
      std::string name = content_token_name(bytes, *token);
      // Keys and values pair by order: in "/CS /RGB /F [/AHx /Fl] ID" the colour space becomes
      // "RGB" and both filters are noted through the filter-array depth.
      if (pending == Pending::ColorSpace) {
        image.color_space = std::move(name);
        pending = Pending::None;
      } else if (pending == Pending::Intent) {
        image.rendering_intent = std::move(name);
        pending = Pending::None;
      } else if (pending == Pending::Filter || filter_array_depth > 0) {
        note_filter(name);
        if (pending == Pending::Filter)
          pending = Pending::None;
      } else if (name == "F" || name == "Filter") {
        pending = Pending::Filter;
      } else if (name == "I" || name == "Interpolate") {
        pending = Pending::Interpolate;
      } else if (name == "IM" || name == "ImageMask") {
        pending = Pending::ImageMask;
      } else if (name == "CS" || name == "ColorSpace") {
        pending = Pending::ColorSpace;
      } else if (name == "Intent") {
        pending = Pending::Intent;
      } else {
        // Any other name, whether a key like /W or the name value of one, drops whatever was
        // pending.
        pending = Pending::None;
      }
      break;
    }
    case ContentTokenKind::Bare: {
      const std::string_view word = as_text(bytes, token->start, token->end);
      // "ID" ends the dictionary even with a key still pending; scan_token has already moved the
      // cursor past it.
      if (word == "ID")
        return true;
      // A boolean only counts right after /I or /IM, and any bare word (a number, true, false)
      // then clears the pending key.
      if (pending == Pending::Interpolate && word == "true")
        image.has_interpolate = true;
      if (pending == Pending::ImageMask && word == "true")
        image.is_stencil_mask = true;
      clear();
      break;
    }
    case ContentTokenKind::OpenArray:
      // An array after /F opens the filter list, an array inside it deepens it, and any other
      // array (such as /D [0 1]) clears the state.
      if (pending == Pending::Filter) {
        pending = Pending::None;
        filter_array_depth = 1;
      } else if (filter_array_depth > 0) {
        ++filter_array_depth;
      } else {
        clear();
      }
      break;
    // When the filter list closes, reading returns to ordinary keys, because pending was already
    // cleared when the list opened.
    case ContentTokenKind::CloseArray:
      if (filter_array_depth > 0)
        --filter_array_depth;
      else
        clear();
      break;
    case ContentTokenKind::Other:
      clear();
      break;
    }
  }
  // The bytes ended without "ID".
  return false;
}

// Findings name "{context}/{operator}"; the text is built at the first finding only.
class OperandContext {
public:
  // Both forms hold views, so an instance must not outlive the context and operator texts it was
  // given.
  OperandContext(std::string_view context, std::string_view operator_name)
      : context_(context), operator_(operator_name) {}
  explicit OperandContext(std::string_view whole) : context_(whole), whole_(true) {}
  // Built once and cached: context "page 1" with operator "Tj" gives "page 1/Tj", and the whole
  // form gives the context alone. Scalars that pass their checks never build it.
  const std::string &text() {
    if (!built_) {
      text_.assign(context_);
      if (!whole_) {
        text_.push_back('/');
        text_.append(operator_);
      }
      built_ = true;
    }
    return text_;
  }

private:
  std::string_view context_;
  std::string_view operator_;
  bool whole_ = false;
  bool built_ = false;
  std::string text_;
};

void check_scalar(const PdfObject &object, OperandContext &context,
                  const std::optional<PdfObjectId> &object_id, ContentExecutionSummary &summary,
                  std::optional<uint32_t> page) {
  switch (object.kind()) {
  case pdf::ObjectKind::Integer: {
    const int64_t value = object.as_integer()->value;
    // An int64 reading above the 32-bit limits, such as 3000000000 against a maximum of
    // 2147483647, is a finding.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      summary.out_of_range_integers.push(RuleFailure{
          object_id, format("{} contains integer value {} outside the PDF/A range", context.text(),
                            value),
          page});
    break;
  }
  case pdf::ObjectKind::Real: {
    const float value = *object.as_real();
    // NaN and infinities count as out of range too, as does any magnitude above 32767.
    if (!std::isfinite(value) || std::fabs(value) > 32767.0F)
      summary.out_of_range_reals.push(RuleFailure{
          object_id,
          format("{} contains real value {} outside the PDF/A-1 range", context.text(), value),
          page});
    break;
  }
  case pdf::ObjectKind::String: {
    const std::size_t n = object.as_string()->bytes.size();
    // A 40000-byte string is recorded only in the PDF/A-2 tally, while a 70000-byte one goes into
    // both; the first push copies the finding so the second can move it.
    if (n > 32767) {
      RuleFailure finding{object_id, format("{} contains a string of {} bytes", context.text(), n),
                          page};
      if (n > 65535)
        summary.overlong_strings.push(finding);
      summary.overlong_strings_pdfa_2.push(std::move(finding));
    }
    break;
  }
  default:
    break;
  }
}

void collect_operand(const PdfObject &operand, OperandContext &context,
                     const std::optional<PdfObjectId> &object_id,
                     ContentExecutionSummary &summary, std::optional<uint32_t> page) {
  // Numbers, names and strings are checked directly; only arrays and dictionaries are walked.
  if (operand.kind() != pdf::ObjectKind::Array && operand.kind() != pdf::ObjectKind::Dictionary) {
    check_scalar(operand, context, object_id, summary, page);
    return;
  }
  // The usual compound operand, a TJ array of strings and numbers, is walked in place: no stack
  // to allocate per operation.
  if (const pdf::PdfArray *array = operand.as_array();
      array && std::none_of(array->begin(), array->end(), [](const PdfObject &item) {
        return item.kind() == pdf::ObjectKind::Array || item.kind() == pdf::ObjectKind::Dictionary;
      })) {
    for (const PdfObject &item : *array)
      check_scalar(item, context, object_id, summary, page);
    return;
  }
  // Nested operands on an explicit stack, children pushed in reverse so that findings come in
  // reading order; the reader bounds the nesting, this walk needs no native depth at all.
  std::vector<const PdfObject *> stack{&operand};
  // Popping from the back after a reverse push visits items in their stored order, so findings
  // keep reading order.
  while (!stack.empty()) {
    const PdfObject *object = stack.back();
    stack.pop_back();
    if (const pdf::PdfArray *array = object->as_array()) {
      for (auto it = array->rbegin(); it != array->rend(); ++it)
        stack.push_back(&*it);
    } else if (const pdf::PdfDictionary *dictionary = object->as_dictionary()) {
      // Only dictionary values are checked, never the keys.
      const auto &entries = dictionary->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        stack.push_back(&it->value);
    } else {
      check_scalar(*object, context, object_id, summary, page);
    }
  }
}

} // namespace

// The cursor ends after the token, or at the end of the bytes when nullopt is returned.
std::optional<ContentToken> next_content_token(std::span<const uint8_t> bytes,
                                               std::size_t &cursor) {
  ContentToken token;
  if (!scan_token(bytes, cursor, token))
    return std::nullopt;
  return token;
}

// The token's whole span, leading "/" included, is passed to pdf::decode_name.
std::string content_token_name(std::span<const uint8_t> bytes, const ContentToken &token) {
  return pdf::decode_name(as_text(bytes, token.start, token.end));
}

InlineImageTokenization tokenize_inline_images(std::span<const uint8_t> bytes) {
  InlineImageTokenization result;
  result.ordinary_content.bytes = bytes;
  if (!contains(bytes, "BI"))
    return result; // no "BI" token can start an image
  // The output buffer is only built once an image is found; until then `ordinary_content` borrows
  // the input.
  std::vector<uint8_t> out;
  std::size_t copied_to = 0;
  std::size_t array_depth = 0;
  std::size_t cursor = 0;
  while (auto start = next_inline_image_start(bytes, cursor, array_depth)) {
    InlineImage image;
    if (!read_inline_image_dictionary(bytes, cursor, image))
      break; // no "ID" before the end: nothing recorded, nothing replaced
    const std::size_t end = inline_image_end(bytes, cursor);
    if (out.empty())
      out.reserve(bytes.size());
    // The bytes from the previous image's end up to this "BI" are copied, then " BI " is written
    // with space on both sides, so the n-th bare BI stays paired with images[n]. For example, "q
    // BI /W 1 ID x EI Q" becomes "q  BI  Q".
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied_to),
               bytes.begin() + static_cast<std::ptrdiff_t>(*start));
    for (char c : std::string_view(" BI "))
      out.push_back(static_cast<uint8_t>(c));
    // The dictionary, the data and "EI" are all dropped from the output.
    copied_to = end;
    cursor = end;
    // After an image the search resumes outside any array.
    array_depth = 0;
    result.images.push_back(std::move(image));
  }
  if (result.images.empty())
    return result;
  // Once an image has been cut, everything after the last one is copied verbatim, including a
  // later "BI" that never reached "ID".
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied_to), bytes.end());
  // The span points into the owned buffer, so `owned` must travel with `bytes`.
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(out));
  result.ordinary_content.bytes = std::span<const uint8_t>(*owned);
  result.ordinary_content.owned = std::move(owned);
  return result;
}

bool is_pdfa2_inline_filter(std::string_view name) {
  // Exact, case-sensitive matches only.
  static constexpr std::string_view kAllowed[] = {
      "FlateDecode",    "Fl",  "RunLengthDecode", "RL",  "DCTDecode",     "DCT",
      "CCITTFaxDecode", "CCF", "ASCII85Decode",   "A85", "ASCIIHexDecode", "AHx"};
  for (std::string_view allowed : kAllowed)
    if (name == allowed)
      return true;
  return false;
}

// Unterminated literal or hex strings, a ">>" or "]" with no opener, and openers left open all
// return false; a lone ">" is passed over and braces are not counted. For example, "<< /A [1 2]
// >>" is true while "[1 2" is false.
bool content_syntax_is_balanced(std::span<const uint8_t> bytes) {
  // Only these bytes change the state; runs of anything else are passed over by table.
  static constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'%', '(', '<', '>', '[', ']'})
      table[c] = true;
    return table;
  }();
  const std::size_t n = bytes.size();
  std::size_t arrays = 0;
  std::size_t dictionaries = 0;
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !kSpecial[bytes[i]])
      ++i;
    if (i >= n)
      break;
    switch (bytes[i]) {
    case '%':
      while (i < n && bytes[i] != '\n' && bytes[i] != '\r')
        ++i;
      break;
    case '(': {
      bool closed = false;
      i = literal_string_end(bytes, i, closed);
      if (!closed)
        return false;
      break;
    }
    case '<':
      if (i + 1 < n && bytes[i + 1] == '<') {
        ++dictionaries;
        i += 2;
      } else {
        i = hex_string_close(bytes, i);
        if (i >= n)
          return false;
        ++i;
      }
      break;
    case '>':
      if (i + 1 < n && bytes[i + 1] == '>') {
        if (dictionaries == 0)
          return false;
        --dictionaries;
        i += 2;
      } else {
        ++i;
      }
      break;
    case '[':
      ++arrays;
      ++i;
      break;
    default: // ']'
      if (arrays == 0)
        return false;
      --arrays;
      ++i;
      break;
    }
  }
  return arrays == 0 && dictionaries == 0;
}

// The byte measures (strings) and the token measures (names, reals) walk the same token
// boundaries, so one walk serves both; each finding list keeps its own order.
void inspect_content_syntax_limits(std::span<const uint8_t> bytes, std::string_view context,
                                   std::optional<PdfObjectId> object_id,
                                   ContentExecutionSummary &summary, std::optional<uint32_t> page) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // This walk follows the token boundaries of scan_token, so one pass serves both the byte
  // measures and the token measures.
  while (i < n) {
    const uint8_t c = bytes[i];
    if (kClasses[c] == kWhite) {
      ++i;
      continue;
    }
    switch (c) {
    case '%':
      while (i < n && bytes[i] != '\n' && bytes[i] != '\r')
        ++i;
      break;
    case '(': {
      bool closed = false;
      const std::size_t end = literal_string_end(bytes, i, closed);
      // An unterminated literal string is not measured; the walk jumps to the end.
      if (closed) {
        // Every byte between the parentheses, escapes included.
        const std::size_t length = end - i - 2;
        if (length > 65535)
          summary.overlong_strings.push(RuleFailure{
              object_id, format("{} contains a literal string longer than 65535 bytes", context),
              page});
        if (length > 32767)
          summary.overlong_strings_pdfa_2.push(RuleFailure{
              object_id, format("{} contains a literal string longer than 32767 bytes", context),
              page});
      }
      i = end;
      break;
    }
    case '<': {
      if (i + 1 < n && bytes[i + 1] == '<') {
        i += 2;
        break;
      }
      const std::size_t close = hex_string_close(bytes, i);
      std::size_t digits = 0;
      // PDF white space inside a hex string is skipped; "<4 8 6>" has 3 digits and so sets the odd
      // flag. These are flags, not findings.
      for (std::size_t j = i + 1; j < close; ++j) {
        const uint8_t b = bytes[j];
        if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ')
          continue;
        ++digits;
        if (pdf::hex_value(b) < 0)
          summary.has_non_hex_character = true;
      }
      if (digits % 2 != 0)
        summary.has_odd_hex_string = true;
      // An unclosed hex string ends the walk.
      i = close < n ? close + 1 : n;
      break;
    }
    case '/': {
      const std::size_t end = regular_run_end(bytes, i + 1);
      // The raw length bounds the decoded length, so decoding is only needed past 127 raw bytes;
      // 130 raw bytes holding two "#xx" escapes decode to 126 and give no finding.
      if (end - i - 1 > 127) {
        const std::size_t length = decoded_name_length(bytes, i, end);
        if (length > 127)
          summary.overlong_names.push(RuleFailure{
              object_id,
              format("{} contains a name of {} bytes, exceeding the 127-byte limit", context,
                     length),
              page});
      }
      i = end;
      break;
    }
    case ')':
    case '>':
    case '{':
    case '}':
    case '[':
    case ']':
      ++i;
      break;
    default: {
      std::size_t end = i;
      bool exponent = false;
      // OR-ing with 0x20 matches both 'e' and 'E', so operators such as "re" are parsed as well;
      // parse_number rejects them.
      for (; end < n && is_regular(bytes[end]); ++end)
        exponent |= (bytes[end] | 0x20) == 'e';
      // Without an exponent a nonzero value below 1.175e-38, or one above 3.403e38, needs at
      // least 39 characters.
      const std::string_view word = as_text(bytes, i, end);
      if (exponent || word.size() >= 39) {
        const auto value = parse_number(word);
        // Zero and infinities are excluded; "1e-40" is finite, nonzero and below the minimum, so
        // it is a finding.
        if (value && std::isfinite(*value) && *value != 0.0 && std::fabs(*value) < 1.175e-38)
          summary.underflow_reals_pdfa_2.push(RuleFailure{
              object_id,
              format("{} contains nonzero real value {} below the PDF/A-2/3 minimum", context,
                     *value),
              page});
        // Only a real as PDF writes it (digits with a point, no exponent) is a number here;
        // the reader holds reals as floats, so their magnitude is measured in the bytes.
        if (value && !exponent && word.find('.') != std::string_view::npos &&
            std::fabs(*value) > 3.403e38)
          summary.out_of_range_reals_pdfa_2.push(RuleFailure{
              object_id,
              format("{} contains real value {} outside the PDF/A-2/3 range", context, *value),
              page});
      }
      i = end;
      break;
    }
    }
  }
}

// This overload names findings "{context}/{operator}"; the one below uses the context alone.
void collect_content_object_limit_findings(const PdfObject &operand, std::string_view context,
                                           std::string_view operator_name,
                                           std::optional<PdfObjectId> object_id,
                                           ContentExecutionSummary &summary,
                                           std::optional<uint32_t> page) {
  OperandContext text(context, operator_name);
  collect_operand(operand, text, object_id, summary, page);
}

void collect_content_object_limit_findings(const PdfObject &operand, std::string_view context,
                                           std::optional<PdfObjectId> object_id,
                                           ContentExecutionSummary &summary,
                                           std::optional<uint32_t> page) {
  OperandContext text(context);
  collect_operand(operand, text, object_id, summary, page);
}

std::optional<double> parse_number(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool negative = false;
  // The sign is stripped here and applied at the end, so float_from_chars only sees an unsigned
  // body.
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  // The inf, infinity and nan spellings are accepted in any case.
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (equals_ignoring_ascii_case(body, "nan"))
    return std::numeric_limits<double>::quiet_NaN();

  std::size_t j = i;
  std::size_t integer_digits = 0;
  std::size_t fraction_digits = 0;
  // The position of the first nonzero mantissa digit, counted over integer and fraction digits.
  std::optional<std::size_t> first_nonzero;
  while (j < n && is_digit(text[j])) {
    if (!first_nonzero && text[j] != '0')
      first_nonzero = integer_digits;
    ++integer_digits;
    ++j;
  }
  if (j < n && text[j] == '.') {
    ++j;
    while (j < n && is_digit(text[j])) {
      if (!first_nonzero && text[j] != '0')
        first_nonzero = integer_digits + fraction_digits;
      ++fraction_digits;
      ++j;
    }
  }
  // A point with no digits, such as "." or "-.", is not a number.
  if (integer_digits + fraction_digits == 0)
    return std::nullopt;
  int64_t exponent = 0;
  if (j < n && (text[j] == 'e' || text[j] == 'E')) {
    ++j;
    bool negative_exponent = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      negative_exponent = text[j] == '-';
      ++j;
    }
    std::size_t exponent_digits = 0;
    while (j < n && is_digit(text[j])) {
      // The exponent stops growing near 10^9, which keeps the arithmetic from overflowing yet
      // still fixes which way a range error goes.
      if (exponent < 1'000'000'000)
        exponent = exponent * 10 + (text[j] - '0');
      ++exponent_digits;
      ++j;
    }
    if (exponent_digits == 0)
      return std::nullopt;
    if (negative_exponent)
      exponent = -exponent;
  }
  // Trailing bytes such as "1.2.3" or "1e5x" reject the text.
  if (j != n)
    return std::nullopt;

  double value = 0.0;
  const auto [end, error] = pdf::float_from_chars(text.data() + i, text.data() + n, value);
  // m is the count of digits before the point, measured from the first nonzero digit, plus the
  // exponent. For "1e400", m = 1 - 0 + 400 = 401, giving infinity; for "0.0001e-400" the first
  // nonzero digit is at position 4, so m = 1 - 4 - 400 = -403, giving 0.
  if (error == std::errc::result_out_of_range) {
    // The value lies in [10^(m-1), 10^m): out of range with m > 0 is an overflow.
    const int64_t m = first_nonzero ? static_cast<int64_t>(integer_digits) -
                                          static_cast<int64_t>(*first_nonzero) + exponent
                                    : 0;
    value = m > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != text.data() + n) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

ContentBytes normalize_digit_suffixed_operators(std::span<const uint8_t> bytes) {
  ContentBytes result{bytes, nullptr};
  // The prefilter may hit inside names or strings; the scan then finds no such token, and the
  // input is returned unchanged.
  if (!contains(bytes, "d0") && !contains(bytes, "d1"))
    return result;
  std::vector<uint8_t> out;
  std::size_t copied_to = 0;
  std::size_t cursor = 0;
  ContentToken scanned;
  // The scanner skips strings and comments, so "(d0)" and "% d1" are left alone.
  while (scan_token(bytes, cursor, scanned)) {
    const ContentToken *token = &scanned;
    if (token->kind != ContentTokenKind::Bare)
      continue;
    const std::string_view word = as_text(bytes, token->start, token->end);
    if (word != "d0" && word != "d1")
      continue;
    if (out.empty())
      out.reserve(bytes.size());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied_to),
               bytes.begin() + static_cast<std::ptrdiff_t>(token->start));
    // Each bare "d0" or "d1" becomes a single "n" and its operands stay in place; for example, "0
    // 0 d0 q" becomes "0 0 n q".
    out.push_back('n');
    copied_to = token->end;
  }
  // A replaced token always ends after position 0, so this holds only when nothing was replaced.
  if (copied_to == 0 && out.empty())
    return result;
  // The tail after the last replacement is copied, and the span is pointed at the owned buffer
  // kept with it.
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied_to), bytes.end());
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(out));
  result.bytes = std::span<const uint8_t>(*owned);
  result.owned = std::move(owned);
  return result;
}

} // namespace velt
