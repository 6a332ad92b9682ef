// bench_jpx: the JPEG 2000 header readers' speed and peak memory on 32 MiB of hostile data
// built in memory:
//   1. 4 x 2^20 empty 8-byte boxes, an ihdr after them;
//   2. 4 x 2^20 nested jp2h headers, each running to the end of the data;
//   3. a codestream whose only SIZ marker comes after 32 MiB of other bytes.
// Each figure runs in a child process so that its peak resident memory is its own (the 32 MiB
// of input included). Never run as a test.
#include "validation/graphics/jpeg2000.hpp"

#include "bench_support.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;
using Bytes = std::vector<uint8_t>;
using velt::jpeg2000::Jpeg2000Facts;

constexpr uint64_t kSize = 32ULL << 20;

void put32(Bytes &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(v >> shift));
}

void append_ihdr(Bytes &out) {
  put32(out, 22);
  out.insert(out.end(), {'i', 'h', 'd', 'r', 0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 7, 7, 0, 0});
}

void run(const char *label, const Bytes &data,
         const std::function<Jpeg2000Facts(std::span<const uint8_t>)> &reader) {
  const auto start = Clock::now();
  const Jpeg2000Facts facts = reader(data);
  const double ms = ms_since(start);
  std::printf("%s: %.3f ms, %.0f MB/s; channels %s, %zu depths\n", label, ms,
              static_cast<double>(data.size()) / 1e6 / (ms / 1000.0),
              facts.channels ? std::to_string(*facts.channels).c_str() : "none",
              facts.depths.size());
}

void empty_boxes() {
  Bytes data;
  data.reserve(kSize + 22);
  for (uint64_t i = 0; i < kSize / 8; ++i) {
    put32(data, 8);
    data.insert(data.end(), {'f', 'r', 'e', 'e'});
  }
  append_ihdr(data);
  run("32 MiB of 8-byte boxes", data, velt::jpeg2000::parse_jp2_boxes);
}

void nested_headers() {
  Bytes data;
  data.reserve(kSize + 22);
  const uint64_t levels = kSize / 8;
  for (uint64_t i = 0; i < levels; ++i) {
    put32(data, static_cast<uint32_t>((levels - i) * 8 + 22));
    data.insert(data.end(), {'j', 'p', '2', 'h'});
  }
  append_ihdr(data);
  run("32 MiB of nested jp2h headers", data, velt::jpeg2000::parse_jp2_boxes);
}

void late_siz() {
  Bytes data;
  data.reserve(kSize + 64);
  data.assign(kSize, 0xFF);
  data[1] = 0x4F;
  // SIZ: Lsiz 41, Rsiz, eight image and tile fields, Csiz 1, one component of 8 bits.
  data.insert(data.end(), {0xFF, 0x51, 0, 41, 0, 0});
  for (int i = 0; i < 8; ++i)
    put32(data, 1);
  data.insert(data.end(), {0, 1, 7, 1, 1});
  run("a SIZ segment after 32 MiB", data, velt::jpeg2000::read_facts);
}

} // namespace

// With an argument (1-3), runs that figure alone in this process (for a profiler).
int main(int argc, char **argv) {
  const std::function<void()> figures[] = {empty_boxes, nested_headers, late_siz};
  return run_figures(argc, argv, figures);
}
