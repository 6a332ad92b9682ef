#pragma once
// The embedded predefined CMap texts, written at build time by tools/gen_predefined_cmaps.py.
#include <array>
#include <cstddef>
#include <string_view>

namespace velt::predefined_cmaps::data {

struct Entry {
  std::string_view name;
  std::string_view compressed; // one zlib stream
  std::size_t size;            // of the text
};

// In byte order of the names.
extern const std::array<Entry, 82> kEntries;

} // namespace velt::predefined_cmaps::data
