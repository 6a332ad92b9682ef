// LZWDecode: variable-width codes of 9 to 12 bits, 256 = clear table, 257 = end of data.
// With /EarlyChange 1 (the default) the code width grows one code earlier than the table needs.
#include "pdf/filters/filter.hpp"

#include <array>

namespace velt::pdf::filters {
namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEndOfData = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kTableSize = 4096;

struct Entry {
  uint16_t prefix = 0; // previous code of the string
  uint8_t last = 0;    // last byte of the string
  uint8_t first = 0;   // first byte of the string
  uint16_t length = 0; // at most 4096
};

} // namespace

DecodeResult lzw_decode(std::span<const uint8_t> in, uint64_t bound, bool early_change) {
  DecodeResult result;
  std::vector<uint8_t> &out = result.data;
  out.reserve(initial_capacity(uint64_t{in.size()} * 3, bound));

  std::array<Entry, kTableSize> table{};
  for (unsigned i = 0; i < 256; ++i)
    table[i] = Entry{0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
  unsigned next = kFirstFree;
  unsigned width = 9;
  int previous = -1; // no previous code right after a clear

  uint32_t buffer = 0;
  unsigned buffered = 0;
  std::size_t pos = 0;

  for (;;) {
    while (buffered < width && pos < in.size()) {
      buffer = (buffer << 8) | in[pos++];
      buffered += 8;
    }
    if (buffered < width)
      break; // out of data: some producers omit the end-of-data code
    const unsigned code = (buffer >> (buffered - width)) & ((1u << width) - 1);
    buffered -= width;

    if (code == kClear) {
      next = kFirstFree;
      width = 9;
      previous = -1;
      continue;
    }
    if (code == kEndOfData)
      break;

    Entry entry;
    bool new_string = false; // the KwKwK case: the code being defined right now
    if (code < next && (code < 256 || code >= kFirstFree)) {
      entry = table[code];
    } else if (code == next && previous >= 0) {
      new_string = true;
      const Entry &p = table[static_cast<unsigned>(previous)];
      entry = Entry{static_cast<uint16_t>(previous), p.first, p.first,
                    static_cast<uint16_t>(p.length + 1)};
    } else {
      result.error = decode_failed(pos, "LZWDecode: invalid code " + std::to_string(code));
      return result;
    }

    if (uint64_t{out.size()} + entry.length > bound) {
      result.error = output_exceeded(bound);
      return result;
    }
    // Write the string back to front by following the prefix chain.
    const std::size_t start = out.size();
    out.resize(start + entry.length);
    std::size_t at = out.size();
    out[--at] = entry.last;
    unsigned c = new_string ? static_cast<unsigned>(previous) : entry.prefix;
    for (unsigned left = entry.length - 1u; left > 0; --left) {
      out[--at] = table[c].last;
      c = table[c].prefix;
    }

    if (previous >= 0 && next < kTableSize) {
      const Entry &p = table[static_cast<unsigned>(previous)];
      table[next] = Entry{static_cast<uint16_t>(previous), out[start], p.first,
                          static_cast<uint16_t>(p.length + 1)};
      ++next;
    }
    // When the table is full the width stays at 12 bits: some encoders go on without a clear
    // code, and the codes they write then simply add no entries.
    const unsigned threshold = next + (early_change ? 1u : 0u);
    if (threshold >= (1u << width) && width < 12)
      ++width;
    previous = static_cast<int>(code);
  }
  return result;
}

} // namespace velt::pdf::filters
