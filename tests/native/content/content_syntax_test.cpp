/*
 * Tests the content helpers that work on raw bytes: the tokenizer and its name decoding, inline
 * image splitting, the PDF/A-2 inline filter list and the delimiter balance check. Further tests
 * cover the lexical limit checks that fill a ContentExecutionSummary, parse_number's grammar, the
 * findings collected from decoded operands, and the rewriting of bare d0 and d1. Tables of cases
 * drive most tests, with SCOPED_TRACE or a streamed label naming a failing case. ContentBytes
 * results are also checked for sharing the input buffer, which happens when nothing had to change.
 */
#include "validation/content/content_syntax.hpp"

#include "pdf/content.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {
namespace {

// The string must outlive the span, which views its bytes in place.
std::span<const uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

std::string text_of(const ContentBytes &bytes) {
  return {reinterpret_cast<const char *>(bytes.bytes.data()), bytes.bytes.size()};
}

// Object id handed in as the source of findings; tests compare it with the object_id in each
// RuleFailure.
const PdfObjectId kStream{7, 0};

// Each next_content_token call moves cursor past the token it returns. `<<` is one token but `>>`
// comes back as two `>` tokens, a string with nested parentheses is one Other token, and the
// comment is skipped up to its newline.
TEST(ContentTokens, KindsAndRanges) {
  const std::string_view input = " /A#42 [1] (x(y)) <41 42> << >> ) { } % note\nTj";
  struct Expected {
    ContentTokenKind kind;
    std::string_view text;
  };
  const Expected expected[] = {
      {ContentTokenKind::Name, "/A#42"},   {ContentTokenKind::OpenArray, "["},
      {ContentTokenKind::Bare, "1"},       {ContentTokenKind::CloseArray, "]"},
      {ContentTokenKind::Other, "(x(y))"}, {ContentTokenKind::Other, "<41 42>"},
      {ContentTokenKind::Other, "<<"},     {ContentTokenKind::Other, ">"},
      {ContentTokenKind::Other, ">"},      {ContentTokenKind::Other, ")"},
      {ContentTokenKind::Other, "{"},      {ContentTokenKind::Other, "}"},
      {ContentTokenKind::Bare, "Tj"},
  };
  std::size_t cursor = 0;
  for (const Expected &e : expected) {
    auto token = next_content_token(span_of(input), cursor);
    ASSERT_TRUE(token) << e.text;
    EXPECT_EQ(token->kind, e.kind) << e.text;
    EXPECT_EQ(input.substr(token->start, token->end - token->start), e.text);
  }
  // After Tj the input is used up, so the next call yields nothing.
  EXPECT_FALSE(next_content_token(span_of(input), cursor));
  // Unterminated strings run to the end; a comment running to the end ends the tokens.
  for (std::string_view tail : {"(abc", "<4142", "% no end"}) {
    cursor = 0;
    auto token = next_content_token(span_of(tail), cursor);
    // A comment running to the end leaves no token, while an unterminated string or hex string
    // still ends at the input's end.
    if (tail[0] == '%') {
      EXPECT_FALSE(token);
    } else {
      ASSERT_TRUE(token);
      EXPECT_EQ(token->end, tail.size());
    }
  }
}

// #xx is decoded only when two hex digits follow; `#+41`, `#4G` and a trailing `#4` stay as
// written, and a bare `/` names the empty string.
TEST(ContentTokens, NameEscapesAreTheReaders) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/A#41", "AA"}, {"/A#+41", "A#+41"}, {"/#4G", "#4G"}, {"/A#4", "A#4"}, {"/", ""}};
  for (const auto &[raw, decoded] : cases) {
    std::size_t cursor = 0;
    auto token = next_content_token(span_of(raw), cursor);
    ASSERT_TRUE(token);
    EXPECT_EQ(content_token_name(span_of(raw), *token), decoded) << raw;
  }
}

