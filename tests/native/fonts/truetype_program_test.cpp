// TrueType programs: the raw metrics and `cmap` lookups the glyph checks read.
#include "validation/fonts/sfnt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velt::font_embedding {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits big-endian, as sfnt fields are stored.
void put16(Bytes &out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
// Writes a 32-bit value as two big-endian halves, high half first.
void put32(Bytes &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// Builds a minimal sfnt with version 0x00010000, the table count, zeroed search fields, 16-byte
// records (tag, zero checksum, offset, length), then the table data in the same order without
// padding.
Bytes sfnt(const std::vector<std::pair<std::string, Bytes>> &tables) {
  Bytes out;
  put32(out, 0x00010000);
  put16(out, uint16_t(tables.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  // Data begins after the 12-byte header and the records. For example, head(54 bytes) then hhea(36
  // bytes) get offsets 12 + 32 = 44 and 44 + 54 = 98.
  uint32_t offset = uint32_t(12 + 16 * tables.size());
  for (const auto &[tag, data] : tables) {
    put32(out, sfnt_tag(tag));
    put32(out, 0);
    put32(out, offset);
    put32(out, uint32_t(data.size()));
    offset += uint32_t(data.size());
  }
  for (const auto &[tag, data] : tables) out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A zeroed 54-byte head table with only unitsPerEm set, at bytes 18 and 19.
Bytes head(uint16_t units_per_em) {
  Bytes out(54, 0);
  out[18] = uint8_t(units_per_em >> 8);
  out[19] = uint8_t(units_per_em);
  return out;
}
// A zeroed 36-byte hhea table with only numberOfHMetrics set, at bytes 34 and 35. The 35-byte hhea
// used below therefore stops one byte short of that field.
Bytes hhea(uint16_t metrics) {
  Bytes out(36, 0);
  out[34] = uint8_t(metrics >> 8);
  out[35] = uint8_t(metrics);
  return out;
}
// A 6-byte maxp table: version 0x00005000, then numGlyphs.
Bytes maxp(uint16_t glyphs) {
  Bytes out = {0, 0, 0x50, 0};
  put16(out, glyphs);
  return out;
}
// One longHorMetric per advance, each with a zero left side bearing and no trailing side-bearing
// array.
Bytes hmtx(const std::vector<uint16_t> &advances) {
  Bytes out;
  for (uint16_t advance : advances) {
    put16(out, advance);
    put16(out, 0);
  }
  return out;
}

// Subtables.
Bytes format0(uint8_t code, uint8_t glyph) {
  // Format 0: length 262 (a 6-byte header plus 256 glyph bytes), language 0. Every code maps to
  // glyph 0 except the given one.
  Bytes out;
  put16(out, 0);
  put16(out, 262);
  put16(out, 0);
  Bytes glyphs(256, 0);
  glyphs[code] = glyph;
  out.insert(out.end(), glyphs.begin(), glyphs.end());
  return out;
}
// One segment start..end with delta, then the final 0xFFFF segment.
Bytes format4(uint16_t start, uint16_t end, uint16_t delta) {
  // The fixed part is 14 bytes; the two segments' arrays of endCode, pad, startCode, idDelta and
  // idRangeOffset add 18, for a length of 32.
  Bytes out;
  put16(out, 4);
  put16(out, 32);
  put16(out, 0);
  put16(out, 4); // segCountX2
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put16(out, end);
  put16(out, 0xFFFF);
  put16(out, 0); // reservedPad
  put16(out, start);
  put16(out, 0xFFFF);
  // The glyph is (code + delta) mod 65536. Delta 0xFFC3 sends 0x41 to 0x10004, that is 4, and 0x5A
  // to 29. The final segment's delta of 1 maps 0xFFFF to 0.
  put16(out, delta);
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  return out;
}
// Format 6: length 10 + 2n, then firstCode and entryCount. Code 0x22 is entry 2, giving glyph 5;
// 0x23 falls past the three entries and gives 0.
Bytes format6(uint16_t first, const std::vector<uint16_t> &glyphs) {
  Bytes out;
  put16(out, 6);
  put16(out, uint16_t(10 + 2 * glyphs.size()));
  put16(out, 0);
  put16(out, first);
  put16(out, uint16_t(glyphs.size()));
  for (uint16_t g : glyphs) put16(out, g);
  return out;
}
// Format 10 uses a 32-bit length of 20 + 2n, language, start code and count, then 16-bit glyph
// ids.
Bytes format10(uint32_t first, const std::vector<uint16_t> &glyphs) {
  Bytes out;
  put16(out, 10);
  put16(out, 0);
  put32(out, uint32_t(20 + 2 * glyphs.size()));
  put32(out, 0);
  put32(out, first);
  put32(out, uint32_t(glyphs.size()));
  for (uint16_t g : glyphs) put16(out, g);
  return out;
}
// One group, length 28 (a 16-byte header plus a 12-byte group). The glyph is startGlyph + code −
// start, so 0x1F601 gives 101.
Bytes format12(uint32_t start, uint32_t end, uint32_t glyph) {
  Bytes out;
  put16(out, 12);
  put16(out, 0);
  put32(out, 28);
  put32(out, 0);
  put32(out, 1);
  put32(out, start);
  put32(out, end);
  put32(out, glyph);
  return out;
}

// A cmap table with version 0, the record count, then 8-byte records (platform, encoding, 32-bit
// offset from the table start), then the subtables in order.
Bytes cmap(const std::vector<std::tuple<uint16_t, uint16_t, Bytes>> &subtables) {
  Bytes out;
  put16(out, 0);
  put16(out, uint16_t(subtables.size()));
  // With one record the subtable starts at 4 + 8 = 12, which is the offset the format test passes
  // to cmap_glyph_index.
  uint32_t offset = uint32_t(4 + 8 * subtables.size());
  for (const auto &[platform, encoding, data] : subtables) {
    put16(out, platform);
    put16(out, encoding);
    put32(out, offset);
    offset += uint32_t(data.size());
  }
  for (const auto &[platform, encoding, data] : subtables) {
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// Glyph ids at or past numberOfHMetrics reuse the last advance. Presence follows numGlyphs: 4 < 5
// is present, 5 is not. A font without a cmap table parses with cmap left empty.
TEST(TrueTypeProgram, Metrics) {
  const Bytes font = sfnt({{"head", head(2048)}, {"hhea", hhea(2)}, {"maxp", maxp(5)},
                           {"hmtx", hmtx({1024, 1025})}});
  const auto raw = RawTrueType::parse(font);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->units_per_em, 2048);
  EXPECT_EQ(raw->glyph_hor_advance(0), 1024);
  EXPECT_EQ(raw->glyph_hor_advance(1), 1025);
  EXPECT_EQ(raw->glyph_hor_advance(4), 1025) << "past numberOfHMetrics: the last advance";
  EXPECT_TRUE(raw->glyph_is_present(4));
  EXPECT_FALSE(raw->glyph_is_present(5));
  EXPECT_FALSE(raw->cmap);

  // Tables may appear in any directory order. Without a head table, units_per_em stays empty while
  // the advances still resolve.
  const Bytes one_metric = sfnt({{"hhea", hhea(1)}, {"hmtx", hmtx({700})}, {"maxp", maxp(3)}});
  const auto single = RawTrueType::parse(one_metric);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->glyph_hor_advance(2), 700) << "one metric for every glyph";
  EXPECT_FALSE(single->units_per_em) << "no head";

  struct Absent {
    Bytes font;
    const char *what;
  };
  // Each of these fonts still parses, but no advance is available. Zero metrics, an hmtx of 4
  // bytes for 3 metrics, and a 35-byte hhea missing the count field all leave glyph 0 without an
  // advance.
  for (const Absent &c : std::vector<Absent>{
           {sfnt({{"hhea", hhea(0)}, {"hmtx", hmtx({700})}}), "numberOfHMetrics 0"},
           {sfnt({{"hhea", hhea(3)}, {"hmtx", hmtx({700})}}), "hmtx shorter than the metrics"},
           {sfnt({{"hhea", Bytes(35, 0)}, {"hmtx", hmtx({700})}}), "hhea too short"},
       }) {
    const auto parsed = RawTrueType::parse(c.font);
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_FALSE(parsed->glyph_hor_advance(0)) << c.what;
  }
  const auto zero_glyphs = RawTrueType::parse(sfnt({{"maxp", maxp(0)}}));
  // numGlyphs 0 leaves no glyph present, not even glyph 0.
  EXPECT_FALSE(zero_glyphs->glyph_is_present(0));
  // Twelve bytes claiming 9 tables cannot hold 9 × 16 record bytes, so parsing fails as a whole.
  EXPECT_FALSE(RawTrueType::parse(Bytes{0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}))
      << "a directory past the end";
}

TEST(TrueTypeProgram, CmapFormats) {
  struct Case {
    Bytes subtable;
    uint32_t code;
    uint16_t glyph;
  };
  // Twenty bytes keep the header, endCode and pad but lose startCode and the arrays after it, so
  // no code maps.
  Bytes truncated4 = format4(0x41, 0x5A, 0xFFC3);
  truncated4.resize(20);
  for (const Case &c : std::vector<Case>{
           {format0(0x41, 7), 0x41, 7},
           {format0(0x41, 7), 0x42, 0},
           {format0(0x41, 7), 0x141, 0},
           {format4(0x41, 0x5A, 0xFFC3), 0x41, 4}, // 0x41 - 61
           {format4(0x41, 0x5A, 0xFFC3), 0x5A, 29},
           {format4(0x41, 0x5A, 0xFFC3), 0x40, 0},
           {truncated4, 0x41, 0},
           {format6(0x20, {3, 4, 5}), 0x22, 5},
           {format6(0x20, {3, 4, 5}), 0x23, 0},
           {format10(0x10000, {8, 9}), 0x10001, 9},
           {format10(0x10000, {8, 9}), 0x10002, 0},
           {format12(0x1F600, 0x1F64F, 100), 0x1F601, 101},
           {format12(0x1F600, 0x1F64F, 100), 0x1F650, 0},
           {Bytes{0, 8, 0, 0}, 0x41, 0}, // format 8 maps nothing
       }) {
    // Each subtable is wrapped alone under platform 3, encoding 1, so it sits at offset 12.
    const Bytes table = cmap({{3, 1, c.subtable}});
    EXPECT_EQ(cmap_glyph_index(table, 12, c.code), c.glyph)
        << "format " << int(c.subtable[1]) << " code " << c.code;
  }
  EXPECT_EQ(cmap_glyph_index(cmap({}), 1000, 0x41), 0) << "subtable offset past the table";
}

TEST(TrueTypeProgram, UnicodeAndSymbolicLookups) {
  // (1,0) maps 'A' to 9 and is not Unicode; (3,1) maps 'A' to 4; (3,0) maps 0xF041 to 6.
  const Bytes font = sfnt({{"cmap", cmap({{1, 0, format0(0x41, 9)},
                                          {3, 0, format4(0xF041, 0xF041, uint16_t(6 - 0xF041))},
                                          {3, 1, format4(0x41, 0x41, uint16_t(4 - 0x41))}})}});
  const auto raw = RawTrueType::parse(font);
  ASSERT_TRUE(raw && raw->cmap);
  // glyph_index uses the Unicode subtable (3,1). The (1,0) and (3,0) records are not Unicode, so
  // their mappings for 'A' are never used here.
  EXPECT_EQ(raw->glyph_index(0x41), 4);
  EXPECT_EQ(raw->glyph_index(0x42), 0);
  // The symbolic-byte lookup takes the first usable record in table order, here (1,0), which maps
  // 'A' to 9 ahead of (3,1)'s 4.
  EXPECT_EQ(raw->glyph_index_for_symbolic_byte(0x41), 9) << "records in table order";

  // With (3,0) listed first, the byte 0x41 is looked up as 0xF041. The delta uint16_t(6 − 0xF041)
  // brings that code back to glyph 6.
  const Bytes symbolic = sfnt({{"cmap", cmap({{3, 0, format4(0xF041, 0xF041, uint16_t(6 - 0xF041))},
                                              {1, 0, format0(0x41, 9)}})}});
  EXPECT_EQ(RawTrueType::parse(symbolic)->glyph_index_for_symbolic_byte(0x41), 6)
      << "(3,0) at 0xF000 + byte";

  // Platform 0 and (3,10) count as Unicode; (3,0) and (1,0) do not.
  EXPECT_TRUE(cmap_subtable_is_unicode(0, 3));
  EXPECT_TRUE(cmap_subtable_is_unicode(3, 10));
  EXPECT_FALSE(cmap_subtable_is_unicode(3, 0));
  EXPECT_FALSE(cmap_subtable_is_unicode(1, 0));
}

} // namespace
} // namespace velt::font_embedding
