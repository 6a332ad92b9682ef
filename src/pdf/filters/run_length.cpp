// RunLengthDecode: a length byte 0-127 copies the next 1-128 bytes, 129-255 repeats the next
// byte 257 - length times, 128 ends the data.
#include "pdf/filters/filter.hpp"

namespace velt::pdf::filters {

DecodeResult run_length_decode(std::span<const uint8_t> in, uint64_t bound) {
  DecodeResult result;
  std::vector<uint8_t> &out = result.data;
  out.reserve(initial_capacity(uint64_t{in.size()} * 2, bound));
  std::size_t i = 0;
  while (i < in.size()) {
    const uint8_t length = in[i++];
    if (length == 128)
      return result;
    if (length < 128) {
      const std::size_t n = std::size_t{length} + 1;
      if (in.size() - i < n) {
        result.error = decode_failed(i, "RunLengthDecode: literal run cut short (truncated)");
        return result;
      }
      if (uint64_t{out.size()} + n > bound) {
        result.error = output_exceeded(bound);
        return result;
      }
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                 in.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else {
      if (i >= in.size()) {
        result.error = decode_failed(i, "RunLengthDecode: repeat run cut short (truncated)");
        return result;
      }
      const std::size_t n = 257 - std::size_t{length};
      if (uint64_t{out.size()} + n > bound) {
        result.error = output_exceeded(bound);
        return result;
      }
      out.insert(out.end(), n, in[i++]);
    }
  }
  // A missing end-of-data byte is tolerated: the end of the stream ends the data as well.
  return result;
}

} // namespace velt::pdf::filters
