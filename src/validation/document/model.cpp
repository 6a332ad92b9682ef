/*
 * Builds the PdfDocument summary that the rules read, from a loaded document. resolve_catalog
 * finds the catalog through the trailer's /Root, collect_pages walks its page tree, and normalize
 * takes both results. normalize copies the version and trailer facts, then, only for an
 * unencrypted file, the Info values, the catalog metadata stream shape, the XMP packet, the output
 * intents, the page count and, on request, a font count. Every lookup resolves references no
 * deeper than limits.max_reference_depth. A decode that hits the size bound ends the run with an
 * error; other problems are stored as text on the summary, and the run goes on.
 */
#include "validation/document/model.hpp"

#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/document/object_resolution.hpp"

#include <algorithm>

namespace velt {

namespace {

constexpr std::string_view kPageTreeType = "page tree node has a missing or unrecognized /Type";
constexpr std::string_view kMetadataUnresolved = "Metadata reference does not resolve to an object";

// The lambda holds the document by reference, so the resolver must not outlive it; decode_stream
// uses it to look up referenced objects.
pdf::ObjectResolver resolver_for(const LoadedDocument &document) {
  return [&document](PdfObjectId id) { return document.get(id); };
}

// Pre-order over the page tree on an explicit stack: the sanitizer build's frames at the ceiling
// depth would not fit a 1 MiB thread stack, and a walk inside nested validations of embedded
// files has less than that.
struct PageWalk {
  // The fields below hold the walk's state, and pages ends up in pre-order.
  const LoadedDocument &document;
  const SafetyLimits &limits;
  // Counts every node entered, pages and Pages nodes alike, against max_object_count.
  uint64_t visits = 0;
  // References on the current branch only. The same reference under two sibling branches is
  // allowed; one repeated on its own branch is a cycle.
  std::vector<PdfObjectId> path;
  std::vector<PageEntry> pages;

  // One pending Pages node: its kids array and the index of the next kid to enter.
  struct Frame {
    const pdf::PdfArray *kids;
    std::size_t next;
    uint64_t depth;
    bool on_path; // the node was a reference, pushed on `path`
  };
  std::vector<Frame> stack;

  // The root is entered at depth 0. For a root whose kids are Page A and a Pages node holding Page
  // C, pages ends as A, C.
  Result<void> walk(const PdfObject &root) {
    VELT_TRY_VOID(enter(root, 0));
    while (!stack.empty()) {
      // The frame is not touched after enter, whose push_back can reallocate the stack; next is
      // advanced first for that reason.
      Frame &frame = stack.back();
      if (frame.next < frame.kids->size()) {
        const PdfObject &kid = (*frame.kids)[frame.next++];
        const uint64_t depth = frame.depth + 1;
        VELT_TRY_VOID(enter(kid, depth));
        continue;
      }
      if (frame.on_path)
        path.pop_back();
      stack.pop_back();
    }
    return {};
  }

  Result<void> enter(const PdfObject &node, uint64_t depth) {
    // Unlimited limits still stop at the fixed ceiling.
    if (depth >= limits.max_reference_depth || depth >= pdf::kMaxNestingCeiling)
      return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
    ++visits;
    if (visits > limits.max_object_count)
      return std::unexpected(PdfError::too_many_objects(visits, limits.max_object_count));
    const PdfObjectId *ref = node.as_reference();
    if (ref) {
      // A cycle is reported as a depth error.
      if (std::find(path.begin(), path.end(), *ref) != path.end())
        return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
      path.push_back(*ref);
    }
    VELT_TRY(const pdf::PdfArray *kids, visit(node));
    // A Pages node with kids stays on the path until its frame is used up; a page, or a node
    // without kids, leaves the path at once.
    if (kids)
      stack.push_back({kids, 0, depth, ref != nullptr});
    else if (ref)
      path.pop_back();
    return {};
  }

  // Records a page; the kids of a Pages node (nullptr when it has none, and for anything else).
  Result<const pdf::PdfArray *> visit(const PdfObject &node) {
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document.objects, node, limits.max_reference_depth));
    if (!resolved)
      return nullptr; // a dangling kid is skipped
    const PdfDictionary *dict = resolved->as_dictionary();
    if (!dict)
      return nullptr;
    auto type = dict->type_name();
    // The id is set only when the kid was a reference; a direct page dictionary keeps the default
    // id.
    if (type == "Page") {
      PageEntry entry;
      if (const PdfObjectId *id = node.as_reference())
        entry.id = *id;
      entry.dictionary = dict;
      pages.push_back(entry);
      return nullptr;
    }
    // Any other /Type, a missing one included, fails the whole walk, not just this branch.
    if (type != "Pages")
      return std::unexpected(PdfError::unexpected_object(std::string(kPageTreeType)));
    const PdfObject *kids_entry = dict->get("Kids");
    if (!kids_entry)
      return nullptr;
    VELT_TRY(const PdfObject *kids,
             resolve_optional(document.objects, *kids_entry, limits.max_reference_depth));
    // A Kids entry that is not an array counts as no kids.
    if (!kids || !kids->as_array())
      return nullptr;
    return kids->as_array();
  }
};

