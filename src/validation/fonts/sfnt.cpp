/*
 * Reads the raw binary structure of sfnt fonts without a font library. SfntDirectory::read checks
 * the table directory against the data once. After that, table() hands out subspans of the same
 * bytes, and valid_sfnt, sfnt_cmap_summary and RawTrueType::parse all start from it.
 * cmap_glyph_index dispatches on a subtable's format to per-format readers; each checks every read
 * with fits() and answers 0 for anything it cannot map. Every span and string_view produced here
 * borrows the caller's bytes, so those bytes must outlive the results, which is why
 * CachedTrueTypeProgram keeps them in a shared_ptr beside the parsed facts.
 */
#include "validation/fonts/sfnt.hpp"

#include <algorithm>
#include <string_view>

namespace velt::font_embedding {

namespace {

// Big-endian read with no bounds check: the caller must already know that at + 1 lies inside
// bytes.
uint16_t u16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Big-endian 32-bit read, unchecked like u16: at + 3 must lie inside bytes.
uint32_t u32(std::span<const uint8_t> bytes, std::size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// The 258 glyph names of the standard Macintosh glyph order, which a `post` table of format 1
// gives glyphs 0 to 257 and format 2 indexes below 258.
constexpr std::string_view kMacGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign",
    "dollar", "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk",
    "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
    "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y",
    "z", "braceleft", "bar", "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla",
    "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex",
    "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave", "ecircumflex",
    "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute", "ograve",
    "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls",
    "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE", "Oslash",
    "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
    "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
    "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
    "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave",
    "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright",
    "quoteleft", "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction",
    "currency", "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered",
    "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute",
    "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi",
    "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron",
    "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn", "thorn", "minus", "multiply",
    "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter", "threequarters",
    "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute", "cacute",
    "Ccaron", "ccaron", "dcroat",
};

} // namespace

// Any out-of-range record rejects the whole directory, so table() can later take subspans without
// rechecking.
std::optional<SfntDirectory> SfntDirectory::read(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12) {
    return std::nullopt;
  }
  // Only these three version values pass, so a collection header or any other version yields no
  // directory.
  const uint32_t version = u32(bytes, 0);
  if (version != 0x00010000 && version != sfnt_tag("true") && version != sfnt_tag("OTTO")) {
    return std::nullopt;
  }
  // Held in 64 bits so 12 + 16 * count cannot wrap; the largest count, 65,535, needs 1,048,572
  // bytes.
  const uint64_t count = u16(bytes, 4);
  // Checked before anything is reserved: 65,535 claimed tables in 100 bytes stop here.
  if (12 + 16 * count > bytes.size()) {
    return std::nullopt;
  }
  SfntDirectory directory;
  directory.bytes_ = bytes;
  directory.tables_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 12 + 16 * i;
    // Each 16-byte record holds the tag at 0, a checksum at 4 (skipped), the offset at 8 and the
    // length at 12.
    const SfntTableRecord record{u32(bytes, at), u32(bytes, at + 8), u32(bytes, at + 12)};
    // Summed in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and
    // wrongly pass.
    if (uint64_t{record.offset} + record.length > bytes.size()) {
      return std::nullopt;
    }
    directory.tables_.push_back(record);
  }
  return directory;
}

// A linear scan that stops at the first matching tag; later records with the same tag are never
// returned.
std::optional<std::span<const uint8_t>> SfntDirectory::table(uint32_t tag) const {
  for (const SfntTableRecord &record : tables_) {
    if (record.tag == tag) {
      return bytes_.subspan(record.offset, record.length);
    }
  }
  return std::nullopt;
}

bool valid_sfnt(std::span<const uint8_t> bytes) {
  const auto directory = SfntDirectory::read(bytes);
  if (!directory) {
    return false;
  }
  const auto head = directory->table(sfnt_tag("head"));
  const auto maxp = directory->table(sfnt_tag("maxp"));
  if (!head || head->size() < 54 || !maxp || maxp->size() < 6) {
    return false;
  }
  const bool truetype_outlines =
      directory->table(sfnt_tag("glyf")) && directory->table(sfnt_tag("loca"));
  return truetype_outlines || directory->table(sfnt_tag("CFF ")).has_value();
}

