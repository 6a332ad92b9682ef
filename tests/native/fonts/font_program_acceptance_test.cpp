// Acceptance of embedded font programs by our own readers: the sfnt directory and its `cmap`
// records, CFF, and the Type 1 header test with PFB.
#include "validation/fonts/cff.hpp"
#include "validation/fonts/sfnt.hpp"
#include "validation/fonts/type1.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velt::font_embedding {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v big-endian, as sfnt and CFF store integers.
void put16(Bytes &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// Big-endian 32-bit, high half first.
void put32(Bytes &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// An sfnt with the given tables laid out after the directory; `count` overrides numTables.
Bytes sfnt(uint32_t version, const std::vector<std::pair<std::string, Bytes>> &tables,
           std::optional<uint16_t> count = std::nullopt) {
  Bytes out;
  put32(out, version);
  // numTables, taken from count when given so the header can claim more records than are written.
  put16(out, count.value_or(static_cast<uint16_t>(tables.size())));
  // The three remaining header fields (searchRange, entrySelector, rangeShift) are left at zero.
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  // The first table starts after the 12-byte header and a 16-byte record per table; with three
  // tables that is byte 60.
  uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
  for (const auto &[tag, data] : tables) {
    put32(out, sfnt_tag(tag));
    // Checksums are written as zero.
    put32(out, 0);
    put32(out, offset);
    put32(out, static_cast<uint32_t>(data.size()));
    offset += static_cast<uint32_t>(data.size());
  }
  // Table data follows in record order with no padding, so each offset matches the running sum
  // above.
  for (const auto &[tag, data] : tables) {
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// A cmap table of version 0 whose encoding records all have offset 0; only the records are built,
// no subtables.
Bytes cmap_table(const std::vector<std::pair<uint16_t, uint16_t>> &records) {
  Bytes out;
  put16(out, 0);
  put16(out, static_cast<uint16_t>(records.size()));
  for (const auto &[platform, encoding] : records) {
    put16(out, platform);
    put16(out, encoding);
    put32(out, 0);
  }
  return out;
}

std::span<const uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

TEST(Sfnt, Acceptance) {
  // head at 54 bytes and maxp at 6 are the sizes that pass; the short cases below take one byte
  // from each.
  const Bytes head(54, 0), maxp(6, 0), glyf(4, 0), loca(4, 0), cff(8, 0);
  // 0x00010000 is the TrueType sfnt version; "true" and "OTTO" are the other versions accepted
  // here.
  constexpr uint32_t kTrueType = 0x00010000;
  struct Case {
    const char *what;
    Bytes font;
    bool valid;
  };
  // The 65,535-table case claims 12 + 16 × 65,535 = 1,048,572 bytes of directory while only one
  // record is present.
  const std::vector<Case> cases{
      {"a subset without name, OS/2, post, cmap or hhea",
       sfnt(kTrueType, {{"head", head}, {"maxp", maxp}, {"glyf", glyf}, {"loca", loca}}), true},
      {"version true", sfnt(sfnt_tag("true"), {{"head", head}, {"maxp", maxp}, {"glyf", glyf},
                                               {"loca", loca}}), true},
      {"OpenType with CFF", sfnt(sfnt_tag("OTTO"), {{"head", head}, {"maxp", maxp}, {"CFF ", cff}}),
       true},
      {"unknown version", sfnt(0x00020000, {{"head", head}, {"maxp", maxp}, {"CFF ", cff}}), false},
      {"no maxp", sfnt(kTrueType, {{"head", head}, {"glyf", glyf}, {"loca", loca}}), false},
      {"short head", sfnt(kTrueType, {{"head", Bytes(53, 0)}, {"maxp", maxp}, {"CFF ", cff}}),
       false},
      {"short maxp", sfnt(kTrueType, {{"head", head}, {"maxp", Bytes(5, 0)}, {"CFF ", cff}}),
       false},
      {"glyf without loca", sfnt(kTrueType, {{"head", head}, {"maxp", maxp}, {"glyf", glyf}}),
       false},
      {"65,535 tables claimed", sfnt(kTrueType, {{"head", head}}, 65535), false},
      {"too short", Bytes{0, 1, 0, 0, 0, 0}, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(valid_sfnt(c.font), c.valid) << c.what;
  }

  // A table whose offset is near 2^32: no wrap-around lets it in.
  Bytes far = sfnt(kTrueType, {{"head", head}, {"maxp", maxp}, {"CFF ", cff}});
  // Bytes 20 to 23 are the first record's offset field, after its tag and checksum, set to
  // 0xFFFFFFF0. The file is 128 bytes; head's end computed in 32 bits would wrap to 0xFFFFFFF0 +
  // 54 − 2^32 = 38, inside the file, so only a check that does not wrap rejects it.
  far[12 + 8] = 0xFF;
  far[12 + 9] = 0xFF;
  far[12 + 10] = 0xFF;
  far[12 + 11] = 0xF0;
  EXPECT_FALSE(valid_sfnt(far));
  // SfntDirectory::read turns down the same bytes.
  EXPECT_FALSE(SfntDirectory::read(far));
}

TEST(Sfnt, CmapSummary) {
  const Bytes head(54, 0), maxp(6, 0);
  const auto summary = [&](const Bytes &cmap) {
    // Each summary is of a TrueType font whose cmap table is the given bytes.
    return sfnt_cmap_summary(sfnt(0x00010000, {{"head", head}, {"maxp", maxp}, {"cmap", cmap}}));
  };
  // The whole summary is compared: the record count, then two flags; a lone (3,0) record sets the
  // first, and the set (1,0), (3,1), (3,10) sets the second.
  EXPECT_EQ(summary(cmap_table({{3, 0}})), (TrueTypeCmapSummary{1, true, false}));
  EXPECT_EQ(summary(cmap_table({{1, 0}, {3, 1}, {3, 10}})), (TrueTypeCmapSummary{3, false, true}));
  EXPECT_EQ(summary(cmap_table({})), (TrueTypeCmapSummary{0, false, false}));
  // Two 8-byte records after the 4-byte header make 20 bytes; at 19 the last record is cut short
  // and no summary results.
  Bytes cut = cmap_table({{3, 1}, {3, 0}});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(summary(cut), std::nullopt);
  // Three bytes cannot hold the 4-byte cmap header.
  EXPECT_EQ(summary(Bytes{0, 0, 0}), std::nullopt);
  // A font with no cmap table gives no summary.
  EXPECT_EQ(sfnt_cmap_summary(sfnt(0x00010000, {{"head", head}})), std::nullopt);
}

// A CFF with one name, a Top DICT naming the CharStrings INDEX, empty String and Global Subr
// INDEXes and one glyph (endchar).
Bytes minimal_cff(uint8_t major = 1, int charstrings_offset = 23, uint8_t glyphs = 1) {
  // Header: the given major version, minor 0, header size 4 and offset size 1.
  Bytes out{major, 0, 4, 1};
  // Bytes 4 to 9: count 1, offSize 1, offsets 1 and 2, then the name "A".
  out.insert(out.end(), {0, 1, 1, 1, 2, 'A'});                   // Name INDEX
  // Bytes 10 to 18: one four-byte entry, operator prefix 28 with a 16-bit operand holding
  // charstrings_offset, then operator 17, CharStrings.
  out.insert(out.end(), {0, 1, 1, 1, 5, 28,                      // Top DICT INDEX
                         static_cast<uint8_t>(charstrings_offset >> 8),
                         static_cast<uint8_t>(charstrings_offset), 17});
  // Bytes 19 to 22 are two INDEXes of count 0, so the CharStrings INDEX begins at byte 23, the
  // default offset.
  out.insert(out.end(), {0, 0, 0, 0});                           // String, Global Subr
  // Count, offSize 1, offsets 1 to glyphs + 1, then one endchar byte (14) per glyph.
  put16(out, glyphs);                                            // CharStrings INDEX
  if (glyphs > 0) {
    out.push_back(1);
    for (uint8_t g = 0; g <= glyphs; ++g) {
      out.push_back(static_cast<uint8_t>(1 + g));
    }
    out.insert(out.end(), glyphs, 14);
  }
  return out;
}

TEST(Cff, Acceptance) {
  EXPECT_TRUE(valid_cff(minimal_cff()));
  EXPECT_FALSE(valid_cff(minimal_cff(2)));
  // Offset 4000 lies far past the 29-byte font.
  EXPECT_FALSE(valid_cff(minimal_cff(1, 4000)));
  // With zero glyphs the CharStrings INDEX is just its count, and an empty one is rejected.
  EXPECT_FALSE(valid_cff(minimal_cff(1, 23, 0)));
  Bytes truncated = minimal_cff();
  // Dropping the last byte removes the only glyph's endchar.
  truncated.pop_back();
  EXPECT_FALSE(valid_cff(truncated));
  // A Top DICT without CharStrings.
  Bytes no_charstrings = minimal_cff();
  // Byte 18 holds operator 17; changing it to 16 attaches the offset to another key.
  no_charstrings[18] = 16;
  EXPECT_FALSE(valid_cff(no_charstrings));
  // An INDEX whose offsets claim data past the end.
  Bytes long_name = minimal_cff();
  // Byte 8 is the Name INDEX's second offset; 0xFF claims 254 bytes of name data.
  long_name[8] = 0xFF;
  EXPECT_FALSE(valid_cff(long_name));
  // Two bytes are shorter than the 4-byte header.
  EXPECT_FALSE(valid_cff(Bytes{1, 0}));
}

TEST(Cff, NumbersIndexesAndDicts) {
  // Worked encodings: 32 to 246 stand for b0 − 139; 247,0 is (247 − 247) × 256 + 0 + 108 = 108;
  // 254,255 is −(3 × 256) − 255 − 108 = −1131; 28 and 29 carry 16- and 32-bit integers; 255 a
  // 16.16 fixed value, 0x00018000 = 1.5; and {28, 1} lacks its second byte.
  const std::vector<std::pair<Bytes, std::optional<double>>> numbers{
      {{139}, 0},           {{32}, -107},      {{246}, 107},         {{247, 0}, 108},
      {{254, 255}, -1131},  {{28, 0x80, 0}, -32768}, {{29, 0, 1, 0, 0}, 65536},
      {{255, 0, 1, 0x80, 0}, 1.5}, {{30, 0x1F}, std::nullopt}, {{28, 1}, std::nullopt}};
  for (const auto &[bytes, value] : numbers) {
    const auto number = cff_number(bytes);
    // Only the value, the first member of the pair, is compared.
    EXPECT_EQ(number ? std::optional(number->first) : std::nullopt, value);
  }
  // Count 2, offSize 1, offsets 1, 2, 4: entries "a" and "bc", ending at 2 + 1 + 3 + 3 = 9.
  const auto index = cff_index(Bytes{0, 2, 1, 1, 2, 4, 'a', 'b', 'c'}, 0);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->entries.size(), 2u);
  EXPECT_EQ(index->entries[1].size(), 2u);
  EXPECT_EQ(index->end, 9u);
  // Offsets 1, 3, 2 go backwards.
  EXPECT_FALSE(cff_index(Bytes{0, 2, 1, 1, 3, 2, 'a', 'b'}, 0)); // decreasing
  EXPECT_FALSE(cff_index(Bytes{0, 1, 5, 1, 2}, 0));              // offSize 5
  // A count of 65,535 needs far more offset bytes than the one present.
  EXPECT_FALSE(cff_index(Bytes{0xFF, 0xFF, 4}, 0));              // 65,535 entries in 3 bytes
  // An empty INDEX is its 2-byte count alone.
  EXPECT_EQ(cff_index(Bytes{0, 0}, 0)->end, 2u);

  // 139 and 140 push 0 and 1 for operator 5; 30 then nibbles 1, a, 2, f read as the real 1.2; 12
  // 30 is the two-byte operator keyed 1230.
  const auto dict = cff_dict(Bytes{139, 140, 5, 30, 0x1A, 0x2F, 12, 30});
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->at(5), (std::vector<double>{0, 1}));
  EXPECT_EQ(dict->at(1230), (std::vector<double>{1.2})) << "a real keeps its value";
  // 12 without its second byte is an incomplete operator.
  EXPECT_FALSE(cff_dict(Bytes{139, 12}));
}

// A program passes here when it starts with one of the first two headers and contains eexec; where
// the bytes after eexec and its line end are all hexadecimal digits it is rejected, while a byte
// such as 0xD9 among them lets it pass.
TEST(Type1, HeaderTestAndPfb) {
  for (const auto &[text, valid] : std::vector<std::pair<std::string, bool>>{
           {"%!PS-AdobeFont-1.0: X\n/eexec currentfile eexec", true},
           {"%!FontType1-1.0: X\ncurrentfile eexec", true},
           {"%!PS-AdobeFont-1.0: X\nno encrypted part", false},
           {"%!FontType1", false},
           {"%!PS-Adobe-3.0 Resource-Font eexec", false},
           // PFB segments and hexadecimal encryption are not the embedded form.
           {std::string("\x80\x01\x02\0\0\0ab\x80\x02", 10), false},
           {"%!FontType1-1.0: X\ncurrentfile eexec\r\n0123abcd", false},
           {"%!FontType1-1.0: X\ncurrentfile eexec\r\n012\xd9", true},
           {std::string("\x80\x01\x02\0\0\0ab", 8), false},
           {"garbage eexec", false},
       }) {
    EXPECT_EQ(valid_type1_program(span_of(text)), valid) << text;
  }
  // PFB segments are 0x80, a type, a 4-byte little-endian length and the data: type 1 holds "ab",
  // type 2 holds "c", type 3 ends it, and the payload joins the segment data.
  const std::string pfb("\x80\x01\x02\0\0\0ab\x80\x02\x01\0\0\0c\x80\x03", 17);
  EXPECT_EQ(type1_pfb_payload(span_of(pfb)), (Bytes{'a', 'b', 'c'}));
  // A segment length past the end stops the payload there.
  const std::string cut("\x80\x01\x02\0\0\0ab\x80\x02\xFF\xFF\xFF\xFF" "c", 15);
  EXPECT_EQ(type1_pfb_payload(span_of(cut)), (Bytes{'a', 'b'}));
  // Bytes that do not start a PFB segment come back unchanged.
  EXPECT_EQ(type1_pfb_payload(span_of("plain")), (Bytes{'p', 'l', 'a', 'i', 'n'}));
}

} // namespace
} // namespace velt::font_embedding
