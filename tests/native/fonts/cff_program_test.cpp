// CFF programs: DICT numbers, FDSelect, charstring widths, the parsed charset and encoding, and
// Type1C widths through the font library.
#include "validation/fonts/cff.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velt::font_embedding {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the parts in the order given, so a list reads as the byte layout from left to right.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A fixed-size integer, so that offsets can be patched without moving anything.
Bytes int5(uint32_t v) { return {29, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Builds a CFF INDEX: a two-byte big-endian count, offSize 4, then one more offset than entries.
// Offsets are 1-based, so entries "ab" and "c" give offsets 1, 3 and 4, followed by the data
// "abc".
Bytes index(const std::vector<Bytes> &entries) {
  // An empty INDEX is its count alone, with no offSize and no offsets.
  if (entries.empty()) return {0, 0};
  // The count keeps only its low 16 bits.
  Bytes out = {uint8_t(entries.size() >> 8), uint8_t(entries.size()), 4};
  uint32_t offset = 1;
  auto put = [&](uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  };
  put(offset);
  // Each offset is the running total after its entry, so entry i ends at offset i+1.
  for (const Bytes &entry : entries) put(offset += uint32_t(entry.size()));
  for (const Bytes &entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// A small program laid out in the usual order.
struct CffFont {
  // One charstring per glyph, glyph 0 first; the CharStrings INDEX is built from these in order.
  std::vector<Bytes> charstrings;
  Bytes charset;  // raw; empty: the ISOAdobe charset
  Bytes encoding; // raw; empty: StandardEncoding
  std::vector<std::string> strings;
  Bytes top_extra; // Top DICT entries before the offsets (e.g. a FontMatrix)
  // When set, the Top DICT carries an ROS and FDArray/FDSelect offsets, and each element of
  // privates belongs to one Font DICT. Otherwise only privates[0] is pointed at, from the Top
  // DICT.
  bool cid = false;
  std::vector<Bytes> privates = {{}}; // one per Font DICT
  // May be shorter than privates; missing entries count as empty.
  std::vector<Bytes> fd_extra;        // per Font DICT, entries before its Private
  // Raw FDSelect bytes. They are always written, but the Top DICT points at them only when cid is
  // set.
  Bytes fd_select;
  // Replaces only the name-keyed Top DICT's Private offset; the Font DICTs' offsets are
  // unaffected.
  std::optional<uint32_t> private_offset_override;

  // Lays out the header, then the Name, Top DICT, String and empty Global Subr INDEXes. Then come
  // the charset, encoding, FDSelect and CharStrings, the FDArray when cid is set, and the Private
  // DICTs back to back. Every offset is written with int5, so the Top DICT and FDArray are first
  // sized with zero offsets and then rebuilt with the real ones at the same size.
  Bytes build() const {
    // Version 1.0, header size 4, and absolute offsets of 4 bytes.
    const Bytes header = {1, 0, 4, 4};
    const Bytes names = index({{'T', 'e', 's', 't'}});
    std::vector<Bytes> string_entries;
    for (const std::string &s : strings) string_entries.emplace_back(s.begin(), s.end());
    const Bytes string_index = index(string_entries);
    const Bytes gsubrs = {0, 0};
    auto top_dict = [&](uint32_t charset_at, uint32_t encoding_at, uint32_t charstrings_at,
                        uint32_t fd_array_at, uint32_t fd_select_at, uint32_t private_at) {
      Bytes top = top_extra;
      // ROS (12 30): registry and ordering are SIDs 391 and 392, the first IDs past the standard
      // strings, with supplement 0.
      if (cid) top = cat({top, int5(391), int5(392), int5(0), {12, 30}});
      // Leaving out operator 15 leaves the charset offset at its default of 0, which a CFF reader
      // takes as the ISOAdobe charset.
      if (!charset.empty()) top = cat({top, int5(charset_at), {15}});
      if (!encoding.empty()) top = cat({top, int5(encoding_at), {16}});
      top = cat({top, int5(charstrings_at), {17}});
      if (cid) {
        top = cat({top, int5(fd_array_at), {12, 36}, int5(fd_select_at), {12, 37}});
      } else {
        // Private (18) takes the size, then the offset; the size always comes from privates[0].
        top = cat({top, int5(uint32_t(privates[0].size())),
                   int5(private_offset_override.value_or(private_at)), {18}});
      }
      return top;
    };
    // Sized with zero offsets. Because int5 is fixed-width, the later call with real offsets gives
    // the same length, so nothing after it moves.
    const std::size_t top_size = index({top_dict(0, 0, 0, 0, 0, 0)}).size();
    uint32_t at = uint32_t(header.size() + names.size() + top_size + string_index.size() +
                           gsubrs.size());
    const uint32_t charset_at = at;
    at += uint32_t(charset.size());
    const uint32_t encoding_at = at;
    at += uint32_t(encoding.size());
    const uint32_t fd_select_at = at;
    at += uint32_t(fd_select.size());
    const uint32_t charstrings_at = at;
    const Bytes charstring_index = index(charstrings);
    at += uint32_t(charstring_index.size());
    // Font DICTs: their Private offsets are fixed-size, so the sizes are known up front.
    auto font_dicts = [&](uint32_t private_at) {
      std::vector<Bytes> dicts;
      for (std::size_t i = 0; i < privates.size(); ++i) {
        Bytes extra = i < fd_extra.size() ? fd_extra[i] : Bytes{};
        // Each Font DICT points at its own Private. These lie one after another from private_at in
        // privates order, which matches the order build appends them.
        dicts.push_back(cat({extra, int5(uint32_t(privates[i].size())), int5(private_at), {18}}));
        private_at += uint32_t(privates[i].size());
      }
      return dicts;
    };
    const uint32_t fd_array_at = at;
    // The FDArray is sized from placeholder offsets, which again relies on int5. Without cid, the
    // Private DICTs follow CharStrings directly.
    if (cid) at += uint32_t(index(font_dicts(0)).size());
    const uint32_t private_at = at;
    Bytes out = cat({header, names,
                     index({top_dict(charset_at, encoding_at, charstrings_at, fd_array_at,
                                     fd_select_at, private_at)}),
                     string_index, gsubrs, charset, encoding, fd_select, charstring_index});
    if (cid) out = cat({out, index(font_dicts(private_at))});
    for (const Bytes &p : privates) out = cat({out, p});
    return out;
  }
};

// Private DICT: defaultWidthX 20, nominalWidthX 21.
Bytes widths(int default_width, int nominal) {
  // Operator 20 is defaultWidthX and 21 is nominalWidthX. A charstring without a width gets the
  // default; one with a width gets nominal plus its operand.
  return cat({int5(uint32_t(default_width)), {20}, int5(uint32_t(nominal)), {21}});
}

TEST(CffProgram, DictNumbersAndReals) {
  // 0.0005 as a real, 1000 as int16, -2.25 as a real, then operator 7.
  const auto dict = cff_dict(Bytes{30, 0x0A, 0x00, 0x05, 0xFF, 28, 0x03, 0xE8, 30, 0xE2, 0xA2,
                                   0x5F, 7});
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->at(7), (std::vector<double>{0.0005, 1000, -2.25}));
  // EXPECT_EQ compares doubles exactly, so the real must come out as the nearest double to 0.001.
  EXPECT_EQ(cff_dict(Bytes{30, 0x0A, 0x00, 0x1F, 7})->at(7).front(), 0.001)
      << "exactly 0.001";

  // These are a real with no 0xF end nibble, lead bytes 22, 31 and 255 (reserved in CFF), an int16
  // missing its second byte, and an escape with no second byte. Each one makes the whole DICT
  // absent.
  for (const Bytes &malformed : std::vector<Bytes>{{30, 0x12, 0x34}, // unterminated real
                                                   {22, 7}, {31, 7}, {255, 0, 0, 0, 0, 7},
                                                   {28, 1}, {12}}) {
    EXPECT_FALSE(cff_dict(malformed)) << int(malformed[0]);
  }
  // Only a single non-negative integer operand gives an offset. A negative, a fraction, an empty
  // operand list or a missing operator gives none.
  const CffDict offsets = {{17, {12}}, {18, {-1}}, {15, {1.5}}, {16, {}}};
  EXPECT_EQ(cff_dict_offset(offsets, 17), 12u);
  EXPECT_FALSE(cff_dict_offset(offsets, 18));
  EXPECT_FALSE(cff_dict_offset(offsets, 15));
  EXPECT_FALSE(cff_dict_offset(offsets, 16));
  EXPECT_FALSE(cff_dict_offset(offsets, 1));
}

TEST(CffProgram, IndexBounds) {
  // offSize must be 1 to 4, so 0 here and 5 below are refused.
  EXPECT_FALSE(cff_index(Bytes{0, 1, 0, 1, 1}, 0)) << "offSize 0";
  EXPECT_FALSE(cff_index(Bytes{0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 'x'}, 0)) << "offSize 5";
  // Offsets 1, 3, 2 would give the second entry a negative length.
  EXPECT_FALSE(cff_index(Bytes{0, 2, 1, 1, 3, 2, 'a', 'b'}, 0)) << "decreasing";
  EXPECT_FALSE(cff_index(Bytes{0, 1, 1, 1, 9, 'a'}, 0)) << "past the end";
  EXPECT_FALSE(cff_index(Bytes{0xFF, 0xFF, 4}, 0)) << "count larger than the data";
  // Two entries with offSize 1 and offsets 1, 2 and 4: "a" and "bc".
  const auto two = cff_index(Bytes{0, 2, 1, 1, 2, 4, 'a', 'b', 'c', 'z'}, 0);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->entries.size(), 2u);
  // 3 header bytes + 3 offsets + 3 data bytes = 9, the position of the trailing 'z', which is left
  // unread.
  EXPECT_EQ(two->end, 9u);
}

TEST(CffProgram, FdSelectFormats) {
  const Bytes format0 = {0, 2, 0, 1};
  // Format 0 is the format byte, then one FD per glyph, so glyph 0 gets FD 2 and glyph 2 gets FD
  // 1.
  EXPECT_EQ(cff_fd_select(format0, 0, 0), 2);
  EXPECT_EQ(cff_fd_select(format0, 0, 2), 1);
  // Glyph 3 lies past the bytes present, so it has no FD.
  EXPECT_FALSE(cff_fd_select(format0, 0, 3));
  // Ranges: glyphs 0-9 FD 0, 10-19 FD 1, sentinel 20.
  const Bytes format3 = {3, 0, 2, 0, 0, 0, 0, 10, 1, 0, 20};
  EXPECT_EQ(cff_fd_select(format3, 0, 9), 0);
  EXPECT_EQ(cff_fd_select(format3, 0, 10), 1);
  EXPECT_EQ(cff_fd_select(format3, 0, 19), 1);
  // Glyph 20 is the sentinel, the end of the last range, so no range covers it.
  EXPECT_FALSE(cff_fd_select(format3, 0, 20));
  EXPECT_FALSE(cff_fd_select(Bytes{3, 0, 2, 0, 0, 0}, 0, 0)) << "ranges past the end";
  EXPECT_FALSE(cff_fd_select(Bytes{4, 0}, 0, 0));
  // The second argument is where the FDSelect starts in the data, and 99 is past it.
  EXPECT_FALSE(cff_fd_select(format0, 99, 0));
}

// A width is an extra first operand before the first stack-clearing operator. It counts when the
// operands are one more than that operator takes: odd for stems, 2 for hmoveto/vmoveto, 3 for
// rmoveto, 1 or 5 for endchar. Then the width is nominal plus that operand; 149 is 10, giving 510.
TEST(CffProgram, CharstringWidthByFirstOperator) {
  constexpr double kNominal = 500, kDefault = 333;
  struct Case {
    Bytes charstring;
    // No value means the first operator cannot tell whether a width is present.
    std::optional<double> width;
    const char *what;
  };
  // Numbers: 139 is 0, 149 is 10, 159 is 20.
  for (const Case &c : std::vector<Case>{
           {{149, 159, 22}, 510, "hmoveto with 2"},
           {{159, 22}, kDefault, "hmoveto with 1"},
           {{149, 159, 4}, 510, "vmoveto with 2"},
           {{149, 159, 139, 21}, 510, "rmoveto with 3"},
           {{159, 139, 21}, kDefault, "rmoveto with 2"},
           {{14}, kDefault, "endchar alone"},
           {{149, 14}, 510, "endchar with 1"},
           {{149, 139, 139, 139, 139, 14}, 510, "endchar with 5 (seac)"},
           {{139, 139, 139, 139, 14}, kDefault, "endchar with 4"},
           {{149, 159, 139, 1}, 510, "hstem odd"},
           {{159, 139, 1}, kDefault, "hstem even"},
           {{149, 159, 139, 18}, 510, "hstemhm odd"},
           {{149, 19, 0xFF}, 510, "hintmask odd"},
           {{28, 0x01, 0x00, 159, 22}, 756, "int16 operand"},
           {{255, 0, 10, 0x80, 0, 159, 22}, 510.5, "16.16 operand"},
           {{149, 10}, std::nullopt, "callsubr first"},
           {{149, 29}, std::nullopt, "callgsubr first"},
           {{149, 159}, std::nullopt, "no operator"},
           {{149, 159, 8}, kDefault, "rrcurveto"},
       }) {
    // The int16 operand 256 gives 500 + 256 = 756, and the 16.16 operand 10.5 gives 510.5.
    // rrcurveto as the first operator gives the default.
    EXPECT_EQ(cff_charstring_width(c.charstring, kNominal, kDefault), c.width) << c.what;
  }
}

TEST(CffProgram, ParsedNameKeyedProgram) {
  CffFont font;
  // Glyphs: .notdef, "A" (SID 34), "custom" (SID 391).
  font.charstrings = {{14}, {149, 14}, {14}};
  // Format 0 lists SIDs for glyphs 1 onward, since glyph 0 is always .notdef: 34 for "A", then
  // 391, the first custom string.
  font.charset = {0, 0, 34, 0x01, 0x87};
  font.strings = {"custom"};
  // Glyph 0 has no width operand and gets 250; glyph 1 carries 10 and gets 610.
  font.privates = {widths(250, 600)};
  const Bytes data = font.build();
  const auto parsed = ParsedCffProgram::parse(data);
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->cid_keyed);
  EXPECT_EQ(parsed->glyph_names, (std::vector<std::optional<std::string>>{".notdef", "A", "custom"}));
  EXPECT_EQ(parsed->glyph_by_name.at("custom"), 2);
  // With no encoding, byte 'A' is looked up by its StandardEncoding name. 'B' names a glyph the
  // font lacks, so it falls to glyph 0.
  EXPECT_EQ(parsed->glyph_by_byte['A'], 1) << "StandardEncoding by name";
  EXPECT_EQ(parsed->glyph_by_byte['B'], 0);
  // With no FontMatrix, the scale is 0.001.
  EXPECT_EQ(parsed->scale, 0.001);
  EXPECT_EQ(cff_cid_glyph_width(*parsed, 0), 250);
  EXPECT_EQ(cff_cid_glyph_width(*parsed, 1), 610);
  EXPECT_FALSE(cff_cid_glyph_width(*parsed, 3));

  // Charset formats 1 and 2 give the same names; a custom encoding with a supplement.
  for (const Bytes &charset : std::vector<Bytes>{{1, 0, 34, 0, 0x01, 0x87, 0}, {2, 0, 34, 0, 0, 0x01, 0x87, 0, 0}}) {
    font.charset = charset;
    // 0x80 is format 0 with the supplement bit, so 'a' and 'b' go to glyphs 1 and 2. The one
    // supplement maps 'z' to SID 34, which the charset resolves to glyph 1.
    font.encoding = {0x80, 2, 'a', 'b', 1, 'z', 0, 34};
    const Bytes other = font.build();
    const auto reparsed = ParsedCffProgram::parse(other);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->glyph_names, parsed->glyph_names) << int(charset[0]);
    EXPECT_EQ(reparsed->glyph_by_byte['a'], 1);
    EXPECT_EQ(reparsed->glyph_by_byte['b'], 2);
    EXPECT_EQ(reparsed->glyph_by_byte['z'], 1) << "supplement";
    // A custom encoding replaces StandardEncoding, so 'A' no longer reaches glyph 1.
    EXPECT_EQ(reparsed->glyph_by_byte['A'], 0);
  }

  // The Private lies far past the data; parsing still succeeds and loses only the widths.
  font.private_offset_override = 1u << 30;
  const Bytes far_private = font.build();
  const auto far = ParsedCffProgram::parse(far_private);
  ASSERT_TRUE(far) << "a Private DICT past the end costs the widths only";
  EXPECT_FALSE(cff_cid_glyph_width(*far, 1));
}