std::optional<std::vector<SfntCmapRecord>> parse_sfnt_cmap(std::span<const uint8_t> cmap_table) {
  if (cmap_table.size() < 4) {
    return std::nullopt;
  }
  // numTables follows the 2-byte version; 64-bit count keeps 4 + 8 * count from wrapping.
  const uint64_t count = u16(cmap_table, 2);
  if (4 + 8 * count > cmap_table.size()) {
    return std::nullopt;
  }
  std::vector<SfntCmapRecord> records;
  records.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 8 * i;
    // Record layout: platformID, encodingID, then the 32-bit subtable offset.
    records.push_back({u16(cmap_table, at), u16(cmap_table, at + 2), u32(cmap_table, at + 4)});
  }
  return records;
}

std::optional<TrueTypeCmapSummary> sfnt_cmap_summary(std::span<const uint8_t> bytes) {
  const auto directory = SfntDirectory::read(bytes);
  if (!directory) {
    return std::nullopt;
  }
  const auto table = directory->table(sfnt_tag("cmap"));
  if (!table) {
    return std::nullopt;
  }
  const auto records = parse_sfnt_cmap(*table);
  if (!records) {
    return std::nullopt;
  }
  TrueTypeCmapSummary summary;
  summary.record_count = records->size();
  for (const SfntCmapRecord &record : *records) {
    // The flags only accumulate, so one matching record anywhere sets each, whatever the order or
    // duplicates.
    summary.has_microsoft_symbol = summary.has_microsoft_symbol ||
                                   (record.platform == 3 && record.encoding == 0);
    summary.has_microsoft_unicode = summary.has_microsoft_unicode ||
                                    (record.platform == 3 && record.encoding == 1);
  }
  return summary;
}

