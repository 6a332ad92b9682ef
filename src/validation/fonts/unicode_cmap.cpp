// ToUnicode CMaps. Entries are kept as read (fixed-size records, their bytes once in an arena)
// and indexed by disjoint pieces where the last entry for a source wins; nothing is expanded, so
// a range of 65,536 sources costs one record, and the checks on destinations are made once per
// piece by arithmetic on the last UTF-16 unit.
#include "validation/fonts/cmap.hpp"

#include "validation/fonts/interval_index.hpp"

#include <algorithm>

namespace velt::font_embedding {

namespace {

// The last eight bytes of a source fit one uint64_t, so two codes of the same length and the same
// leading bytes compare as a single integer.
constexpr std::size_t kLowBytes = 8;

// Folds the bytes into one integer with the first byte most significant, so "\x01\x02" gives
// 0x0102. A string longer than eight bytes would shift its leading bytes out, so callers pass at
// most kLowBytes.
uint64_t big_endian64(std::string_view bytes) {
  uint64_t value = 0;
  for (const char c : bytes) {
    value = (value << 8) | static_cast<uint8_t>(c);
  }
  return value;
}

// A 3-byte code 20 41 42 gives length 3, an empty high part and low 0x204142. A 10-byte code keeps
// its first two bytes as high. Keeping the length means <41> and <0041> never share a group,
// though both have low 0x41.
UnicodeSourceKey source_key(std::string_view source) {
  const std::size_t high = source.size() > kLowBytes ? source.size() - kLowBytes : 0;
  return {static_cast<uint32_t>(source.size()), source.substr(0, high),
          big_endian64(source.substr(high))};
}

// end - start over equal-length big-endian numbers, when start <= end and the difference is at
// most 65,535.
std::optional<uint32_t> range_span(std::string_view start, std::string_view end) {
  // Subtracts byte by byte from the right with a borrow. For start 00 FF and end 01 02: position 0
  // gives 0x02 - 0xFF = -253, so 3 with borrow 1; position 1 gives 1 - 0 - 1 = 0; the difference
  // is 3. A borrow left over at the end means end < start. Callers check that the sizes are equal
  // first.
  uint32_t borrow = 0;
  uint64_t difference = 0;
  for (std::size_t i = start.size(); i-- > 0;) {
    int value = static_cast<uint8_t>(end[i]) - static_cast<uint8_t>(start[i]) -
                static_cast<int>(borrow);
    borrow = value < 0 ? 1 : 0;
    if (value < 0) {
      value += 256;
    }
    const std::size_t position = start.size() - 1 - i;
    // Only the two lowest byte positions may hold a non-zero difference; a non-zero byte above
    // them means the span exceeds 65,535.
    if (position < 2) {
      difference |= static_cast<uint64_t>(value) << (8 * position);
    } else if (value != 0) {
      return std::nullopt;
    }
  }
  if (borrow != 0) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(difference);
}

// `bytes` plus k as a big-endian number, carries moving left and a carry out of the first byte
// dropped. Ligature destinations such as 0046 0046 0049 keep every byte: the last unit alone
// runs through the range's values.
void add_big_endian(std::string &bytes, uint64_t k) {
  // Adds k's low byte at each position from the right and carries the rest. For "00 FF" + 2: the
  // sum 0x101 leaves byte 01 and carries 1, so the next byte becomes 01, giving 01 01. It stops as
  // soon as nothing is left to add.
  for (std::size_t i = bytes.size(); i-- > 0 && k != 0;) {
    const uint64_t sum = static_cast<uint8_t>(bytes[i]) + (k & 0xFF);
    bytes[i] = static_cast<char>(sum & 0xFF);
    k = (k >> 8) + (sum >> 8);
  }
}

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_reserved_unit(uint32_t unit) { return unit == 0x0000 || unit == 0xFEFF || unit == 0xFFFE; }

// Reads one UTF-16BE unit; the caller keeps i + 1 inside the string.
uint32_t unit_at(std::string_view bytes, std::size_t i) {
  return (uint32_t{static_cast<uint8_t>(bytes[i])} << 8) | static_cast<uint8_t>(bytes[i + 1]);
}

// Validity and reserved units are tracked apart. A reserved unit leaves a mapping valid and only
// sets has_reserved_values_.
struct UnitCheck {
  bool valid = true;
  bool reserved = false;
};

// The destinations `prefix` followed by one last unit in [low, high]: whether all are valid
// UTF-16BE and whether some holds a reserved unit.
UnitCheck check_units(std::string_view prefix, uint32_t low, uint32_t high) {
  // Walks the fixed prefix first, pairing each high surrogate with the unit after it. A lone low
  // surrogate, or a high one followed by anything else, makes the result invalid.
  UnitCheck check;
  bool pending_high = false;
  for (std::size_t i = 0; i < prefix.size(); i += 2) {
    const uint32_t unit = unit_at(prefix, i);
    check.reserved = check.reserved || is_reserved_unit(unit);
    if (pending_high) {
      if (!is_low_surrogate(unit)) {
        check.valid = false;
      }
      pending_high = false;
    } else if (is_high_surrogate(unit)) {
      pending_high = true;
    } else if (is_low_surrogate(unit)) {
      check.valid = false;
    }
  }
  // If the prefix ends in an unpaired high surrogate, every last unit must be a low surrogate.
  // Otherwise the whole range must lie below D800 or above DFFF. Prefix D83D with DE00-DE4F
  // passes; prefix 0041 with D7F0-D810 fails.
  if (pending_high) {
    check.valid = check.valid && low >= 0xDC00 && high <= 0xDFFF;
  } else {
    check.valid = check.valid && (high < 0xD800 || low > 0xDFFF);
  }
  // A reserved value counts when it lies anywhere in [low, high], since some k in the range makes
  // the last unit equal it.
  for (const uint32_t reserved : {0x0000u, 0xFEFFu, 0xFFFEu}) {
    check.reserved = check.reserved || (low <= reserved && reserved <= high);
  }
  return check;
}

// The destinations of one piece: `destination` + k for k in [first, last] (last - first <=
// 65,535). Only the final unit runs through a range, except where it carries into the unit
// before: then the piece splits once, the second part with the prefix incremented.
UnitCheck check_destinations(std::string_view destination, uint64_t first, uint64_t last) {
  // Empty or odd-length destinations are not UTF-16BE, so the whole piece is invalid.
  if (destination.empty() || destination.size() % 2 != 0) {
    return {false, false};
  }
  std::string base(destination);
  add_big_endian(base, first);
  const uint64_t count = last - first;
  const uint32_t final_unit = unit_at(base, base.size() - 2);
  const std::string_view prefix = std::string_view(base).substr(0, base.size() - 2);
  // room is how many steps the last unit can take before it passes FFFF. Take final unit FFFE and
  // count 5: room is 1, so FFFE-FFFF are checked under the prefix, then the prefix + 1 with
  // 0000-0003, six values in all.
  const uint64_t room = 0xFFFF - final_unit;
  UnitCheck result = check_units(prefix, final_unit, static_cast<uint32_t>(final_unit + std::min(count, room)));
  if (count > room) {
    std::string carried(prefix);
    add_big_endian(carried, 1);
    const UnitCheck after = check_units(carried, 0, static_cast<uint32_t>(count - room - 1));
    result.valid = result.valid && after.valid;
    result.reserved = result.reserved || after.reserved;
  }
  return result;
}

} // namespace

// Treats the whole string as a prefix plus a one-value range of its last unit, so the same
// surrogate rules apply. Reserved units do not make it invalid.
bool valid_unicode_bytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() % 2 != 0) {
    return false;
  }
  const UnitCheck check = check_units(bytes.substr(0, bytes.size() - 2),
                                      unit_at(bytes, bytes.size() - 2),
                                      unit_at(bytes, bytes.size() - 2));
  return check.valid;
}