TEST(CffProgram, CidKeyedWidthsThroughFdSelect) {
  CffFont font;
  font.cid = true;
  font.charstrings = {{14}, {149, 14}, {149, 14}};
  // In a CID font the charset holds CIDs, so glyphs 1 and 2 are CIDs 7 and 9.
  font.charset = {0, 0, 7, 0, 9}; // CIDs 7 and 9
  // FD 1's real FontMatrix comes before its Private entry.
  font.privates = {widths(100, 1000), widths(200, 2000)};
  // FD 1 alone carries 12 7, a FontMatrix of [0.001 0 0 0.001 0 0], where 139 encodes 0.
  font.fd_extra = {{}, {30, 0x0A, 0x00, 0x1F, 139, 139, 30, 0x0A, 0x00, 0x1F, 139, 139, 12, 7}};
  // Format 0: glyphs 0 and 1 use FD 0, and glyph 2 uses FD 1.
  font.fd_select = {0, 0, 0, 1};
  const Bytes data = font.build();
  const auto parsed = ParsedCffProgram::parse(data);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->cid_keyed);
  EXPECT_EQ(parsed->glyph_by_cid, (std::map<uint16_t, uint16_t>{{0, 0}, {7, 1}, {9, 2}}));
  EXPECT_EQ(cff_cid_glyph_width(*parsed, 0), 100);
  EXPECT_EQ(cff_cid_glyph_width(*parsed, 1), 1010);
  EXPECT_EQ(cff_cid_glyph_width(*parsed, 2), 2010) << "nominalWidthX of FD 1";

  font.fd_select = {0, 0, 5, 1}; // glyph 1 selects an FD past the FDArray
  const Bytes bad_fd = font.build();
  // This overload parses the raw bytes itself. A bad FD loses only that glyph's width.
  EXPECT_FALSE(cff_cid_glyph_width(bad_fd, 1));
  EXPECT_EQ(cff_cid_glyph_width(bad_fd, 2), 2010);
}

