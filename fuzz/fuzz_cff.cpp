// libFuzzer target: our CFF reader (numbers, INDEX, DICT and acceptance). Every INDEX entry
// handed out must lie inside the input.
#include "validation/fonts/cff.hpp"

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
  volatile std::size_t sink = valid_cff(bytes);
  // An INDEX at each of the first offsets, and a DICT out of every entry of the first.
  for (std::size_t offset = 0; offset < size && offset < 8; ++offset) {
    const auto index = cff_index(bytes, offset);
    if (!index) {
      continue;
    }
    require(index->end <= size);
    for (const auto entry : index->entries) {
      require(entry.data() >= data && entry.data() + entry.size() <= data + size);
      if (offset == 0) {
        if (const auto dict = cff_dict(entry)) {
          sink = sink + dict->size();
        }
      }
    }
  }
  if (const auto number = cff_number(bytes)) {
    require(number->second >= 1 && number->second <= size);
  }
  (void)sink;
  return 0;
}
