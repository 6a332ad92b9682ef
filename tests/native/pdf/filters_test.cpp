/*
 * Checks the PDF stream decoders (decode_filters, decode_stream, decode_inline_image_data,
 * expand_filter_abbreviation) against input built here by zlib and by local LZW, PNG and TIFF
 * predictor encoders. The bound cases check that each filter reaches exactly its output budget and
 * reports DecodedOutputExceeded one byte short of it. Other cases check that damaged input gives
 * DecodeFailed together with the bytes decoded before the damage. The rest cover predictor
 * parameters, filter chains with parameter arrays, abbreviations outside inline images, and
 * references followed through a resolver. predictor_params, png_encode and tiff_encode are
 * declared ahead so that bound_cases can use them before their definitions.
 */
#include "pdf/decode.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velt::pdf {
namespace {

using Bytes = std::vector<uint8_t>;

// Each char of the view becomes one byte, so escapes such as \xfd in a literal arrive as their raw
// byte values.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Compresses at level 9 in a single Z_FINISH call. A window_bits of 15 writes the zlib header and
// Adler-32 trailer, and a negative value such as -15 writes raw deflate with neither. Failures use
// EXPECT because gtest's ASSERT macros need a void-returning function.
Bytes deflate_bytes(const Bytes &in, int window_bits = 15) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives an upper limit on the compressed size, so one deflate call with Z_FINISH
  // has room to reach Z_STREAM_END.
  Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef *>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Trims the buffer to what deflate actually wrote.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Deterministic bytes that compress somewhat but not trivially.
Bytes sample(std::size_t n, uint32_t seed = 1) {
  // A linear congruential generator whose state wraps modulo 2^32.
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 and up, taken modulo 7, pick one of the letters 'a' to 'g'. Example: seed 1 becomes
    // 1103527590, shifted gives 16838, and 16838 % 7 = 3 gives 'd'.
    out[i] = static_cast<uint8_t>((seed >> 16) % 7 + 'a');
  }
  return out;
}

