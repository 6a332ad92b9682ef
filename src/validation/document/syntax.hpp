#pragma once
// The raw syntax scanner: an index of the file exactly as written (cross-reference sections,
// trailers, object headers, streams), the header summary, the repaired bytes handed to the PDF
// object reader, and the syntax summary that the file-structure and object-limit rules read.
//
// Every position in here is a position in the raw input. The scan is one linear pass to find the
// object headers and keywords, then each value is parsed only up to the next header; keywords are
// found afterwards by binary search. Only the facts later steps read are kept per object, never
// whole value trees.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/syntax_lexer.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velt {

// One entry of a cross-reference table as written.
struct RawXrefEntry {
  uint32_t object_number = 0;
  uint16_t generation = 0;
  bool in_use = false;      // 'n'
  uint64_t offset = 0;      // the written offset (field 1), saturated at UINT64_MAX
  uint64_t position = 0;    // where the entry's line starts in the file
};

// One cross-reference section on the startxref / Prev chain.
struct Revision {
  uint64_t offset = 0;            // raw position of `xref` or of the xref stream's object header
  bool is_stream = false;         // a cross-reference stream
  // Table syntax: every subsection header separates its two numbers with exactly one SPACE...
  bool spacing_compliant = true;
  // ...and `xref` is followed by exactly one end-of-line marker. Both true for streams.
  bool eol_compliant = true;
  // The trailer dictionary (or the xref stream's dictionary), reduced to the entries that later
  // steps read: ID, Prev, XRefStm, Size, Index, Type, Root, Encrypt, Info (all occurrences, in
  // order). Absent when the section has no parsable trailer.
  std::optional<RawValue> trailer;
  std::optional<uint64_t> previous;    // Prev, range-checked against the file length
  std::optional<uint64_t> xref_stream; // XRefStm, range-checked
  uint64_t object_count = 0;           // entries present (tables) or declared (streams)
  std::vector<RawXrefEntry> entries;   // table entries as written (empty for streams)
  // Where the trailer's values were parsed from (for the hexadecimal facts).
  bool has_odd_hex_string = false;
  bool has_non_hex_character = false;
};

struct RawStreamLocation {
  // First byte after the `stream` keyword and its end-of-line.
  uint64_t data_start = 0;
  // Position of the `endstream` keyword, when found.
  std::optional<uint64_t> endstream;
  // The stream dictionary's Length when written as a direct integer (128 bits, as written: a
  // saturated value never equals a measured length).
  std::optional<RawInt128> declared_length;
  pdf::PdfObjectId object;  // the id of the object header the stream belongs to
  friend bool operator==(const RawStreamLocation &, const RawStreamLocation &) = default;
};

// Value findings for the object-limit rules, computed while parsing (one count per offending
// value; keys count as names).
struct RawValueFindings {
  uint32_t out_of_range_integers = 0;     // below -2^31 or above 2^31-1 (saturated included)
  uint32_t out_of_range_reals = 0;        // not finite or |x| > 32767
  uint32_t out_of_range_reals_pdfa_2 = 0; // not finite or |x| > 3.403e38
  uint32_t underflow_reals_pdfa_2 = 0;    // nonzero and |x| < 1.175e-38
  uint32_t overlong_strings = 0;          // more than 65535 decoded bytes
  uint32_t overlong_strings_pdfa_2 = 0;   // more than 32767 decoded bytes
  uint32_t overlong_names = 0;            // more than 127 decoded bytes
  uint32_t oversized_arrays = 0;          // more than 8191 elements
  uint32_t oversized_dictionaries = 0;    // more than 4095 distinct keys with non-null values
  [[nodiscard]] bool any() const;
  friend bool operator==(const RawValueFindings &, const RawValueFindings &) = default;
};

struct RawObjectLocation {
  uint64_t position = 0; // first digit of the object number
  pdf::PdfObjectId id;
  // The parsed value, reduced to what later steps read: a scalar is kept whole; a dictionary (or
  // stream dictionary) keeps only its entries Length, Type, Linearized, L, ID, Prev, XRefStm,
  // Size, Index, Root, Encrypt, Info; an array keeps no elements. Absent when the value did not
  // parse (malformed, truncated at the next header, too deep, too many nodes).
  std::optional<RawValue> value;
  // `N G obj` written with an end-of-line before N, exactly one white-space byte between N, G and
  // `obj`, and an end-of-line after `obj`.
  bool header_valid = false;
  std::optional<RawStreamLocation> stream;
  std::optional<uint64_t> endobj;
  // `endobj` has an end-of-line before and after it (true when there is no endobj).
  bool endobj_valid = true;
  bool has_odd_hex_string = false;
  bool has_non_hex_character = false;
  RawValueFindings findings;
};

// Sorted positions of every bounded `endobj` and `endstream` keyword, and of every `%%EOF`
// marker, in the file.
struct RawKeywordPositions {
  std::vector<uint64_t> endobj;
  std::vector<uint64_t> endstream;
  std::vector<uint64_t> eof;
  [[nodiscard]] std::optional<uint64_t> next_endobj(uint64_t from) const;
  [[nodiscard]] std::optional<uint64_t> next_endstream(uint64_t from) const;
};

struct RawStreamRange {
  uint64_t start = 0;
  uint64_t end = 0; // exclusive: where the end-of-line before `endstream` begins
  friend bool operator==(const RawStreamRange &, const RawStreamRange &) = default;
};

