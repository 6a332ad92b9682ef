// Type 1 programs: eexec forms, PFB, charstring definitions, widths and the built-in encoding.
#include "validation/fonts/type1.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velt::font_embedding {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters as bytes, with no terminator and no conversion.
Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Type 1 encryption, `skip` zero bytes of lead-in first: the inverse of type1_decrypt.
Bytes encrypt(const Bytes &plain, uint16_t key, std::size_t skip) {
  // The cipher state r starts at the key and, after each byte, is advanced from the cipher byte
  // just written, never from the plain byte.
  Bytes out;
  uint32_t r = key;
  auto put = [&](uint8_t p) {
    const auto c = static_cast<uint8_t>(p ^ (r >> 8));
    r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
    out.push_back(c);
  };
  // The skipped bytes are the lead-in that decryption discards: lenIV bytes for charstrings (key
  // 4330), and four bytes for the eexec section (key 55665).
  for (std::size_t i = 0; i < skip; ++i) put(0);
  for (uint8_t p : plain) put(p);
  return out;
}

// hsbw 0 500: 0 is byte 139, 500 is 248 136 (as 256 + 136 + 108), then hsbw (13) and endchar.
const Bytes kHsbw500 = {139, 248, 136, 13, 14};
// sbw 0 0 600 0: 600 is 248 236, then 12 7.
const Bytes kSbw600 = {139, 139, 248, 236, 139, 12, 7, 14};

// One CharStrings entry to write into a test program.
struct Glyph {
  std::string name;
  Bytes charstring; // plain
  std::string marker = "RD";
  // Overrides only the length written before the marker; the encrypted bytes stay unchanged.
  std::optional<std::size_t> claimed_length; // a length other than the real one
};

// Builds the plain text of the Private dictionary: an optional lenIV, optional Subrs, then
// CharStrings entries of the form "/name length marker bytes ND".
Bytes private_part(const std::vector<Glyph> &glyphs, int len_iv,
                   const std::vector<Bytes> &subrs = {}) {
  std::string text = "dup /Private 8 dict dup begin\n";
  // lenIV 4 is left unwritten, so the default case is exercised without a lenIV entry.
  if (len_iv != 4) text += "/lenIV " + std::to_string(len_iv) + " def\n";
  Bytes out = bytes(text);
  if (!subrs.empty()) {
    const Bytes head = bytes("/Subrs " + std::to_string(subrs.size()) + " array\n");
    out.insert(out.end(), head.begin(), head.end());
    for (std::size_t i = 0; i < subrs.size(); ++i) {
      // A negative lenIV stores subroutines unencrypted, and charstrings the same way below.
      const Bytes encrypted = len_iv < 0 ? subrs[i] : encrypt(subrs[i], 4330, std::size_t(len_iv));
      const Bytes entry = bytes("dup " + std::to_string(i) + " " +
                                std::to_string(encrypted.size()) + " RD ");
      out.insert(out.end(), entry.begin(), entry.end());
      out.insert(out.end(), encrypted.begin(), encrypted.end());
      // Odd entries end with "noaccess put" and even ones with "NP", so both endings must parse.
      const Bytes tail = bytes(i % 2 ? " noaccess put\n" : " NP\n");
      out.insert(out.end(), tail.begin(), tail.end());
    }
    const Bytes end = bytes("ND\n");
    out.insert(out.end(), end.begin(), end.end());
  }
  const Bytes glyphs_head =
      bytes("/CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n");
  out.insert(out.end(), glyphs_head.begin(), glyphs_head.end());
  for (const Glyph &glyph : glyphs) {
    const Bytes encrypted =
        len_iv < 0 ? glyph.charstring : encrypt(glyph.charstring, 4330, std::size_t(len_iv));
    const std::string head = "/" + glyph.name + " " +
                             std::to_string(glyph.claimed_length.value_or(encrypted.size())) + " " +
                             glyph.marker + " ";
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), encrypted.begin(), encrypted.end());
    const Bytes tail = bytes(" ND\n");
    out.insert(out.end(), tail.begin(), tail.end());
  }
  const Bytes end = bytes("end\nend\n");
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// The cleartext part ends at "currentfile eexec\n", and its encoding maps 65 to A and 66 to B. pfb
// splits the program at this text's length.
const std::string kClear = "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n"
                           "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                           "dup 65 /A put\ndup 66 /B put\nreadonly def\ncurrentfile eexec\n";

