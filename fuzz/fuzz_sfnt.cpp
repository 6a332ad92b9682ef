// libFuzzer target: our sfnt reader (table directory, `cmap` records, acceptance) and the
// Type 1 header test with the PFB payload. Every table handed out must lie inside the input.
#include "validation/fonts/sfnt.hpp"
#include "validation/fonts/type1.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

} // namespace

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
  sink = sink + valid_type1_program(bytes);
  require(type1_pfb_payload(bytes).size() <= size);
  (void)sink;
  return 0;
}