// The located streams, for matching the reader's streams back to raw bytes: by data start, and
// by content when neither id nor start matches. Matching claims a data start so that two reader
// streams never share one location.
class RawStreamIndex {
public:
  std::vector<RawStreamLocation> locations;
  // Data range of each location (same index), when its `endstream` is known.
  std::vector<std::optional<RawStreamRange>> ranges;
  std::unordered_map<uint64_t, std::size_t> by_start;
  // Hash of the raw data bytes -> location indices in index order. Built on the first locate();
  // claimed entries are removed (a deque: removal near either end is cheap).
  std::unordered_map<uint64_t, std::deque<std::size_t>> by_content_hash;

  // Ignores a location whose data start is already indexed. `range` is the known data range.
  void push(RawStreamLocation location, std::optional<RawStreamRange> range);
  [[nodiscard]] const RawStreamLocation *at_start(uint64_t data_start) const;

  void claim(uint64_t data_start) { claimed_.insert(data_start); }
  [[nodiscard]] bool is_claimed(uint64_t data_start) const { return claimed_.contains(data_start); }
  // The first unclaimed location, in index order, whose raw bytes equal `data` exactly; it is
  // claimed and removed from its bucket. nullptr when there is none.
  const RawStreamLocation *locate(std::span<const uint8_t> file, std::span<const uint8_t> data);

  // The content hash used by by_content_hash: 8 bytes per step, multiply-xorshift mixing and a
  // final avalanche.
  [[nodiscard]] static uint64_t content_hash(std::span<const uint8_t> data);

private:
  void build_hashes(std::span<const uint8_t> file);
  bool hashes_built_ = false;
  std::unordered_set<uint64_t> claimed_;
};

struct RawScanIndex {
  std::vector<Revision> revisions; // chain order: the section startxref points at first
  RawStreamIndex streams;
  RawKeywordPositions keyword_positions;
  // Indexed objects sorted by header position.
  std::vector<RawObjectLocation> objects;
  uint64_t object_header_count = 0;
  uint64_t file_length = 0;
  uint64_t header_offset = 0; // position of the first "%PDF-" (0 when absent)

  // The larger of the header count and the entries of all sections must not exceed
  // max_object_count.
  [[nodiscard]] Result<void> enforce_object_limit(const SafetyLimits &limits) const;
  // The object whose header starts exactly at `position`.
  [[nodiscard]] const RawObjectLocation *object_at(uint64_t position) const;
  // The first object whose header starts at or after `position`.
  [[nodiscard]] const RawObjectLocation *object_at_or_after(uint64_t position) const;
};

[[nodiscard]] Result<RawScanIndex> scan_raw_index(std::span<const uint8_t> bytes,
                                                  const SafetyLimits &limits);

// The objects as written that belong to the document, for the checks that read raw bytes. A file
// may carry dead objects: a number that every cross-reference section marks free or that none
// lists (ISO 32000-1, 7.5.4) is never read by a viewer, so its bytes give no finding. A number in
// use in any revision belongs to the document, referenced or not; so does every object a
// cross-reference section is made of; and when the reader rebuilt the table by scanning, or has
// no cross-reference data at all, every object found counts.
class DocumentObjects {
public:
  DocumentObjects(const RawScanIndex &raw_scan, const pdf::LoadedDocument &document);
  [[nodiscard]] bool contains(const RawObjectLocation &object) const;

private:
  const pdf::LoadedDocument &document_;
  std::unordered_set<uint64_t> section_positions_;
};

struct HeaderSummary {
  uint64_t offset = 0;
  bool has_valid_header = false;
  bool has_valid_pdfa23_header = false;
  bool has_binary_comment = false;
  bool has_post_eof_data = false;
  bool is_linearized = false;
  bool has_first_linearized_trailer_id = false;
  std::optional<std::string> first_linearized_trailer_id;
  std::optional<std::string> last_trailer_id;
  friend bool operator==(const HeaderSummary &, const HeaderSummary &) = default;
};

[[nodiscard]] HeaderSummary inspect_header(std::span<const uint8_t> bytes,
                                           const RawScanIndex &raw_scan);

// The strings of the trailer's last ID entry, concatenated, when that entry is an array.
[[nodiscard]] std::optional<std::string> trailer_id(const RawValue &trailer);

// The bytes handed to the reader. `bytes` is the raw input itself when no repair changes a byte
// (the common case), otherwise a length-keeping copy held by `owned`: positions in the copy are
// raw positions.
struct RepairedBytes {
  std::span<const uint8_t> bytes;
  std::shared_ptr<const std::vector<uint8_t>> owned;
  [[nodiscard]] bool copied() const { return owned != nullptr; }
};

[[nodiscard]] RepairedBytes repair_for_reader(std::span<const uint8_t> bytes,
                                              const RawScanIndex &raw_scan);

struct SyntaxSummary {
  // The object-limit findings are not repeated here: the scan computes them per object while
  // parsing (RawObjectLocation::findings) and the object-limit inspection summarises them.
  HeaderSummary header;
  // The location of each stream object, for the id the reader loaded (the latest revision's
  // occurrence when an id is written more than once).
  std::map<pdf::PdfObjectId, RawStreamLocation> raw_stream_locations;
  bool has_odd_hex_string = false;
  bool has_non_hex_character = false;
  bool has_invalid_xref_subsection_spacing = false;
  bool has_invalid_xref_eol = false;
  bool has_invalid_indirect_object_syntax = false;
  // Where each revision ends: the position after the `%%EOF` marker that closes it, in file
  // order (the last one closes the newest revision). Empty when the cross-reference chain
  // could not be read.
  std::vector<uint64_t> revision_ends;
};

[[nodiscard]] Result<SyntaxSummary> inspect(std::span<const uint8_t> bytes,
                                            const RawScanIndex &raw_scan,
                                            const pdf::LoadedDocument &document,
                                            const SafetyLimits &limits);

} // namespace velt