TEST(CffProgram, WidthsThroughTheFontMatrix) {
  // FontMatrix [0.0005 0 0 0.0005 0 0]: an em of 2000 units.
  const Bytes half = {30, 0x0A, 0x00, 0x05, 0xFF};
  const Bytes matrix = cat({half, {139, 139}, half, {139, 139, 12, 7}});
  CffFont name_keyed;
  name_keyed.charstrings = {{14}, {149, 14}};
  name_keyed.privates = {widths(100, 1000)};
  name_keyed.top_extra = matrix;
  // Widths come out per 1000 text-space units: (1000 + 10) × 0.0005 × 1000 = 505.
  EXPECT_EQ(cff_cid_glyph_width(name_keyed.build(), 1), 505);

  CffFont cid;
  cid.cid = true;
  cid.charstrings = {{14}, {149, 14}};
  cid.charset = {0, 0, 7};
  cid.privates = {widths(100, 1000)};
  cid.fd_select = {0, 0, 0};
  // The em stated in the FD alone, in the Top DICT alone, or in both.
  cid.fd_extra = {matrix};
  EXPECT_EQ(cff_cid_glyph_width(cid.build(), 1), 505);
  cid.fd_extra = {};
  cid.top_extra = matrix;
  EXPECT_EQ(cff_cid_glyph_width(cid.build(), 1), 505);
  cid.fd_extra = {matrix};
  // With the matrix in both places, the scale stays 0.0005, not its square.
  EXPECT_EQ(cff_cid_glyph_width(cid.build(), 1), 505);
  // An identity Top DICT matrix over the FD's em.
  cid.top_extra = {140, 139, 139, 140, 139, 139, 12, 7};
  EXPECT_EQ(cff_cid_glyph_width(cid.build(), 1), 505);
}