namespace {

// Written as two comparisons instead of at + length <= size so a huge at or length cannot
// overflow; at == size with length 0 still fits.
bool fits(std::span<const uint8_t> data, uint64_t at, uint64_t length) {
  return at <= data.size() && length <= data.size() - at;
}

// The subHeaders start at 518 (6 + 256 * 2). A key is the stored value divided by 8, giving a
// subHeader index. A one-byte code must have key 0, and a two-byte code takes its high byte's key,
// which must be non-zero.
uint16_t cmap_format2_glyph(std::span<const uint8_t> t, uint32_t code) {
  // Header 6 bytes, 256 subHeaderKeys, then subHeaders (8 bytes each), then glyph ids.
  if (code > 0xFFFF || !fits(t, 0, 6 + 512)) return 0;
  const uint32_t high = code >> 8;
  const uint32_t low = code & 0xFF;
  // For a code of 0xFF or less, low equals the code, so both branches read the key of a byte of
  // the code.
  uint32_t key = u16(t, 6 + 2 * (code > 0xFF ? high : low)) / 8;
  if (code <= 0xFF && key != 0) return 0; // a lead byte of a two-byte code
  if (code > 0xFF && key == 0) return 0;
  const uint64_t sub = 518 + 8 * uint64_t{key};
  if (!fits(t, sub, 8)) return 0;
  const uint32_t first = u16(t, sub);
  const uint32_t count = u16(t, sub + 2);
  const auto delta = static_cast<int16_t>(u16(t, sub + 4));
  const uint32_t range_offset = u16(t, sub + 6);
  // The byte looked up in the subHeader's range: the low byte of a two-byte code, else the code
  // itself.
  const uint32_t byte = code > 0xFF ? low : code;
  if (byte < first || byte - first >= count) return 0;
  // idRangeOffset counts from its own field at sub + 6, so the glyph array position is relative to
  // that field.
  const uint64_t at = sub + 6 + range_offset + 2 * uint64_t{byte - first};
  if (!fits(t, at, 2)) return 0;
  const uint16_t glyph = u16(t, at);
  // delta is added modulo 65,536 by the cast, and glyph 0 stays 0 whatever the delta.
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

// Format 4 stores segCountX2 at 6, then endCode from 14, a 2-byte pad, and the startCode, idDelta
// and idRangeOffset arrays of equal length.
uint16_t cmap_format4_glyph(std::span<const uint8_t> t, uint32_t code) {
  if (code > 0xFFFF || !fits(t, 0, 14)) return 0;
  const uint64_t segments = u16(t, 6) / 2;
  const uint64_t ends = 14;
  const uint64_t starts = ends + 2 * segments + 2;
  const uint64_t deltas = starts + 2 * segments;
  const uint64_t offsets = deltas + 2 * segments;
  // The idRangeOffset array is last, so its fit proves all four arrays are inside the subtable.
  if (!fits(t, offsets, 2 * segments)) return 0;
  // Segments are sorted by end code; the first whose end is at least the code.
  uint64_t lo = 0, hi = segments;
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    if (u16(t, ends + 2 * mid) < code) lo = mid + 1; else hi = mid;
  }
  // A code above every endCode has no segment.
  if (lo == segments) return 0;
  const uint32_t start = u16(t, starts + 2 * lo);
  if (code < start) return 0;
  const uint16_t delta = u16(t, deltas + 2 * lo);
  const uint32_t range_offset = u16(t, offsets + 2 * lo);
  // The sum wraps modulo 65,536: code 0x41 with delta 0xFFE3 gives glyph 0x24.
  if (range_offset == 0) return static_cast<uint16_t>(code + delta);
  // As in format 2, the offset is counted from this segment's own idRangeOffset entry.
  const uint64_t at = offsets + 2 * lo + range_offset + 2 * uint64_t{code - start};
  if (!fits(t, at, 2)) return 0;
  const uint16_t glyph = u16(t, at);
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

// Formats 12 and 13: sequential or constant groups of (start, end, glyph).
uint16_t cmap_group_glyph(std::span<const uint8_t> t, uint32_t code, bool constant) {
  // The 16-byte header has numGroups at 12, and each 12-byte group holds startCharCode,
  // endCharCode and a glyph id.
  if (!fits(t, 0, 16)) return 0;
  const uint64_t groups = u32(t, 12);
  // numGroups may reach 2^32 - 1; in 64 bits, 12 * groups cannot wrap.
  if (!fits(t, 16, 12 * groups)) return 0;
  uint64_t lo = 0, hi = groups;
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    // Lower-bound search on endCharCode, the same approach as the format 4 search.
    if (u32(t, 16 + 12 * mid + 4) < code) lo = mid + 1; else hi = mid;
  }
  if (lo == groups) return 0;
  const uint64_t at = 16 + 12 * lo;
  const uint32_t start = u32(t, at);
  if (code < start) return 0;
  // Sequential groups add the distance from start (start 0x100, glyph 5, code 0x103 gives glyph
  // 8); constant groups give every code the same glyph.
  const uint64_t glyph = constant ? u32(t, at + 8) : uint64_t{u32(t, at + 8)} + (code - start);
  return glyph > 0xFFFF ? 0 : static_cast<uint16_t>(glyph);
}

// Formats 6 and 10: `count` glyph ids from code `first`, the array at `array_at`.
uint16_t trimmed_array_glyph(std::span<const uint8_t> t, uint32_t first, uint32_t count,
                             uint64_t array_at, uint32_t code) {
  // The subtraction runs only after code >= first, so it cannot wrap.
  if (code < first || code - first >= count) return 0;
  const uint64_t at = array_at + 2 * uint64_t{code - first};
  return fits(t, at, 2) ? u16(t, at) : 0;
}

} // namespace

