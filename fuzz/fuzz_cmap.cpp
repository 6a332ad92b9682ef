// libFuzzer target: the CMap readers. The input is CMap text; every fact reader runs on it, it
// is parsed as an encoding CMap over the predefined table's bases and as a ToUnicode CMap, and
// both decode byte strings taken from the input itself. Decoding and cutting must agree, and
// every ToUnicode destination must be valid UTF-16BE.
#include "fuzz_require.hpp"
#include "validation/fonts/cmap.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using velt_fuzz::require;

namespace {

using namespace velt::font_embedding;

void decode_with(const CmapDecoder &decoder, std::string_view bytes) {
  const auto cids = decoder.decode(bytes);
  const auto codes = decoder.codes(bytes);
  if (decoder.kind() == CmapDecoder::Kind::Parsed && cids && codes && !codes->empty()) {
    require(cids->size() == codes->size());
  }
  if (codes) {
    std::size_t total = 0;
    for (const auto code : *codes) {
      require(!code.empty() && code.size() <= 4);
      total += code.size();
    }
    require(total <= bytes.size());
  }
}

// The CID of a code as the plain reading defines it: linear scans of the merged lists, chars
// (own, then base), ranges in order, notdef chars, notdef ranges. The indexes must agree.
std::optional<uint16_t> plain_cid(const ParsedCmap &cmap, uint8_t length, uint32_t value) {
  for (const ParsedCmap *c = &cmap; c != nullptr; c = c->base().get()) {
    if (const auto it = c->chars().find({length, value}); it != c->chars().end()) {
      return it->second;
    }
  }
  for (const ParsedCmap *c = &cmap; c != nullptr; c = c->base().get()) {
    for (const CmapCidRange &range : c->ranges()) {
      if (range.bytes == length && range.start <= value && value <= range.end) {
        return static_cast<uint16_t>(range.first_cid + (value - range.start));
      }
    }
  }
  for (const ParsedCmap *c = &cmap; c != nullptr; c = c->base().get()) {
    if (const auto it = c->notdef_chars().find({length, value}); it != c->notdef_chars().end()) {
      return it->second;
    }
  }
  for (const ParsedCmap *c = &cmap; c != nullptr; c = c->base().get()) {
    for (const CmapNotDefRange &range : c->notdef_ranges()) {
      if (range.bytes == length && range.start <= value && value <= range.end) {
        return range.cid;
      }
    }
  }
  return std::nullopt;
}

bool plain_claims(const ParsedCmap &cmap, uint8_t length, uint32_t value) {
  for (const ParsedCmap *c = &cmap; c != nullptr; c = c->base().get()) {
    for (const CmapCodeSpace &space : c->code_spaces()) {
      if (space.bytes == length && space.start <= value && value <= space.end) {
        return true;
      }
    }
  }
  return false;
}

// Compares the indexes with the plain reading at the edges of every own entry.
void compare_encoding(const ParsedCmap &cmap) {
  std::vector<std::pair<uint8_t, uint32_t>> probes;
  auto around = [&](uint8_t length, uint32_t value) {
    for (const int64_t delta : {-1, 0, 1}) {
      const int64_t v = int64_t{value} + delta;
      if (v >= 0 && v <= 0xFFFFFFFF) {
        probes.emplace_back(length, static_cast<uint32_t>(v));
      }
    }
  };
  for (const CmapCidRange &range : cmap.ranges()) {
    around(range.bytes, range.start);
    around(range.bytes, range.end);
  }
  for (const CmapNotDefRange &range : cmap.notdef_ranges()) {
    around(range.bytes, range.start);
    around(range.bytes, range.end);
  }
  for (const CmapCodeSpace &space : cmap.code_spaces()) {
    around(space.bytes, space.start);
    around(space.bytes, space.end);
  }
  for (const auto &[length, value] : probes) {
    if (probes.size() > 4096) {
      break;
    }
    require(cmap.cid_for(length, value) == plain_cid(cmap, length, value));
    std::string code;
    for (int b = length - 1; b >= 0; --b) {
      code.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    }
    const auto claimed = cmap.claimed_length(code);
    std::optional<uint8_t> plain;
    for (uint8_t l = 1; l <= length && !plain; ++l) {
      uint32_t prefix = 0;
      for (uint8_t b = 0; b < l; ++b) {
        prefix = (prefix << 8) | static_cast<uint8_t>(code[b]);
      }
      if (plain_claims(cmap, l, prefix)) {
        plain = l;
      }
    }
    require(claimed == plain);
  }
}

// The ToUnicode entries as the plain reading finds them (only called for a CMap that parsed).
struct PlainEntry {
  std::string start, end, destination;
};

std::vector<PlainEntry> plain_unicode_entries(std::string_view text) {
  const auto tokens = cmap_tokens(text);
  std::vector<PlainEntry> entries;
  std::size_t i = 0;
  while (i + 1 < tokens.size()) {
    const auto count = parse_cmap_integer(tokens[i]);
    const bool chars = tokens[i + 1] == "beginbfchar";
    if (!count || (!chars && tokens[i + 1] != "beginbfrange")) {
      ++i;
      continue;
    }
    const std::size_t width = chars ? 2 : 3;
    std::size_t at = i + 2;
    for (uint64_t k = 0; k < *count; ++k) {
      const auto start = parse_cmap_bytes(tokens[at]);
      const auto end = parse_cmap_bytes(tokens[at + width - 2]);
      const auto destination = parse_cmap_bytes(tokens[at + width - 1]);
      entries.push_back({*start, *end, *destination});
      at += width;
    }
    i = at;
  }
  return entries;
}

// a <= b <= c over equal-length big-endian byte strings.
bool within(const std::string &a, const std::string &b, const std::string &c) {
  auto less_equal = [](const std::string &x, const std::string &y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) {
                                          return static_cast<uint8_t>(p) < static_cast<uint8_t>(q);
                                        }) ||
           x == y;
  };
  return a.size() == b.size() && b.size() == c.size() && less_equal(a, b) && less_equal(b, c);
}

