#pragma once
// Compact Font Format structure: our own reader of the header, INDEX and DICT data, enough to
// decide whether an embedded program (bare CFF, /FontFile3 /Type1C or /CIDFontType0C) is usable.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace velt::font_embedding {

// One DICT or charstring number: (value, bytes read). 30 (a real) is not read here.
[[nodiscard]] std::optional<std::pair<double, std::size_t>> cff_number(std::span<const uint8_t> bytes);

struct CffIndex {
  std::vector<std::span<const uint8_t>> entries;
  std::size_t end = 0; // the offset just after the INDEX
};

// An INDEX at `offset`: count, offSize 1-4, count + 1 non-decreasing offsets inside the data.
[[nodiscard]] std::optional<CffIndex> cff_index(std::span<const uint8_t> bytes, std::size_t offset);

// Operators (12 x as 1200 + x) to their last operand list. Reals (30) are skipped as one operand
// of value 0. Absent when an operand cannot be read.
[[nodiscard]] std::optional<std::map<uint16_t, std::vector<double>>>
cff_dict(std::span<const uint8_t> bytes);

// Accepted as a CFF program: header major version 1 with its header size inside the data; the
// Name, Top DICT (at least one entry), String and Global Subr INDEXes in bounds; the Top DICT
// readable; the CharStrings INDEX (operator 17) in bounds with at least one glyph.
[[nodiscard]] bool valid_cff(std::span<const uint8_t> bytes);

} // namespace velt::font_embedding
