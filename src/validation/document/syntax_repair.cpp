// The bytes handed to the PDF object reader.
//
// The rules inspect the file as written, and compare the reader's stream positions with raw
// positions, so the reader must see the raw bytes at raw positions. Most defects that would stop
// a strict reader are tolerances of our own reader, which costs no copy:
//   - header syntax and a header that does not sit at offset 0: the reader looks for "%PDF-"
//     within the first 1024 bytes (the load is also attempted from the header's position);
//   - offsets shifted by the junk before the header: the reader tries each offset counted from
//     the header as well;
//   - white space after `startxref` (none, or several end-of-lines) and offsets a little off;
//   - the line ends of cross-reference entries and the spacing of subsection headers: the reader
//     reads tables token by token;
//   - malformed hexadecimal strings (an odd digit count, non-hexadecimal bytes): the reader pads
//     and skips them.
// One repair remains: a cross-reference table entry whose offset does not point at its object
// fails a strict load. It is corrected to the position of the object's indexed header by
// rewriting the entry's 10-digit offset field in place, in a copy of the bytes. The edit keeps
// every length, so positions in the copy are raw positions, and it touches nothing but the entry.
#include "validation/document/syntax.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace velt {

namespace {

constexpr uint64_t kMaxTenDigits = 9999999999ULL;
// An offset may point at white space before the header; the reader skips it.
constexpr uint64_t kLeadingWhiteSpace = 64;

bool header_reached_from(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan,
                         uint64_t offset, pdf::PdfObjectId id) {
  if (offset >= bytes.size())
    return false;
  const RawObjectLocation *object = raw_scan.object_at_or_after(offset);
  if (object == nullptr || object->id != id || object->position - offset > kLeadingWhiteSpace)
    return false;
  for (uint64_t p = offset; p < object->position; ++p)
    if (!is_raw_white_space(bytes[p]))
      return false;
  return true;
}

bool entry_points_at_object(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan,
                            const RawXrefEntry &entry) {
  const pdf::PdfObjectId id{entry.object_number, entry.generation};
  if (header_reached_from(bytes, raw_scan, entry.offset, id))
    return true;
  const uint64_t shift = raw_scan.header_offset;
  return shift > 0 && entry.offset <= bytes.size() - shift &&
         header_reached_from(bytes, raw_scan, entry.offset + shift, id);
}

// The entry's offset field as written: exactly ten digits followed by a blank.
bool has_ten_digit_field(std::span<const uint8_t> bytes, uint64_t position) {
  if (position > bytes.size() || bytes.size() - position < 11)
    return false;
  for (uint64_t i = 0; i < 10; ++i)
    if (bytes[position + i] < '0' || bytes[position + i] > '9')
      return false;
  return bytes[position + 10] == ' ' || bytes[position + 10] == '\t';
}

class Repairer {
public:
  Repairer(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan)
      : bytes_(bytes), raw_scan_(raw_scan) {}

  RepairedBytes run() {
    for (const Revision &revision : raw_scan_.revisions)
      for (const RawXrefEntry &entry : revision.entries)
        repair_entry(revision, entry);
    if (!copy_)
      return RepairedBytes{bytes_, nullptr};
    std::span<const uint8_t> repaired(copy_->data(), copy_->size());
    return RepairedBytes{repaired, std::move(copy_)};
  }

private:
  void repair_entry(const Revision &revision, const RawXrefEntry &entry) {
    // Offset 0 in use is read as free by the reader; it stays as written.
    if (!entry.in_use || entry.offset == 0 || entry_points_at_object(bytes_, raw_scan_, entry))
      return;
    if (!has_ten_digit_field(bytes_, entry.position))
      return; // the reader's lenient retry looks the object up by its header
    const std::optional<uint64_t> target =
        header_of({entry.object_number, entry.generation}, revision.offset);
    if (!target || *target > kMaxTenDigits)
      return;
    char field[16];
    std::snprintf(field, sizeof field, "%010llu", static_cast<unsigned long long>(*target));
    write(entry.position, field, 10);
  }

  // The header of `id` that the section at `section_offset` describes: the last one before the
  // section (a revision's objects precede its table), else the last one in the file.
  std::optional<uint64_t> header_of(pdf::PdfObjectId id, uint64_t section_offset) {
    if (!by_id_built_) {
      by_id_built_ = true;
      for (const RawObjectLocation &object : raw_scan_.objects)
        by_id_[id_key(object.id)].push_back(object.position);
    }
    auto it = by_id_.find(id_key(id));
    if (it == by_id_.end())
      return std::nullopt;
    const std::vector<uint64_t> &positions = it->second; // ascending
    auto before = std::lower_bound(positions.begin(), positions.end(), section_offset);
    if (before != positions.begin())
      return *std::prev(before);
    return positions.back();
  }

  void write(uint64_t position, const char *text, std::size_t length) {
    if (!copy_)
      copy_ = std::make_shared<std::vector<uint8_t>>(bytes_.begin(), bytes_.end());
    std::memcpy(copy_->data() + position, text, length);
  }

  static uint64_t id_key(pdf::PdfObjectId id) {
    return (uint64_t{id.object_number} << 16) | id.generation;
  }

  std::span<const uint8_t> bytes_;
  const RawScanIndex &raw_scan_;
  std::shared_ptr<std::vector<uint8_t>> copy_;
  bool by_id_built_ = false;
  std::unordered_map<uint64_t, std::vector<uint64_t>> by_id_;
};

} // namespace

RepairedBytes repair_for_reader(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan) {
  return Repairer(bytes, raw_scan).run();
}

} // namespace velt