// LZW encoder (the inverse of the decoder under test), with the end-of-data code.
Bytes lzw_encode(const Bytes &in, bool early_change) {
  // Codes go out most significant bit first through a 32-bit accumulator. Code 256 clears the
  // table, 257 ends the data, and new strings are numbered from 258.
  Bytes out;
  uint32_t buffer = 0;
  unsigned bits = 0;
  unsigned width = 9;
  // Appends one code at the current width, then emits every whole byte from the top of the pending
  // bits.
  auto put = [&](unsigned code) {
    buffer = (buffer << width) | code;
    bits += width;
    while (bits >= 8) {
      // Only the eight bits just above the remaining bits survive the cast, so older bits left
      // higher in the buffer do no harm.
      out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  };
  std::map<std::string, unsigned> table;
  // Rebuilds only the single-byte strings 0 to 255, so 256 and 257 never name a string.
  auto reset = [&] {
    table.clear();
    for (unsigned i = 0; i < 256; ++i)
      table[std::string(1, static_cast<char>(i))] = i;
  };
  reset();
  unsigned next = 258;
  // The stream opens with a clear code at 9 bits.
  put(256);
  std::string w;
  // Greedy matching: w grows while w plus the next byte is already known. Otherwise the code for w
  // is emitted, the longer string gets the next code, and matching restarts at the byte that did
  // not fit.
  for (uint8_t c : in) {
    std::string wc = w + static_cast<char>(c);
    if (table.count(wc)) {
      w = wc;
      continue;
    }
    // w is never empty here. On the first byte w is empty and any one-byte string is in the table,
    // so that iteration always continues.
    put(table[w]);
    // Trace: with early change, adding entry 511 makes next 512, and 511 + 1 reaches 1 << 9, so
    // the following code is written at 10 bits. Without early change the widening waits until
    // entry 512 is added.
    table[wc] = next++;
    // The decoder adds its entry one code later than the encoder: widen when it will.
    if (next - 1 + (early_change ? 1 : 0) >= (1u << width) && width < 12)
      ++width;
    if (next >= 4094) { // start over before the table is full
      // The clear code is written at the current width, which can be 12 bits. Resetting at 4094
      // keeps every code below 4096, so it still fits in 12 bits.
      put(256);
      reset();
      next = 258;
      width = 9;
    }
    w = std::string(1, static_cast<char>(c));
  }
  // w is empty only for empty input; otherwise the last match still has to be written.
  if (!w.empty())
    put(table[w]);
  // End-of-data code, written after the final match at the current width.
  put(257);
  // Pads the last partial byte with zero bits on the right.
  if (bits > 0)
    out.push_back(static_cast<uint8_t>(buffer << (8 - bits)));
  return out;
}

// Wraps one filter name and one parameter dictionary as PdfObjects for decode_filters. An empty
// dictionary leaves every parameter to the filter's defaults.
DecodeResult decode_one(std::string_view filter, const Bytes &data, uint64_t bound,
                        PdfDictionary params = {}) {
  PdfObject f = PdfObject::name(std::string(filter));
  PdfObject p(PdfObject::Value(std::move(params)));
  return decode_filters(data, &f, &p, bound);
}

// ---- each filter at its bound --------------------------------------------------------------

struct BoundCase {
  // Used as the instantiated test's name suffix.
  std::string name;
  std::string filter;
  // Input handed to the filter.
  Bytes encoded;
  // Expected output; its size is also the bound under test.
  Bytes decoded;
  // Optional DecodeParms entries; empty means defaults.
  PdfDictionary params;
};

// Defined in the predictor section below.
PdfDictionary predictor_params(int predictor, int colors, int bpc, int columns);
Bytes png_encode(const Bytes &plain, std::size_t row_bytes, std::size_t bpp,
                 const std::vector<uint8_t> &tags);
Bytes tiff_encode(const Bytes &plain, int colors, int bpc, int columns);

// RunLength: 0x02 copies the next 3 bytes, 0xfd repeats 'z' 257 − 253 = 4 times, and 0x80 ends the
// data. FlatePng uses 10-byte rows with one byte per pixel and Sub and Paeth tags alternating.
// LzwTiff uses 3 × 8 × 10 = 240-bit rows, which is 30 bytes, so 3000 bytes make 100 rows.
std::vector<BoundCase> bound_cases() {
  const Bytes plain = sample(3000);
  return {
      {"Flate", "FlateDecode", deflate_bytes(plain), plain},
      {"LZW", "LZWDecode", lzw_encode(plain, true), plain},
      {"ASCIIHex", "ASCIIHexDecode", bytes("48 65 6C6c 6F>"), bytes("Hello")},
      {"ASCII85", "ASCII85Decode", bytes("87cURD]i,\"Ebo80~>"), bytes("Hello World!")},
      {"ASCII85Zero", "ASCII85Decode", bytes("z!!~>"), Bytes(5, 0)},
      {"RunLength", "RunLengthDecode",
       bytes("\x02"
             "abc"
             "\xfd"
             "z"
             "\x80"),
       bytes("abczzzz")},
      {"FlatePng", "FlateDecode", deflate_bytes(png_encode(plain, 10, 1, {1, 4})), plain,
       predictor_params(12, 1, 8, 10)},
      {"LzwTiff", "LZWDecode", lzw_encode(tiff_encode(plain, 3, 8, 10), true), plain,
       predictor_params(2, 3, 8, 10)},
  };
}

class FilterBound : public ::testing::TestWithParam<BoundCase> {};

// Every case decodes to at least five bytes, so decoded.size() - 1 does not wrap.
TEST_P(FilterBound, OutputExactlyAtTheBoundSucceedsAndOneByteOverFails) {
  const BoundCase &c = GetParam();
  DecodeResult at = decode_one(c.filter, c.encoded, c.decoded.size(), c.params);
  ASSERT_FALSE(at.error) << at.error->detail;
  EXPECT_EQ(at.data, c.decoded);

  DecodeResult over = decode_one(c.filter, c.encoded, c.decoded.size() - 1, c.params);
  ASSERT_TRUE(over.error);
  EXPECT_EQ(over.error->code, ReaderErrorCode::DecodedOutputExceeded);
  // The error's value is the bound that was crossed, not the size the output would have reached.
  EXPECT_EQ(over.error->value, c.decoded.size() - 1);
  // Any partial output kept with the error must still fit within the bound.
  EXPECT_LE(over.data.size(), c.decoded.size() - 1);
}

// Case names become test names, so they must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Filters, FilterBound, ::testing::ValuesIn(bound_cases()),
                         [](const auto &info) { return info.param.name; });

// The compression ratio is about 1000 to 1, so only a decoder that checks the bound as it inflates
// stops early.
TEST(Flate, BombStopsAtTheBound) {
  const Bytes zeros(64u << 20, 0); // 64 MiB of zeros deflate to about 64 KiB
  const Bytes bomb = deflate_bytes(zeros);
  DecodeResult r = decode_one("FlateDecode", bomb, 1000);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ReaderErrorCode::DecodedOutputExceeded);
  EXPECT_EQ(r.error->value, 1000u);
  // The output buffer must not be reserved ahead from the stream's expected size; 4096 bytes is
  // the largest capacity allowed for a 1000-byte bound.
  EXPECT_LE(r.data.capacity(), 4096u);
}

