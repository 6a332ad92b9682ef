/*
 * Reads CMap text as PostScript tokens, without running it, to pull out the facts the font checks
 * need (usecmap name, WMode, CIDSystemInfo, largest CID) and to build ParsedCmap objects that
 * answer per-code lookups. parse_cmap collects each section's entries through
 * walk_encoding_sections, and build_indexes turns code spaces and ranges into per-length piece
 * indexes. parse_cmap_with_bases attaches a usecmap base through inherit, so every lookup walks
 * the base_ chain from the CMap outward. PredefinedCmapCache keeps predefined texts and parsed
 * results for one call. CmapDecoder chooses between pairing bytes as identity codes, decoding with
 * a parsed CMap, or giving nothing; ParsedCmap::decode and codes cut input with claimed_length.
 */
#include "validation/fonts/cmap.hpp"

#include "pdf/chars.hpp"
#include "pdf/try.hpp"
#include "validation/fonts/interval_index.hpp"
#include "validation/fonts/postscript_tokens.hpp"
#include "validation/fonts/predefined_cmaps.hpp"

#include <algorithm>
#include <limits>

namespace velt::font_embedding {

namespace {

// Folds the bytes most significant first, so "\x12\x34" gives 0x1234 and an empty view gives 0;
// every caller passes at most four bytes, which keeps the value within 32 bits.
uint32_t big_endian(std::string_view bytes) {
  uint32_t value = 0;
  for (const char c : bytes) {
    value = (value << 8) | static_cast<uint8_t>(c);
  }
  return value;
}

// One section keyword of an encoding CMap and its entry width.
struct Section {
  // The token that opens the section, which is matched only right after a decimal count.
  std::string_view keyword;
  // Seen where an entry would start, it ends the section early.
  std::string_view end_keyword;
  // Tokens per entry: a code-space or range entry has two codes, and a range also has a CID, which
  // makes three.
  std::size_t width;
};

// The array position is the section number passed to visit (0 code spaces, 1 cidchar, 2 cidrange,
// 3 notdefchar, 4 notdefrange); the lambdas in cmap_maximal_cid and parse_cmap switch on these
// numbers, so the order must not change.
constexpr std::array<Section, 5> kEncodingSections{{
    {"begincodespacerange", "endcodespacerange", 2},
    {"begincidchar", "endcidchar", 2},
    {"begincidrange", "endcidrange", 3},
    {"beginnotdefchar", "endnotdefchar", 2},
    {"beginnotdefrange", "endnotdefrange", 3},
}};

// Walks the sections of an encoding CMap: `visit(section index, entry tokens)` for each entry,
// reading the smaller of the declared count and the complete entries present. A section also
// ends at its end keyword where an entry would start, so that a count larger than its entries
// does not read the next section's tokens as entries of this one.
template <class Visit> void walk_encoding_sections(std::span<const std::string_view> tokens,
                                                   Visit &&visit) {
  std::size_t i = 0;
  // A section header needs two tokens: the count and the keyword.
  while (i + 1 < tokens.size()) {
    // A section starts only where a decimal count sits directly before its keyword, as in "2
    // begincidrange".
    const auto count = parse_cmap_integer(tokens[i]);
    const Section *section = nullptr;
    std::size_t index = 0;
    if (count) {
      for (; index < kEncodingSections.size(); ++index) {
        if (tokens[i + 1] == kEncodingSections[index].keyword) {
          section = &kEncodingSections[index];
          break;
        }
      }
    }
    // Any other token, including a stray end keyword, moves the walk on by a single token.
    if (section == nullptr) {
      ++i;
      continue;
    }
    std::size_t at = i + 2;
    // Counts only whole entries: with 7 tokens after the keyword and a width of 3, present is 2,
    // so a cut-off last entry is never visited.
    const std::size_t present = (tokens.size() - at) / section->width;
    const std::size_t entries = std::min<std::size_t>(*count, present);
    for (std::size_t k = 0; k < entries; ++k) {
      if (tokens[at] == section->end_keyword) {
        break;
      }
      visit(index, tokens.subspan(at, section->width));
      at += section->width;
    }
    // Resumes right after the last entry read; the end keyword that follows is then passed over
    // one token at a time.
    i = at;
  }
}

// The names that is_pdfa_2_3_predefined_cmap accepts, compared exactly and case-sensitively.
constexpr std::array<std::string_view, 61> kTable118{
    "GB-EUC-H",        "GB-EUC-V",         "GBpc-EUC-H",       "GBpc-EUC-V",
    "GBK-EUC-H",       "GBK-EUC-V",        "GBKp-EUC-H",       "GBKp-EUC-V",
    "GBK2K-H",         "GBK2K-V",          "UniGB-UCS2-H",     "UniGB-UCS2-V",
    "UniGB-UTF16-H",   "UniGB-UTF16-V",    "B5pc-H",           "B5pc-V",
    "HKscs-B5-H",      "HKscs-B5-V",       "ETen-B5-H",        "ETen-B5-V",
    "ETenms-B5-H",     "ETenms-B5-V",      "CNS-EUC-H",        "CNS-EUC-V",
    "UniCNS-UCS2-H",   "UniCNS-UCS2-V",    "UniCNS-UTF16-H",   "UniCNS-UTF16-V",
    "83pv-RKSJ-H",     "90ms-RKSJ-H",      "90ms-RKSJ-V",      "90msp-RKSJ-H",
    "90msp-RKSJ-V",    "90pv-RKSJ-H",      "Add-RKSJ-H",       "Add-RKSJ-V",
    "EUC-H",           "EUC-V",            "Ext-RKSJ-H",       "Ext-RKSJ-V",
    "H",               "V",                "UniJIS-UCS2-H",    "UniJIS-UCS2-V",
    "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H",  "UniJIS-UTF16-V",
    "KSC-EUC-H",       "KSC-EUC-V",        "KSCms-UHC-H",      "KSCms-UHC-V",
    "KSCms-UHC-HW-H",  "KSCms-UHC-HW-V",   "KSCpc-EUC-H",      "UniKS-UCS2-H",
    "UniKS-UCS2-V",    "UniKS-UTF16-H",    "UniKS-UTF16-V",    "Identity-H",
    "Identity-V",
};

bool is_identity_name(std::string_view name) {
  return name == "Identity-H" || name == "Identity-V";
}

// Slot l holds codes of l + 1 bytes. The input vectors are moved from, so they are used up by the
// call. Each piece keeps the entry number of its interval, so a hit can be traced back to its
// source vector.
std::array<std::vector<CmapPiece>, 4> build_range_index(std::vector<detail::Interval> (&by_length)[4],
                                                        bool union_only) {
  std::array<std::vector<CmapPiece>, 4> index;
  for (std::size_t l = 0; l < 4; ++l) {
    if (union_only) {
      // Every code space of one length claims alike: their union is enough.
      for (auto &interval : by_length[l]) {
        interval.entry = 0;
      }
    }
    // The casts to uint32_t keep the values unchanged, because all starts and ends come from codes
    // of at most four bytes.
    for (const detail::Piece &piece : detail::winning_pieces(std::move(by_length[l]), false)) {
      index[l].push_back({static_cast<uint32_t>(piece.start), static_cast<uint32_t>(piece.end),
                          piece.entry});
    }
  }
  return index;
}

} // namespace

std::vector<std::string_view> cmap_tokens(std::string_view bytes) {
  return postscript_tokens(bytes);
}

// The code length is the byte count of the string, so "<0102>" gives length 2 and value 0x0102. A
// string of more than four bytes is refused.
std::optional<CmapCode> parse_cmap_code(std::string_view token) {
  const auto bytes = postscript_hex_string(token);
  if (!bytes || bytes->size() > 4) {
    return std::nullopt;
  }
  return CmapCode{static_cast<uint8_t>(bytes->size()), big_endian(*bytes)};
}

std::optional<std::string> parse_cmap_bytes(std::string_view token) {
  return postscript_hex_string(token);
}

std::optional<uint32_t> parse_cmap_integer(std::string_view token) {
  // Only one leading "+" is dropped, so "+" on its own and "++1" are both refused.
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
  }
  if (token.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // Checked after each digit: before the multiply, value is at most 2^32 - 1, so the 64-bit
    // product cannot overflow. "4294967296" is refused at its last digit.
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
  }
  return static_cast<uint32_t>(value);
}