void extract_info(const LoadedDocument &document, const SafetyLimits &limits, PdfDocument &out) {
  const PdfObject *info_entry = document.trailer.get("Info");
  if (!info_entry)
    return;
  // Recorded before resolution, so the id is kept even when Info does not resolve.
  if (const PdfObjectId *id = info_entry->as_reference())
    out.info_object = *id;
  // resolve errors are not returned: an Info that fails to resolve, or is not a dictionary, simply
  // leaves the values empty.
  auto info = resolve(document.objects, *info_entry, limits.max_reference_depth);
  if (!info || !(*info)->as_dictionary())
    return;
  const PdfDictionary &dict = *(*info)->as_dictionary();
  static constexpr std::string_view kKeys[] = {"Title",    "Author",   "Subject",
                                               "Keywords", "Creator",  "Producer",
                                               "CreationDate", "ModDate", "Trapped"};
  for (std::string_view key : kKeys) {
    const PdfObject *entry = dict.get(key);
    if (!entry)
      continue;
    auto value = resolve(document.objects, *entry, limits.max_reference_depth);
    // Entries that fail to resolve, or resolve to null, are skipped.
    if (!value || (*value)->is_null())
      continue;
    const bool date_or_trapped = key == "CreationDate" || key == "ModDate" || key == "Trapped";
    std::string text;
    if (const auto *s = (*value)->as_string()) {
      // Only one trailing NUL is removed, and never from a date or Trapped value.
      text = decode_canonical_pdf_string(s->bytes);
      // Producers often terminate text strings with a NUL character.
      if (!date_or_trapped && !text.empty() && text.back() == '\0')
        text.pop_back();
    } else if (date_or_trapped) {
      // A non-string date or Trapped value is skipped. Other non-string values are stored in their
      // canonical object text.
      continue;
    } else {
      text = canonical_object_string(**value);
    }
    out.info.values[std::string(key)] = std::move(text);
  }
}

Result<void> inspect_catalog_metadata(const LoadedDocument &document, const PdfDictionary &catalog,
                                      const SafetyLimits &limits, CatalogMetadataStream &out) {
  const PdfObject *entry = catalog.get("Metadata");
  if (!entry)
    return {};
  // Set before resolution, so a dangling Metadata reference is present with every other flag
  // false.
  out.present = true;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *entry, limits.max_reference_depth));
  if (!resolved || !resolved->as_stream())
    return {};
  const PdfDictionary &dict = resolved->as_stream()->dictionary;
  out.is_stream = true;
  out.type_is_metadata = dict.get("Type") && dict.get("Type")->name_bytes() == "Metadata";
  out.subtype_is_xml = dict.get("Subtype") && dict.get("Subtype")->name_bytes() == "XML";
  out.has_filter = contains_key(dict, "Filter");
  return {};
}

// Only an error from reference resolution or a decode that hits the size bound returns an error. A
// dangling reference, a non-stream or another decode error is stored in xmp_parse_error, and the
// run continues.
Result<void> extract_xmp(const LoadedDocument &document, const PdfDictionary &catalog,
                         const SafetyLimits &limits, PdfDocument &out) {
  const PdfObject *entry = catalog.get("Metadata");
  if (!entry)
    return {};
  if (const PdfObjectId *id = entry->as_reference())
    out.xmp_object = *id;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *entry, limits.max_reference_depth));
  if (!resolved) {
    out.xmp_parse_error = PdfError::unexpected_object(std::string(kMetadataUnresolved)).message();
    return {};
  }
  const pdf::PdfStream *stream = resolved->as_stream();
  if (!stream) {
    out.xmp_parse_error = format("required object has an unexpected type: Metadata is {}, not a "
                                 "stream",
                                 canonical_object_string(*resolved));
    return {};
  }
  auto decoded = pdf::decode_stream(*stream, limits.max_decoded_stream_size,
                                    resolver_for(document));
  if (!decoded) {
    if (decoded.error().is_decode_bound())
      return std::unexpected(
          PdfError::with_text(PdfError::Kind::XmpDecodeLimit, decoded.error().message()));
    out.xmp_parse_error = format("could not decode XMP stream: {}", decoded.error().message());
    return {};
  }
  // Without an XMP parser, xmp stays empty and no parse error is set.
  if constexpr (kXmpParserAvailable) {
    auto parsed = parse_xmp(*decoded);
    if (parsed)
      out.xmp = std::move(*parsed);
    else
      out.xmp_parse_error = std::move(parsed).error();
  }
  return {};
}