// Null parameters leave both stages at their defaults, and the reported value is still the
// 1000-byte bound.
TEST(Flate, BombInAnEarlierStageOfAChainStopsToo) {
  const Bytes bomb = deflate_bytes(deflate_bytes(Bytes(64u << 20, ' ')));
  PdfObject filters(
      PdfObject::Value(PdfArray{PdfObject::name("FlateDecode"), PdfObject::name("FlateDecode")}));
  DecodeResult r = decode_filters(bomb, &filters, nullptr, 1000);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ReaderErrorCode::DecodedOutputExceeded);
  EXPECT_EQ(r.error->value, 1000u);
}

TEST(Flate, TruncatedDataGivesWhatInflatedBeforeAndAnError) {
  const Bytes plain = sample(200000);
  Bytes encoded = deflate_bytes(plain);
  // Cutting the compressed data in half leaves a stream with no end, which the decoder must report
  // as truncated.
  encoded.resize(encoded.size() / 2);
  DecodeResult r = decode_one("FlateDecode", encoded, 1u << 30);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ReaderErrorCode::DecodeFailed);
  EXPECT_NE(r.error->detail.find("truncated"), std::string::npos);
  // 200000 sample bytes make sure half the stream still inflates to well over 1000 bytes.
  ASSERT_GT(r.data.size(), 1000u);
  ASSERT_LT(r.data.size(), plain.size());
  // The partial output must be an exact prefix of the original.
  EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), plain.begin()));
}

TEST(Flate, CorruptDataGivesWhatInflatedBeforeAndAnError) {
  // A deflate stream flushed to a byte boundary after 100000 bytes, then a block header of
  // the reserved type 3.
  const Bytes plain = sample(100000);
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
  Bytes encoded(deflateBound(&zs, plain.size()) + 16);
  zs.next_in = const_cast<Bytef *>(plain.data());
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = encoded.data();
  zs.avail_out = static_cast<uInt>(encoded.size());
  // A sync flush returns Z_OK rather than Z_STREAM_END, leaves the stream unfinished and aligns it
  // to a byte.
  ASSERT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
  encoded.resize(zs.total_out);
  deflateEnd(&zs);
  // Deflate reads bits least significant first, so the first three bits of 0xFF set the
  // final-block flag and block type 3.
  encoded.insert(encoded.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  DecodeResult r = decode_one("FlateDecode", encoded, 1u << 30);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ReaderErrorCode::DecodeFailed);
  EXPECT_NE(r.error->detail.find("corrupt"), std::string::npos);
  // Every byte was flushed before the bad header, so the partial output is the whole input.
  EXPECT_EQ(r.data, plain);

  // decode_stream reports the same error without the partial data.
  PdfStream stream;
  stream.dictionary.set("Filter", PdfObject::name("FlateDecode"));
  stream.data = encoded;
  // decode_stream returns an expected-like value: either the full data or the error alone.
  auto whole = decode_stream(stream, 1u << 30);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().code, ReaderErrorCode::DecodeFailed);
}

TEST(Flate, ToleratesRawDeflateBadChecksumAndTrailingBytes) {
  const Bytes plain = sample(5000);
  // Raw deflate with no zlib header or Adler-32 trailer.
  const Bytes raw = deflate_bytes(plain, -15);
  Bytes bad_checksum = deflate_bytes(plain);
  // The last byte of a zlib stream belongs to the Adler-32 checksum, so flipping it breaks only
  // the checksum.
  bad_checksum.back() ^= 0x55;
  Bytes no_checksum = deflate_bytes(plain);
  // Drops the whole 4-byte Adler-32 trailer.
  no_checksum.resize(no_checksum.size() - 4);
  Bytes trailing = deflate_bytes(plain);
  trailing.push_back('\r');
  trailing.push_back('\n');
  for (const Bytes *encoded :
       std::vector<const Bytes *>{&raw, &bad_checksum, &no_checksum, &trailing}) {
    DecodeResult r = decode_one("FlateDecode", *encoded, 1u << 20);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.data, plain);
  }
}

// Both an empty stream and bytes that are not deflate must fail rather than yield empty success.
TEST(Flate, EmptyAndGarbageInput) {
  DecodeResult empty = decode_one("FlateDecode", {}, 100);
  ASSERT_TRUE(empty.error);
  EXPECT_EQ(empty.error->code, ReaderErrorCode::DecodeFailed);
  DecodeResult garbage = decode_one("FlateDecode", bytes("not deflate at all"), 100);
  ASSERT_TRUE(garbage.error);
  EXPECT_EQ(garbage.error->code, ReaderErrorCode::DecodeFailed);
}

