#pragma once
// Keyword positions found by scanning the whole file once, on first need: `endstream` (to
// recover a stream whose /Length is wrong) and `N G obj` headers (to find objects whose
// recorded offsets are wrong, and to rebuild unusable cross-reference data). Each scan is linear
// and runs at most once per load, so recovery never rescans the file per object.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velt::pdf {

struct ObjectHeaderPosition {
  uint32_t object_number = 0;
  uint16_t generation = 0;
  std::size_t offset = 0; // position of the object number's first digit
};

class ScanIndex {
public:
  explicit ScanIndex(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The first `endstream` keyword at or after `from`.
  [[nodiscard]] std::optional<std::size_t> endstream_after(std::size_t from);
  // Every `N G obj` header in file order.
  [[nodiscard]] const std::vector<ObjectHeaderPosition> &object_headers();
  // The last header of object `number` in the file (later definitions win).
  [[nodiscard]] std::optional<ObjectHeaderPosition> last_header_of(uint32_t number);
  // Positions of every occurrence of `keyword` delimited as a token (used for `trailer`).
  [[nodiscard]] std::vector<std::size_t> keyword_positions(std::string_view keyword) const;

private:
  std::span<const uint8_t> bytes_;
  bool endstreams_built_ = false;
  std::vector<std::size_t> endstreams_;
  bool headers_built_ = false;
  std::vector<ObjectHeaderPosition> headers_;
  std::unordered_map<uint32_t, std::size_t> last_header_; // number -> index into headers_
};

// Parses `N G obj` at `pos` (after optional white space). Returns the header and the position
// after `obj`. Numbers above 2^32-1 / 65535 are not a header.
struct ObjectHeader {
  uint32_t object_number = 0;
  uint16_t generation = 0;
  std::size_t start = 0; // first digit
  std::size_t end = 0;   // after `obj`
};
[[nodiscard]] std::optional<ObjectHeader> read_object_header(std::span<const uint8_t> bytes,
                                                             std::size_t pos);

} // namespace velt::pdf