// Each image's dictionary, ID, data and EI are dropped from the ordinary content, leaving BI with
// a space on either side, as the first case reduces to ` BI ` followed by ` Q`.
TEST(InlineImages, CutsImagesAndReadsTheirFacts) {
  struct Case {
    std::string name;
    std::string input;
    std::string ordinary;
    std::vector<InlineImage> images;
  };
  // LZW also marks the image as using a filter that PDF/A-2 does not allow.
  InlineImage lzw_gray;
  lzw_gray.color_space = "G";
  lzw_gray.has_lzw = true;
  lzw_gray.has_invalid_pdfa2_filter = true;
  InlineImage plain;
  InlineImage allowed_array; // [/AHx /Fl]
  // JBIG2 and JPX set only the invalid-filter flag, so one expected value serves both cases.
  InlineImage jbig2;
  jbig2.has_invalid_pdfa2_filter = true;
  // Same filter facts as lzw_gray, but that case has no /CS key.
  InlineImage array_with_lzw = lzw_gray;
  array_with_lzw.color_space.reset();
  InlineImage interpolated;
  interpolated.has_interpolate = true;
  InlineImage described;
  described.color_space = "AB";
  described.rendering_intent = "Foo";
  // EI ends an image only as a token of its own: glued to data (`xEIy`) it is data, while after a
  // delimiter such as `/` it ends the image.
  const Case cases[] = {
      {"the worked example", "BI /W 1 /H 1 /CS /G /BPC 8 /F /LZW ID \x01 EI Q", " BI  Q",
       {lzw_gray}},
      {"EI glued to data does not end it", "BI /W 1 ID xEIy EI Q", " BI  Q", {plain}},
      {"EI after a delimiter ends it", "BI ID a/EI Q", " BI  Q", {plain}},
      {"after a string, a closed array, a comment", "(x)BI ID a EI [ ] ]BI ID b EI %c\nBI ID c EI",
       "(x) BI  [ ] ] BI  %c\n BI ", {plain, plain, plain}},
      {"no EI: to the end", "q BI /W 1 ID abc", "q  BI ", {plain}},
      {"ID at the very end", "q BI ID", "q  BI ", {plain}},
      {"two images around text", "BI ID a EI BT /F1 12 Tf ET BI ID b EI",
       " BI  BT /F1 12 Tf ET  BI ", {plain, plain}},
      {"allowed filter array", "BI /F [/AHx /Fl] ID a EI", " BI ", {allowed_array}},
      {"JBIG2", "BI /F /JBIG2Decode ID a EI", " BI ", {jbig2}},
      {"JPX", "BI /Filter /JPXDecode ID a EI", " BI ", {jbig2}},
      {"LZW inside an array", "BI /F [/AHx /LZW] ID a EI", " BI ", {array_with_lzw}},
      {"interpolate true", "BI /I true ID a EI", " BI ", {interpolated}},
      {"interpolate false", "BI /Interpolate false ID a EI", " BI ", {plain}},
      {"names decoded, later wins", "BI /CS /X /ColorSpace /A#42 /Intent /Foo ID a EI", " BI ",
       {described}},
      {"a value that is no name clears", "BI /CS [/Indexed /RGB 1 <00>] /W /X ID a EI", " BI ",
       {plain}},
  };
  // Whenever an image is cut out, the ordinary content is a new buffer, never the input.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const InlineImageTokenization result = tokenize_inline_images(span_of(c.input));
    EXPECT_EQ(text_of(result.ordinary_content), c.ordinary);
    EXPECT_FALSE(result.ordinary_content.is_shared_with_input());
    EXPECT_EQ(result.images, c.images);
  }
}

// BI counts only as a whole token outside strings, names, comments, hex strings and open arrays,
// and only when ID follows. Otherwise the input comes back as it stands, with the same data
// pointer and size.
TEST(InlineImages, WithoutACompleteImageTheInputIsShared) {
  for (std::string_view input : {"[BI] Q", "BI /W 1 Q", "0 0 m 1 1 l S", "BIX ID EI", "",
                                 "(BI ID x EI) Tj", "/BI ID x EI", "xBI ID x EI", "%BI ID x EI\n",
                                 "<42 BI ID x EI> Tj", "[[ ] BI ID x EI ]", "ABI ID x EI"}) {
    const InlineImageTokenization result = tokenize_inline_images(span_of(input));
    EXPECT_TRUE(result.images.empty()) << input;
    EXPECT_TRUE(result.ordinary_content.is_shared_with_input()) << input;
    EXPECT_EQ(result.ordinary_content.bytes.data(), span_of(input).data()) << input;
    EXPECT_EQ(result.ordinary_content.bytes.size(), input.size()) << input;
  }
  // An image before a BI without ID is kept; the walk ends at the incomplete one.
  const std::string_view input = "BI ID a EI BI /W 1 Q";
  const InlineImageTokenization result = tokenize_inline_images(span_of(input));
  EXPECT_EQ(result.images.size(), 1U);
  // The cut image becomes ` BI `, and everything from the incomplete BI on is copied unchanged.
  EXPECT_EQ(text_of(result.ordinary_content), " BI  BI /W 1 Q");
}