// Reads every "n beginbfchar" and "n beginbfrange" section into arena-backed entries. Any
// malformed entry or destination makes the whole CMap none, while exceeding the mapping limit is
// an error. The entries are then cut into disjoint pieces per key group, and each piece's
// destinations are checked.
Result<std::optional<UnicodeCmap>> UnicodeCmap::parse(std::string_view bytes,
                                                      const SafetyLimits &limits) {
  const auto tokens = cmap_tokens(bytes);
  // Entries hold offsets into the arena, not views, so appending to it (and any reallocation that
  // causes) leaves earlier entries readable.
  auto arena = std::make_shared<std::string>();
  std::vector<UnicodeCmapEntry> entries;
  uint64_t mappings = 0;
  auto store = [&](const std::string &value) {
    const std::size_t at = arena->size();
    arena->append(value);
    return at;
  };
  // Charges every code a range covers, not every entry, so <0000> <FFFF> costs 65,536 against
  // max_unicode_cmap_mappings.
  auto charge = [&](uint64_t count) -> Result<void> {
    mappings += count;
    if (mappings > limits.max_unicode_cmap_mappings) {
      return std::unexpected(
          PdfError::unicode_cmap_mappings(mappings, limits.max_unicode_cmap_mappings));
    }
    return {};
  };
  std::size_t i = 0;
  // Tokens that do not open a section, including the end keywords, are skipped one at a time.
  while (i + 1 < tokens.size()) {
    const auto count = parse_cmap_integer(tokens[i]);
    const bool chars = tokens[i + 1] == "beginbfchar";
    if (!count || (!chars && tokens[i + 1] != "beginbfrange")) {
      ++i;
      continue;
    }
    std::size_t at = i + 2;
    for (uint64_t k = 0; k < *count; ++k) {
      const std::size_t width = chars ? 2 : 3;
      // Running out of tokens before `count` entries have been read rejects the whole CMap.
      if (tokens.size() - at < width) {
        return std::nullopt;
      }
      const auto source = parse_cmap_bytes(tokens[at]);
      const auto end = chars ? source : parse_cmap_bytes(tokens[at + 1]);
      if (!source || !end || end->size() != source->size()) {
        return std::nullopt;
      }
      const auto span = range_span(*source, *end);
      if (!span) {
        return std::nullopt;
      }
      const std::size_t destination_at = at + width - 1;
      if (!chars && tokens[destination_at] == "[") {
        // "<lo> <hi> [<d0> <d1> ...]": code lo + n maps to element n, and the array holds one
        // string per code (ISO 32000-1, 9.10.3). Each element is an entry of its own.
        std::size_t close = destination_at + 1;
        while (close < tokens.size() && tokens[close] != "]") {
          ++close;
        }
        // The array must hold exactly span + 1 strings: <00> <02> [<0041> <0042> <0043>] gives the
        // three entries 00, 01 and 02.
        if (close == tokens.size() || close - destination_at - 1 != uint64_t{*span} + 1) {
          return std::nullopt;
        }
        std::string code = *source;
        for (std::size_t element = destination_at + 1; element < close; ++element) {
          const auto destination = parse_cmap_bytes(tokens[element]);
          if (!destination) {
            return std::nullopt;
          }
          UnicodeCmapEntry entry;
          entry.source_length = code.size();
          entry.source_start = store(code);
          entry.source_end = entry.source_start;
          entry.destination_length = destination->size();
          entry.destination = store(*destination);
          entries.push_back(entry);
          if (auto charged = charge(1); !charged) {
            return std::unexpected(charged.error());
          }
          add_big_endian(code, 1);
        }
        at = close + 1;
        continue;
      }
      const auto destination = parse_cmap_bytes(tokens[destination_at]);
      if (!destination) {
        return std::nullopt;
      }
      UnicodeCmapEntry entry;
      entry.source_length = source->size();
      entry.source_start = store(*source);
      // For bfchar the start and end sources are the same bytes, so they are stored once.
      entry.source_end = chars ? entry.source_start : store(*end);
      entry.destination_length = destination->size();
      entry.destination = store(*destination);
      entries.push_back(entry);
      if (auto charged = charge(uint64_t{*span} + 1); !charged) {
        return std::unexpected(charged.error());
      }
      at += width;
    }
    i = at;
  }
  if (entries.empty()) {
    return std::nullopt;
  }

  UnicodeCmap cmap;
  cmap.arena_ = arena;
  cmap.entries_ = std::move(entries);
  const std::string_view text = *arena;
  auto source_of = [&](const UnicodeCmapEntry &entry, bool end) {
    return text.substr(end ? entry.source_end : entry.source_start, entry.source_length);
  };

  // Group the sources by (length, bytes before the last eight); a range whose last eight bytes
  // wrap spans two groups.
  struct Grouped {
    UnicodeSourceKey start;
    uint64_t end;
    uint32_t entry;
  };
  std::vector<Grouped> grouped;
  grouped.reserve(cmap.entries_.size());
  for (std::size_t e = 0; e < cmap.entries_.size(); ++e) {
    const auto first = source_key(source_of(cmap.entries_[e], false));
    const auto last = source_key(source_of(cmap.entries_[e], true));
    const auto index = static_cast<uint32_t>(e);
    if (first.high == last.high) {
      grouped.push_back({first, last.low, index});
    } else {
      // The last eight bytes wrapped, so the range spans two groups. The first group runs from
      // first.low to UINT64_MAX, and the next group from 0 to last.low. A span of at most 65,535
      // can reach only the adjacent group.
      grouped.push_back({first, UINT64_MAX, index});
      grouped.push_back({{last.length, last.high, 0}, last.low, index});
    }
  }
  // Sorting by (length, high) makes each group contiguous for the loop below.
  std::ranges::sort(grouped, [](const Grouped &a, const Grouped &b) {
    return std::tie(a.start.length, a.start.high) < std::tie(b.start.length, b.start.high);
  });
  for (std::size_t g = 0; g < grouped.size();) {
    std::size_t h = g;
    std::vector<detail::Interval> intervals;
    while (h < grouped.size() && grouped[h].start.length == grouped[g].start.length &&
           grouped[h].start.high == grouped[g].start.high) {
      intervals.push_back({grouped[h].start.low, grouped[h].end, grouped[h].entry});
      ++h;
    }
    // Pieces are appended group by group; find searches pieces_ with upper_bound, so it relies on
    // the order they end up in here.
    for (const detail::Piece &piece : detail::winning_pieces(std::move(intervals), true)) {
      cmap.pieces_.push_back(
          {{grouped[g].start.length, grouped[g].start.high, piece.start}, piece.end, piece.entry});
    }
    g = h;
  }

  // Destinations are checked once per piece, not once per code. One invalid piece rejects the
  // CMap, while reserved values only set the flag.
  for (const UnicodePiece &piece : cmap.pieces_) {
    const UnicodeCmapEntry &entry = cmap.entries_[piece.entry];
    const uint64_t start_low = source_key(source_of(entry, false)).low;
    // Within one entry the offset is below 65,536, so the wrapping difference is exact.
    const uint64_t first = piece.start.low - start_low;
    const uint64_t last = piece.end - start_low;
    const UnitCheck check =
        check_destinations(text.substr(entry.destination, entry.destination_length), first, last);
    if (!check.valid) {
      return std::nullopt;
    }
    cmap.has_reserved_values_ = cmap.has_reserved_values_ || check.reserved;
  }
  return cmap;
}