// ---- predictors ----------------------------------------------------------------------------

uint8_t paeth_ref(int a, int b, int c) {
  // Picks whichever of left, up and up-left is nearest to left + up − up-left, with ties going to
  // left, then up. Example: a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so the result is
  // 15.
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// PNG-encodes rows of `row_bytes` with the given tag for each row (cycling through `tags`).
Bytes png_encode(const Bytes &plain, std::size_t row_bytes, std::size_t bpp,
                 const std::vector<uint8_t> &tags) {
  // Each row becomes its tag byte followed by one residual per byte, wrapped modulo 256. prev
  // holds the previous plain row and starts as zeros. Any tag above 3 is encoded as Paeth.
  Bytes out;
  Bytes prev(row_bytes, 0);
  for (std::size_t r = 0; r * row_bytes < plain.size(); ++r) {
    const uint8_t tag = tags[r % tags.size()];
    out.push_back(tag);
    const std::size_t len = std::min(row_bytes, plain.size() - r * row_bytes);
    const uint8_t *row = plain.data() + r * row_bytes;
    for (std::size_t i = 0; i < len; ++i) {
      // Left and up-left lie bpp bytes back, and positions before the row start count as zero.
      int left = i >= bpp ? row[i - bpp] : 0;
      int up = prev[i];
      int up_left = i >= bpp ? prev[i - bpp] : 0;
      int pred = tag == 0   ? 0
                 : tag == 1 ? left
                 : tag == 2 ? up
                 : tag == 3 ? (left + up) / 2
                            : paeth_ref(left, up, up_left);
      out.push_back(static_cast<uint8_t>(row[i] - pred));
    }
    // Copies only len bytes. In a short last row the rest of prev keeps stale values, but no row
    // follows it.
    std::copy(row, row + len, prev.begin());
  }
  return out;
}

// Stores the four entries as given without checking them, so the bad-parameter cases can pass
// invalid values.
PdfDictionary predictor_params(int predictor, int colors, int bpc, int columns) {
  PdfDictionary d;
  d.set("Predictor", PdfObject::integer(predictor));
  d.set("Colors", PdfObject::integer(colors));
  d.set("BitsPerComponent", PdfObject::integer(bpc));
  d.set("Columns", PdfObject::integer(columns));
  return d;
}

struct PngCase {
  std::string name;
  int colors, bpc, columns;
  std::vector<uint8_t> tags;
};

class PngPredictor : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngPredictor, UndoesEveryRowTag) {
  const PngCase &c = GetParam();
  // Rows round up to whole bytes, and bpp is the bytes per pixel rounded up, at least 1. Examples:
  // Gray1Average has 20 bits, so 3-byte rows with bpp 1; Rgb16Paeth has 192 bits, so 24 bytes with
  // bpp 6; Cmyk4Up has 48 bits, so 6 bytes with bpp 2.
  const std::size_t row_bytes = (std::size_t(c.colors) * c.bpc * c.columns + 7) / 8;
  const std::size_t bpp = std::max<std::size_t>(1, (std::size_t(c.colors) * c.bpc + 7) / 8);
  Bytes plain = sample(row_bytes * 9, 7);
  for (std::size_t i = 0; i < plain.size(); i += 3)
    plain[i] = static_cast<uint8_t>(plain[i] * 37); // spread the values over the byte range
  const Bytes encoded = deflate_bytes(png_encode(plain, row_bytes, bpp, c.tags));
  // The parameters always say predictor 12, but each row's tag must choose its filter. The bound
  // equals the plain size, so success also shows the bound is not crossed early.
  DecodeResult r = decode_one("FlateDecode", encoded, plain.size(),
                              predictor_params(12, c.colors, c.bpc, c.columns));
  ASSERT_FALSE(r.error) << r.error->detail;
  EXPECT_EQ(r.data, plain);
}

INSTANTIATE_TEST_SUITE_P(Rows, PngPredictor,
                         ::testing::Values(PngCase{"Gray8AllTags", 1, 8, 13, {0, 1, 2, 3, 4}},
                                           PngCase{"Rgb8AllTags", 3, 8, 5, {4, 3, 2, 1, 0}},
                                           PngCase{"Rgb16Paeth", 3, 16, 4, {4}},
                                           PngCase{"Gray1Average", 1, 1, 20, {3, 1}},
                                           PngCase{"Cmyk4Up", 4, 4, 3, {2, 4}}),
                         [](const auto &info) { return info.param.name; });

