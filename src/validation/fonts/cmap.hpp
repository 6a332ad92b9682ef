#pragma once
// CMaps: the encoding CMaps of Type 0 fonts (embedded streams and predefined names), ToUnicode
// CMaps, and the width and CID-to-glyph tables of CIDFonts.
//
// Reading is token based and tolerant: no PostScript is run, a malformed CMap never fails the
// validation, and data that cannot be used is "absent". The only errors are the font-stream
// decoding limits and the ToUnicode mapping limit.
//
// CMap text is handled as bytes in a std::string_view (`byte_text` views a decoded stream).
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velt::font_embedding {

class Scanner;

[[nodiscard]] inline std::string_view byte_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The /CIDSystemInfo of a CIDFont or of a CMap.
struct CidSystemInfo {
  std::string registry;
  std::string ordering;
  std::optional<int64_t> supplement;
  friend bool operator==(const CidSystemInfo &, const CidSystemInfo &) = default;
};

// ---- Tokens and the facts the font checks read out of CMap bytes ----------------------------

// The PostScript tokens of the CMap text (postscript_tokens): comments dropped, "[" and "]" on
// their own, a hexadecimal string with white space inside it one token.
[[nodiscard]] std::vector<std::string_view> cmap_tokens(std::string_view bytes);

struct CmapCode {
  uint8_t length = 0; // 1 to 4 bytes
  uint32_t value = 0;
  friend bool operator==(const CmapCode &, const CmapCode &) = default;
};

// A hexadecimal string of 1 to 4 bytes (white space inside it ignored).
[[nodiscard]] std::optional<CmapCode> parse_cmap_code(std::string_view token);
// A hexadecimal string of an even number (at least 2) of digits: the bytes.
[[nodiscard]] std::optional<std::string> parse_cmap_bytes(std::string_view token);
// An unsigned decimal up to 2^32 - 1, "+" allowed; a larger value is refused, never wrapped.
[[nodiscard]] std::optional<uint32_t> parse_cmap_integer(std::string_view token);

// The name before the first "usecmap" token, without its slash (a view into `bytes`).
[[nodiscard]] std::optional<std::string_view> cmap_usecmap_name(std::string_view bytes);
// /UseCMap of a CMap stream dictionary: a name, or the /CMapName of a stream.
[[nodiscard]] Result<std::optional<std::string>>
resolved_cmap_reference_name(const LoadedDocument &document, const PdfDictionary &dictionary,
                             const SafetyLimits &limits);
// The first "/WMode" set by "/WMode n" or "n /WMode exch" (n a PostScript integer).
[[nodiscard]] std::optional<int64_t> cmap_content_wmode(std::string_view bytes);
// The largest CID that cidchar entries name and cidrange entries reach (first CID + end - start),
// summed in 64 bits; entries with end < start are skipped. Absent when no entry qualifies.
[[nodiscard]] std::optional<uint64_t> cmap_maximal_cid(std::string_view bytes);
// /Registry (text), /Ordering (text) and /Supplement n, each the first of its key.
[[nodiscard]] std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes);
// The predefined CMaps a PDF/A-2 or PDF/A-3 file may use without embedding (ISO 32000-1:2008,
// Table 118).
[[nodiscard]] bool is_pdfa_2_3_predefined_cmap(std::string_view name);

// ---- Encoding CMaps ---------------------------------------------------------------------------

struct CmapCodeSpace {
  uint8_t bytes = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const CmapCodeSpace &, const CmapCodeSpace &) = default;
};

struct CmapCidRange {
  uint8_t bytes = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint16_t first_cid = 0;
};

struct CmapNotDefRange {
  uint8_t bytes = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint16_t cid = 0;
};

// Sorted, disjoint pieces over one code length, each naming the entry that claims it.
struct CmapPiece {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t entry = 0;
};

class ParsedCmap;
using SharedParsedCmap = std::shared_ptr<const ParsedCmap>;

