/*
 * Tests the Unicode property tables and the UTF-8 codec: general categories, grapheme-extend,
 * white space and decimal digit lookups, full case mappings, final-sigma lowering, lossy decoding,
 * encoding and trimming. The tables are pinned to one Unicode version, so characters assigned
 * later must still read as unassigned. One test walks every code point and ties the tables to each
 * other and to the encoder and decoder, so a regenerated table that breaks any of these links
 * fails there.
 */
#include "validation/core/unicode.hpp"

#include <gtest/gtest.h>

namespace velt::unicode {
namespace {

using GC = GeneralCategory;

// The Cn cases for later-assigned characters depend on this version and change with it.
TEST(Unicode, TablesCarryThePinnedVersion) { EXPECT_EQ(unicode_version(), "14.0.0"); }

TEST(Unicode, GeneralCategory) {
  struct Case {
    char32_t c;
    GC expected;
  };
  // Each category named here appears at least once, plus boundaries: surrogates read as Cs, the
  // private-use planes as Co, and noncharacters and values above 0x10FFFF, up to 0xFFFFFFFF, as Cn
  // rather than as out-of-range lookups.
  const Case cases[] = {
      {U'A', GC::Lu},
      {U'z', GC::Ll},
      {0x01C5, GC::Lt},
      {0x02B0, GC::Lm},
      {0x4E00, GC::Lo},
      {0x9FFF, GC::Lo},
      {0x0301, GC::Mn},
      {0x0903, GC::Mc},
      {0x20DD, GC::Me},
      {U'0', GC::Nd},
      {0x2160, GC::Nl},
      {0x00B2, GC::No},
      {U'_', GC::Pc},
      {U'-', GC::Pd},
      {U'(', GC::Ps},
      {U')', GC::Pe},
      {0x00AB, GC::Pi},
      {0x00BB, GC::Pf},
      {U'!', GC::Po},
      {U'+', GC::Sm},
      {U'$', GC::Sc},
      {U'^', GC::Sk},
      {0x00A9, GC::So},
      {U' ', GC::Zs},
      {0x2028, GC::Zl},
      {0x2029, GC::Zp},
      {0x0000, GC::Cc},
      {0x007F, GC::Cc},
      {0x009F, GC::Cc},
      {0x00AD, GC::Cf},
      {0xE0001, GC::Cf},
      {0xD800, GC::Cs},
      {0xDFFF, GC::Cs},
      {0xE000, GC::Co},
      {0xF0000, GC::Co},
      {0x10FFFD, GC::Co},
      {0x0378, GC::Cn},
      {0xFFFF, GC::Cn},
      {0x10FFFF, GC::Cn},
      {0x110000, GC::Cn},
      {0xFFFFFFFF, GC::Cn},
      // First assigned in Unicode 15, so unassigned in the pinned tables.
      {0x1FAF7, GC::Cn},
      {0x1F6DC, GC::Cn},
      // First and last entries of the run table.
      {0x10FFFE, GC::Cn},
      {0x0001, GC::Cc},
  };
  // The code point is printed in hex on failure because a char32_t does not print readably.
  for (const auto &c : cases)
    EXPECT_EQ(general_category(c.c), c.expected) << std::hex << static_cast<uint32_t>(c.c);
}

TEST(Unicode, GraphemeExtendWhiteSpaceAndDigits) {
  // The true set includes entries outside Mn and Me, such as 0x0903's neighbour 0x09BE and the
  // joiner 0x200C, so this property is its own table and not derived from the general category.
  for (char32_t c : {0x0301u, 0x20DDu, 0x09BEu, 0x0CD6u, 0x200Cu, 0x302Fu, 0xFF9Eu, 0x1D172u,
                     0xE0020u, 0xE007Fu, 0xE01EFu})
    EXPECT_TRUE(is_grapheme_extend(c)) << std::hex << static_cast<uint32_t>(c);
  // Neighbours of true entries, such as 0x200D beside 0x200C, 0x0CD7 beside 0x0CD6 and 0xE0080
  // just past the tag range, catch off-by-one range edges, and 0x110000 must return false.
  for (char32_t c : {0x0041u, 0x0903u, 0x200Du, 0x0CD7u, 0xFFA0u, 0xE0080u, 0x110000u})
    EXPECT_FALSE(is_grapheme_extend(c)) << std::hex << static_cast<uint32_t>(c);

  // White space covers the controls 0x09 to 0x0D and 0x85 as well as the space, line and paragraph
  // separators.
  for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u,
                     0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  // 0x1C to 0x1F, 0x180E, 0x200B and 0xFEFF are excluded, so a test for "is control" or for format
  // characters would not give this set.
  for (char32_t c : {0x08u, 0x0Eu, 0x1Cu, 0x1Fu, 0x180Eu, 0x200Bu, 0xFEFFu, 0x200Bu})
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);

