#include "pdf/decode.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace velt::pdf {
namespace {

std::vector<uint8_t> deflated(const std::vector<uint8_t> &in) {
  uLongf size = compressBound(in.size());
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), in.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

PdfStream stream_of(const std::vector<uint8_t> &data, std::vector<std::string> filters) {
  PdfStream stream;
  stream.data = data;
  PdfArray names;
  for (const std::string &f : filters)
    names.push_back(PdfObject::name(f));
  if (!names.empty())
    stream.dictionary.set("Filter", PdfObject(PdfObject::Value(std::move(names))));
  return stream;
}

// The prefix of a stream: cut at the bound without an error, with filters or without, and a
// bomb costs no more than its prefix.
TEST(PrefixDecode, CutsAtTheBoundWithoutError) {
  std::vector<uint8_t> big(64u << 20, 'x');
  std::copy_n("%PDF-1.7", 8, big.begin());
  const std::vector<uint8_t> bomb = deflated(big);
  std::string hex;
  for (uint8_t byte : bomb) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  const std::vector<uint8_t> hex_bytes(hex.begin(), hex.end());
  const std::vector<uint8_t> plain(big.begin(), big.begin() + 100);
  struct Case {
    const std::vector<uint8_t> *data;
    std::vector<std::string> filters;
  };
  const Case cases[] = {
      {&plain, {}},
      {&bomb, {"FlateDecode"}},
      {&hex_bytes, {"ASCIIHexDecode", "FlateDecode"}},
  };
  DecodeOptions options;
  options.prefix_only = true;
  for (const Case &c : cases) {
    const PdfStream stream = stream_of(*c.data, c.filters);
    DecodeResult prefix = decode_stream_partial(stream, 5, options);
    EXPECT_FALSE(prefix.error.has_value()) << c.filters.size();
    EXPECT_EQ(std::string(prefix.data.begin(), prefix.data.end()), "%PDF-") << c.filters.size();
    // Without the prefix mode the same bound is an error.
    EXPECT_TRUE(decode_stream_partial(stream, 5).error.has_value()) << c.filters.size();
  }
  // Shorter data is returned whole.
  const std::vector<uint8_t> tiny{'%', 'P'};
  DecodeResult whole = decode_stream_partial(stream_of(tiny, {}), 5, options);
  EXPECT_FALSE(whole.error.has_value());
  EXPECT_EQ(whole.data, tiny);
}

} // namespace
} // namespace velt::pdf