TEST(PngPredictor, ShortLastRowAndBadTag) {
  // Columns 4: rows "1 a b c d", then a last row cut to two bytes.
  const Bytes encoded = deflate_bytes(Bytes{0, 10, 20, 30, 40, 2, 1, 1});
  // Row one has tag 0, so 10 20 30 40 pass as they are. Row two has tag 2 (Up) but only two bytes,
  // giving 10+1 and 20+1. The short row is decoded as far as it goes.
  DecodeResult r = decode_one("FlateDecode", encoded, 100, predictor_params(15, 1, 8, 4));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.data, (Bytes{10, 20, 30, 40, 11, 21}));

  // Tag 9 is not a PNG row filter, so decoding fails after the first row.
  const Bytes bad = deflate_bytes(Bytes{0, 1, 2, 3, 4, 9, 1, 1, 1, 1});
  DecodeResult b = decode_one("FlateDecode", bad, 100, predictor_params(10, 1, 8, 4));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.error->code, ReaderErrorCode::DecodeFailed);
  EXPECT_EQ(b.data, (Bytes{1, 2, 3, 4})); // the rows before the bad tag
}

// In turn: Colors 0, BitsPerComponent 3, Columns 0, and Predictor 7, a value that is neither TIFF
// nor PNG.
TEST(PngPredictor, BadParametersAreErrors) {
  const Bytes encoded = deflate_bytes(Bytes{0, 1});
  for (auto params : {predictor_params(12, 0, 8, 1), predictor_params(12, 1, 3, 1),
                      predictor_params(12, 1, 8, 0), predictor_params(7, 1, 8, 1)}) {
    DecodeResult r = decode_one("FlateDecode", encoded, 100, params);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, ReaderErrorCode::DecodeFailed);
  }
}