// Appends the Private part encrypted with key 55665 and a four-byte lead-in, either as binary or
// as lowercase hex with a newline after every 32 bytes (64 digits).
Bytes program(const std::vector<Glyph> &glyphs, bool hex = false, int len_iv = 4,
              const std::vector<Bytes> &subrs = {}) {
  Bytes out = bytes(kClear);
  const Bytes cipher = encrypt(private_part(glyphs, len_iv, subrs), 55665, 4);
  if (!hex) {
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < cipher.size(); ++i) {
    out.push_back(static_cast<uint8_t>(kDigits[cipher[i] >> 4]));
    out.push_back(static_cast<uint8_t>(kDigits[cipher[i] & 15]));
    if (i % 32 == 31) out.push_back('\n');
  }
  return out;
}

// Writes segments as 0x80, a type byte and a 32-bit little-endian length. Type 1 holds the
// cleartext, type 2 holds the rest, and 0x80 3 closes the file.
Bytes pfb(const Bytes &program_bytes) {
  // The split falls at the end of the cleartext only when the program starts with kClear.
  const std::size_t split = bytes(kClear).size();
  Bytes out;
  auto segment = [&](uint8_t type, std::size_t from, std::size_t to) {
    const auto length = static_cast<uint32_t>(to - from);
    out.insert(out.end(), {0x80, type, uint8_t(length), uint8_t(length >> 8),
                           uint8_t(length >> 16), uint8_t(length >> 24)});
    out.insert(out.end(), program_bytes.begin() + long(from), program_bytes.begin() + long(to));
  };
  segment(1, 0, split);
  segment(2, split, program_bytes.size());
  out.insert(out.end(), {0x80, 3});
  return out;
}

using Names = std::set<std::string, std::less<>>;

Names names_of(const Bytes &program_bytes) {
  CachedType1Program cached(std::make_shared<const Bytes>(program_bytes));
  return cached.char_names();
}

const std::vector<Glyph> kGlyphs = {{".notdef", kHsbw500}, {"A", kHsbw500}, {"B", kSbw600}};

// Binary, hex and PFB forms and the "-|" marker must all yield the same three charstring names.
TEST(Type1Program, EveryFormOfTheProgramGivesTheSameNames) {
  const Names expected = {".notdef", "A", "B"};
  EXPECT_EQ(names_of(program(kGlyphs)), expected);
  EXPECT_EQ(names_of(program(kGlyphs, true)), expected) << "hex eexec";
  EXPECT_EQ(names_of(pfb(program(kGlyphs))), expected) << "PFB";
  EXPECT_EQ(names_of(program({{".notdef", kHsbw500, "-|"}, {"A", kHsbw500, "-|"},
                              {"B", kSbw600, "-|"}})),
            expected)
      << "-| as the definition marker";
}

TEST(Type1Program, WidthsFromHsbwAndSbw) {
  // Widths must not depend on lenIV: 4 (the default), 0 (no lead-in) and −1 (unencrypted).
  for (const int len_iv : {4, 0, -1}) {
    CachedType1Program cached(std::make_shared<const Bytes>(program(kGlyphs, false, len_iv)));
    const std::map<std::string, double, std::less<>> expected = {
        {".notdef", 500}, {"A", 500}, {"B", 600}};
    EXPECT_EQ(cached.charstring_widths(), expected) << "lenIV " << len_iv;
  }
}