// The ICC header of each DestOutputProfile stream is decoded once per object id: an array of
// many references to one large stream must not decode it many times.
struct IccCacheEntry {
  // Set when the stream decoded; it holds whatever IccHeader::parse made of the bytes.
  std::optional<IccHeader> header;
  // Set instead of header when decoding failed without hitting the size bound.
  std::optional<std::string> error;
};

// Each array element gets a summary, even one that does not resolve to a dictionary, so entries
// match the array one for one.
Result<void> extract_output_intents(const LoadedDocument &document, const PdfDictionary &catalog,
                                    const SafetyLimits &limits, OutputIntentsSummary &out) {
  const PdfObject *entry = catalog.get("OutputIntents");
  if (!entry)
    return {};
  out.present = true;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *entry, limits.max_reference_depth));
  if (!resolved || !resolved->as_array())
    return {};
  out.is_array = true;
  // Keyed by object id, so direct profile streams are decoded each time. Three intents that all
  // reference 12 0 decode it once and copy the result twice.
  std::map<PdfObjectId, IccCacheEntry> cache;
  for (const PdfObject &element : *resolved->as_array()) {
    OutputIntentSummary intent;
    if (const PdfObjectId *id = element.as_reference())
      intent.object_id = *id;
    VELT_TRY(const PdfObject *value,
             resolve_optional(document.objects, element, limits.max_reference_depth));
    const PdfDictionary *dict = value ? dictionary_based(*value) : nullptr;
    if (dict) {
      intent.is_dictionary_based = true;
      if (const PdfObject *s = dict->get("S")) {
        intent.subtype_present = true;
        VELT_TRY(const PdfObject *s_value,
                 resolve_optional(document.objects, *s, limits.max_reference_depth));
        // The subtype is recorded only when /S resolves to a name; otherwise only subtype_present
        // is set.
        if (s_value && s_value->as_name())
          intent.subtype = signature(s_value->as_name()->bytes);
      }
      intent.dest_output_profile_ref_present = dict->contains("DestOutputProfileRef");
      if (const PdfObject *profile = dict->get("DestOutputProfile")) {
        intent.dest_output_profile_present = true;
        if (const PdfObjectId *id = profile->as_reference())
          intent.dest_output_profile_id = *id;
        VELT_TRY(const PdfObject *profile_value,
                 resolve_optional(document.objects, *profile, limits.max_reference_depth));
        if (profile_value && profile_value->as_stream()) {
          intent.dest_output_profile_is_stream = true;
          IccCacheEntry decoded_entry;
          bool cached = false;
          if (intent.dest_output_profile_id) {
            auto it = cache.find(*intent.dest_output_profile_id);
            if (it != cache.end()) {
              decoded_entry = it->second;
              cached = true;
            }
          }
          if (!cached) {
            auto decoded = pdf::decode_stream(*profile_value->as_stream(),
                                              limits.max_decoded_stream_size,
                                              resolver_for(document));
            if (!decoded) {
              // Hitting the size bound ends the whole run with an ICC limit error rather than a
              // per-intent message.
              if (decoded.error().is_decode_bound())
                return std::unexpected(PdfError::with_text(PdfError::Kind::IccDecodeLimit,
                                                           decoded.error().message()));
              decoded_entry.error = format("could not decode ICC output profile stream: {}",
                                           decoded.error().message());
            } else {
              decoded_entry.header = IccHeader::parse(*decoded);
            }
            // Failures are cached too, so a stream that would not decode is not tried again for
            // later intents.
            if (intent.dest_output_profile_id)
              cache.emplace(*intent.dest_output_profile_id, decoded_entry);
          }
          intent.dest_output_profile_header = decoded_entry.header;
          intent.dest_output_profile_decode_error = decoded_entry.error;
        }
      }
    }
    out.entries.push_back(std::move(intent));
  }
  return {};
}