// TIFF predictor 2: the encoder subtracts each sample from its left neighbour in the row.
Bytes tiff_encode(const Bytes &plain, int colors, int bpc, int columns) {
  // The input must be a whole number of rows. Samples are read from plain and written to out, so
  // each difference uses the original left neighbour, and the first pixel of each row (colors
  // samples) is kept. Depths below 8 pack samples most significant bit first; 16-bit samples are
  // big-endian.
  const std::size_t row_bytes = (std::size_t(colors) * bpc * columns + 7) / 8;
  Bytes out = plain;
  for (std::size_t start = 0; start < out.size(); start += row_bytes) {
    auto get = [&](const Bytes &b, std::size_t s) -> unsigned {
      if (bpc == 16)
        return unsigned(b[start + 2 * s]) << 8 | b[start + 2 * s + 1];
      std::size_t bit = s * bpc;
      // Example: bpc 2 and sample 5 is bit 10, so byte 1, shift 8 − 2 − 2 = 4, mask 3.
      return (b[start + bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
    };
    auto set = [&](Bytes &b, std::size_t s, unsigned v) {
      if (bpc == 16) {
        b[start + 2 * s] = uint8_t(v >> 8);
        b[start + 2 * s + 1] = uint8_t(v);
        return;
      }
      std::size_t bit = s * bpc;
      unsigned shift = 8 - bpc - bit % 8, mask = ((1u << bpc) - 1) << shift;
      b[start + bit / 8] = uint8_t((b[start + bit / 8] & ~mask) | ((v << shift) & mask));
    };
    // Masking makes the difference wrap modulo 2^bpc, matching how the decoder adds it back.
    const unsigned mask = bpc == 16 ? 0xFFFF : (1u << bpc) - 1;
    // s runs from the last sample down to colors; the post-decrement in the condition lets the
    // loop stop without an unsigned wrap.
    for (std::size_t s = std::size_t(colors) * columns; s-- > std::size_t(colors);)
      set(out, s, (get(plain, s) - get(plain, s - colors)) & mask);
  }
  return out;
}

class TiffPredictor : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(TiffPredictor, UndoesDifferencesAtEveryDepth) {
  const auto [colors, bpc] = GetParam();
  const int columns = 7;
  // Seven columns leave padding at small depths; for example 3 × 1 × 7 = 21 bits fills 3 bytes
  // with 3 spare bits. The encoder copies those bits, so the decoder must leave them as they are.
  const std::size_t row_bytes = (std::size_t(colors) * bpc * columns + 7) / 8;
  Bytes plain = sample(row_bytes * 5, 3);
  for (auto &b : plain)
    b = static_cast<uint8_t>(b * 41);
  const Bytes encoded = deflate_bytes(tiff_encode(plain, colors, bpc, columns));
  DecodeResult r =
      decode_one("FlateDecode", encoded, plain.size(), predictor_params(2, colors, bpc, columns));
  ASSERT_FALSE(r.error) << r.error->detail;
  // Padding bits at the end of a row are not samples; compare the rows as the encoder saw them.
  EXPECT_EQ(r.data, plain);
}

// Ten cases: 1 or 3 colors at each of 1, 2, 4, 8 and 16 bits.
INSTANTIATE_TEST_SUITE_P(Depths, TiffPredictor,
                         ::testing::Combine(::testing::Values(1, 3),
                                            ::testing::Values(1, 2, 4, 8, 16)));

// Sixty bytes in 6-byte rows give 10 rows, under PNG predictor 11 with tags Sub, Up and Paeth in
// turn.
TEST(LzwPredictor, PngRowsUnderLzw) {
  const Bytes plain = sample(60, 5);
  const Bytes encoded = lzw_encode(png_encode(plain, 6, 1, {1, 2, 4}), true);
  DecodeResult r = decode_one("LZWDecode", encoded, 60, predictor_params(11, 1, 8, 6));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.data, plain);
}

// ---- LZW -----------------------------------------------------------------------------------

TEST(Lzw, DecodesTheReferenceExample) {
  // The classic example: "-----A---B" with EarlyChange 1.
  const Bytes encoded{0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  // No parameters, so EarlyChange takes its default.
  DecodeResult r = decode_one("LZWDecode", encoded, 100);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.data, bytes("-----A---B"));
}

TEST(Lzw, RoundTripsBothCodeWidthSchedulesAndTableResets) {
  // With only seven letters, 100000 bytes create more than 4094 strings, so the encoder writes
  // clear codes mid-stream.
  const Bytes plain = sample(100000, 11); // enough codes to fill and reset the table
  for (bool early : {true, false}) {
    PdfDictionary params;
    params.set("EarlyChange", PdfObject::integer(early ? 1 : 0));
    DecodeResult r = decode_one("LZWDecode", lzw_encode(plain, early), plain.size(), params);
    ASSERT_FALSE(r.error) << r.error->detail;
    EXPECT_EQ(r.data, plain);
  }
}

TEST(Lzw, InvalidCodeKeepsTheBytesBefore) {
  // 9-bit codes: clear, 'a', then 300 (not yet defined).
  const Bytes encoded{0x80, 0x18, 0x64, 0xB0, 0x00};
  DecodeResult r = decode_one("LZWDecode", encoded, 100);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ReaderErrorCode::DecodeFailed);
  // The byte decoded before the undefined code is kept.
  EXPECT_EQ(r.data, bytes("a"));
}

// ---- the text filters and run length ---------------------------------------------------------

struct TextCase {
  std::string name;
  std::string filter;
  std::string encoded;
  std::string decoded;
  // Whether an error is expected; decoded is still checked, because partial output comes with the
  // error.
  bool fails;
};

class TextFilters : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFilters, Decode) {
  const TextCase &c = GetParam();
  // A bound of 1000 is above every case, so only format errors can fail.
  DecodeResult r = decode_one(c.filter, bytes(c.encoded), 1000);
  EXPECT_EQ(r.error.has_value(), c.fails) << (r.error ? r.error->detail : "");
  if (r.error) {
    EXPECT_EQ(r.error->code, ReaderErrorCode::DecodeFailed);
  }
  EXPECT_EQ(std::string(r.data.begin(), r.data.end()), c.decoded);
}

// HexOddDigit: a lone final digit counts as if followed by 0, giving 0x40. HexStopsAtEnd: '>' ends
// the data. A85SingleFinal: one leftover character cannot make a byte. A85Overflow: five 'u'
// digits exceed 2^32 − 1. RunNoEnd: 0x01 copies two bytes, 0xff repeats the next one twice, and a
// missing end marker is allowed. RunTruncated: 0x05 asks for six literal bytes where two remain,
// so nothing of that run is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFilters,
    ::testing::Values(TextCase{"HexOddDigit", "ASCIIHexDecode", "414>", "A@", false},
                      TextCase{"HexNoEnd", "ASCIIHexDecode", "4142", "AB", false},
                      TextCase{"HexStopsAtEnd", "ASCIIHexDecode", "41>42", "A", false},
                      TextCase{"HexBadChar", "ASCIIHexDecode", "41 4G", "A", true},
                      TextCase{"A85PartialGroup", "ASCII85Decode", "9jqo~>", "Man", false},
                      TextCase{"A85OpeningAndSpaces", "ASCII85Decode",
                               "<~9jqo ^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished", false},
                      TextCase{"A85NoEnd", "ASCII85Decode", "9jqo", "Man", false},
                      TextCase{"A85SingleFinal", "ASCII85Decode", "9jqo^B~>", "Man ", true},
                      TextCase{"A85BadChar", "ASCII85Decode", "9jqo^v~>", "Man ", true},
                      TextCase{"A85Overflow", "ASCII85Decode", "uuuuu~>", "", true},
                      TextCase{"RunNoEnd", "RunLengthDecode",
                               "\x01xy\xff"
                               "q",
                               "xyqq", false},
                      TextCase{"RunTruncated", "RunLengthDecode",
                               "\x01xy\x05"
                               "ab",
                               "xy", true}),
    [](const auto &info) { return info.param.name; });

