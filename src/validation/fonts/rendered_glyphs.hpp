#pragma once
// Helpers of the rendered-glyph passes that need no scanner: the /CIDSet bit test, the CIDs a
// CIDFont program holds, and the advance a Type 3 glyph procedure declares.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velt::font_embedding {

// The bit of `cid` in a /CIDSet stream: byte cid / 8 exists and its bit 0x80 >> (cid % 8) is set
// (the first bit of the stream is CID 0).
[[nodiscard]] bool cid_set_contains(std::span<const uint8_t> cid_set, uint16_t cid);

// The first operand of the first d0 or d1 operator of a glyph procedure, when it is a finite
// number; absent without such an operator.
[[nodiscard]] std::optional<double> type3_charproc_width(std::span<const uint8_t> content);

} // namespace velt::font_embedding
