// The predictors of FlateDecode and LZWDecode (/Predictor in /DecodeParms): TIFF predictor 2
// and the PNG predictors 10-15, where every row carries its own filter tag (RFC 2083, 6).
#include "pdf/filters/filter.hpp"

#include <cstdlib>

namespace velt::pdf::filters {
namespace {

// Bounds on the parameters. PDF allows any number of colours; 32 components covers every colour
// space (DeviceN is limited to 32 colorants) and keeps row arithmetic far from overflow.
constexpr int64_t kMaxColors = 32;
constexpr int64_t kMaxColumns = int64_t{1} << 31;

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  int p = int{a} + int{b} - int{c};
  int pa = std::abs(p - int{a});
  int pb = std::abs(p - int{b});
  int pc = std::abs(p - int{c});
  if (pa <= pb && pa <= pc)
    return a;
  return pb <= pc ? b : c;
}

// PNG: each row is a tag byte and `row_bytes` bytes; `bpp` is the distance to the byte of the
// same component in the previous pixel (at least 1, as PNG defines it for sub-byte samples).
std::optional<ReaderError> undo_png(std::vector<uint8_t> &data, std::size_t row_bytes,
                                    std::size_t bpp) {
  const std::size_t n = data.size();
  std::vector<uint8_t> previous(row_bytes, 0);
  std::size_t read = 0;
  std::size_t write = 0;
  while (read < n) {
    const uint8_t tag = data[read++];
    // Some producers cut the last row short; undo what is there.
    const std::size_t len = std::min(row_bytes, n - read);
    uint8_t *row = data.data() + write; // rows move down by one tag byte each: write < read
    const uint8_t *src = data.data() + read;
    switch (tag) {
    case 0:
      for (std::size_t i = 0; i < len; ++i)
        row[i] = src[i];
      break;
    case 1:
      for (std::size_t i = 0; i < len; ++i)
        row[i] = static_cast<uint8_t>(src[i] + (i >= bpp ? row[i - bpp] : 0));
      break;
    case 2:
      for (std::size_t i = 0; i < len; ++i)
        row[i] = static_cast<uint8_t>(src[i] + previous[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < len; ++i) {
        unsigned left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(src[i] + ((left + previous[i]) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < len; ++i) {
        uint8_t left = i >= bpp ? row[i - bpp] : 0;
        uint8_t up_left = i >= bpp ? previous[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(src[i] + paeth(left, previous[i], up_left));
      }
      break;
    default:
      data.resize(write);
      return decode_failed(read - 1, "predictor: invalid PNG row tag " + std::to_string(tag));
    }
    std::copy(row, row + len, previous.begin());
    read += len;
    write += len;
  }
  data.resize(write);
  return std::nullopt;
}

// TIFF predictor 2: each component is the difference to the same component of the pixel to its
// left, within a row, at the component's own bit depth.
void undo_tiff(std::vector<uint8_t> &data, std::size_t row_bytes, int64_t colors, int64_t bpc,
               int64_t columns) {
  const std::size_t n = data.size();
  const auto ncolors = static_cast<std::size_t>(colors);
  for (std::size_t start = 0; start < n; start += row_bytes) {
    const std::size_t len = std::min(row_bytes, n - start);
    uint8_t *row = data.data() + start;
    if (bpc == 8) {
      for (std::size_t i = ncolors; i < len; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - ncolors]);
    } else if (bpc == 16) {
      const std::size_t step = 2 * ncolors;
      for (std::size_t i = step; i + 1 < len; i += 2) {
        unsigned v = (unsigned{row[i]} << 8 | row[i + 1]) +
                     (unsigned{row[i - step]} << 8 | row[i - step + 1]);
        row[i] = static_cast<uint8_t>(v >> 8);
        row[i + 1] = static_cast<uint8_t>(v);
      }
    } else { // 1, 2 or 4 bits: walk the samples with a bit cursor
      const auto bits = static_cast<unsigned>(bpc);
      const unsigned mask = (1u << bits) - 1;
      const uint64_t samples =
          std::min<uint64_t>(uint64_t(columns) * ncolors, uint64_t{len} * 8 / bits);
      std::vector<unsigned> left(ncolors, 0);
      for (uint64_t s = 0; s < samples; ++s) {
        const uint64_t bit = s * bits;
        const std::size_t byte = static_cast<std::size_t>(bit / 8);
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        unsigned v = (row[byte] >> shift) & mask;
        unsigned &l = left[static_cast<std::size_t>(s % ncolors)];
        v = (v + l) & mask;
        l = v;
        row[byte] = static_cast<uint8_t>((row[byte] & ~(mask << shift)) | (v << shift));
      }
    }
  }
}

} // namespace

std::optional<ReaderError> check_predictor(const PredictorParams &p) {
  const bool known =
      p.predictor == 1 || p.predictor == 2 || (p.predictor >= 10 && p.predictor <= 15);
  if (!known)
    return decode_failed(0, "predictor: unsupported /Predictor " + std::to_string(p.predictor));
  if (p.predictor == 1)
    return std::nullopt;
  if (p.colors < 1 || p.colors > kMaxColors)
    return decode_failed(0, "predictor: invalid /Colors " + std::to_string(p.colors));
  const int64_t b = p.bits_per_component;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16)
    return decode_failed(0, "predictor: invalid /BitsPerComponent " + std::to_string(b));
  if (p.columns < 1 || p.columns > kMaxColumns)
    return decode_failed(0, "predictor: invalid /Columns " + std::to_string(p.columns));
  return std::nullopt;
}

std::optional<ReaderError> apply_predictor(std::vector<uint8_t> &data, const PredictorParams &p) {
  if (auto error = check_predictor(p))
    return error;
  if (p.predictor == 1)
    return std::nullopt;
  // At most 32 * 16 * 2^31 bits: no overflow in 64 bits.
  const uint64_t bits_per_pixel = uint64_t(p.colors) * uint64_t(p.bits_per_component);
  const uint64_t row_bits = bits_per_pixel * uint64_t(p.columns);
  // A row longer than the data is one short row: cap it so nothing is allocated from the word
  // of /Columns alone.
  const uint64_t row_bytes64 = std::min<uint64_t>((row_bits + 7) / 8, data.size() + 1);
  const auto row_bytes = static_cast<std::size_t>(row_bytes64);
  if (p.predictor == 2) {
    undo_tiff(data, row_bytes, p.colors, p.bits_per_component, p.columns);
    return std::nullopt;
  }
  // The PNG predictor number only says what the encoder preferred; the tag of each row decides.
  const auto bpp = static_cast<std::size_t>(std::max<uint64_t>(1, (bits_per_pixel + 7) / 8));
  return undo_png(data, row_bytes, bpp);
}

} // namespace velt::pdf::filters
