#include "validation/graphics/jpeg2000.hpp"

#include "pdf/decode.hpp"
#include "validation/core/format.hpp"

#include <algorithm>
#include <string_view>

namespace velt::jpeg2000 {

namespace {

uint16_t be16(std::span<const uint8_t> bytes, uint64_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t be32(std::span<const uint8_t> bytes, uint64_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
}

uint8_t depth_of(uint8_t value) { return static_cast<uint8_t>((value & 0x7F) + 1); }

bool box_type_is(std::span<const uint8_t> bytes, uint64_t at, std::string_view type) {
  return std::equal(type.begin(), type.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// ihdr (ISO 15444-1, I.5.3.1): HEIGHT, WIDTH, then NC at offset 16 and BPC at 18 of the box.
void read_ihdr(std::span<const uint8_t> bytes, uint64_t box, uint64_t length,
               Jpeg2000Facts &facts) {
  if (length < 19)
    return;
  facts.channels = be16(bytes, box + 16);
  facts.depths.push_back(depth_of(bytes[box + 18]));
}

// colr (I.5.3.3): METH, PREC, APPROX, then the EnumCS of method 1.
void read_colr(std::span<const uint8_t> bytes, uint64_t box, uint64_t length,
               Jpeg2000Facts &facts) {
  if (length < 11)
    return;
  const uint8_t method = bytes[box + 8];
  facts.methods.push_back(method);
  if (bytes[box + 10] == 1)
    ++facts.approx_one;
  if (length >= 15 && method == 1)
    facts.enum_cs = be32(bytes, box + 11);
}

} // namespace

Jpeg2000Facts parse_jp2_boxes(std::span<const uint8_t> bytes) {
  Jpeg2000Facts facts;
  // The unread rest of each open box sequence, innermost last: a fixed stack, however deep the
  // superboxes of hostile data are nested.
  struct Sequence {
    uint64_t position;
    uint64_t end;
  };
  std::array<Sequence, kMaxBoxLevel> open{};
  int level = 1;
  open[0] = {0, bytes.size()};
  while (level > 0) {
    Sequence &sequence = open[static_cast<std::size_t>(level - 1)];
    const uint64_t box = sequence.position;
    // A box that does not fit ends its sequence; the enclosing one goes on after its superbox.
    // So do the length forms 0 (to the end of the data) and 1 (an extended length), which are
    // not followed.
    if (sequence.end - box < 8) {
      --level;
      continue;
    }
    const uint64_t length = be32(bytes, box);
    if (length < 8 || length > sequence.end - box) {
      --level;
      continue;
    }
    sequence.position = box + length;
    if (box_type_is(bytes, box + 4, "ihdr")) {
      read_ihdr(bytes, box, length, facts);
    } else if (box_type_is(bytes, box + 4, "colr")) {
      read_colr(bytes, box, length, facts);
    } else if ((box_type_is(bytes, box + 4, "jp2h") || box_type_is(bytes, box + 4, "jp2c")) &&
               level < kMaxBoxLevel) {
      open[static_cast<std::size_t>(level)] = {box + 8, box + length};
      ++level;
    }
  }
  return facts;
}

Jpeg2000Facts parse_j2k_siz(std::span<const uint8_t> bytes) {
  Jpeg2000Facts facts;
  static constexpr uint8_t kSiz[] = {0xFF, 0x51};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(kSiz), std::end(kSiz));
  const uint64_t size = bytes.size();
  const uint64_t marker = static_cast<uint64_t>(found - bytes.begin());
  if (found == bytes.end() || size - marker < 4)
    return facts;
  // ISO 15444-1, A.5.1: Lsiz counts itself and the fields after it, not the marker.
  const uint64_t lsiz = be16(bytes, marker + 2);
  if (lsiz > size - marker - 2 || lsiz < 38)
    return facts;
  const uint64_t csiz = be16(bytes, marker + 38);
  // Component k's Ssiz byte lies 40 + 3k bytes past the marker, inside the segment's Lsiz + 2
  // bytes; the segment is read only when every component is.
  if (csiz > 0 && 40 + 3 * (csiz - 1) >= lsiz + 2)
    return facts;
  facts.channels = static_cast<uint32_t>(csiz);
  facts.depths.reserve(csiz);
  for (uint64_t k = 0; k < csiz; ++k)
    facts.depths.push_back(depth_of(bytes[marker + 40 + 3 * k]));
  return facts;
}

Jpeg2000Facts read_facts(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x4F)
    return parse_j2k_siz(bytes);
  return parse_jp2_boxes(bytes);
}

std::array<std::optional<std::string>, 5> check_facts(const Jpeg2000Facts &facts) {
  std::array<std::optional<std::string>, 5> texts;
  if (facts.channels && *facts.channels != 1 && *facts.channels != 3 && *facts.channels != 4)
    texts[0] = format("has {} colour channels", uint64_t{*facts.channels});
  if (facts.methods.size() > 1 && facts.approx_one != 1)
    texts[1] = "has an invalid number of APPROX=1 colour specifications";
  if (std::ranges::any_of(facts.methods, [](uint8_t m) { return m < 1 || m > 3; }))
    texts[2] = "has an invalid JPEG2000 colour method";
  if (facts.enum_cs == 19u)
    texts[3] = "uses enumerated colour space 19 (CIEJab)";
  const auto &depths = facts.depths;
  if (!depths.empty() &&
      (std::ranges::any_of(depths, [](uint8_t d) { return d < 1 || d > 38; }) ||
       std::ranges::any_of(depths, [&](uint8_t d) { return d != depths.front(); })))
    texts[4] = "has an invalid or inconsistent bit depth";
  return texts;
}

bool has_jpx_filter(const pdf::PdfDictionary &dictionary) {
  const pdf::PdfObject *filter = dictionary.get("Filter");
  if (filter == nullptr)
    return false;
  if (filter->name_bytes() == "JPXDecode")
    return true;
  if (const pdf::PdfArray *filters = filter->as_array())
    return std::ranges::any_of(
        *filters, [](const pdf::PdfObject &f) { return f.name_bytes() == "JPXDecode"; });
  return false;
}

Result<JpxBytes> jpx_stream_bytes(const pdf::PdfStream &stream, uint64_t limit,
                                  const pdf::LoadedDocument &document) {
  const PdfError over_limit = PdfError::with_limit(PdfError::Kind::ContentDecodeLimit, limit);
  const pdf::PdfObject *filter = stream.dictionary.get("Filter");
  if (filter != nullptr && filter->name_bytes() == "JPXDecode") {
    if (stream.data.size() > limit)
      return std::unexpected(over_limit);
    return JpxBytes(stream.data);
  }
  // The chain stops before its first image filter and hands back the bytes it had then; after
  // a DCT, CCITTFax or JBIG2 step those are no JPEG 2000 data and read as damaged.
  const pdf::ObjectResolver resolver = [&document](pdf::PdfObjectId id) {
    return document.get(id);
  };
  auto decoded = pdf::decode_stream(stream, limit, resolver);
  if (!decoded) {
    if (decoded.error().is_decode_bound())
      return std::unexpected(over_limit);
    return std::unexpected(PdfError::parse(std::move(decoded).error()));
  }
  return JpxBytes(std::move(*decoded));
}

} // namespace velt::jpeg2000