// An encoding CMap: its own entries in reading order with their lookup indexes, and a shared
// pointer to its parsed usecmap base. A lookup falls through as a merged copy would: chars (own,
// then base), ranges (own, then base), notdef chars, then notdef ranges; code spaces are the
// union of own and base.
class ParsedCmap {
public:
  // Code spaces, chars by (length, value), ranges, notdef chars and notdef ranges, own only.
  [[nodiscard]] const std::vector<CmapCodeSpace> &code_spaces() const { return code_spaces_; }
  [[nodiscard]] const std::map<std::pair<uint8_t, uint32_t>, uint16_t> &chars() const {
    return chars_;
  }
  [[nodiscard]] const std::vector<CmapCidRange> &ranges() const { return ranges_; }
  [[nodiscard]] const std::map<std::pair<uint8_t, uint32_t>, uint16_t> &notdef_chars() const {
    return notdef_chars_;
  }
  [[nodiscard]] const std::vector<CmapNotDefRange> &notdef_ranges() const {
    return notdef_ranges_;
  }
  [[nodiscard]] const SharedParsedCmap &base() const { return base_; }

  // Shares `base` for every lookup that this CMap's own entries do not answer.
  void inherit(SharedParsedCmap base);

  // The CID of each code; absent when a position is claimed by no code space or a claimed code
  // maps to no CID. Without code spaces (own or inherited) any input decodes to no CIDs.
  [[nodiscard]] std::optional<std::vector<uint16_t>> decode(std::string_view bytes) const;
  // The claimed codes; absent when a position is not claimed, or the input is non-empty and
  // there are no code spaces.
  [[nodiscard]] std::optional<std::vector<std::string_view>> codes(std::string_view bytes) const;
  // The CID of one claimed code.
  [[nodiscard]] std::optional<uint16_t> cid_for(uint8_t length, uint32_t value) const;
  // The length of the code at the start of `bytes` (1 to 4), or absent.
  [[nodiscard]] std::optional<uint8_t> claimed_length(std::string_view bytes) const;

private:
  friend std::optional<ParsedCmap> parse_cmap(std::string_view bytes);
  friend SharedParsedCmap identity_parsed_cmap();
  void build_indexes();
  [[nodiscard]] bool has_code_spaces() const;
  [[nodiscard]] bool code_space_claims(uint8_t length, uint32_t value) const;
  [[nodiscard]] std::optional<uint16_t> char_cid(uint8_t length, uint32_t value) const;
  [[nodiscard]] std::optional<uint16_t> range_cid(uint8_t length, uint32_t value) const;
  [[nodiscard]] std::optional<uint16_t> notdef_char_cid(uint8_t length, uint32_t value) const;
  [[nodiscard]] std::optional<uint16_t> notdef_range_cid(uint8_t length, uint32_t value) const;

  std::vector<CmapCodeSpace> code_spaces_;
  std::map<std::pair<uint8_t, uint32_t>, uint16_t> chars_;
  std::vector<CmapCidRange> ranges_;
  std::map<std::pair<uint8_t, uint32_t>, uint16_t> notdef_chars_;
  std::vector<CmapNotDefRange> notdef_ranges_;
  SharedParsedCmap base_;
  // Per code length 1 to 4 (index 0 to 3).
  std::array<std::vector<CmapPiece>, 4> code_space_index_;
  std::array<std::vector<CmapPiece>, 4> range_index_;
  std::array<std::vector<CmapPiece>, 4> notdef_range_index_;
};

// The sections "begincodespacerange", "begincidchar", "begincidrange", "beginnotdefchar" and
// "beginnotdefrange", each read for the smaller of its count and the entries present; unusable
// entries are skipped. Absent when nothing usable remains.
[[nodiscard]] std::optional<ParsedCmap> parse_cmap(std::string_view bytes);

// Parsed predefined CMaps of one call, by name, and their texts, decompressed on first use.
class PredefinedCmapCache {
public:
  // The text of a predefined CMap; nullptr for a name outside the table.
  [[nodiscard]] std::shared_ptr<const std::string> text(std::string_view name);
  // The parsed CMap of a predefined name with its bases; nullptr when absent.
  [[nodiscard]] SharedParsedCmap parsed(std::string_view name);

private:
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> texts_;
  std::map<std::string, SharedParsedCmap, std::less<>> parsed_;
};

