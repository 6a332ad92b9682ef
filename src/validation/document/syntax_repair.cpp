#include "validation/document/syntax.hpp"

namespace velt {

RepairedBytes repair_for_reader(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan) {
  (void)raw_scan;
  return RepairedBytes{bytes, nullptr};
}

} // namespace velt
