#pragma once
// The byte classes of PDF syntax (ISO 32000-1, 7.2.2) as one table, for the loops that look at
// every byte of every content stream executed; pdf/chars.hpp has the same classes as predicates.
#include <array>
#include <cstdint>

namespace velt::pdf::byte_classes {

inline constexpr uint8_t kRegular = 0;
inline constexpr uint8_t kWhite = 1;
inline constexpr uint8_t kDelimiter = 2;

consteval std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> table{};
  for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '})
    table[c] = kWhite;
  for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
    table[c] = kDelimiter;
  return table;
}
inline constexpr std::array<uint8_t, 256> kClasses = make_classes();

} // namespace velt::pdf::byte_classes