// Own entries with the usecmap base merged in. A base named twice in one chain (`active_names`),
// 17 or more nested bases, or a name outside the predefined table give no base (the first two
// make the whole result absent). With a cache, predefined bases are parsed once per call.
[[nodiscard]] SharedParsedCmap parse_cmap_with_bases(std::string_view bytes,
                                                     std::set<std::string> &active_names,
                                                     uint32_t depth,
                                                     PredefinedCmapCache *cache = nullptr);
[[nodiscard]] SharedParsedCmap parse_cmap_with_predefined_bases(std::string_view bytes,
                                                                PredefinedCmapCache *cache = nullptr);

// Identity-H: codes 0000-FFFF of two bytes are their own CIDs.
[[nodiscard]] SharedParsedCmap identity_parsed_cmap();

// A usecmap of "/Identity-H" or "/Identity-V".
[[nodiscard]] bool cmap_uses_identity_base(std::string_view bytes);
// One of the tokens begincidchar, begincidrange, beginnotdefchar, beginnotdefrange.
[[nodiscard]] bool cmap_has_explicit_mappings(std::string_view bytes);

// How a Type 0 font's codes become CIDs.
class CmapDecoder {
public:
  enum class Kind : uint8_t { IdentityBytes, Parsed, Unavailable };

  [[nodiscard]] static CmapDecoder identity_bytes() { return CmapDecoder(Kind::IdentityBytes); }
  [[nodiscard]] static CmapDecoder unavailable() { return CmapDecoder(Kind::Unavailable); }
  [[nodiscard]] static CmapDecoder parsed(SharedParsedCmap cmap);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const SharedParsedCmap &cmap() const { return cmap_; }

  // IdentityBytes pairs the bytes big-endian, a trailing odd byte being a CID of its own;
  // Unavailable decodes nothing.
  [[nodiscard]] std::optional<std::vector<uint16_t>> decode(std::string_view bytes) const;
  // IdentityBytes cuts two-byte codes and drops a trailing odd byte.
  [[nodiscard]] std::optional<std::vector<std::string_view>> codes(std::string_view bytes) const;

private:
  explicit CmapDecoder(Kind kind) : kind_(kind) {}
  Kind kind_;
  SharedParsedCmap cmap_;
};

// The decoder of a Type 0 font's /Encoding value (as stored: a reference is resolved, and a
// referenced encoding's decoder is cached in the scanner's `cmap_decoders`). Embedded CMaps are
// decoded through the scanner's font-stream cache.
[[nodiscard]] Result<CmapDecoder> resolve_cmap_decoder(Scanner &scanner, const PdfObject &encoding);

// ---- ToUnicode CMaps --------------------------------------------------------------------------

// One bfchar or bfrange entry: source start and end (equal for bfchar) and the destination, all
// as [offset, offset + length) in the CMap's byte arena.
struct UnicodeCmapEntry {
  std::size_t source_start = 0;
  std::size_t source_end = 0;
  std::size_t source_length = 0;
  std::size_t destination = 0;
  std::size_t destination_length = 0;
};

// A source code in index order: its length, the bytes before its last eight, and the value of
// its last (at most) eight bytes.
struct UnicodeSourceKey {
  uint32_t length = 0;
  std::string_view high;
  uint64_t low = 0;
  friend auto operator<=>(const UnicodeSourceKey &, const UnicodeSourceKey &) = default;
};

// One surviving piece: sources [start, end] of one (length, high) group, taken from `entry`.
struct UnicodePiece {
  UnicodeSourceKey start;
  uint64_t end = 0; // the low value of the last source in the piece
  uint32_t entry = 0;
};

class UnicodeCmap {
public:
  // bfchar and bfrange sections; a later entry replaces an earlier one for the same source.
  // Absent when an entry is malformed, nothing maps, or a surviving destination is not valid
  // UTF-16BE. Fails with UnicodeCmapMappingLimit past `max_unicode_cmap_mappings`.
  [[nodiscard]] static Result<std::optional<UnicodeCmap>> parse(std::string_view bytes,
                                                                const SafetyLimits &limits);

