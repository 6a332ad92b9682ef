#pragma once
// Helpers of the rendered-glyph passes that need no scanner: the /CIDSet bit test, the CIDs a
// CIDFont program holds, and the advance a Type 3 glyph procedure declares.
#include "pdf/object.hpp"
#include "validation/core/error.hpp"
#include "validation/document/model.hpp"

#include <cstdint>
#include <string_view>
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

class Scanner;

// The CIDs present in a CIDFont's embedded program (read through the scanner's caches): for
// CIDFontType2 with a CIDToGIDMap of Identity, 0 to min(glyph count, 65,536) - 1; with a table,
// every CID whose glyph is non-zero and below the glyph count; for CIDFontType0, the CIDs of a
// CID-keyed CFF charset, or the glyph ids of a name-keyed one. None without a readable program.
[[nodiscard]] Result<std::vector<uint16_t>> cid_font_program_cids(Scanner &scanner,
                                                                  const PdfDictionary &cid_font,
                                                                  std::string_view subtype);

} // namespace velt::font_embedding