// The subtable's length field is never read; t runs to the end of the cmap data, and each reader
// bounds itself against that.
uint16_t cmap_glyph_index(std::span<const uint8_t> cmap_data, uint32_t subtable_offset,
                          uint32_t codepoint) {
  if (!fits(cmap_data, subtable_offset, 2)) return 0;
  const auto t = cmap_data.subspan(subtable_offset);
  switch (u16(t, 0)) {
  case 0:
    // Format 0 has a 6-byte header followed by 256 one-byte glyph ids.
    return codepoint < 256 && fits(t, 6, 256) ? t[6 + codepoint] : 0;
  case 2:
    return cmap_format2_glyph(t, codepoint);
  case 4:
    return cmap_format4_glyph(t, codepoint);
  case 6:
    // Format 6 has firstCode at 6, entryCount at 8 and its array at 10; format 10 has
    // startCharCode at 12, numChars at 16 and its array at 20.
    return fits(t, 0, 10) ? trimmed_array_glyph(t, u16(t, 6), u16(t, 8), 10, codepoint) : 0;
  case 10:
    return fits(t, 0, 20) ? trimmed_array_glyph(t, u32(t, 12), u32(t, 16), 20, codepoint) : 0;
  case 12:
    return cmap_group_glyph(t, codepoint, false);
  case 13:
    return cmap_group_glyph(t, codepoint, true);
  default:
    return 0; // 8 and 14 (and unknown formats) map nothing
  }
}

