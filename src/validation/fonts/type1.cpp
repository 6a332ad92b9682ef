#include "validation/fonts/type1.hpp"

#include <algorithm>
#include <string_view>

namespace velt::font_embedding {

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool contains(std::span<const uint8_t> bytes, std::string_view needle) {
  return !std::ranges::search(bytes, needle, [](uint8_t a, char b) {
            return a == static_cast<uint8_t>(b);
          }).empty();
}

} // namespace

bool valid_type1_program(std::span<const uint8_t> bytes) {
  if (starts_with(bytes, "%!PS-AdobeFont") || starts_with(bytes, "%!FontType1")) {
    return contains(bytes, "eexec");
  }
  return starts_with(bytes, "\x80\x01") && contains(bytes, "\x80\x02");
}

std::vector<uint8_t> type1_pfb_payload(std::span<const uint8_t> bytes) {
  if (!starts_with(bytes, "\x80\x01")) {
    return {bytes.begin(), bytes.end()};
  }
  std::vector<uint8_t> payload;
  std::size_t at = 0;
  while (bytes.size() - at >= 6 && bytes[at] == 0x80 && bytes[at + 1] != 3) {
    const uint64_t length = uint64_t{bytes[at + 2]} | (uint64_t{bytes[at + 3]} << 8) |
                            (uint64_t{bytes[at + 4]} << 16) | (uint64_t{bytes[at + 5]} << 24);
    at += 6;
    if (length > bytes.size() - at) {
      break;
    }
    payload.insert(payload.end(), bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  }
  return payload;
}

} // namespace velt::font_embedding
