// libFuzzer target: our sfnt reader (table directory, `cmap` records, acceptance, the raw
// TrueType facts and every lookup) and the Type 1 header test with the PFB payload. Every table
// handed out must lie inside the input.
#include "fuzz_require.hpp"
#include "validation/fonts/sfnt.hpp"
#include "validation/fonts/type1.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using velt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace velt::font_embedding;
  const std::span<const std::uint8_t> bytes(data, size);
  volatile std::size_t sink = valid_sfnt(bytes);
  if (const auto directory = SfntDirectory::read(bytes)) {
    for (const SfntTableRecord &record : directory->tables()) {
      const auto table = directory->table(record.tag);
      require(table.has_value());
      require(table->data() >= data && table->data() + table->size() <= data + size);
      if (const auto records = parse_sfnt_cmap(*table)) {
        require(4 + 8 * records->size() <= table->size());
      }
    }
  }
  if (const auto summary = sfnt_cmap_summary(bytes)) {
    sink = sink + summary->record_count;
  }
  if (const auto raw = RawTrueType::parse(bytes)) {
    if (raw->hmtx) {
      require(raw->hmtx->data() >= data && raw->hmtx->data() + raw->hmtx->size() <= data + size);
    }
    // Codes where the formats differ: single bytes, the (3,0) range, past the BMP.
    for (const std::uint32_t code : {0x00u, 0x20u, 0x41u, 0xFFu, 0x100u, 0x4E00u, 0xF041u,
                                     0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
      sink = sink + raw->glyph_index(code);
    }
    for (unsigned byte = 0; byte < 256; byte += 7) {
      const std::uint16_t glyph = raw->glyph_index_for_symbolic_byte(static_cast<std::uint8_t>(byte));
      sink = sink + raw->glyph_is_present(glyph) + raw->glyph_hor_advance(glyph).value_or(0);
    }
    sink = sink + raw->glyph_hor_advance(0xFFFF).value_or(0);
    if (raw->cmap) {
      for (const SfntCmapRecord &record : raw->cmap->records) {
        sink = sink + cmap_glyph_index(raw->cmap->data, record.offset, 0x41) +
               cmap_subtable_is_unicode(record.platform, record.encoding);
      }
    }
  }
  sink = sink + valid_type1_program(bytes);
  require(type1_pfb_payload(bytes).size() <= size);
  (void)sink;
  return 0;
}