// ---- chains --------------------------------------------------------------------------------

TEST(Chain, FilterArrayWithParameterArrayAndNulls) {
  // The hex has a newline after each pair, which the hex stage must skip. The parameter array
  // lines up with the filter array, with null for the hex stage.
  const Bytes plain = sample(64, 9);
  const Bytes flated = deflate_bytes(png_encode(plain, 8, 1, {2, 1}));
  std::string hex;
  for (uint8_t b : flated) {
    static const char *digits = "0123456789ABCDEF";
    hex += digits[b >> 4];
    hex += digits[b & 15];
    hex += '\n';
  }
  hex += '>';
  PdfObject filters(PdfObject::Value(
      PdfArray{PdfObject::name("ASCIIHexDecode"), PdfObject::name("FlateDecode")}));
  PdfObject parms(PdfObject::Value(
      PdfArray{PdfObject::null(), PdfObject(PdfObject::Value(predictor_params(12, 1, 8, 8)))}));
  // The hex text is three times the size of the result: earlier stages may exceed the bound.
  DecodeResult r = decode_filters(bytes(hex), &filters, &parms, plain.size());
  ASSERT_FALSE(r.error) << r.error->detail;
  EXPECT_EQ(r.data, plain);
}

TEST(Chain, DamageInAnEarlierStageStillDecodesWhatCameBefore) {
  // The inserted 'x' stops the hex stage, and Flate then sees part of its stream. The output must
  // be a prefix of the input, and the detail names the first stage that failed.
  const Bytes plain = sample(50000, 4);
  Bytes flated = deflate_bytes(plain);
  std::string hex;
  for (uint8_t b : flated) {
    static const char *digits = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  hex.insert(hex.size() / 2, "xx"); // bad hex digit half way
  PdfObject filters(PdfObject::Value(
      PdfArray{PdfObject::name("ASCIIHexDecode"), PdfObject::name("FlateDecode")}));
  DecodeResult r = decode_filters(bytes(hex), &filters, nullptr, 1u << 20);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->detail.find("ASCIIHex"), std::string::npos); // the first damage is named
  ASSERT_GT(r.data.size(), 0u);
  EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), plain.begin()));
}

// An image filter such as DCTDecode passes its input through undecoded and ends the chain.
TEST(Chain, ImageFiltersStopTheChainUndecoded) {
  const Bytes jpeg = bytes("\xFF\xD8 not really a jpeg \xFF\xD9");
  std::string hex;
  for (uint8_t b : jpeg) {
    static const char *digits = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  PdfObject filters(
      PdfObject::Value(PdfArray{PdfObject::name("ASCIIHexDecode"), PdfObject::name("DCTDecode")}));
  DecodeResult r = decode_filters(bytes(hex), &filters, nullptr, 1000);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.data, jpeg);

  // Each image filter still obeys the bound on its pass-through output.
  for (const char *name : {"JPXDecode", "CCITTFaxDecode", "JBIG2Decode", "DCTDecode"}) {
    DecodeResult raw = decode_one(name, jpeg, jpeg.size());
    ASSERT_FALSE(raw.error) << name;
    EXPECT_EQ(raw.data, jpeg);
    DecodeResult over = decode_one(name, jpeg, jpeg.size() - 1);
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->code, ReaderErrorCode::DecodedOutputExceeded);
  }
}

