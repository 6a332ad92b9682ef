// ASCIIHexDecode: pairs of hexadecimal digits, white space ignored, '>' ends the data.
#include "pdf/filters/filter.hpp"

#include "pdf/chars.hpp"

namespace velt::pdf::filters {
DecodeResult ascii_hex_decode(std::span<const uint8_t> in, uint64_t bound) {
  DecodeResult result;
  std::vector<uint8_t> &out = result.data;
  out.reserve(initial_capacity(uint64_t{in.size()} / 2 + 1, bound));
  int high = -1;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const uint8_t c = in[i];
    if (c == '>')
      break;
    if (is_pdf_whitespace(c))
      continue;
    const int v = hex_value(c);
    if (v < 0) {
      result.error = decode_failed(i, "ASCIIHexDecode: invalid character");
      return result;
    }
    if (high < 0) {
      high = v;
      continue;
    }
    if (out.size() >= bound) {
      result.error = output_exceeded(bound);
      return result;
    }
    out.push_back(static_cast<uint8_t>(high << 4 | v));
    high = -1;
  }
  // An odd final digit is followed by an implied 0. A missing '>' is tolerated: some producers
  // end the data without it, and the end of the stream ends it as well.
  if (high >= 0) {
    if (out.size() >= bound) {
      result.error = output_exceeded(bound);
      return result;
    }
    out.push_back(static_cast<uint8_t>(high << 4));
  }
  return result;
}

} // namespace velt::pdf::filters
