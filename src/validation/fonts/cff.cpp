#include "validation/fonts/cff.hpp"

namespace velt::font_embedding {

namespace {

constexpr uint16_t kCharStringsOperator = 17;

} // namespace

std::optional<std::pair<double, std::size_t>> cff_number(std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    return std::nullopt;
  }
  const int b = bytes[0];
  if (b >= 32 && b <= 246) {
    return std::pair{double(b - 139), std::size_t{1}};
  }
  if (b >= 247 && b <= 254) {
    if (bytes.size() < 2) {
      return std::nullopt;
    }
    const int magnitude = (b < 251 ? b - 247 : b - 251) * 256 + bytes[1] + 108;
    return std::pair{double(b < 251 ? magnitude : -magnitude), std::size_t{2}};
  }
  if (b == 28) {
    if (bytes.size() < 3) {
      return std::nullopt;
    }
    return std::pair{double(static_cast<int16_t>((bytes[1] << 8) | bytes[2])), std::size_t{3}};
  }
  if (b == 29 || b == 255) {
    if (bytes.size() < 5) {
      return std::nullopt;
    }
    const auto value = static_cast<int32_t>((uint32_t{bytes[1]} << 24) |
                                            (uint32_t{bytes[2]} << 16) |
                                            (uint32_t{bytes[3]} << 8) | bytes[4]);
    return std::pair{b == 29 ? double(value) : double(value) / 65536.0, std::size_t{5}};
  }
  return std::nullopt;
}

std::optional<CffIndex> cff_index(std::span<const uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) {
    return std::nullopt;
  }
  const uint64_t count = (uint64_t{bytes[offset]} << 8) | bytes[offset + 1];
  if (count == 0) {
    return CffIndex{{}, offset + 2};
  }
  if (bytes.size() - offset < 3) {
    return std::nullopt;
  }
  const uint64_t size = bytes[offset + 2];
  if (size < 1 || size > 4) {
    return std::nullopt;
  }
  const uint64_t offsets_at = uint64_t{offset} + 3;
  const uint64_t offsets_end = offsets_at + (count + 1) * size;
  if (offsets_end > bytes.size()) {
    return std::nullopt;
  }
  auto read_offset = [&](uint64_t i) {
    uint64_t value = 0;
    for (uint64_t k = 0; k < size; ++k) {
      value = (value << 8) | bytes[offsets_at + i * size + k];
    }
    return value;
  };
  // Offsets count from the byte before the data.
  const uint64_t data_base = offsets_end - 1;
  CffIndex index;
  index.entries.reserve(count);
  uint64_t previous = read_offset(0);
  if (previous < 1) {
    return std::nullopt;
  }
  for (uint64_t i = 1; i <= count; ++i) {
    const uint64_t next = read_offset(i);
    if (next < previous || data_base + next > bytes.size()) {
      return std::nullopt;
    }
    index.entries.push_back(bytes.subspan(data_base + previous, next - previous));
    previous = next;
  }
  index.end = data_base + previous;
  return index;
}

std::optional<std::map<uint16_t, std::vector<double>>> cff_dict(std::span<const uint8_t> bytes) {
  std::map<uint16_t, std::vector<double>> dict;
  std::vector<double> operands;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t b = bytes[at];
    if (b <= 21) {
      uint16_t op = b;
      if (b == 12) {
        if (at + 1 >= bytes.size()) {
          return std::nullopt;
        }
        op = static_cast<uint16_t>(1200 + bytes[at + 1]);
        ++at;
      }
      ++at;
      dict[op] = std::move(operands);
      operands.clear();
      continue;
    }
    if (b == 30) {
      // A real: nibbles up to the end nibble 0xF. Its value is not needed here.
      ++at;
      while (at < bytes.size() && (bytes[at] & 0x0F) != 0x0F && (bytes[at] >> 4) != 0x0F) {
        ++at;
      }
      if (at >= bytes.size()) {
        return std::nullopt;
      }
      ++at;
      operands.push_back(0);
      continue;
    }
    const auto number = cff_number(bytes.subspan(at));
    if (!number) {
      return std::nullopt;
    }
    operands.push_back(number->first);
    at += number->second;
  }
  return dict;
}

bool valid_cff(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 1) {
    return false;
  }
  const std::size_t header_size = bytes[2];
  if (header_size < 4 || header_size > bytes.size()) {
    return false;
  }
  const auto names = cff_index(bytes, header_size);
  if (!names) {
    return false;
  }
  const auto top_dicts = cff_index(bytes, names->end);
  if (!top_dicts || top_dicts->entries.empty()) {
    return false;
  }
  const auto strings = cff_index(bytes, top_dicts->end);
  if (!strings || !cff_index(bytes, strings->end)) {
    return false;
  }
  const auto top = cff_dict(top_dicts->entries.front());
  if (!top) {
    return false;
  }
  const auto charstrings_entry = top->find(kCharStringsOperator);
  if (charstrings_entry == top->end() || charstrings_entry->second.empty()) {
    return false;
  }
  const double offset = charstrings_entry->second.back();
  if (!(offset >= 0 && offset < static_cast<double>(bytes.size()))) {
    return false;
  }
  const auto charstrings = cff_index(bytes, static_cast<std::size_t>(offset));
  return charstrings && !charstrings->entries.empty();
}

} // namespace velt::font_embedding
