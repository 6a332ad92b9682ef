// The CMap module's entry points that read font-side streams: every decoding goes through the
// scanner's one font-stream cache, and each parsed result is cached per stream id.
#include "validation/fonts/cmap.hpp"

#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/fonts/font_embedding.hpp"
#include "validation/fonts/predefined_cmaps.hpp"

namespace velt::font_embedding {

namespace {

// A stream whose bytes pointer is null reads as empty text, so a parser downstream sees an empty
// CMap and nothing is dereferenced.
std::string_view text_of(const FontStream &stream) {
  return stream.bytes ? byte_text(*stream.bytes) : std::string_view();
}

bool is_identity_name(std::string_view name) {
  return name == "Identity-H" || name == "Identity-V";
}

} // namespace

// Reports only when the scan finds a maximal CID and it exceeds 0xFFFF. A stream with no CID
// found, or whose largest CID is exactly 65,535, yields nullopt. The message matches the one in
// the document-wide pass below.
std::optional<RuleFailure> oversized_cmap_cid_failure(PdfObjectId id, std::string_view bytes) {
  const auto maximal = cmap_maximal_cid(bytes);
  if (!maximal || *maximal <= 0xFFFF) {
    return std::nullopt;
  }
  return RuleFailure{id, format("embedded CMap stream {} {} contains a CID greater than 65,535",
                                id.object_number, id.generation)};
}

// Walks every object in the document, not only those a font reaches, and treats any stream whose
// dictionary has a CMapName entry as an embedded CMap. The reference is built from the object's
// own id so its cached facts share a key with a font's /Encoding reaching the same stream. Any
// error aborts the whole pass.
Result<std::vector<RuleFailure>> inspect_all_embedded_cmap_cids(Scanner &scanner) {
  std::vector<RuleFailure> failures;
  for (const auto &[id, object] : scanner.document().objects) {
    const pdf::PdfStream *stream = object.as_stream();
    if (stream == nullptr || stream->dictionary.get("CMapName") == nullptr) {
      continue;
    }
    // The facts are memoised per stream, shared with the Type 0 checks.
    const PdfObject entry = PdfObject::reference(id);
    VELT_TRY(const EmbeddedCmapFacts facts, scanner.cmap_facts(entry, *stream));
    if (facts.maximal_cid && *facts.maximal_cid > 0xFFFF) {
      failures.push_back(
          {id, format("embedded CMap stream {} {} contains a CID greater than 65,535",
                      id.object_number, id.generation)});
    }
  }
  return failures;
}

// Only a referenced encoding is cached, by its id. A direct name or stream is resolved again on
// each call. Unavailable results are cached too, so an unknown name is not looked up twice.
Result<CmapDecoder> resolve_cmap_decoder(Scanner &scanner, const PdfObject &encoding) {
  const PdfObjectId *id = encoding.as_reference();
  if (id != nullptr) {
    if (const auto hit = scanner.cmap_decoders.find(*id); hit != scanner.cmap_decoders.end()) {
      return hit->second;
    }
  }
  VELT_TRY(const PdfObject *value,
           resolve_optional(scanner.document().objects, encoding, scanner.depth()));
  // Starting from unavailable means a name that is neither Identity nor predefined, a null value,
  // and a value that is neither name nor stream all end unavailable.
  CmapDecoder decoder = CmapDecoder::unavailable();
  if (value != nullptr) {
    if (const auto *name = value->as_name()) {
      if (is_identity_name(name->bytes)) {
        decoder = CmapDecoder::identity_bytes();
      } else if (predefined_cmaps::contains(name->bytes)) {
        decoder = CmapDecoder::parsed(scanner.predefined_cmaps.parsed(name->bytes));
      }
    } else if (const auto *stream = value->as_stream()) {
      VELT_TRY(const FontStream bytes, scanner.cached_font_stream(encoding, *stream));
      const std::string_view text = text_of(bytes);
      // An embedded CMap that builds on an Identity base and adds no mappings of its own decodes
      // as Identity, so parsing is skipped.
      if (cmap_uses_identity_base(text) && !cmap_has_explicit_mappings(text)) {
        decoder = CmapDecoder::identity_bytes();
      } else {
        decoder = CmapDecoder::parsed(
            parse_cmap_with_predefined_bases(text, &scanner.predefined_cmaps));
      }
    }
  }
  if (id != nullptr) {
    scanner.cmap_decoders.emplace(*id, decoder);
  }
  return decoder;
}

// A missing entry, a null value, a name other than Identity, and any other value type all give
// unavailable. A stream gives a table over its decoded bytes. The bytes pointer is moved out of
// the local copy that cached_font_stream returned, so the cached entry keeps its own pointer.
Result<CidToGidMap> resolve_cid_to_gid_map(Scanner &scanner, const PdfObject *map) {
  if (map == nullptr) {
    return CidToGidMap::unavailable();
  }
  VELT_TRY(const PdfObject *value,
           resolve_optional(scanner.document().objects, *map, scanner.depth()));
  if (value == nullptr) {
    return CidToGidMap::unavailable();
  }
  if (const auto *name = value->as_name()) {
    return name->bytes == "Identity" ? CidToGidMap::identity() : CidToGidMap::unavailable();
  }
  if (const auto *stream = value->as_stream()) {
    VELT_TRY(FontStream bytes, scanner.cached_font_stream(*map, *stream));
    return CidToGidMap::table(std::move(bytes.bytes));
  }
  return CidToGidMap::unavailable();
}

// A referenced stream's result is cached by id, including a null pointer when parsing finds no
// usable CMap, so such a stream is not parsed again. An error from decoding or parsing propagates
// and is not cached.
Result<std::shared_ptr<const UnicodeCmap>> Scanner::cached_unicode_cmap(const PdfObject &entry,
                                                                       const pdf::PdfStream &stream) {
  const PdfObjectId *id = entry.as_reference();
  if (id != nullptr) {
    if (const auto hit = unicode_cmaps.find(*id); hit != unicode_cmaps.end()) {
      return hit->second;
    }
  }
  VELT_TRY(const FontStream bytes, cached_font_stream(entry, stream));
  // The parse is bounded by limits(). An error propagates, while an empty optional means the text
  // held no usable CMap.
  VELT_TRY(auto parsed, UnicodeCmap::parse(text_of(bytes), limits()));
  std::shared_ptr<const UnicodeCmap> cmap;
  if (parsed) {
    cmap = std::make_shared<const UnicodeCmap>(std::move(*parsed));
  }
  if (id != nullptr) {
    unicode_cmaps.emplace(*id, cmap);
  }
  return cmap;
}

} // namespace velt::font_embedding