// Scans every object in the document, not just those reachable from pages. A font counts as
// embedded when its descriptor has any FontFile, FontFile2 or FontFile3 key.
Result<FontSummary> count_fonts(const LoadedDocument &document, const SafetyLimits &limits) {
  FontSummary fonts;
  for (const auto &[id, object] : document.objects) {
    const PdfDictionary *dict = object.dictionary_like();
    if (!dict || dict->type_name() != "Font")
      continue;
    ++fonts.total;
    const PdfObject *descriptor_entry = dict->get("FontDescriptor");
    if (!descriptor_entry)
      continue;
    VELT_TRY(const PdfObject *descriptor,
             resolve_optional(document.objects, *descriptor_entry, limits.max_reference_depth));
    const PdfDictionary *d = descriptor ? descriptor->as_dictionary() : nullptr;
    if (d && (d->contains("FontFile") || d->contains("FontFile2") || d->contains("FontFile3")))
      ++fonts.embedded;
  }
  return fonts;
}

} // namespace

// /Root must be a reference to a dictionary typed Catalog; a direct dictionary, a dangling
// reference or another type gives nullopt, while resolution errors are returned.
Result<std::optional<Catalog>> resolve_catalog(const LoadedDocument &document,
                                               const SafetyLimits &limits) {
  const PdfObject *root = document.trailer.get("Root");
  if (!root || !root->as_reference())
    return std::optional<Catalog>();
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *root, limits.max_reference_depth));
  if (!resolved || !resolved->as_dictionary() || resolved->as_dictionary()->type_name() != "Catalog")
    return std::optional<Catalog>();
  return std::optional<Catalog>(Catalog{resolved->as_dictionary(), *root->as_reference()});
}

Result<std::vector<PageEntry>> collect_pages(const LoadedDocument &document,
                                             const PdfDictionary &catalog,
                                             const SafetyLimits &limits) {
  const PdfObject *pages = catalog.get("Pages");
  // No /Pages entry gives an empty list, not an error.
  if (!pages)
    return std::vector<PageEntry>();
  PageWalk walk{document, limits};
  VELT_TRY_VOID(walk.walk(*pages));
  return std::move(walk.pages);
}

// Callers pass the results of resolve_catalog and collect_pages.
Result<PdfDocument> normalize(const LoadedDocument &document, const std::optional<Catalog> &catalog,
                              const std::vector<PageEntry> &pages, const SafetyLimits &limits,
                              bool font_summary) {
  PdfDocument out;
  out.version = document.version;
  out.object_count = document.object_count();
  const PdfDictionary &trailer = document.trailer;
  if (const PdfObject *root = trailer.get("Root"); root && root->as_reference())
    out.catalog_reference = *root->as_reference();
  // An /Encrypt entry of null counts as unencrypted.
  if (const PdfObject *encrypt = trailer.get("Encrypt"); encrypt && !encrypt->is_null()) {
    out.encrypted = true;
    if (const PdfObjectId *id = encrypt->as_reference())
      out.encryption_dictionary_object = *id;
    VELT_TRY(const PdfObject *dict,
             resolve_optional(document.objects, *encrypt, limits.max_reference_depth));
    if (dict && dict->as_dictionary()) {
      VELT_TRY(auto p, resolved_integer(document.objects, *dict->as_dictionary(), "P",
                                        limits.max_reference_depth));
      if (p)
        out.encryption_permissions = static_cast<uint64_t>(*p);
    }
  }
  // Keys are converted lossily to UTF-8 and sorted.
  for (const auto &entry : trailer)
    out.trailer_keys.push_back(unicode::utf8_lossy(entry.key));
  std::sort(out.trailer_keys.begin(), out.trailer_keys.end());
  // Set only for exactly two direct strings; referenced items are not resolved.
  if (const PdfObject *id = trailer.get("ID"); id && id->as_array() && id->as_array()->size() == 2) {
    const auto &items = *id->as_array();
    if (items[0].as_string() && items[1].as_string())
      out.trailer_id = std::vector<std::string>{items[0].as_string()->bytes,
                                                items[1].as_string()->bytes};
  }
  // An encrypted file stops here: the catalog, Info, metadata, output intents, page count and
  // fonts are left unset.
  if (out.encrypted) {
    out.encrypted_content_unavailable = true;
    return out;
  }
  out.catalog_present = catalog.has_value();
  extract_info(document, limits, out);
  if (catalog) {
    VELT_TRY_VOID(inspect_catalog_metadata(document, *catalog->dictionary, limits,
                                           out.catalog_metadata));
    VELT_TRY_VOID(extract_xmp(document, *catalog->dictionary, limits, out));
    VELT_TRY_VOID(extract_output_intents(document, *catalog->dictionary, limits,
                                         out.output_intents_summary));
  }
  // Taken from the pages argument, so with no catalog it is whatever the caller collected.
  out.page_count = pages.size();
  // The font scan touches every object, so it runs only when asked for.
  if (font_summary) {
    VELT_TRY(out.fonts, count_fonts(document, limits));
  }
  return out;
}

} // namespace velt