  struct Digit {
    char32_t c;
    int value;
  };
  // Numeric characters that are not Nd, such as 0x00B2 (No) and 0x2160 (Nl) from the category
  // cases above, return -1 like a letter or an out-of-range value. Several runs that start at 0
  // are checked at both ends.
  const Digit digits[] = {
      {U'0', 0},    {U'9', 9},    {0x0660, 0},  {0x0669, 9},  {0xFF11, 1},
      {0x1D7CE, 0}, {0x1D7CF, 1}, {0x1D7D8, 0}, {0x1D7FF, 9}, {0x1E950, 0},
      {U'a', -1},   {0x00B2, -1}, {0x2160, -1}, {0x0F2A, -1}, {0x110000, -1},
  };
  for (const auto &d : digits)
    EXPECT_EQ(decimal_digit_value(d.c), d.value) << std::hex << static_cast<uint32_t>(d.c);
}

// Invariants between the tables and the codec, over every code point.
TEST(Unicode, WholeRangeInvariants) {
  // The bound is inclusive. char32_t holds values above 0x10FFFF, so the loop stops at 0x110000
  // without wrapping.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const GC gc = general_category(c);
    // Having a digit value and being Nd must agree both ways, so a table that gives a value to a
    // non-Nd character, or misses an Nd one, fails here.
    ASSERT_EQ(decimal_digit_value(c) >= 0, gc == GC::Nd) << std::hex << static_cast<uint32_t>(c);
    // Only this direction is checked, since grapheme-extend also holds for characters outside Mn
    // and Me.
    if (gc == GC::Mn || gc == GC::Me) {
      ASSERT_TRUE(is_grapheme_extend(c)) << std::hex << static_cast<uint32_t>(c);
    }
    // Surrogates are skipped because append_utf8 writes U+FFFD for them, as the 0xD800 encode case
    // shows, so no round trip is possible.
    if (gc == GC::Cs)
      continue;
    std::string bytes;
    append_utf8(bytes, c);
    std::size_t pos = 0;
    const DecodedScalar d = decode_next(bytes, pos);
    // The decoder must return the same scalar and consume exactly the bytes written, which checks
    // both the form and the length of each encoding.
    ASSERT_TRUE(d.valid && d.scalar == c && pos == bytes.size())
        << std::hex << static_cast<uint32_t>(c);
  }
}

std::u32string lower(char32_t c) {
  std::u32string out;
  append_full_lower(c, out);
  return out;
}
std::u32string upper(char32_t c) {
  std::u32string out;
  append_full_upper(c, out);
  return out;
}