// upper_bound finds the first piece starting after the key, so the piece before it is the only
// candidate. That piece must share the key's length and high part and reach key.low.
const UnicodePiece *UnicodeCmap::find(std::string_view code) const {
  const UnicodeSourceKey key = source_key(code);
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), key,
                             [](const UnicodeSourceKey &k, const UnicodePiece &piece) {
                               return k < piece.start;
                             });
  if (it == pieces_.begin()) {
    return nullptr;
  }
  --it;
  if (it->start.length != key.length || it->start.high != key.high || key.low > it->end) {
    return nullptr;
  }
  return &*it;
}

// Adds the code's offset from the entry's start to the entry's destination. For <20> <7E> <0020>,
// code 41 gives 0020 + 0x21 = 0041. Unsigned subtraction keeps the offset right for ranges whose
// low part wrapped.
std::string UnicodeCmap::destination_of(const UnicodePiece &piece,
                                        const UnicodeSourceKey &source) const {
  const UnicodeCmapEntry &entry = entries_[piece.entry];
  const std::string_view text = *arena_;
  const uint64_t start_low =
      source_key(text.substr(entry.source_start, entry.source_length)).low;
  std::string destination(text.substr(entry.destination, entry.destination_length));
  add_big_endian(destination, source.low - start_low);
  return destination;
}