std::optional<std::string_view> cmap_usecmap_name(std::string_view bytes) {
  const auto tokens = cmap_tokens(bytes);
  // Starts at 1 because the name comes before the keyword. The first "usecmap" that follows a name
  // token is the one returned.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i] == "usecmap" && tokens[i - 1].starts_with('/')) {
      return tokens[i - 1].substr(1);
    }
  }
  return std::nullopt;
}

// Absent when /UseCMap is missing, resolves to null, or is neither a name nor a stream with
// /CMapName. Errors from resolving references are passed on through VELT_TRY.
Result<std::optional<std::string>> resolved_cmap_reference_name(const LoadedDocument &document,
                                                                const PdfDictionary &dictionary,
                                                                const SafetyLimits &limits) {
  const PdfObject *entry = dictionary.get("UseCMap");
  if (entry == nullptr) {
    return std::nullopt;
  }
  VELT_TRY(const PdfObject *value,
           resolve_optional(document.objects, *entry, limits.max_reference_depth));
  if (value == nullptr) {
    return std::nullopt;
  }
  if (const auto *name = value->as_name()) {
    return std::optional<std::string>(name->bytes);
  }
  if (const auto *stream = value->as_stream()) {
    VELT_TRY(auto name, resolved_name(document.objects, stream->dictionary, "CMapName",
                                      limits.max_reference_depth));
    if (name) {
      return std::optional<std::string>(std::string(*name));
    }
  }
  return std::nullopt;
}

