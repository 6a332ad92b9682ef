#pragma once
// Type 1 font programs (/FontFile): the embedding test and the PFB wrapper.
#include <cstdint>
#include <span>
#include <vector>

namespace velt::font_embedding {

// Accepted as a Type 1 program: it starts with "%!PS-AdobeFont" or "%!FontType1" and contains
// "eexec", or it is PFB (starts with 80 01 and contains 80 02).
[[nodiscard]] bool valid_type1_program(std::span<const uint8_t> bytes);

// The concatenated segment payloads of a PFB file (0x80, type, 32-bit little-endian length),
// stopping at an end segment, a byte other than 0x80 where a segment starts, or a segment that
// runs past the end. Bytes that are not PFB come back unchanged.
[[nodiscard]] std::vector<uint8_t> type1_pfb_payload(std::span<const uint8_t> bytes);

} // namespace velt::font_embedding