// Full names and their inline abbreviations are both allowed; matching is case sensitive, so `fl`
// is rejected where Fl passes.
TEST(InlineImages, PdfA2Filters) {
  for (std::string_view name : {"FlateDecode", "Fl", "RunLengthDecode", "RL", "DCTDecode", "DCT",
                                "CCITTFaxDecode", "CCF", "ASCII85Decode", "A85", "ASCIIHexDecode",
                                "AHx"})
    EXPECT_TRUE(is_pdfa2_inline_filter(name)) << name;
  for (std::string_view name : {"LZWDecode", "LZW", "JBIG2Decode", "JPXDecode", "Crypt", "fl", ""})
    EXPECT_FALSE(is_pdfa2_inline_filter(name)) << name;
}

// Strings, hex strings, dictionaries and arrays must each close in order. A stray `)` or `>` is
// tolerated but a stray `]` or `>>` is not, an escaped parenthesis does not count, and a comment
// hides delimiters up to its newline.
TEST(Balance, Cases) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"(a(b)c", false},
      {"(a\\)b)", true},
      {"(", false},
      {"<< /A 1 >> >>", false},
      {"<< /A [1 2] >>", true},
      {"<<", false},
      {"<AB", false},
      {"<", false},
      {"<AB> Tj", true},
      {"[ ]]", false},
      {"[ [ ]", false},
      {"] [", false},
      {"> )", true},
      {"% ( [ <<", true},
      {"[ % ]\n]", true},
      {"BT /F1 12 Tf (Hi) Tj ET (", false},
  };
  for (const auto &[input, balanced] : cases)
    EXPECT_EQ(content_syntax_is_balanced(span_of(input)), balanced) << input;
}

// Returns size() copies of the first description, so comparing with an expected vector checks only
// the count and the first finding.
std::vector<std::string> descriptions(const FailureTally &tally) {
  // A tally keeps the first finding and the count; that is what these tests need.
  if (tally.empty())
    return {};
  return std::vector<std::string>(tally.size(), tally.front().description);
}

TEST(SyntaxLimits, LiteralStringLengths) {
  const std::string over_32767 = "page 1 contains a literal string longer than 32767 bytes";
  const std::string over_65535 = "page 1 contains a literal string longer than 65535 bytes";
  struct Case {
    std::size_t length;
    std::size_t pdfa1;
    std::size_t pdfa2;
  };
  // body holds `\)(`, length − 4 letters and `)`, exactly `length` bytes between the outer
  // parentheses. 32768 is over the PDF/A-2 limit of 32767 only, while 65536 is also over the
  // PDF/A-1 limit of 65535.
  for (const Case &c : {Case{32767, 0, 0}, Case{32768, 0, 1}, Case{65535, 0, 1},
                        Case{65536, 1, 1}}) {
    // Escapes count with the byte they escape; nested parentheses count too.
    std::string body = "\\)(" + std::string(c.length - 4, 'a') + ")";
    ContentExecutionSummary summary;
    const std::string input = "(" + body + ") Tj";
    inspect_content_syntax_limits(span_of(input), "page 1", kStream, summary);
    SCOPED_TRACE(c.length);
    EXPECT_EQ(summary.overlong_strings.size(), c.pdfa1);
    EXPECT_EQ(summary.overlong_strings_pdfa_2.size(), c.pdfa2);
    if (c.pdfa2) {
      EXPECT_EQ(summary.overlong_strings_pdfa_2.front(), (RuleFailure{kStream, over_32767}));
    }
    if (c.pdfa1) {
      EXPECT_EQ(summary.overlong_strings.front(), (RuleFailure{kStream, over_65535}));
    }
  }
  // An unterminated string is measured but never closes: no finding.
  ContentExecutionSummary summary;
  // 70000 bytes with no closing parenthesis would exceed both limits if the string closed.
  const std::string open = "(" + std::string(70000, 'a');
  inspect_content_syntax_limits(span_of(open), "page 1", std::nullopt, summary);
  EXPECT_TRUE(summary.overlong_strings_pdfa_2.empty());
}