// b - a for equal-length byte strings known to differ by at most 65,535.
uint64_t offset_of(const std::string &a, const std::string &b) {
  uint64_t difference = 0;
  int borrow = 0;
  for (std::size_t i = a.size(), shift = 0; i-- > 0 && shift < 64; shift += 8) {
    int v = static_cast<uint8_t>(b[i]) - static_cast<uint8_t>(a[i]) - borrow;
    borrow = v < 0;
    if (v < 0) {
      v += 256;
    }
    difference |= static_cast<uint64_t>(v) << shift;
  }
  return difference;
}

std::string plus(std::string bytes, uint64_t k) {
  for (std::size_t i = bytes.size(); i-- > 0 && k != 0;) {
    const uint64_t sum = static_cast<uint8_t>(bytes[i]) + (k & 0xFF);
    bytes[i] = static_cast<char>(sum);
    k = (k >> 8) + (sum >> 8);
  }
  return bytes;
}

void compare_unicode(const UnicodeCmap &cmap, std::string_view text) {
  const auto entries = plain_unicode_entries(text);
  std::vector<std::string> probes;
  for (const PlainEntry &entry : entries) {
    probes.push_back(entry.start);
    probes.push_back(entry.end);
    probes.push_back(plus(entry.start, 1));
    if (probes.size() > 600) {
      break;
    }
  }
  for (const std::string &probe : probes) {
    std::optional<std::string> plain;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (within(it->start, probe, it->end)) {
        plain = plus(it->destination, offset_of(it->start, probe));
        break;
      }
    }
    require(cmap.destination(probe) == plain);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  volatile std::size_t sink = cmap_tokens(text).size();
  sink = sink + cmap_usecmap_name(text).has_value() + cmap_content_wmode(text).has_value();
  sink = sink + cmap_maximal_cid(text).value_or(0) + cmap_bytes_system_info(text).has_value();
  sink = sink + cmap_uses_identity_base(text) + cmap_has_explicit_mappings(text);

  // Probes: the last 16 bytes, and a few short prefixes of them.
  const std::string_view probe = text.substr(size > 16 ? size - 16 : 0);
  // The predefined texts are constant, so their parsed forms can outlive one input: without
  // this every input naming a base would inflate and parse up to 700 KB again.
  static PredefinedCmapCache cache;
  const auto parsed = parse_cmap_with_predefined_bases(text, &cache);
  const CmapDecoder decoder = CmapDecoder::parsed(parsed);
  if (parsed) {
    compare_encoding(*parsed);
  }
  for (std::size_t length = 0; length <= probe.size(); length += 3) {
    decode_with(decoder, probe.substr(0, length));
  }
  decode_with(CmapDecoder::identity_bytes(), probe);

  velt::SafetyLimits limits;
  limits.max_unicode_cmap_mappings = 1 << 20;
  const auto unicode = UnicodeCmap::parse(text, limits);
  if (unicode && *unicode) {
    const UnicodeCmap &cmap = **unicode;
    require(!cmap.empty());
    compare_unicode(cmap, text);
    for (std::size_t length = 1; length <= probe.size() && length <= 10; ++length) {
      const auto code = probe.substr(0, length);
      const auto destination = cmap.destination(code);
      require(destination.has_value() == cmap.maps_usable(code));
      if (destination) {
        require(valid_unicode_bytes(*destination));
      }
      sink = sink + cmap.maps_pua(code);
    }
    bool reserved = false;
    for (const auto &[source, destination] : cmap.mappings(64)) {
      require(valid_unicode_bytes(destination));
      require(cmap.destination(source) == destination);
      for (std::size_t i = 0; i + 1 < destination.size(); i += 2) {
        const unsigned unit = (static_cast<uint8_t>(destination[i]) << 8) |
                              static_cast<uint8_t>(destination[i + 1]);
        reserved = reserved || unit == 0 || unit == 0xFEFF || unit == 0xFFFE;
      }
    }
    require(!reserved || cmap.has_reserved_values());
  }
  (void)sink;
  return 0;
}
