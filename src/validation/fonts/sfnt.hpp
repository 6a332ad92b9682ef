#pragma once
// The sfnt (TrueType and OpenType) table directory and the `cmap` encoding records: our own
// reader, because the rules read raw structure that font libraries validate away. Nothing here
// allocates more than the records the data holds; every offset is checked in 64 bits.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velt::font_embedding {

// A four-character table tag as a big-endian number ("head" -> 0x68656164).
[[nodiscard]] constexpr uint32_t sfnt_tag(std::string_view four) {
  uint32_t tag = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    tag = (tag << 8) | static_cast<uint8_t>(i < four.size() ? four[i] : ' ');
  }
  return tag;
}

struct SfntTableRecord {
  uint32_t tag = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The table directory of an sfnt font: version 0x00010000, "true" or "OTTO", and every record
// lying inside the data.
class SfntDirectory {
public:
  [[nodiscard]] static std::optional<SfntDirectory> read(std::span<const uint8_t> bytes);

  [[nodiscard]] const std::vector<SfntTableRecord> &tables() const { return tables_; }
  // The bytes of the first table with this tag.
  [[nodiscard]] std::optional<std::span<const uint8_t>> table(uint32_t tag) const;

private:
  std::span<const uint8_t> bytes_;
  std::vector<SfntTableRecord> tables_;
};

// Accepted as an embedded sfnt program: a readable directory with `head` (at least 54 bytes),
// `maxp` (at least 6 bytes) and outlines (`glyf` and `loca`, or `CFF `). Checksums, table order
// and alignment are not checked; a subset without `name`, `OS/2`, `post`, `cmap` or `hhea` passes.
[[nodiscard]] bool valid_sfnt(std::span<const uint8_t> bytes);

struct SfntCmapRecord {
  uint16_t platform = 0;
  uint16_t encoding = 0;
  uint32_t offset = 0; // from the start of the `cmap` table
};

// The encoding records of a `cmap` table: at least 4 bytes and every record inside it.
[[nodiscard]] std::optional<std::vector<SfntCmapRecord>>
parse_sfnt_cmap(std::span<const uint8_t> cmap_table);

struct TrueTypeCmapSummary {
  std::size_t record_count = 0;
  bool has_microsoft_symbol = false;  // a (3,0) record
  bool has_microsoft_unicode = false; // a (3,1) record
  friend bool operator==(const TrueTypeCmapSummary &, const TrueTypeCmapSummary &) = default;
};

// A parsed `cmap` table: its bytes and encoding records (subtables are read on lookup).
struct SfntCmap {
  std::span<const uint8_t> data;
  std::vector<SfntCmapRecord> records;
};

// The glyph of `codepoint` in the subtable at `subtable_offset` of `cmap_data`: formats 0, 2, 4,
// 6, 10, 12 and 13; 0 (no glyph) for other formats, a code not mapped, or a subtable that does
// not fit.
[[nodiscard]] uint16_t cmap_glyph_index(std::span<const uint8_t> cmap_data,
                                        uint32_t subtable_offset, uint32_t codepoint);

// A subtable keyed by Unicode scalars: platform 0, or platform 3 with encoding 1 or 10.
[[nodiscard]] bool cmap_subtable_is_unicode(uint16_t platform, uint16_t encoding);

// The raw facts of a TrueType program the glyph checks read; each absent when its table is
// missing or too short. Borrows the bytes it was parsed from.
struct RawTrueType {
  std::optional<uint16_t> number_of_h_metrics;
  std::optional<uint16_t> glyph_count;
  std::optional<SfntCmap> cmap;
  std::optional<std::span<const uint8_t>> hmtx;
  std::optional<uint16_t> units_per_em;
  std::optional<std::span<const uint8_t>> post; // at least its 32-byte header

  // Absent without a readable table directory.
  [[nodiscard]] static std::optional<RawTrueType> parse(std::span<const uint8_t> bytes);

  // The Unicode subtables in table order; the first non-zero glyph wins. 0: none.
  [[nodiscard]] uint16_t glyph_index(uint32_t codepoint) const;
  // Each record in table order: (3,0) tries 0xF000 + byte then the byte, others the byte.
  [[nodiscard]] uint16_t glyph_index_for_symbolic_byte(uint8_t byte) const;
  // The (1,0) subtables in table order: the glyph of a Mac OS Roman code. 0: none.
  [[nodiscard]] uint16_t glyph_index_for_mac_roman(uint8_t code) const;
  // Glyph names of a `post` table of format 1 or 2 (views into the bytes), each to its first
  // glyph; empty for other formats.
  [[nodiscard]] std::map<std::string_view, uint16_t> post_glyph_names() const;
  // The advance of hmtx entry min(glyph, numberOfHMetrics - 1); none for 0 metrics.
  [[nodiscard]] std::optional<uint16_t> glyph_hor_advance(uint16_t glyph) const;
  [[nodiscard]] bool glyph_is_present(uint16_t glyph) const;
};

// A /FontFile2 program and its raw facts, shared per stream through the scanner.
struct CachedTrueTypeProgram {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::optional<RawTrueType> raw; // borrows `bytes`

  // The glyph a name selects through the `post` table (built on first use); 0: none.
  [[nodiscard]] uint16_t post_glyph(std::string_view name);

private:
  std::optional<std::map<std::string_view, uint16_t>> post_names_;
};

// The `cmap` facts of an sfnt program; absent without a readable directory or `cmap` table.
[[nodiscard]] std::optional<TrueTypeCmapSummary> sfnt_cmap_summary(std::span<const uint8_t> bytes);

} // namespace velt::font_embedding
