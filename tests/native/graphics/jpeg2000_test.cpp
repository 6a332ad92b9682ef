// The JPEG 2000 header reader on bytes written inline: JP2 boxes, a codestream's SIZ segment,
// the five checks, and damaged or hostile structure on a small stack.
#include "validation/graphics/jpeg2000.hpp"

#include "../small_stack.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace velt::jpeg2000 {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends v most significant byte first, so 30 becomes 00 00 00 1E; box lengths and the ihdr
// height and width are laid out this way.
void put32(Bytes &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(v >> shift));
}
// Same big-endian order for the 16-bit fields: the ihdr channel count, Lsiz and Csiz.
void put16(Bytes &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Joins byte sequences in the order given, so several boxes can sit side by side in one sequence
// or one payload.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A box whose length field says `length` (by default the true one).
Bytes box(const char *type, const Bytes &payload, std::optional<uint32_t> length = {}) {
  Bytes out;
  // The default length counts the 8-byte header as well as the payload, so an ihdr with its
  // 14-byte payload gets 22. Passing a length lets rows write 0, 1, 7 or a value past the end of
  // the data.
  put32(out, length ? *length : static_cast<uint32_t>(8 + payload.size()));
  // Exactly four characters of type are copied, so every type string passed here must have at
  // least four.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Builds a 1x1 ihdr whose 14-byte payload is height, width, a 16-bit channel count, then BPC and
// three more bytes. The expected facts read depth as BPC plus one, so bpc 7 gives 8 and bpc 37
// gives 38.
Bytes ihdr(uint16_t channels, uint8_t bpc) {
  Bytes payload;
  put32(payload, 1); // HEIGHT
  put32(payload, 1); // WIDTH
  put16(payload, channels);
  payload.insert(payload.end(), {bpc, 7, 0, 0}); // BPC, C, UnkC, IPR
  return box("ihdr", payload);
}

// The payload is method, a zero byte, then APPROX, and EnumCS is appended only when given. Without
// it the colr is 3 bytes long, as the method 2 rows use.
Bytes colr(uint8_t method, uint8_t approx, std::optional<uint32_t> enum_cs = {}) {
  Bytes payload{method, 0, approx};
  if (enum_cs)
    put32(payload, *enum_cs);
  return box("colr", payload);
}

// `levels` jp2h boxes around `inner`.
Bytes nested(int levels, Bytes inner) {
  // Each pass wraps the previous result, so levels 7 leaves the ihdr under seven jp2h boxes, which
  // the table calls level 8, and levels 8 makes it level 9.
  for (int i = 0; i < levels; ++i)
    inner = box("jp2h", inner);
  return inner;
}

Jpeg2000Facts facts(std::optional<uint32_t> channels, Bytes depths, Bytes methods = {},
                    uint64_t approx_one = 0, std::optional<uint32_t> enum_cs = {}) {
  // The arguments follow the order of the Jpeg2000Facts fields: channels, depths, colr methods,
  // the count of APPROX=1 colr boxes, then EnumCS.
  return Jpeg2000Facts{channels, std::move(depths), std::move(methods), approx_one, enum_cs};
}

// The indices of the checks that fail.
std::vector<int> failing(const Jpeg2000Facts &f) {
  std::vector<int> out;
  const auto texts = check_facts(f);
  // check_facts yields five optional texts, and each index with a text set is kept, so an empty
  // result means every check passes.
  for (int i = 0; i < 5; ++i)
    if (texts[static_cast<std::size_t>(i)])
      out.push_back(i);
  return out;
}

// One table row, shared by the box and SIZ tables: a name for SCOPED_TRACE, the input bytes, the
// facts the parser must return and the indices of the checks expected to fail.
struct BoxCase {
  const char *name;
  Bytes bytes;
  Jpeg2000Facts expected;
  std::vector<int> failures;
};

// Check indices are 0 for channel count, 1 for the APPROX count, 2 for method, 3 for EnumCS and 4
// for depth. Box lengths of 0, 1, 7 or past the end stop the walk at that box but keep the facts
// already read. A damaged inner sequence stops only that level.
TEST(Jp2Boxes, Table) {
  const BoxCase cases[] = {
      {"ihdr with 2 channels", box("jp2h", ihdr(2, 7)), facts(2, {8}), {0}},
      {"BPC 255: components differ", box("jp2h", ihdr(3, 255)), facts(3, {128}), {4}},
      {"one colr, method 2, APPROX 0", box("jp2h", colr(2, 0)), facts({}, {}, {2}), {}},
      {"two colr, both APPROX 0", box("jp2h", cat({colr(1, 0, 16), colr(2, 0)})),
       facts({}, {}, {1, 2}, 0, 16), {1}},
      {"two colr, one APPROX 1", box("jp2h", cat({colr(1, 1, 16), colr(2, 0)})),
       facts({}, {}, {1, 2}, 1, 16), {}},
      {"method 4", box("jp2h", colr(4, 0)), facts({}, {}, {4}), {2}},
      {"method 1 with EnumCS 19", box("jp2h", colr(1, 0, 19)), facts({}, {}, {1}, 0, 19), {3}},
      {"a later ihdr replaces the channels", box("jp2h", cat({ihdr(2, 7), ihdr(3, 7)})),
       facts(3, {8, 8}), {}},
      {"depths 8 and 16", cat({ihdr(3, 7), ihdr(3, 15)}), facts(3, {8, 16}), {4}},
      {"depth 38 passes", ihdr(1, 37), facts(1, {38}), {}},
      {"depth 39 fails", ihdr(1, 38), facts(1, {39}), {4}},
      {"a short ihdr and colr are not read",
       cat({box("ihdr", Bytes(10, 0)), box("colr", Bytes{1, 0})}), facts({}, {}), {}},
      {"colr of method 1 without room for EnumCS", box("colr", Bytes{1, 0, 1, 0}),
       facts({}, {}, {1}, 1), {}},
      {"jp2c is walked too", box("jp2c", ihdr(4, 7)), facts(4, {8}), {}},
      {"L = 0 stops the walk", cat({colr(2, 0), box("jp2h", ihdr(2, 7), 0)}),
       facts({}, {}, {2}), {}},
      {"L = 1 stops the walk", cat({colr(2, 0), box("jp2h", ihdr(2, 7), 1)}),
       facts({}, {}, {2}), {}},
      {"L = 7 stops the walk", cat({colr(2, 0), box("xxxx", {}, 7), ihdr(2, 7)}),
       facts({}, {}, {2}), {}},
      {"L past the end stops the walk", cat({colr(2, 0), box("jp2h", ihdr(2, 7), 1000)}),
       facts({}, {}, {2}), {}},
      {"fewer than 8 bytes left", cat({colr(2, 0), Bytes{0, 0, 0, 30, 'i', 'h'}}),
       facts({}, {}, {2}), {}},
      {"a damaged inner sequence leaves the outer one going",
       cat({box("jp2h", cat({ihdr(2, 7), box("colr", {}, 3)})), colr(3, 1)}),
       facts(2, {8}, {3}, 1), {0}},
      {"other boxes are skipped", cat({box("jP  ", Bytes{13, 10, 0x87, 10}),
                                       box("ftyp", Bytes(12, 'x')), box("jp2h", ihdr(1, 7))}),
       facts(1, {8}), {}},
      {"level 8 is read", nested(7, ihdr(2, 7)), facts(2, {8}), {0}},
      {"level 9 is not read, and the walk goes on after it",
       cat({nested(8, ihdr(2, 7)), colr(4, 0)}), facts({}, {}, {4}), {2}},
  };
  for (const BoxCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Jpeg2000Facts got = parse_jp2_boxes(c.bytes);
    // Each field is compared on its own before read_facts is checked against the whole struct, so
    // a mismatch names the field that differs.
    EXPECT_EQ(got.channels, c.expected.channels);
    EXPECT_EQ(got.depths, c.expected.depths);
    EXPECT_EQ(got.methods, c.expected.methods);
    EXPECT_EQ(got.approx_one, c.expected.approx_one);
    EXPECT_EQ(got.enum_cs, c.expected.enum_cs);
    EXPECT_EQ(failing(got), c.failures);
    EXPECT_EQ(read_facts(c.bytes), got); // no SOC: read as boxes
  }
}

// A codestream: SOC, then a SIZ segment whose length field says `lsiz` (by default the true
// one) with `csiz` components (by default one per Ssiz given), cut to `keep` bytes.
Bytes codestream(Bytes ssiz, std::optional<uint16_t> lsiz = {}, std::optional<uint16_t> csiz = {},
                 std::optional<std::size_t> keep = {}) {
  Bytes out{0xFF, 0x4F, 0xFF, 0x51};
  // Lsiz counts its own 2 bytes, Rsiz, eight 4-byte fields and Csiz (38 bytes) plus 3 bytes per
  // component. One Ssiz gives 41 and three give 47, as in the first two rows.
  put16(out, lsiz ? *lsiz : static_cast<uint16_t>(38 + 3 * ssiz.size()));
  put16(out, 0); // Rsiz
  for (int i = 0; i < 8; ++i)
    put32(out, 1); // image and tile sizes and offsets
  put16(out, csiz ? *csiz : static_cast<uint16_t>(ssiz.size()));
  // Each component takes three bytes, Ssiz first, with the other two set to 1.
  for (uint8_t s : ssiz)
    out.insert(out.end(), {s, 1, 1});
  out.insert(out.end(), {0xFF, 0x90}); // SOT, not read
  // Truncation happens after the whole stream is built. Three components make 53 bytes, so keeping
  // 48 ends the data inside a segment that runs to byte 51. With one component, keeping 5 leaves
  // only the first byte of Lsiz.
  if (keep)
    out.resize(*keep);
  return out;
}

// A depth is the low seven bits of Ssiz plus one: 7 and the signed 0x87 both give 8, and 38 gives
// 39, the first depth to fail check 4. Lsiz 44 leaves room for only two of three components, so no
// facts are read at all.
TEST(J2kSiz, Table) {
  const BoxCase cases[] = {
      {"Csiz 1, Lsiz 41", codestream({7}, 41), facts(1, {8}), {}},
      {"Csiz 3, Lsiz 47", codestream({7, 7, 7}, 47), facts(3, {8, 8, 8}), {}},
      {"Csiz 3, Lsiz 44: the last component is outside", codestream({7, 7, 7}, 44),
       facts({}, {}), {}},
      {"Lsiz 37 is too short", codestream({7}, 37), facts({}, {}), {}},
      {"the segment ends past the data", codestream({7, 7, 7}, {}, {}, 48), facts({}, {}), {}},
      {"Lsiz cut off", codestream({7}, {}, {}, 5), facts({}, {}), {}},
      {"Csiz larger than the segment holds", codestream({7, 7, 7}, {}, 200), facts({}, {}), {}},
      {"Csiz 2", codestream({7, 7}), facts(2, {8, 8}), {0}},
      {"Ssiz 0x87 (signed) gives depth 8", codestream({0x87}), facts(1, {8}), {}},
      {"Ssiz 37 gives 38", codestream({37}), facts(1, {38}), {}},
      {"Ssiz 38 gives 39", codestream({38}), facts(1, {39}), {4}},
      {"depths 8 and 16", codestream({7, 15, 7}), facts(3, {8, 16, 8}), {4}},
      {"no SIZ marker", Bytes{0xFF, 0x4F, 0xFF, 0x90, 0, 0}, facts({}, {}), {}},
  };
  for (const BoxCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Jpeg2000Facts got = parse_j2k_siz(c.bytes);
    EXPECT_EQ(got.channels, c.expected.channels);
    EXPECT_EQ(got.depths, c.expected.depths);
    EXPECT_EQ(failing(got), c.failures);
    // Input that starts with the SOC bytes must take the SIZ path in read_facts and give the same
    // facts as parse_j2k_siz.
    EXPECT_EQ(read_facts(c.bytes), got);
  }
}

TEST(Jpeg2000Checks, Texts) {
  // These facts fail all five checks at once: two channels, no APPROX=1 colr, method 5, EnumCS 19,
  // and depths 8 and 9 that disagree. Every message is pinned, and empty facts fail none.
  const auto texts = check_facts(facts(2, {8, 9}, {1, 5}, 0, 19));
  EXPECT_EQ(texts[0], "has 2 colour channels");
  EXPECT_EQ(texts[1], "has an invalid number of APPROX=1 colour specifications");
  EXPECT_EQ(texts[2], "has an invalid JPEG2000 colour method");
  EXPECT_EQ(texts[3], "uses enumerated colour space 19 (CIEJab)");
  EXPECT_EQ(texts[4], "has an invalid or inconsistent bit depth");
  EXPECT_EQ(failing(facts({}, {})), std::vector<int>{});
}

using test_support::on_small_stack;

// The deep input's expected facts are empty, so its ihdr, far below level 8, is never read. The
// flood of a million sibling boxes must still reach its ihdr. Both parses run inside
// on_small_stack.
TEST(Jp2BoxesOnASmallStack, HostileNestingAndFloods) {
  // 4 x 10^6 jp2h headers, each box running to the end of the data, with an ihdr at the bottom.
  constexpr uint32_t kLevels = 4'000'000;
  Bytes deep;
  // Four million 8-byte headers plus the 22-byte ihdr is 32,000,022 bytes, which still fits the
  // uint32_t arithmetic used for the lengths.
  deep.reserve(kLevels * 8 + 22);
  for (uint32_t i = 0; i < kLevels; ++i) {
    // Each header's length runs from its own start to the end of the data: 8 bytes per header
    // left, including itself, plus 22. The first is 32,000,022 and the last is 30.
    put32(deep, (kLevels - i) * 8 + 22);
    deep.insert(deep.end(), {'j', 'p', '2', 'h'});
  }
  const Bytes bottom = ihdr(2, 7);
  deep.insert(deep.end(), bottom.begin(), bottom.end());
  // 10^6 empty boxes, then an ihdr that is still reached.
  Bytes flood;
  for (int i = 0; i < 1'000'000; ++i) {
    // Length 8 is a header with no payload, so each box moves the walk forward by exactly 8 bytes.
    put32(flood, 8);
    flood.insert(flood.end(), {'f', 'r', 'e', 'e'});
  }
  flood.insert(flood.end(), bottom.begin(), bottom.end());
  Jpeg2000Facts from_deep, from_flood;
  // Results go to variables outside the lambda so they can be checked after on_small_stack
  // returns.
  auto work = [&] {
    from_deep = parse_jp2_boxes(deep);
    from_flood = parse_jp2_boxes(flood);
  };
  on_small_stack(work);
  EXPECT_EQ(from_deep, facts({}, {}));
  EXPECT_EQ(from_flood, facts(2, {8}));
}

} // namespace
} // namespace velt::jpeg2000
