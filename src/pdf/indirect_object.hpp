#pragma once
// Reading one indirect object `N G obj ... endobj` at a byte position of the file, streams
// included (ISO 32000-1, 7.3.10 and 7.3.8).
#include "pdf/error.hpp"
#include "pdf/object.hpp"
#include "pdf/scan_index.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace velt::pdf {

struct IndirectObject {
  PdfObjectId id;
  PdfObject object;
  std::size_t start = 0; // the header's first digit
};

// Resolves an indirect /Length to its integer value; nullopt when it cannot.
using LengthResolver = std::function<std::optional<int64_t>(PdfObjectId)>;

// Parses the indirect object whose header starts at `offset` (white space before it is
// skipped). Any failure is an InvalidIndirectObject error at `offset`, except a nesting overrun,
// which keeps its own NestingTooDeep error.
[[nodiscard]] Result<IndirectObject> read_indirect_object(std::span<const uint8_t> bytes,
                                                          std::size_t offset, uint64_t max_depth,
                                                          const LengthResolver &resolve_length,
                                                          ScanIndex &index);

} // namespace velt::pdf