std::optional<int64_t> cmap_content_wmode(std::string_view bytes) {
  // A CMap sets its writing mode as "/WMode 1 def"; CMaps made by some tools write
  // "1 /WMode exch def", which sets the same entry.
  const auto tokens = cmap_tokens(bytes);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != "/WMode") {
      continue;
    }
    // The "/WMode 1 def" form. In "1 /WMode exch def" the next token is "exch", which is not an
    // integer, so the check below handles that form.
    if (i + 1 < tokens.size()) {
      if (const auto value = postscript_integer(tokens[i + 1])) {
        return value;
      }
    }
    // If neither form matches here, the scan moves on to a later "/WMode" token.
    if (i > 0 && i + 1 < tokens.size() && tokens[i + 1] == "exch") {
      if (const auto value = postscript_integer(tokens[i - 1])) {
        return value;
      }
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> cmap_maximal_cid(std::string_view bytes) {
  const auto tokens = cmap_tokens(bytes);
  std::optional<uint64_t> maximal;
  // Starting from value_or(0) lets the first noted CID set maximal even when that CID is 0.
  auto note = [&](uint64_t cid) { maximal = std::max(maximal.value_or(0), cid); };
  walk_encoding_sections(tokens, [&](std::size_t section,
                                     std::span<const std::string_view> entry) {
    // A cidchar counts only when its code also parses, so an entry with a bad code adds no CID.
    if (section == 1) {
      const auto code = parse_cmap_code(entry[0]);
      const auto cid = parse_cmap_integer(entry[1]);
      if (code && cid) {
        note(*cid);
      }
    } else if (section == 2) {
      const auto start = parse_cmap_code(entry[0]);
      const auto end = parse_cmap_code(entry[1]);
      const auto cid = parse_cmap_integer(entry[2]);
      // The sum is done in 64 bits and is not limited to 16 bits. For example, <0000> <00FF> 65500
      // notes 65755, which is what lets oversized CIDs be reported.
      if (start && end && cid && end->value >= start->value) {
        note(uint64_t{*cid} + (end->value - start->value));
      }
    }
  });
  return maximal;
}

std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes) {
  const auto tokens = cmap_tokens(bytes);
  // Takes the token after the first occurrence of the key anywhere in the text, not only inside a
  // CIDSystemInfo dictionary.
  auto after_first = [&](std::string_view key) -> std::optional<std::string_view> {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i] == key) {
        return tokens[i + 1];
      }
    }
    return std::nullopt;
  };
  auto text = [](std::optional<std::string_view> token) -> std::optional<std::string> {
    // Accepts only a parenthesised literal and strips just the outer parentheses; escapes inside
    // it are kept as written.
    if (!token || token->size() < 2 || token->front() != '(' || token->back() != ')') {
      return std::nullopt;
    }
    return std::string(token->substr(1, token->size() - 2));
  };
  const auto supplement_token = after_first("/Supplement");
  const auto supplement =
      supplement_token ? parse_cmap_integer(*supplement_token) : std::optional<uint32_t>();
  auto registry = text(after_first("/Registry"));
  auto ordering = text(after_first("/Ordering"));
  // All three keys are required; a /Supplement that is not an unsigned decimal makes the whole
  // result absent.
  if (!supplement || !registry || !ordering) {
    return std::nullopt;
  }
  return CidSystemInfo{std::move(*registry), std::move(*ordering), int64_t{*supplement}};
}

