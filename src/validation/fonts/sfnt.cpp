#include "validation/fonts/sfnt.hpp"

namespace velt::font_embedding {

namespace {

uint16_t u16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

uint32_t u32(std::span<const uint8_t> bytes, std::size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

} // namespace

std::optional<SfntDirectory> SfntDirectory::read(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12) {
    return std::nullopt;
  }
  const uint32_t version = u32(bytes, 0);
  if (version != 0x00010000 && version != sfnt_tag("true") && version != sfnt_tag("OTTO")) {
    return std::nullopt;
  }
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
    const SfntTableRecord record{u32(bytes, at), u32(bytes, at + 8), u32(bytes, at + 12)};
    if (uint64_t{record.offset} + record.length > bytes.size()) {
      return std::nullopt;
    }
    directory.tables_.push_back(record);
  }
  return directory;
}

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
  const uint64_t count = u16(cmap_table, 2);
  if (4 + 8 * count > cmap_table.size()) {
    return std::nullopt;
  }
  std::vector<SfntCmapRecord> records;
  records.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 8 * i;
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
    summary.has_microsoft_symbol = summary.has_microsoft_symbol ||
                                   (record.platform == 3 && record.encoding == 0);
    summary.has_microsoft_unicode = summary.has_microsoft_unicode ||
                                    (record.platform == 3 && record.encoding == 1);
  }
  return summary;
}

} // namespace velt::font_embedding
