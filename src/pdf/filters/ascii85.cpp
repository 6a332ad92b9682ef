// ASCII85Decode: groups of five characters '!'..'u' for four bytes, 'z' for four zero bytes,
// white space ignored, "~>" ends the data.
#include "pdf/filters/filter.hpp"

#include "pdf/chars.hpp"

namespace velt::pdf::filters {
DecodeResult ascii85_decode(std::span<const uint8_t> in, uint64_t bound) {
  DecodeResult result;
  std::vector<uint8_t> &out = result.data;
  out.reserve(initial_capacity(uint64_t{in.size()} / 5 * 4 + 4, bound));

  auto emit = [&](uint32_t value, unsigned count) {
    if (uint64_t{out.size()} + count > bound) {
      result.error = output_exceeded(bound);
      return false;
    }
    for (unsigned k = 0; k < count; ++k)
      out.push_back(static_cast<uint8_t>(value >> (24 - 8 * k)));
    return true;
  };

  std::size_t i = 0;
  // Some producers keep the "<~" opening of the PostScript form; it carries no data.
  if (in.size() >= 2 && in[0] == '<' && in[1] == '~')
    i = 2;

  uint64_t group = 0;
  unsigned count = 0;
  for (; i < in.size(); ++i) {
    const uint8_t c = in[i];
    if (is_pdf_whitespace(c))
      continue;
    if (c == '~')
      break; // "~>"; a lone '~' at the end ends the data as well
    if (c == 'z' && count == 0) {
      if (!emit(0, 4))
        return result;
      continue;
    }
    if (c < '!' || c > 'u') {
      result.error = decode_failed(i, "ASCII85Decode: invalid character");
      return result;
    }
    group = group * 85 + (c - '!');
    if (++count == 5) {
      if (group > 0xFFFFFFFFu) {
        result.error = decode_failed(i, "ASCII85Decode: group value out of range");
        return result;
      }
      if (!emit(static_cast<uint32_t>(group), 4))
        return result;
      group = 0;
      count = 0;
    }
  }
  if (count == 1) {
    result.error = decode_failed(i, "ASCII85Decode: final group of a single character");
    return result;
  }
  if (count > 1) {
    // A final partial group of n characters is padded with 'u' and gives n - 1 bytes.
    for (unsigned k = count; k < 5; ++k)
      group = group * 85 + 84;
    if (group > 0xFFFFFFFFu) {
      result.error = decode_failed(i, "ASCII85Decode: group value out of range");
      return result;
    }
    if (!emit(static_cast<uint32_t>(group), count - 1))
      return result;
  }
  // A missing "~>" is tolerated: the end of the stream ends the data as well.
  return result;
}

} // namespace velt::pdf::filters