bool is_pdfa_2_3_predefined_cmap(std::string_view name) {
  return std::ranges::find(kTable118, name) != kTable118.end();
}

// ---- ParsedCmap -------------------------------------------------------------------------------

std::optional<ParsedCmap> parse_cmap(std::string_view bytes) {
  const auto tokens = cmap_tokens(bytes);
  // Fewer than two tokens cannot hold a count and a keyword.
  if (tokens.size() < 2) {
    return std::nullopt;
  }
  ParsedCmap cmap;
  // CIDs are stored in 16 bits, so an entry whose CID is above 0xFFFF is dropped rather than cut
  // down.
  auto cid_of = [](std::string_view token) -> std::optional<uint16_t> {
    const auto cid = parse_cmap_integer(token);
    if (!cid || *cid > 0xFFFF) {
      return std::nullopt;
    }
    return static_cast<uint16_t>(*cid);
  };
  walk_encoding_sections(tokens, [&](std::size_t section,
                                     std::span<const std::string_view> entry) {
    // Every entry type starts with a code, so an entry whose first code does not parse is dropped.
    const auto first = parse_cmap_code(entry[0]);
    if (!first) {
      return;
    }
    if (section == 1 || section == 3) {
      const auto cid = cid_of(entry[1]);
      if (cid) {
        auto &chars = section == 1 ? cmap.chars_ : cmap.notdef_chars_;
        // A later entry for the same (length, value) pair replaces an earlier one.
        chars[{first->length, first->value}] = *cid;
      }
      return;
    }
    const auto last = parse_cmap_code(entry[1]);
    // Both ends must have the same byte length and must not descend, so <00> <0100> and <20> <10>
    // are skipped.
    if (!last || last->length != first->length || last->value < first->value) {
      return;
    }
    if (section == 0) {
      cmap.code_spaces_.push_back({first->length, first->value, last->value});
    } else if (section == 2) {
      const auto cid = parse_cmap_integer(entry[2]);
      // The whole range must stay within 16 bits: <0000> <00FF> 65300 would reach 65555 and is
      // dropped. This also lets range_cid cast without any check.
      if (cid && uint64_t{*cid} + (last->value - first->value) <= 0xFFFF) {
        cmap.ranges_.push_back(
            {first->length, first->value, last->value, static_cast<uint16_t>(*cid)});
      }
    } else if (section == 4) {
      // A notdef range maps every code to one CID, so only that CID needs to fit in 16 bits.
      const auto cid = cid_of(entry[2]);
      if (cid) {
        cmap.notdef_ranges_.push_back({first->length, first->value, last->value, *cid});
      }
    }
  });
  // Absent only when no section produced a usable entry; a CMap with only code spaces is still
  // returned.
  if (cmap.code_spaces_.empty() && cmap.chars_.empty() && cmap.ranges_.empty() &&
      cmap.notdef_chars_.empty() && cmap.notdef_ranges_.empty()) {
    return std::nullopt;
  }
  // The sort is stable, so code spaces of the same length keep their reading order.
  std::ranges::stable_sort(cmap.code_spaces_, {}, &CmapCodeSpace::bytes);
  // Indexes are built from the own entry vectors alone, so they must be rebuilt after those
  // vectors change.
  cmap.build_indexes();
  return cmap;
}