TEST(CffProgram, UnreadablePrivateDictsAreNotValid) {
  CffFont font;
  font.charstrings = {{14}};
  font.privates = {widths(100, 1000)};
  EXPECT_TRUE(valid_cff(font.build()));
  // Lead byte 28 needs two more bytes but only one remains.
  font.privates = {cat({widths(100, 1000), {28, 1}})}; // an operand cut off by the DICT's end
  EXPECT_FALSE(valid_cff(font.build()));
  font.privates = {widths(100, 1000)};
  font.private_offset_override = 100000; // outside the data
  EXPECT_FALSE(valid_cff(font.build()));

  CffFont cid;
  cid.cid = true;
  cid.charstrings = {{14}};
  cid.charset = {0};
  // Format 0 assigns glyph 0 to FD 0, so no glyph selects FD 1.
  cid.fd_select = {0, 0};
  cid.privates = {widths(0, 0), cat({widths(0, 0), {29, 0}})};
  // FD 1's Private is still checked, even though no glyph uses it. Lead byte 29 needs four more
  // bytes but gets one.
  EXPECT_FALSE(valid_cff(cid.build())) << "the second FD's Private DICT";
  cid.privates = {widths(0, 0), widths(0, 0)};
  EXPECT_TRUE(valid_cff(cid.build()));
}