// Hex digits are counted ignoring whitespace (`<AB\ncd>` is even), and an unterminated `<ABC` is
// still odd. `<<` opens a dictionary, not a hex string, and `<ABC>` inside a literal string is
// ignored.
TEST(SyntaxLimits, HexStringFlags) {
  struct Case {
    std::string_view input;
    bool odd;
    bool non_hex;
  };
  const Case cases[] = {
      {"<ABC> Tj", true, false},     {"<AB G1> Tj", false, true}, {"<< /A 1 >> BDC", false, false},
      {"<AB\ncd> Tj", false, false}, {"<ABC", true, false},       {"<> Tj", false, false},
      {"<A#> Tj", false, true},      {"(<ABC>) Tj", false, false},
  };
  for (const Case &c : cases) {
    ContentExecutionSummary summary;
    inspect_content_syntax_limits(span_of(c.input), "page 1", std::nullopt, summary);
    EXPECT_EQ(summary.has_odd_hex_string, c.odd) << c.input;
    EXPECT_EQ(summary.has_non_hex_character, c.non_hex) << c.input;
  }
}

// Lengths count after #xx decoding: 128 escapes give 128 bytes and are reported, 127 are not. A
// `#` without two hex digits after it is one byte, so 64 `#` and 64 `G` make 128. Dictionary keys
// count; name-like text inside a string does not.
TEST(SyntaxLimits, NameLengthsAfterDecoding) {
  struct Case {
    std::string input;
    std::optional<std::size_t> reported;
  };
  std::string escaped_128;
  for (int i = 0; i < 128; ++i)
    escaped_128 += "#41";
  const Case cases[] = {
      {"/" + std::string(127, 'A') + " gs", std::nullopt},
      {"/" + std::string(128, 'A') + " gs", 128},
      {"/" + escaped_128 + " gs", 128},
      {"/" + escaped_128.substr(3) + " gs", std::nullopt},
      // "#" without two hex digits stays a byte of its own.
      {"/" + std::string(64, '#') + std::string(64, 'G') + " gs", 128},
      {"/P << /" + std::string(200, 'K') + " 1 >> BDC", 200},
      {"(/" + std::string(200, 'K') + ") Tj", std::nullopt},
  };
  for (const Case &c : cases) {
    ContentExecutionSummary summary;
    inspect_content_syntax_limits(span_of(c.input), "page 2", kStream, summary);
    SCOPED_TRACE(c.input.substr(0, 20));
    if (!c.reported) {
      EXPECT_TRUE(summary.overlong_names.empty());
      continue;
    }
    ASSERT_EQ(summary.overlong_names.size(), 1U);
    EXPECT_EQ(summary.overlong_names.front(),
              (RuleFailure{kStream, "page 2 contains a name of " + std::to_string(*c.reported) +
                                        " bytes, exceeding the 127-byte limit"}));
  }
}

// Only nonzero reals smaller in magnitude than the PDF/A-2/3 minimum are reported, printed in full
// decimal: 1.17e-38 is reported, 1.1751e-38 is not. Zero, negative zero, 1e-400 (which reads as
// zero), nan, inf and large values pass, as do numbers inside strings and names.
TEST(SyntaxLimits, TinyReals) {
  const std::string zeros_40 = "0." + std::string(40, '0') + "1"; // 1e-41
  struct Case {
    std::string input;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"1e-40 0 0.0 Td", "0.0000000000000000000000000000000000000001"},
      {"-1e-40 Tc", "-0.0000000000000000000000000000000000000001"},
      {"1.1751e-38 Tc", std::nullopt},
      {"1.17e-38 Tc", "0.0000000000000000000000000000000000000117"},
      {zeros_40 + " Tc", "0.00000000000000000000000000000000000000001"},
      {"0e5 -0.0 1e-400 nan inf 1e5 re", std::nullopt},
      {"(1e-40) Tj /N1e-40 gs", std::nullopt},
  };
  for (const Case &c : cases) {
    ContentExecutionSummary summary;
    inspect_content_syntax_limits(span_of(c.input), "page 1", kStream, summary);
    SCOPED_TRACE(c.input);
    if (!c.value) {
      EXPECT_TRUE(summary.underflow_reals_pdfa_2.empty());
      continue;
    }
    ASSERT_EQ(summary.underflow_reals_pdfa_2.size(), 1U);
    EXPECT_EQ(summary.underflow_reals_pdfa_2.front(),
              (RuleFailure{kStream, "page 1 contains nonzero real value " + *c.value +
                                        " below the PDF/A-2/3 minimum"}));
  }
}