// Uses bytes - 1 as the slot, which relies on each stored length being 1 to 4. Range and notdef
// intervals carry their position in ranges_ or notdef_ranges_, so a piece can be traced back to
// its CID.
void ParsedCmap::build_indexes() {
  std::vector<detail::Interval> spaces[4], ranges[4], notdef[4];
  for (const CmapCodeSpace &space : code_spaces_) {
    spaces[space.bytes - 1].push_back({space.start, space.end, 0});
  }
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    ranges[ranges_[i].bytes - 1].push_back(
        {ranges_[i].start, ranges_[i].end, static_cast<uint32_t>(i)});
  }
  for (std::size_t i = 0; i < notdef_ranges_.size(); ++i) {
    notdef[notdef_ranges_[i].bytes - 1].push_back(
        {notdef_ranges_[i].start, notdef_ranges_[i].end, static_cast<uint32_t>(i)});
  }
  code_space_index_ = build_range_index(spaces, true);
  range_index_ = build_range_index(ranges, false);
  notdef_range_index_ = build_range_index(notdef, false);
}

// Replaces any earlier base. The own indexes are left as they are, because lookups reach the base
// through base_.
void ParsedCmap::inherit(SharedParsedCmap base) { base_ = std::move(base); }

bool ParsedCmap::has_code_spaces() const {
  // True if any level of the usecmap chain has code spaces; this is what makes the code spaces a
  // union.
  for (const ParsedCmap *cmap = this; cmap != nullptr; cmap = cmap->base_.get()) {
    if (!cmap->code_spaces_.empty()) {
      return true;
    }
  }
  return false;
}

bool ParsedCmap::code_space_claims(uint8_t length, uint32_t value) const {
  for (const ParsedCmap *cmap = this; cmap != nullptr; cmap = cmap->base_.get()) {
    // Indexes by length - 1, so callers must keep length between 1 and 4; claimed_length and
    // cid_for both do.
    if (detail::find_piece(cmap->code_space_index_[length - 1], value) != nullptr) {
      return true;
    }
  }
  return false;
}