  // A surviving destination holds the unit 0000, FEFF or FFFE.
  [[nodiscard]] bool has_reserved_values() const { return has_reserved_values_; }
  [[nodiscard]] bool empty() const { return pieces_.empty(); }
  // The UTF-16BE destination of a code.
  [[nodiscard]] std::optional<std::string> destination(std::string_view code) const;
  // The code maps to a valid UTF-16BE destination.
  [[nodiscard]] bool maps_usable(std::string_view code) const;
  // The code's destination holds a Private Use Area character (U+E000-U+F8FF, U+F0000-U+FFFFD,
  // U+100000-U+10FFFD).
  [[nodiscard]] bool maps_pua(std::string_view code) const;
  // Every (source, destination) pair that survives, in source order; for tests and small maps.
  [[nodiscard]] std::map<std::string, std::string> mappings(std::size_t max_count) const;

private:
  [[nodiscard]] const UnicodePiece *find(std::string_view code) const;
  [[nodiscard]] std::string destination_of(const UnicodePiece &piece, const UnicodeSourceKey &source) const;
  std::shared_ptr<const std::string> arena_;
  std::vector<UnicodeCmapEntry> entries_;
  std::vector<UnicodePiece> pieces_;
  bool has_reserved_values_ = false;
};

// Non-empty, even length and well-formed UTF-16BE (no unpaired surrogate).
[[nodiscard]] bool valid_unicode_bytes(std::string_view bytes);

// ---- CID widths and CIDToGIDMap --------------------------------------------------------------

struct WSingles {
  uint16_t first = 0;
  std::vector<std::optional<double>> widths;
};
struct WRange {
  uint16_t first = 0;
  uint16_t last = 0;
  double width = 0;
};
using WGroup = std::variant<WSingles, WRange>;

struct CidWidths {
  std::vector<WGroup> groups;
  // Reading stopped at a group of the wrong shape: an uncovered CID then has no width.
  bool truncated = false;
  std::optional<double> default_width;

  // The first covering group's width (a Singles hole stays absent); else /DW unless truncated.
  [[nodiscard]] std::optional<double> width_for(uint16_t cid) const;

  // First-match pieces over the groups (built by parse_cid_widths).
  std::vector<CmapPiece> index;
};

// /DW and /W of a CIDFont dictionary. Only reference resolution fails (ReferenceDepth).
[[nodiscard]] Result<CidWidths> parse_cid_widths(const LoadedDocument &document,
                                                 const PdfDictionary &font,
                                                 const SafetyLimits &limits);

class CidToGidMap {
public:
  enum class Kind : uint8_t { Identity, Table, Unavailable };
  [[nodiscard]] static CidToGidMap identity() { return CidToGidMap(Kind::Identity, nullptr); }
  [[nodiscard]] static CidToGidMap unavailable() { return CidToGidMap(Kind::Unavailable, nullptr); }
  [[nodiscard]] static CidToGidMap table(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    return CidToGidMap(Kind::Table, std::move(bytes));
  }
  [[nodiscard]] Kind kind() const { return kind_; }
  // Identity: the CID; Table: the big-endian u16 at 2 x CID when the table holds it.
  [[nodiscard]] std::optional<uint16_t> glyph_for(uint16_t cid) const;

private:
  CidToGidMap(Kind kind, std::shared_ptr<const std::vector<uint8_t>> bytes)
      : kind_(kind), bytes_(std::move(bytes)) {}
  Kind kind_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// The /CIDToGIDMap value (may be nullptr) resolves to the name Identity or to a stream.
[[nodiscard]] Result<bool> valid_cid_to_gid_map(const LoadedDocument &document,
                                                const PdfObject *value,
                                                const SafetyLimits &limits);
// Identity, the decoded table (through the scanner's font-stream cache), or Unavailable.
[[nodiscard]] Result<CidToGidMap> resolve_cid_to_gid_map(Scanner &scanner, const PdfObject *map);

// ---- The document-wide scan -------------------------------------------------------------------

// Every stream of the document with a /CMapName key, in object-id order, decoded through the
// scanner's font-stream cache: "embedded CMap stream N G contains a CID greater than 65,535"
// when its maximal CID passes 65,535.
[[nodiscard]] Result<std::vector<RuleFailure>> inspect_all_embedded_cmap_cids(Scanner &scanner);

// The finding of one CMap stream's bytes (no decoding): the scan's test on its own.
[[nodiscard]] std::optional<RuleFailure> oversized_cmap_cid_failure(PdfObjectId id,
                                                                    std::string_view bytes);

} // namespace velt::font_embedding