bool cmap_subtable_is_unicode(uint16_t platform, uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

// Fails only without a directory; every later table that is missing or too short leaves its field
// absent. unitsPerEm is at head offset 18, numberOfHMetrics at hhea 34 and numGlyphs at maxp 4.
std::optional<RawTrueType> RawTrueType::parse(std::span<const uint8_t> bytes) {
  const auto directory = SfntDirectory::read(bytes);
  if (!directory) return std::nullopt;
  RawTrueType raw;
  if (const auto head = directory->table(sfnt_tag("head")); head && head->size() >= 20) {
    raw.units_per_em = u16(*head, 18);
  }
  if (const auto hhea = directory->table(sfnt_tag("hhea")); hhea && hhea->size() >= 36) {
    raw.number_of_h_metrics = u16(*hhea, 34);
  }
  if (const auto maxp = directory->table(sfnt_tag("maxp")); maxp && maxp->size() >= 6) {
    raw.glyph_count = u16(*maxp, 4);
  }
  if (const auto hmtx = directory->table(sfnt_tag("hmtx"));
      hmtx && raw.number_of_h_metrics && hmtx->size() >= 4 * uint64_t{*raw.number_of_h_metrics}) {
    raw.hmtx = *hmtx;
  }
  if (const auto cmap = directory->table(sfnt_tag("cmap"))) {
    // cmap stays absent when its encoding records do not fit.
    if (auto records = parse_sfnt_cmap(*cmap)) raw.cmap = SfntCmap{*cmap, std::move(*records)};
  }
  if (const auto post = directory->table(sfnt_tag("post")); post && post->size() >= 32) {
    raw.post = *post;
  }
  return raw;
}

// A Unicode subtable that maps the code to 0 does not stop the search; the next Unicode record is
// tried.
uint16_t RawTrueType::glyph_index(uint32_t codepoint) const {
  if (!cmap) return 0;
  for (const SfntCmapRecord &record : cmap->records) {
    if (!cmap_subtable_is_unicode(record.platform, record.encoding)) continue;
    if (const uint16_t glyph = cmap_glyph_index(cmap->data, record.offset, codepoint)) return glyph;
  }
  return 0;
}

// Every record is tried, not only (3,0). For byte 0x41, a (3,0) record is asked for 0xF041 first
// and then 0x41.
uint16_t RawTrueType::glyph_index_for_symbolic_byte(uint8_t byte) const {
  if (!cmap) return 0;
  for (const SfntCmapRecord &record : cmap->records) {
    if (record.platform == 3 && record.encoding == 0) {
      if (const uint16_t glyph = cmap_glyph_index(cmap->data, record.offset, 0xF000u + byte)) {
        return glyph;
      }
    }
    if (const uint16_t glyph = cmap_glyph_index(cmap->data, record.offset, byte)) return glyph;
  }
  return 0;
}

uint16_t RawTrueType::glyph_index_for_mac_roman(uint8_t code) const {
  if (!cmap) return 0;
  for (const SfntCmapRecord &record : cmap->records) {
    if (record.platform != 1 || record.encoding != 0) continue;
    if (const uint16_t glyph = cmap_glyph_index(cmap->data, record.offset, code)) return glyph;
  }
  return 0;
}

std::map<std::string_view, uint16_t> RawTrueType::post_glyph_names() const {
  std::map<std::string_view, uint16_t> names;
  if (!post) return names;
  const std::span<const uint8_t> t = *post;
  // The 32-byte minimum enforced in parse makes this read and the version test in bounds.
  const uint32_t version = u32(t, 0);
  const uint64_t glyphs = glyph_count.value_or(0);
  if (version == 0x00010000) {
    // Format 1 names the first min(glyph count, 258) glyphs in standard order; without a maxp
    // count the map stays empty.
    for (uint64_t g = 0; g < std::min<uint64_t>(glyphs, 258); ++g) {
      names.emplace(kMacGlyphNames[g], static_cast<uint16_t>(g));
    }
    return names;
  }
  if (version != 0x00020000 || t.size() < 34) return names;
  // numGlyphs is read from post itself, not maxp, and glyph indexes follow at 34.
  const uint64_t count = u16(t, 32);
  const uint64_t strings_at = 34 + 2 * count;
  if (strings_at > t.size()) return names;
  // The Pascal strings after the index, in order: index 258 + k names the k-th.
  std::vector<std::string_view> custom;
  for (uint64_t at = strings_at; at < t.size();) {
    const uint64_t length = t[at];
    // Comparing against size - at - 1 cannot underflow because at < size; a truncated string stops
    // the scan and keeps the earlier strings.
    if (length > t.size() - at - 1) break;
    custom.emplace_back(reinterpret_cast<const char *>(t.data() + at + 1), length);
    at += 1 + length;
  }
  for (uint64_t g = 0; g < count; ++g) {
    const uint16_t index = u16(t, 34 + 2 * g);
    // Index 260 names custom[2]; an index past the strings read gives an empty name, and that
    // glyph is left out.
    const std::string_view name = index < 258 ? kMacGlyphNames[index]
                                  : index - 258u < custom.size() ? custom[index - 258u]
                                                                 : std::string_view();
    if (!name.empty()) names.emplace(name, static_cast<uint16_t>(g)); // the first glyph wins
  }
  return names;
}

// Glyphs at or past numberOfHMetrics share the last entry: with 3 metrics, glyph 10 reads entry 2
// at bytes 8 and 9.
std::optional<uint16_t> RawTrueType::glyph_hor_advance(uint16_t glyph) const {
  if (!hmtx || !number_of_h_metrics || *number_of_h_metrics == 0) return std::nullopt;
  const uint64_t entry = std::min<uint64_t>(glyph, *number_of_h_metrics - 1u);
  if (4 * entry + 2 > hmtx->size()) return std::nullopt;
  return u16(*hmtx, 4 * entry);
}

bool RawTrueType::glyph_is_present(uint16_t glyph) const {
  // Without a maxp count no glyph is present.
  return glyph_count && glyph < *glyph_count;
}

// The map is built once and reused; its views point into the post bytes, which borrow `bytes`. A
// name mapped to glyph 0 also answers 0.
uint16_t CachedTrueTypeProgram::post_glyph(std::string_view name) {
  if (!raw) return 0;
  if (!post_names_) post_names_ = raw->post_glyph_names();
  const auto hit = post_names_->find(name);
  return hit == post_names_->end() ? 0 : hit->second;
}

} // namespace velt::font_embedding
