#pragma once
// The generated code tables behind encoding.hpp (src/pdf/encoding_tables.cpp, written by
// tools/gen_encodings.py).
#include "pdf/encoding.hpp"

#include <array>
#include <string_view>

namespace velt::pdf::detail {

struct EncodingTable {
  std::array<std::string_view, 256> names; // "" where the code is unassigned
  std::array<char32_t, 256> unicode;       // 0 where the code is unassigned
};

[[nodiscard]] const EncodingTable &encoding_table(NamedEncoding encoding);

} // namespace velt::pdf::detail