// Leading or trailing dots, signs, exponents and leading zeros are accepted. Overflow gives
// ±HUGE_VAL and underflow 0, also for a zero mantissa with a huge exponent; infinity spellings
// match in any case, and nan gives a NaN.
TEST(ParseNumber, Grammar) {
  const std::pair<std::string_view, double> accepted[] = {
      {"5.", 5.0},         {".5", 0.5},    {"+1", 1.0},     {"-.5", -0.5},    {"1E+05", 1e5},
      {"1e-40", 1e-40},    {"007", 7.0},   {"-0", -0.0},    {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL}, {"1e-400", 0.0}, {"0.0000e999999999999", 0.0},
      {"-Infinity", -HUGE_VAL}, {"INF", HUGE_VAL}, {"+inf", HUGE_VAL},
  };
  for (const auto &[text, value] : accepted) {
    auto parsed = parse_number(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  for (std::string_view text : {"nan", "NaN", "-nan"}) {
    auto parsed = parse_number(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_TRUE(std::isnan(*parsed)) << text;
  }
  // Rejected: hex, nan payloads, a lone sign or dot, an exponent without digits, surrounding
  // spaces, doubled signs or dots, trailing letters, operator words and a non-ASCII character.
  for (std::string_view text : {"0x1A", "nan(1)", ".", "+", "-", "1e", "e5", "1.2.3", "infin",
                                "", " 1", "1 ", "1e+", "++1", "1..", "Tj", "1f", "١"})
    EXPECT_FALSE(parse_number(text)) << text;
}

// Expects content with exactly one operation and returns that operation's operands.
std::vector<PdfObject> operands_of(std::string_view content) {
  auto operations = pdf::decode_content(span_of(content));
  EXPECT_TRUE(operations);
  EXPECT_EQ(operations->size(), 1U);
  return operations->front().operands;
}

// Integers must fit 32-bit signed: 2147483647 and -2147483648 pass, one step past either is
// reported, and a value beyond 64 bits appears as 9223372036854775807. PDF/A-1 reals must stay
// within ±32767, so 32767.9 is reported and fifty nines overflow to -inf. Strings of 32768 to
// 65535 bytes are reported for PDF/A-2 only, 65536 for both.
TEST(OperandLimits, NumbersAndStrings) {
  struct Case {
    std::string content;
    std::vector<std::string> integers;
    std::vector<std::string> reals;
    std::vector<std::string> strings_pdfa1;
    std::vector<std::string> strings_pdfa2;
  };
  // Reported lengths count the contents only, not the enclosing parentheses.
  const std::string s32768 = "(" + std::string(32768, 's') + ")";
  const std::string s65535 = "(" + std::string(65535, 's') + ")";
  const std::string s65536 = "(" + std::string(65536, 's') + ")";
  const Case cases[] = {
      {"2147483647 -2147483648 32767.0 -32767 (x) /N true null Tj", {}, {}, {}, {}},
      {"2147483648 Tj", {"page 1/Tj contains integer value 2147483648 outside the PDF/A range"}},
      {"-2147483649 Tj", {"page 1/Tj contains integer value -2147483649 outside the PDF/A range"}},
      {"99999999999999999999 Tj",
       {"page 1/Tj contains integer value 9223372036854775807 outside the PDF/A range"}},
      {"32767.9 Tc", {}, {"page 1/Tc contains real value 32767.9 outside the PDF/A-1 range"}},
      {"40000.0 Tc", {}, {"page 1/Tc contains real value 40000 outside the PDF/A-1 range"}},
      {"-" + std::string(50, '9') + ".0 Tc",
       {},
       {"page 1/Tc contains real value -inf outside the PDF/A-1 range"}},
      {s32768 + " Tj", {}, {}, {}, {"page 1/Tj contains a string of 32768 bytes"}},
      {s65535 + " Tj", {}, {}, {}, {"page 1/Tj contains a string of 65535 bytes"}},
      {s65536 + " Tj",
       {},
       {},
       {"page 1/Tj contains a string of 65536 bytes"},
       {"page 1/Tj contains a string of 65536 bytes"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content.substr(0, 30));
    ContentExecutionSummary summary;
    auto operations = pdf::decode_content(span_of(c.content));
    ASSERT_TRUE(operations);
    // Each operand is checked with the operation's operator name, which appears after the slash in
    // the message, as in `page 1/Tj`.
    for (const PdfObject &operand : operations->front().operands)
      collect_content_object_limit_findings(operand, "page 1", operations->front().operator_name,
                                            kStream, summary);
    EXPECT_EQ(descriptions(summary.out_of_range_integers), c.integers);
    EXPECT_EQ(descriptions(summary.out_of_range_reals), c.reals);
    EXPECT_EQ(descriptions(summary.overlong_strings), c.strings_pdfa1);
    EXPECT_EQ(descriptions(summary.overlong_strings_pdfa_2), c.strings_pdfa2);
    if (!summary.out_of_range_integers.empty()) {
      EXPECT_EQ(summary.out_of_range_integers.front().object_id, kStream);
    }
  }
}

// Findings follow reading order through arrays and dictionaries, so 3000000000 comes first and the
// four values give four different descriptions.
TEST(OperandLimits, NestedOperandsInReadingOrderWithoutRecursion) {
  const std::vector<PdfObject> operands =
      operands_of("[ 3000000000 << /A [ 4000000000 ] /B 5000000000 >> 6000000000 ] TJ");
  ContentExecutionSummary summary;
  collect_content_object_limit_findings(operands.front(), "page 3/Tf", std::nullopt, summary);
  EXPECT_EQ(summary.out_of_range_integers.size(), 4U);
  EXPECT_FALSE(summary.out_of_range_integers.all_equal());
  EXPECT_EQ(summary.out_of_range_integers.front(),
            (RuleFailure{std::nullopt,
                         "page 3/Tf contains integer value 3000000000 outside the PDF/A range"}));

  // Nesting far past any native stack, built by hand (the reader stops at its ceiling).
  PdfObject deep = PdfObject::integer(1LL << 40);
  // 100000 arrays around one out-of-range integer; the single finding shows the walk reached the
  // bottom.
  for (int i = 0; i < 100000; ++i) {
    pdf::PdfArray level;
    level.push_back(std::move(deep));
    deep = PdfObject(PdfObject::Value(std::move(level)));
  }
  ContentExecutionSummary deep_summary;
  collect_content_object_limit_findings(deep, "page 1", "TJ", std::nullopt, deep_summary);
  EXPECT_EQ(deep_summary.out_of_range_integers.size(), 1U);
  // Take the nest apart level by level: its destructor would recurse.
  while (auto *array = std::get_if<pdf::PdfArray>(&deep.value())) {
    if (array->empty())
      break;
    PdfObject inner = std::move(array->front());
    deep = std::move(inner);
  }
}

// Bare d0 and d1 operators become n, also inside an array; the name /d0, the string (d0) and the
// longer word d01 are left alone. When nothing changes, the result shares the input.
TEST(DigitSuffixedOperators, BareD0AndD1BecomeN) {
  const std::string_view input = "0 0 d0 1 0 0 0 0 1 d1 /d0 (d0) d01 [d1]";
  const ContentBytes result = normalize_digit_suffixed_operators(span_of(input));
  EXPECT_FALSE(result.is_shared_with_input());
  EXPECT_EQ(text_of(result), "0 0 n 1 0 0 0 0 1 n /d0 (d0) d01 [n]");
  for (std::string_view unchanged : {"0 0 m 1 1 l S", "/d0 gs (d1) Tj d01 xd0", ""}) {
    const ContentBytes same = normalize_digit_suffixed_operators(span_of(unchanged));
    EXPECT_TRUE(same.is_shared_with_input()) << unchanged;
    EXPECT_EQ(text_of(same), unchanged);
  }
}

} // namespace
} // namespace velt
