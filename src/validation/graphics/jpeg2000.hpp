#pragma once
// A reader of the few JPEG 2000 header fields that the image rules look at: the JP2 box
// structure (ihdr, colr, and the jp2h and jp2c superboxes) and a raw codestream's SIZ segment.
// No codec: damaged data is read as far as it goes and what was read is checked
// (ISO 15444-1, Annex A.5.1 and Annex I).
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "validation/core/error.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velt::jpeg2000 {

// What the headers of one image say.
struct Jpeg2000Facts {
  std::optional<uint32_t> channels;
  // One per ihdr box (BPC) or per codestream component (Ssiz): (value AND 127) + 1.
  std::vector<uint8_t> depths;
  // The METH byte of each colour specification box.
  std::vector<uint8_t> methods;
  uint64_t approx_one = 0;
  std::optional<uint32_t> enum_cs;
  friend bool operator==(const Jpeg2000Facts &, const Jpeg2000Facts &) = default;
};

// Boxes are read at nesting levels 1 (the top) to kMaxBoxLevel; a superbox at the last level is
// passed over unread.
inline constexpr int kMaxBoxLevel = 8;

// The SIZ segment of a raw codestream: the channel count and one depth per component, or
// nothing when the segment is missing or does not fit.
[[nodiscard]] Jpeg2000Facts parse_j2k_siz(std::span<const uint8_t> bytes);
// The JP2 box sequence from offset 0.
[[nodiscard]] Jpeg2000Facts parse_jp2_boxes(std::span<const uint8_t> bytes);
// A codestream (starting with SOC, FF 4F) through its SIZ segment, anything else as boxes.
[[nodiscard]] Jpeg2000Facts read_facts(std::span<const uint8_t> bytes);

// The texts of the five checks, in this order: channels, APPROX=1 colour specifications,
// colour method, enumerated colour space, bit depth; each empty when the check passes.
[[nodiscard]] std::array<std::optional<std::string>, 5> check_facts(const Jpeg2000Facts &facts);

// /Filter is the name JPXDecode or an array holding it (values are not resolved).
[[nodiscard]] bool has_jpx_filter(const pdf::PdfDictionary &dictionary);

// The JPEG 2000 data of a stream: its stored bytes when /Filter is exactly JPXDecode, else the
// output of its filter chain, which stops before the first image filter.
class JpxBytes {
public:
  explicit JpxBytes(std::span<const uint8_t> stored) : view_(stored) {}
  explicit JpxBytes(std::vector<uint8_t> decoded) : decoded_(std::move(decoded)), owned_(true) {}
  [[nodiscard]] std::span<const uint8_t> bytes() const {
    return owned_ ? std::span<const uint8_t>(decoded_) : view_;
  }

private:
  std::span<const uint8_t> view_;
  std::vector<uint8_t> decoded_;
  bool owned_ = false;
};

// Fails with ContentDecodeLimit(limit) when the data would be longer than `limit`, and with the
// reader's parse error when the filter chain does not decode.
[[nodiscard]] Result<JpxBytes> jpx_stream_bytes(const pdf::PdfStream &stream, uint64_t limit,
                                                const pdf::LoadedDocument &document);

} // namespace velt::jpeg2000