TEST(CffProgram, Type1cWidthsThroughTheFontLibrary) {
  struct Case {
    Bytes top_extra;
    // With nominalWidthX 0, the glyph's width is this integer.
    uint8_t advance_high, advance_low; // the charstring's width, as int16
    double expected;
    const char *what;
  };
  // Glyph 1: its width (nominal 0 + the int16), then an empty outline.
  const Bytes matrix_half = {30, 0x0A, 0x00, 0x05, 0xFF, 139, 139,
                             30, 0x0A, 0x00, 0x1F, 139, 139, 12, 7};
  // matrix_half halves only the horizontal scale, so 1000 units become 500.
  for (const Case &c : std::vector<Case>{
           {{}, 0x03, 0xE8, 1000, "no FontMatrix: 0.001"},
           {matrix_half, 0x03, 0xE8, 500, "[0.0005 0 0 0.001 0 0]"},
           // 572 × 0.001 × 1000 taken left to right is 572.0000000000001, which made 572
           // against a /Widths entry of 571 a difference above 1.
           {{}, 0x02, 0x3C, 572, "572 exactly at scale 0.001"}}) {
    CffFont font;
    font.top_extra = c.top_extra;
    // The width, then 0 0 rmoveto, then endchar. Three operands before rmoveto mark the first one
    // as the width.
    font.charstrings = {{14}, {28, c.advance_high, c.advance_low, 139, 139, 21, 14}};
    font.charset = {0, 0, 34};
    font.privates = {widths(0, 0)};
    auto library = make_freetype_library(64u << 20);
    CachedCffProgram cached(std::make_shared<const Bytes>(font.build()), library);
    EXPECT_EQ(cff_type1_glyph_width(cached, 1), c.expected) << c.what;
    // Only glyphs 0 and 1 exist.
    EXPECT_FALSE(cff_type1_glyph_width(cached, 7)) << "no such glyph";
  }
  CachedCffProgram garbage(std::make_shared<const Bytes>(Bytes{1, 2, 3}),
                           make_freetype_library(64u << 20));
  // Three bytes cannot be parsed, so parsed() is empty and the width lookup fails as well.
  EXPECT_FALSE(garbage.parsed());
  EXPECT_FALSE(cff_type1_glyph_width(garbage, 0));
}

} // namespace
} // namespace velt::font_embedding
