// libFuzzer target: the CMap readers. The input is CMap text; every fact reader runs on it, it
// is parsed as an encoding CMap over the predefined table's bases and as a ToUnicode CMap, and
// both decode byte strings taken from the input itself. Decoding and cutting must agree, and
// every ToUnicode destination must be valid UTF-16BE.
#include "validation/fonts/cmap.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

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