std::optional<uint16_t> ParsedCmap::char_cid(uint8_t length, uint32_t value) const {
  // The nearest level wins, so an own cidchar overrides the base's cidchar for the same code.
  for (const ParsedCmap *cmap = this; cmap != nullptr; cmap = cmap->base_.get()) {
    const auto it = cmap->chars_.find({length, value});
    if (it != cmap->chars_.end()) {
      return it->second;
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> ParsedCmap::range_cid(uint8_t length, uint32_t value) const {
  for (const ParsedCmap *cmap = this; cmap != nullptr; cmap = cmap->base_.get()) {
    if (const CmapPiece *piece = detail::find_piece(cmap->range_index_[length - 1], value)) {
      const CmapCidRange &range = cmap->ranges_[piece->entry];
      // The CID is found by offset: a range <0100> <01FF> starting at CID 500 maps 0x0105 to 505.
      return static_cast<uint16_t>(range.first_cid + (value - range.start));
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> ParsedCmap::notdef_char_cid(uint8_t length, uint32_t value) const {
  for (const ParsedCmap *cmap = this; cmap != nullptr; cmap = cmap->base_.get()) {
    const auto it = cmap->notdef_chars_.find({length, value});
    if (it != cmap->notdef_chars_.end()) {
      return it->second;
    }
  }
  return std::nullopt;
}

std::optional<uint16_t> ParsedCmap::notdef_range_cid(uint8_t length, uint32_t value) const {
  for (const ParsedCmap *cmap = this; cmap != nullptr; cmap = cmap->base_.get()) {
    if (const CmapPiece *piece =
            detail::find_piece(cmap->notdef_range_index_[length - 1], value)) {
      // Every code in a notdef range maps to the same CID.
      return cmap->notdef_ranges_[piece->entry].cid;
    }
  }
  return std::nullopt;
}

// Each kind of mapping is tried along the whole chain before the next kind, so a base cidchar
// beats an own cidrange, just as a merged copy would behave.
std::optional<uint16_t> ParsedCmap::cid_for(uint8_t length, uint32_t value) const {
  // Rejects any length outside 1 to 4, which protects the length - 1 indexing in the helpers.
  if (length < 1 || length > 4) {
    return std::nullopt;
  }
  if (auto cid = char_cid(length, value)) {
    return cid;
  }
  if (auto cid = range_cid(length, value)) {
    return cid;
  }
  if (auto cid = notdef_char_cid(length, value)) {
    return cid;
  }
  return notdef_range_cid(length, value);
}

std::optional<uint8_t> ParsedCmap::claimed_length(std::string_view bytes) const {
  // Every code space of one length claims that length, so the shortest claiming length wins,
  // as trying the code spaces sorted by length would.
  for (uint8_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
    if (code_space_claims(length, big_endian(bytes.substr(0, length)))) {
      return length;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<uint16_t>> ParsedCmap::decode(std::string_view bytes) const {
  std::vector<uint16_t> cids;
  // Without code spaces the result is an empty vector even for non-empty input, unlike codes,
  // which then fails.
  if (!has_code_spaces()) {
    return cids;
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto length = claimed_length(bytes.substr(at));
    if (!length) {
      // The first unclaimed or unmapped position fails the whole input; no partial list is
      // returned.
      return std::nullopt;
    }
    const auto cid = cid_for(*length, big_endian(bytes.substr(at, *length)));
    if (!cid) {
      return std::nullopt;
    }
    cids.push_back(*cid);
    at += *length;
  }
  return cids;
}

std::optional<std::vector<std::string_view>> ParsedCmap::codes(std::string_view bytes) const {
  std::vector<std::string_view> codes;
  if (!bytes.empty() && !has_code_spaces()) {
    return std::nullopt;
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Only needs a code space to claim each position; whether the code has a CID is not checked.
    const auto length = claimed_length(bytes.substr(at));
    if (!length) {
      return std::nullopt;
    }
    codes.push_back(bytes.substr(at, *length));
    at += *length;
  }
  return codes;
}

SharedParsedCmap identity_parsed_cmap() {
  // A function-local static, created once and then shared by every caller.
  static const SharedParsedCmap identity = [] {
    auto cmap = std::make_shared<ParsedCmap>();
    cmap->code_spaces_.push_back({2, 0x0000, 0xFFFF});
    // One range from CID 0, so each two-byte code maps to its own value.
    cmap->ranges_.push_back({2, 0x0000, 0xFFFF, 0});
    cmap->build_indexes();
    return SharedParsedCmap(std::move(cmap));
  }();
  return identity;
}

// ---- Bases ------------------------------------------------------------------------------------

std::shared_ptr<const std::string> PredefinedCmapCache::text(std::string_view name) {
  // Lookup by string_view works because the map uses std::less<>.
  const auto it = texts_.find(name);
  if (it != texts_.end()) {
    return it->second;
  }
  std::shared_ptr<const std::string> text;
  if (auto found = predefined_cmaps::get(name)) {
    text = std::make_shared<const std::string>(std::move(*found));
  }
  // Names outside the table are stored too, as nullptr, so a miss is remembered as well.
  texts_.emplace(std::string(name), text);
  return text;
}

SharedParsedCmap PredefinedCmapCache::parsed(std::string_view name) {
  const auto it = parsed_.find(name);
  if (it != parsed_.end()) {
    return it->second;
  }
  // Absent while it is being parsed, so that a chain coming back to it ends there.
  const auto slot = parsed_.emplace(std::string(name), nullptr).first;
  if (const auto text = this->text(name)) {
    // The table's own chains are short and acyclic, so a predefined CMap parses alike in every
    // chain that reaches it.
    std::set<std::string> active{std::string(name)};
    // The slot iterator stays valid while the nested parse inserts other names, because std::map
    // insertions do not invalidate iterators. Depth starts at 1 and active holds the name, so a
    // chain that comes back to this name stops there.
    slot->second = parse_cmap_with_bases(*text, active, 1, this);
  }
  return slot->second;
}

SharedParsedCmap parse_cmap_with_bases(std::string_view bytes, std::set<std::string> &active_names,
                                       uint32_t depth, PredefinedCmapCache *cache) {
  // Seventeen or more nested bases give no result at all.
  if (depth >= 17) {
    return nullptr;
  }
  auto own = parse_cmap(bytes);
  const auto name = cmap_usecmap_name(bytes);
  SharedParsedCmap base;
  if (name) {
    // The Identity names bypass both the predefined table and the cycle check.
    if (is_identity_name(*name)) {
      base = identity_parsed_cmap();
    } else {
      if (active_names.contains(std::string(*name))) {
        // A repeated name makes the whole result absent, not just the base.
        return nullptr;
      }
      // Names outside the predefined table give no base, but the own entries are kept.
      if (predefined_cmaps::contains(*name)) {
        // The cache is used only while one more level fits in the depth limit; otherwise the text
        // is parsed directly.
        if (cache != nullptr && depth + 1 < 17) {
          base = cache->parsed(*name);
        } else if (const auto text = predefined_cmaps::get(*name)) {
          const auto [at, inserted] = active_names.insert(std::string(*name));
          base = parse_cmap_with_bases(*text, active_names, depth + 1, cache);
          // The name is erased after the nested parse, so the set is left as the caller passed it.
          active_names.erase(at);
        }
      }
    }
  }
  if (own && base) {
    own->inherit(std::move(base));
    return std::make_shared<const ParsedCmap>(std::move(*own));
  }
  if (own) {
    return std::make_shared<const ParsedCmap>(std::move(*own));
  }
  // With no own entries the base is returned unchanged (possibly nullptr); a CMap that holds only
  // a usecmap therefore becomes its base.
  return base;
}

SharedParsedCmap parse_cmap_with_predefined_bases(std::string_view bytes,
                                                  PredefinedCmapCache *cache) {
  std::set<std::string> active;
  // Each top-level parse starts with an empty cycle set at depth 0.
  return parse_cmap_with_bases(bytes, active, 0, cache);
}

bool cmap_uses_identity_base(std::string_view bytes) {
  const auto name = cmap_usecmap_name(bytes);
  return name && is_identity_name(*name);
}

bool cmap_has_explicit_mappings(std::string_view bytes) {
  // Only checks that the keyword appears; a section with a count of 0 or no entries still counts.
  for (const std::string_view token : cmap_tokens(bytes)) {
    if (token == "begincidchar" || token == "begincidrange" || token == "beginnotdefchar" ||
        token == "beginnotdefrange") {
      return true;
    }
  }
  return false;
}

// ---- CmapDecoder ------------------------------------------------------------------------------

CmapDecoder CmapDecoder::parsed(SharedParsedCmap cmap) {
  // A null CMap gives Unavailable, so the Parsed branches below can dereference cmap_ without a
  // check.
  if (!cmap) {
    return unavailable();
  }
  CmapDecoder decoder(Kind::Parsed);
  decoder.cmap_ = std::move(cmap);
  return decoder;
}

std::optional<std::vector<uint16_t>> CmapDecoder::decode(std::string_view bytes) const {
  switch (kind_) {
  case Kind::IdentityBytes: {
    std::vector<uint16_t> cids;
    // A trailing odd byte becomes a CID of its own: with three bytes, substr(2, 2) holds one byte,
    // so the last CID is that byte's value. This branch never fails.
    cids.reserve((bytes.size() + 1) / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      cids.push_back(static_cast<uint16_t>(big_endian(bytes.substr(i, 2))));
    }
    return cids;
  }
  case Kind::Parsed:
    return cmap_->decode(bytes);
  case Kind::Unavailable:
    break;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string_view>> CmapDecoder::codes(std::string_view bytes) const {
  switch (kind_) {
  case Kind::IdentityBytes: {
    std::vector<std::string_view> codes;
    codes.reserve(bytes.size() / 2);
    // Stops before an unpaired last byte, so three bytes give one code.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      codes.push_back(bytes.substr(i, 2));
    }
    return codes;
  }
  case Kind::Parsed:
    return cmap_->codes(bytes);
  case Kind::Unavailable:
    break;
  }
  return std::nullopt;
}

} // namespace velt::font_embedding