TEST(Unicode, FullCaseMappings) {
  struct Case {
    char32_t c;
    std::u32string lower;
    std::u32string upper;
  };
  // The cases cover one-to-many mappings, characters that map in only one direction,
  // alternating-case runs, a title-case letter that maps both ways, and surrogates and
  // out-of-range values that map to themselves. A lone 0x03A3 lowers to the non-final sigma
  // because one code point carries no context.
  const Case cases[] = {
      {U'A', U"a", U"A"},
      {U'z', U"z", U"Z"},
      {U'1', U"1", U"1"},
      {0x00DF, U"\u00DF", U"SS"},
      {0x0130, U"i\u0307", U"\u0130"},
      {0x0131, U"\u0131", U"I"},
      {0x017F, U"\u017F", U"S"},
      {0x0100, U"\u0101", U"\u0100"}, // runs with a stride of 2
      {0x0101, U"\u0101", U"\u0100"},
      {0x01C5, U"\u01C6", U"\u01C4"}, // title case
      {0x0149, U"\u0149", U"\u02BCN"},
      {0x0390, U"\u0390", U"\u0399\u0308\u0301"},
      {0x1F80, U"\u1F80", U"\u1F08\u0399"},
      {0xFB03, U"\uFB03", U"FFI"},
      {0x0345, U"\u0345", U"\u0399"},
      {0x03A3, U"\u03C3", U"\u03A3"},
      {0x1E9E, U"\u00DF", U"\u1E9E"},
      {0x2C65, U"\u2C65", U"\u023A"}, // negative delta
      {0x212A, U"k", U"\u212A"},
      {0x10400, U"\U00010428", U"\U00010400"},
      {0x1E900, U"\U0001E922", U"\U0001E900"},
      {0xD800, std::u32string(1, 0xD800), std::u32string(1, 0xD800)},
      {0x110000, std::u32string(1, 0x110000), std::u32string(1, 0x110000)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(lower(c.c), c.lower) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(upper(c.c), c.upper) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(Unicode, ToLowerAppliesFinalSigma) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {"HELLO, World", "hello, world"},
      {"\u0130", "i\u0307"},
      {"\u03A3", "\u03C3"},
      {"\u0391\u03A3", "\u03B1\u03C2"},
      {"\u0391\u03A3.", "\u03B1\u03C2."},
      {"\u0391\u03A3 \u0392", "\u03B1\u03C2 \u03B2"},
      {"\u03A3\u0391", "\u03C3\u03B1"},
      // Case-ignorable characters are skipped on both sides.
      {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
      {"A\u0301\u03A3", "a\u0301\u03C2"},
      {"\u0391\u03A3'\u03A3", "\u03B1\u03C3'\u03C2"},
      {"\u038C\u03A3\u039F\u03A3 \u03A3\u039F\u03A6\u039F\u03A3",
       "\u03CC\u03C3\u03BF\u03C2 \u03C3\u03BF\u03C6\u03BF\u03C2"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(to_lower_utf8(c.input), c.expected) << c.input;
}

// A truncated sequence that was valid so far gives one U+FFFD, so "\xE0\xA0" gives one. A byte
// that cannot continue the sequence ends it and is replaced on its own, so "\xE0\x80" gives two.
TEST(Utf8, LossyDecodingAndValidity) {
  struct Case {
    std::string_view input;
    std::u32string expected;
  };
  const Case cases[] = {
      {"", U""},
      {"A\xE9\x42", U"A\uFFFDB"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xE0\x80", U"\uFFFD\uFFFD"},
      {"\xE0\xA0", U"\uFFFD"},
      {"\xE1\xBF", U"\uFFFD"},
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\xF0\x9F\x98\x41", U"\uFFFDA"},
      {"\xE1\x80\x41", U"\uFFFDA"},
      {"\xC2", U"\uFFFD"},
      {"\xC2\x41", U"\uFFFDA"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x80\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF5", U"\uFFFD"},
      {"\x80", U"\uFFFD"},
      {"\xFF\xFE", U"\uFFFD\uFFFD"},
      {std::string_view("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xEF\xBF\xBD", U"\uFFFD"},
      {"\xED\x9F\xBF", U"\uD7FF"},
      {"\xEE\x80\x80", U"\uE000"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\x66\xC3\xA9", U"f\u00E9"},
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"}, // overlong "/"
  };
  for (const auto &c : cases) {
    std::string expected;
    for (char32_t ch : c.expected)
      append_utf8(expected, ch);
    EXPECT_EQ(utf8_lossy(c.input), expected);
    EXPECT_EQ(decode_utf8(c.input), c.expected);
    // Valid exactly when nothing had to be replaced.
    const bool replaced = utf8_lossy(c.input) != c.input;
    EXPECT_EQ(is_valid_utf8(c.input), !replaced);
  }
}

// Each pair sits at a boundary where the encoded length grows. Surrogates and values above
// 0x10FFFF encode as the same three bytes as U+FFFD.
TEST(Utf8, EncodeBoundaries) {
  struct Case {
    char32_t c;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto &c : cases) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<uint32_t>(c.c);
  }
}

// Only white space at the two ends is removed, by the property tested above. Interior spaces stay,
// and 0x1F, 0x1C, 0x200B and 0xFEFF are kept.
TEST(Utf8, TrimWhiteSpace) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\x0B\x0C", ""},
      {"\u00A02b\u3000", "2b"},
      {"2b\x1F", "2b\x1F"},
      {"\u0085a b\u2029\u202F\u205F\u1680\u2000\u200A", "a b"},
      {"\u200Ba\uFEFF", "\u200Ba\uFEFF"},
      {"\x1C\x32\x62", "\x1C\x32\x62"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

} // namespace
} // namespace velt::unicode
