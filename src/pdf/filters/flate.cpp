// FlateDecode: zlib/deflate data (RFC 1950/1951) through zlib's streaming inflate, writing
// straight into the output buffer and stopping as soon as the output would pass the bound.
#include "pdf/filters/filter.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <new>

namespace velt::pdf::filters {
namespace {

// A zlib header (RFC 1950, 2.2): deflate method, a window of at most 32 KiB, and the check bits.
bool is_zlib_header(uint8_t cmf, uint8_t flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((unsigned{cmf} << 8) | flg) % 31 == 0;
}

class Inflater {
public:
  Inflater() {
    // Raw inflate (negative window bits): we read the zlib header ourselves and do not verify
    // the Adler-32 trailer. Some producers write a wrong or no checksum, and viewers show those
    // streams; the deflate structure itself still reveals damaged data. It also saves the
    // checksum pass.
    int rc = inflateInit2(&zs_, -15);
    if (rc == Z_MEM_ERROR)
      throw std::bad_alloc();
    ok_ = rc == Z_OK;
  }
  ~Inflater() {
    if (ok_)
      inflateEnd(&zs_);
  }
  Inflater(const Inflater &) = delete;
  Inflater &operator=(const Inflater &) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  z_stream &stream() { return zs_; }

private:
  z_stream zs_{};
  bool ok_ = false;
};

} // namespace

DecodeResult flate_decode(std::span<const uint8_t> in, uint64_t bound) {
  DecodeResult result;
  std::vector<uint8_t> &out = result.data;

  std::size_t pos = 0;
  if (in.size() >= 2 && is_zlib_header(in[0], in[1])) {
    if (in[1] & 0x20) { // FDICT: a preset dictionary that PDF has no way to supply
      result.error = decode_failed(1, "FlateDecode: data needs a preset dictionary");
      return result;
    }
    pos = 2;
  }
  // Otherwise: some producers write raw deflate data without the zlib header; inflate it as is.

  Inflater inflater;
  if (!inflater.ok()) {
    result.error = decode_failed(0, "FlateDecode: could not start inflating");
    return result;
  }
  z_stream &zs = inflater.stream();

  // We let the output reach bound + 1 bytes: reaching it proves the bound was passed, while
  // output exactly at the bound stays a success.
  const uint64_t hard_limit = bound == std::numeric_limits<uint64_t>::max() ? bound : bound + 1;
  // Deflate typically compresses 3-5x; start there and grow geometrically.
  out.resize(std::max<std::size_t>(initial_capacity(uint64_t{in.size()} * 4, hard_limit),
                                   std::min<uint64_t>(4096, hard_limit)));
  std::size_t produced = 0;

  for (;;) {
    if (produced == out.size()) {
      if (produced >= hard_limit)
        break; // produced > bound
      // Grow to what the ratio so far projects for the whole input (one more step for most
      // streams): at least by half, so that copies stay amortised linear, and at most four
      // times, so that data whose ratio drops later does not make us touch memory it never
      // fills.
      const uint64_t consumed = std::max<uint64_t>(pos, 1);
      const uint64_t ratio = std::max<uint64_t>(uint64_t{produced} / consumed, 1) + 1;
      const uint64_t projected = uint64_t{in.size()} > std::numeric_limits<uint64_t>::max() / ratio
                                     ? std::numeric_limits<uint64_t>::max()
                                     : uint64_t{in.size()} * ratio;
      const uint64_t least = uint64_t{produced} + produced / 2 + 16384;
      const uint64_t most = uint64_t{produced} * 4 + 16384;
      const uint64_t grown = std::clamp(projected, least, most);
      out.resize(static_cast<std::size_t>(std::min(grown, hard_limit)));
    }
    std::size_t in_left = in.size() - pos;
    std::size_t out_left = out.size() - produced;
    zs.next_in = const_cast<Bytef *>(in.data() + pos);
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, UINT_MAX));
    const uInt avail_in_before = zs.avail_in;
    const uInt avail_out_before = zs.avail_out;

    int rc = inflate(&zs, Z_NO_FLUSH);
    pos += avail_in_before - zs.avail_in;
    produced += avail_out_before - zs.avail_out;

    if (rc == Z_STREAM_END)
      break; // bytes after the end of the deflate data are ignored
    if (rc == Z_MEM_ERROR)
      throw std::bad_alloc();
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      std::string detail = "FlateDecode: corrupt data";
      if (zs.msg != nullptr) {
        detail += " (";
        detail += zs.msg;
        detail += ')';
      }
      out.resize(std::min<uint64_t>(produced, bound));
      result.error = decode_failed(pos, std::move(detail));
      return result;
    }
    // Z_OK or Z_BUF_ERROR: either the output is full (grow and go on) or the input ran out.
    if (zs.avail_out != 0 && pos == in.size()) {
      out.resize(std::min<uint64_t>(produced, bound));
      result.error = decode_failed(pos, "FlateDecode: data ends before the end of the deflate "
                                        "stream (truncated)");
      return result;
    }
  }

  if (produced > bound) {
    out.resize(static_cast<std::size_t>(bound));
    result.error = output_exceeded(bound);
    return result;
  }
  out.resize(produced);
  if (out.capacity() - out.size() > out.size() / 4 + 4096)
    out.shrink_to_fit();
  return result;
}

} // namespace velt::pdf::filters