TEST(Type1Program, WidthsFromHsbwInASubroutine) {
  // Subrs: 0 = hsbw 0 500 return; 1 = 0 callsubr return (nested); 2 = 2 callsubr (endless);
  // 3 = return at once, the glyph's own hsbw following.
  const std::vector<Bytes> subrs = {{139, 248, 136, 13, 11}, {139, 10, 11}, {141, 10}, {11}};
  struct Case {
    std::string name;
    Bytes charstring;
    std::optional<double> width;
  };
  // Operand bytes 32 to 246 stand for byte − 139: 139 is 0, 140 is 1, 141 is 2, 142 is 3, 148 is 9
  // and 138 is −1. Byte 10 is callsubr, 11 return, 9 closepath and 14 endchar. "returns" takes 600
  // from its own hsbw after subroutine 3 returns at once. "endless", index 9 (beyond the four
  // Subrs), index −1 and an empty stack all give no width.
  const std::vector<Case> cases = {
      {"direct", {139, 10, 9, 14}, 500},
      {"nested", {140, 10, 14}, 500},
      {"returns", {142, 10, 139, 248, 236, 13, 14}, 600},
      {"endless", {141, 10, 14}, std::nullopt},
      {"unknown", {148, 10, 14}, std::nullopt},
      {"negative", {138, 10, 14}, std::nullopt},
      {"no index", {10, 14}, std::nullopt},
  };
  // Encrypted subroutines and charstrings (lenIV 4) and plain ones (−1) must give the same widths.
  for (const int len_iv : {4, -1}) {
    std::vector<Glyph> glyphs;
    for (const Case &c : cases) glyphs.push_back({c.name, c.charstring});
    CachedType1Program cached(std::make_shared<const Bytes>(program(glyphs, false, len_iv, subrs)));
    for (const Case &c : cases) {
      const auto &widths = cached.charstring_widths();
      const auto hit = widths.find(c.name);
      EXPECT_EQ(hit == widths.end() ? std::nullopt : std::optional(hit->second), c.width)
          << c.name << ", lenIV " << len_iv;
    }
  }
}