TEST(Chain, NoFilterCryptIdentityAndUnknownFilters) {
  PdfStream stream;
  const Bytes data = bytes("plain data");
  stream.data = data;
  // With no Filter entry the data passes through, yet still under the bound: 10 bytes fit a bound
  // of 10 but not 9.
  auto plain = decode_stream(stream, 10);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, data);
  EXPECT_FALSE(decode_stream(stream, 9).has_value());

  PdfDictionary identity;
  identity.set("Name", PdfObject::name("Identity"));
  // A Crypt filter named Identity, or with no Name at all, passes data through; StdCF is reported
  // as unsupported.
  EXPECT_EQ(decode_one("Crypt", data, 100, identity).data, data);
  EXPECT_FALSE(decode_one("Crypt", data, 100).error);
  PdfDictionary std_cf;
  std_cf.set("Name", PdfObject::name("StdCF"));
  EXPECT_EQ(decode_one("Crypt", data, 100, std_cf).error->code, ReaderErrorCode::UnsupportedFilter);

  // An unknown filter's name comes back as the error detail.
  DecodeResult unknown = decode_one("BogusDecode", data, 100);
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->code, ReaderErrorCode::UnsupportedFilter);
  EXPECT_EQ(unknown.error->detail, "BogusDecode");

  // Abbreviations belong to inline images only.
  EXPECT_EQ(decode_one("AHx", bytes("41>"), 100).error->code, ReaderErrorCode::UnsupportedFilter);
  PdfObject ahx = PdfObject::name("AHx");
  DecodeOptions inline_image;
  inline_image.allow_abbreviations = true;
  // Abbreviated names decode only when allow_abbreviations is set.
  EXPECT_EQ(decode_filters(bytes("41>"), &ahx, nullptr, 100, inline_image).data, bytes("A"));
}

TEST(Chain, InlineImageDataUsesTheShortKeysAndNames) {
  const Bytes plain = sample(30);
  PdfDictionary image;
  // Inline images use the short keys F and DP and short names such as Fl.
  image.set("F", PdfObject(PdfObject::Value(PdfArray{PdfObject::name("Fl")})));
  image.set("DP", PdfObject(PdfObject::Value(
                      PdfArray{PdfObject(PdfObject::Value(predictor_params(12, 3, 8, 2)))})));
  // Rows of 3 colors × 2 columns are 6 bytes with 3 bytes per pixel.
  const Bytes encoded = deflate_bytes(png_encode(plain, 6, 3, {4, 1}));
  DecodeResult r = decode_inline_image_data(encoded, image, plain.size());
  ASSERT_FALSE(r.error) << r.error->detail;
  EXPECT_EQ(r.data, plain);

  PdfDictionary long_keys;
  long_keys.set("Filter", PdfObject::name("AHx"));
  // The long key Filter with an abbreviated name is also accepted for inline data.
  EXPECT_EQ(decode_inline_image_data(bytes("4142>"), long_keys, 2).data, bytes("AB"));
}

TEST(Chain, AbbreviationsExpand) {
  const std::pair<const char *, const char *> table[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"},
      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},
      {"DCT", "DCTDecode"}};
  // Each abbreviation maps to its full filter name.
  for (auto [abbreviation, full] : table)
    EXPECT_EQ(expand_filter_abbreviation(abbreviation), full);
  // Full names and names outside the table give an empty result.
  EXPECT_FALSE(expand_filter_abbreviation("FlateDecode"));
  EXPECT_FALSE(expand_filter_abbreviation("JBIG2"));
}

TEST(Chain, ReferencesFollowTheResolver) {
  const Bytes plain = sample(100);
  PdfStream stream;
  const Bytes encoded = deflate_bytes(plain);
  stream.data = encoded;
  stream.dictionary.set("Filter", PdfObject::reference({5, 0}));
  const PdfObject filter = PdfObject::name("FlateDecode");
  // Only object 5 0 resolves; any other id returns nullptr.
  ObjectResolver resolver = [&](PdfObjectId id) -> const PdfObject * {
    return id == PdfObjectId{5, 0} ? &filter : nullptr;
  };
  auto r = decode_stream(stream, 1000, resolver);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, plain);
  // Without a resolver the Filter entry is a reference, not a name, so decoding fails.
  EXPECT_FALSE(decode_stream(stream, 1000).has_value()); // no resolver: not a name

  stream.dictionary.set("Filter", PdfObject::name("FlateDecode"));
  stream.dictionary.set("DecodeParms", PdfObject::reference({6, 0}));
  // A DecodeParms reference without a resolver fails rather than falling back to defaults.
  EXPECT_FALSE(decode_stream(stream, 1000).has_value()); // the parameters cannot be guessed
  // Object 6 0 does not resolve, is taken as null, and leaves Flate at its defaults.
  auto missing = decode_stream(stream, 1000, resolver);  // a missing object is null
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, plain);
}

} // namespace
} // namespace velt::pdf