std::optional<std::string> UnicodeCmap::destination(std::string_view code) const {
  const UnicodePiece *piece = find(code);
  if (piece == nullptr) {
    return std::nullopt;
  }
  return destination_of(*piece, source_key(code));
}

bool UnicodeCmap::maps_usable(std::string_view code) const {
  const auto mapped = destination(code);
  return mapped && valid_unicode_bytes(*mapped);
}

// Joins each complete surrogate pair into a scalar and reports whether any scalar lies in
// U+E000-F8FF, U+F0000-FFFFD or U+100000-10FFFD. Unpaired surrogates are tested as lone units and
// never match.
bool UnicodeCmap::maps_pua(std::string_view code) const {
  const auto mapped = destination(code);
  if (!mapped) {
    return false;
  }
  const std::string_view units = *mapped;
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    uint32_t scalar = unit_at(units, i);
    if (is_high_surrogate(scalar) && i + 3 < units.size() &&
        is_low_surrogate(unit_at(units, i + 2))) {
      scalar = 0x10000 + ((scalar - 0xD800) << 10) + (unit_at(units, i + 2) - 0xDC00);
      i += 2;
    }
    if ((scalar >= 0xE000 && scalar <= 0xF8FF) || (scalar >= 0xF0000 && scalar <= 0xFFFFD) ||
        (scalar >= 0x100000 && scalar <= 0x10FFFD)) {
      return true;
    }
  }
  return false;
}

// Expands the pieces into explicit source-to-destination pairs, stopping after max_count entries
// in all.
std::map<std::string, std::string> UnicodeCmap::mappings(std::size_t max_count) const {
  std::map<std::string, std::string> out;
  for (const UnicodePiece &piece : pieces_) {
    for (uint64_t low = piece.start.low;; ++low) {
      if (out.size() >= max_count) {
        return out;
      }
      const UnicodeSourceKey key{piece.start.length, piece.start.high, low};
      std::string source(piece.start.high);
      const std::size_t low_bytes = piece.start.length - piece.start.high.size();
      // Rebuilds the source as the high bytes followed by the low part in big-endian order, padded
      // to the source length.
      for (std::size_t b = low_bytes; b-- > 0;) {
        source.push_back(static_cast<char>(b < 8 ? (low >> (8 * b)) & 0xFF : 0));
      }
      out.emplace(std::move(source), destination_of(piece, key));
      // Breaking on equality rather than looping while low <= end keeps a piece that ends at
      // UINT64_MAX from wrapping low and running forever.
      if (low == piece.end) {
        break;
      }
    }
  }
  return out;
}

} // namespace velt::font_embedding