TEST(Type1Program, MalformedProgramsGiveAbsentFacts) {
  // A length past the end: the name counts, without a width.
  CachedType1Program past_end(std::make_shared<const Bytes>(
      program({{"A", kHsbw500, "RD", 100000}})));
  // The oversized claimed length still registers the name "A", but no width is read from it.
  EXPECT_EQ(past_end.char_names(), Names{"A"});
  EXPECT_TRUE(past_end.charstring_widths().empty());

  // lenIV 1000 discards the whole charstring; lenIV 0 keeps the lead-in as commands.
  EXPECT_EQ(type1_charstring_width(encrypt(kHsbw500, 4330, 4), 4), 500);
  // A lead-in of 1000 bytes is longer than the 9-byte ciphertext, so no width is found.
  EXPECT_FALSE(type1_charstring_width(encrypt(kHsbw500, 4330, 4), 1000));

  // "eexec" at the very end, and a truncated PFB segment.
  EXPECT_TRUE(names_of(bytes("%!PS-AdobeFont-1.0\ncurrentfile eexec")).empty());
  Bytes truncated = pfb(program(kGlyphs));
  // Halving the PFB cuts into the type-2 segment, so its declared length runs past the data and no
  // names are read.
  truncated.resize(truncated.size() / 2);
  EXPECT_TRUE(names_of(truncated).empty());
  // The segment claims 0xFFFFFFFF bytes but holds one, so the payload comes back empty.
  const Bytes huge_segment = {0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
  EXPECT_TRUE(type1_pfb_payload(huge_segment).empty());

  // A width operator without its operands.
  EXPECT_FALSE(type1_charstring_width(Bytes{139, 13}, -1));
  EXPECT_FALSE(type1_charstring_width(Bytes{139, 139, 12, 7}, -1));
  EXPECT_FALSE(type1_charstring_width(Bytes{139, 248}, -1)) << "a number cut short";
  // 255 is a plain 32-bit integer in Type 1 charstrings.
  EXPECT_EQ(type1_charstring_width(Bytes{139, 255, 0, 0, 3, 0xE8, 13}, -1), 1000);
  // A side bearing written as a quotient: 12878 100 div 525 hsbw.
  EXPECT_EQ(type1_charstring_width(
                Bytes{255, 0, 0, 0x32, 0x4E, 239, 12, 12, 0xF8, 0xA1, 13}, -1),
            525);
  // 0 div 0 precedes 377 hsbw (1 × 256 + 13 + 108), and the failed division leaves no width.
  EXPECT_FALSE(type1_charstring_width(Bytes{139, 139, 12, 12, 248, 13}, -1)) << "division by 0";
}

// Leading whitespace is skipped. The first four digits decide between hex and binary, and in hex
// form whitespace may fall between digits.
TEST(Type1Program, EexecCiphertextForms) {
  EXPECT_EQ(type1_eexec_ciphertext(bytes("\r\n 0a1B 2c\n3d4")), (Bytes{0x0A, 0x1B, 0x2C, 0x3D}))
      << "whitespace between pairs skipped, an odd final digit dropped";
  EXPECT_EQ(type1_eexec_ciphertext(bytes("0a 1\nb2")), (Bytes{0x0A, 0x1B}))
      << "whitespace among the first four digits";
  EXPECT_EQ(type1_eexec_ciphertext(bytes(" 0a1Bzz99")), (Bytes{0x0A, 0x1B}))
      << "the first other byte ends the hex text";
  // The leading newline is dropped even when 'g' among the first four bytes makes the text binary.
  EXPECT_EQ(type1_eexec_ciphertext(bytes("\n0a1g77")), bytes("0a1g77"))
      << "four non-hex-digit bytes: binary";
  // Form feed is not eexec whitespace.
  EXPECT_EQ(type1_eexec_ciphertext(bytes("\f0a1b")), bytes("\f0a1b"));
}

// After the name, whitespace and a decimal length must be followed by RD or "-|" and then
// whitespace. A braced procedure ending in def also counts as a definition. Tabs count as
// whitespace.
TEST(Type1Program, CharstringDefinitions) {
  struct Case {
    std::string_view after_name;
    bool defined;
  };
  for (const Case &c : std::vector<Case>{{" 12 RD xyz", true},
                                         {"\t3 -| abc", true},
                                         {" {pop} def", true},
                                         {" 12RD x", false},
                                         {" RD 12", false},
                                         {" 12 ND", false},
                                         {" 12 RDX", false},
                                         {"", false}}) {
    EXPECT_EQ(is_type1_charstring_definition(bytes(c.after_name)), c.defined) << c.after_name;
  }
}

// Without a standard base, only codes set by "dup n /name put" have names.
TEST(Type1Program, EncodingFromDupPut) {
  CachedType1Program custom(std::make_shared<const Bytes>(program(kGlyphs)));
  EXPECT_EQ(custom.encoding().glyph_name(65), "A");
  EXPECT_EQ(custom.encoding().glyph_name(66), "B");
  EXPECT_FALSE(custom.encoding().glyph_name(67)) << "no standard base";

  const Bytes standard = bytes("%!PS-AdobeFont-1.0\n/Encoding StandardEncoding def\n"
                               "dup 65 /Z put\ncurrentfile eexec\n");
  // A StandardEncoding base supplies 65 and 66. The "dup 65 /Z put" after the def is ignored, so
  // 65 stays "A".
  const Type1ProgramEncoding encoding = type1_program_encoding(standard);
  EXPECT_TRUE(encoding.standard_base);
  EXPECT_EQ(encoding.glyph_name(66), "B");
  EXPECT_EQ(encoding.glyph_name(65), "A") << "entries after the /Encoding def are not read";

  // Entry 256 is out of range, −1 is negative, and Z lacks its slash, so only 9 → N is kept.
  const Type1ProgramEncoding bad =
      type1_program_encoding(bytes("/Encoding 256 array dup 256 /X put dup -1 /Y put "
                                   "dup 7 Z put dup 9 /N put readonly def eexec"));
  EXPECT_EQ(bad.names, (std::map<uint8_t, std::string>{{9, "N"}}));
}

TEST(Type1Program, CharSetNames) {
  // Names are split at '/' and whitespace. Empty names from "//" are skipped, and the repeated A
  // collapses in the set.
  EXPECT_EQ(type1_charset_names("/A/B /space\n/A//"), (Names{"A", "B", "space"}));
  // A name that is not valid UTF-8 empties the whole result, not just that entry.
  EXPECT_TRUE(type1_charset_names("/A/\xFF").empty()) << "not UTF-8";
}

} // namespace
} // namespace velt::font_embedding
