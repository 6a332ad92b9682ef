#pragma once
// State shared by the units of one load: the input, the options, the header position, the
// scan index and the decoded-bytes budget.
#include "pdf/document.hpp"
#include "pdf/error.hpp"
#include "pdf/scan_index.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velt::pdf {

// Decodes the streams the loader itself needs (object streams, xref streams), bounding each by
// max_decompressed_size and all of them together by max_total_decoded_size. Either overrun is
// the reader's decoded-output error, carrying the bound that was hit.
class DecodeBudget {
public:
  DecodeBudget(uint64_t per_stream, uint64_t total) : per_stream_(per_stream), total_(total) {}
  [[nodiscard]] Result<std::vector<uint8_t>> decode(const PdfStream &stream);
  [[nodiscard]] uint64_t used() const { return used_; }

private:
  uint64_t per_stream_;
  uint64_t total_;
  uint64_t used_ = 0;
};

struct LoadContext {
  std::span<const uint8_t> bytes;
  const LoadOptions &options;
  std::size_t header_offset = 0; // position of "%PDF-"
  ScanIndex index;
  DecodeBudget budget;

  LoadContext(std::span<const uint8_t> b, const LoadOptions &o)
      : bytes(b), options(o), index(b), budget(o.max_decompressed_size, o.max_total_decoded_size) {}
};

} // namespace velt::pdf
