/*
 * Checks the fonts that page content uses against PDF/A and PDF/UA font rules. inspect builds a
 * Scanner and feeds each font use from content execution to record_font, which inspects a font's
 * dictionary the first time its key is seen and then follows a Type 0 font's first descendant.
 * finish then runs the glyph, mapping and subset passes in a fixed order and gathers the findings
 * into the summary. The Scanner keeps per-object caches of decoded font streams, program verdicts,
 * TrueType cmap summaries and embedded CMap facts. Every stream decoding goes through
 * cached_font_stream, which charges newly decoded bytes to a total budget that starts from what
 * content decoding already used.
 */
#include "validation/fonts/font_embedding.hpp"

#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/document/plan.hpp"
#include "validation/fonts/cff.hpp"
#include "validation/fonts/type1.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>

namespace velt {

// Keeps the least finding under font_failure_less beside the tally, so the smallest one is known
// even when the tally keeps only a bounded number of findings.
void SortedFailureTally::push(RuleFailure finding) {
  if (!least || font_failure_less(finding, *least))
    least = finding;
  tally.push(std::move(finding));
}

bool font_failure_less(const RuleFailure &a, const RuleFailure &b) {
  // std::optional orders an absent id first; ids order by number, then generation.
  if (a.object_id != b.object_id)
    return a.object_id < b.object_id;
  // Ties on id are broken by description, so two findings with the same id and text compare
  // equivalent and end up adjacent after sorting.
  return a.description < b.description;
}

// std::unique drops only adjacent equal elements, so the sort must come first. The stable sort
// keeps the order in which equivalent findings were found, so the first one found survives.
void sort_and_deduplicate(std::vector<RuleFailure> &findings) {
  std::stable_sort(findings.begin(), findings.end(), font_failure_less);
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
}

namespace font_embedding {
namespace {

// These two arrays run in parallel: entry i of the key names pairs with entry i of the kinds.
// font_is_embedded relies on this order when it indexes both.
constexpr std::string_view kFontFileKeys[] = {"FontFile", "FontFile2", "FontFile3"};
constexpr FontFileKey kFontFileKinds[] = {FontFileKey::FontFile, FontFileKey::FontFile2,
                                          FontFileKey::FontFile3};

// Assumes bytes is non-null. Callers pass streams that came from cached_font_stream.
[[nodiscard]] std::span<const uint8_t> bytes_of(const FontStream &stream) {
  return {stream.bytes->data(), stream.bytes->size()};
}

[[nodiscard]] bool is_recognised_subtype(std::string_view subtype) {
  constexpr std::string_view kSubtypes[] = {"Type0",        "Type1",       "MMType1",
                                            "Type3",        "TrueType",    "CIDFontType0",
                                            "CIDFontType2"};
  return std::find(std::begin(kSubtypes), std::end(kSubtypes), subtype) != std::end(kSubtypes);
}

[[nodiscard]] bool is_identity_cmap_name(std::string_view name) {
  return name == "Identity-H" || name == "Identity-V";
}

// The id of a value reached through a reference (the first one of a chain).
[[nodiscard]] std::optional<PdfObjectId> reference_id(const PdfObject &entry) {
  if (const PdfObjectId *id = entry.as_reference())
    return *id;
  return std::nullopt;
}

} // namespace

// Both sides must be present. Missing info on either side never matches.
bool system_info_matches_pdfa1(const std::optional<CidSystemInfo> &font,
                               const std::optional<CidSystemInfo> &cmap) {
  return font && cmap && font->registry == cmap->registry && font->ordering == cmap->ordering;
}

bool system_info_matches_pdfa2_or_3(const std::optional<CidSystemInfo> &font,
                                    const std::optional<CidSystemInfo> &cmap) {
  // Adds a supplement check to the registry and ordering match. Both supplements must be present,
  // and the font's must be at least the CMap's. For example, font 2 with CMap 1 passes, but font 1
  // with CMap 2 fails.
  return system_info_matches_pdfa1(font, cmap) && font->supplement && cmap->supplement &&
         *font->supplement >= *cmap->supplement;
}

std::string FontUse::joined_shown_bytes() const {
  std::string joined;
  for (std::string_view piece : shown_bytes)
    joined.append(piece);
  return joined;
}

// A use whose pieces are all empty counts as having shown nothing.
bool FontUse::has_shown_bytes() const {
  for (std::string_view piece : shown_bytes)
    if (!piece.empty())
      return true;
  return false;
}

bool is_type1_subtype(std::string_view subtype) {
  return subtype == "Type1" || subtype == "MMType1";
}

RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description,
                         std::string_view detail) {
  return RuleFailure{object_id, format("{} {}", description, detail)};
}

Result<StreamEntry> stream_entry(const LoadedDocument &document, const PdfDictionary *dictionary,
                                 std::string_view key, uint64_t depth) {
  // A null dictionary, a missing key, and a value that resolves to null or to a non-stream all
  // give an empty StreamEntry, which tests false.
  const PdfObject *entry = dictionary == nullptr ? nullptr : dictionary->get(key);
  if (entry == nullptr)
    return StreamEntry{};
  VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *entry, depth));
  const pdf::PdfStream *stream = value == nullptr ? nullptr : value->as_stream();
  return stream == nullptr ? StreamEntry{} : StreamEntry{entry, stream};
}

Result<const PdfDictionary *> font_descriptor_dictionary(const LoadedDocument &document,
                                                         const PdfDictionary &font,
                                                         const SafetyLimits &limits) {
  const PdfObject *entry = font.get("FontDescriptor");
  if (entry == nullptr)
    return nullptr;
  VELT_TRY(const PdfObject *value,
           resolve_optional(document.objects, *entry, limits.max_reference_depth));
  return value == nullptr ? nullptr : value->as_dictionary();
}

Result<const PdfDictionary *> first_descendant_dictionary(const LoadedDocument &document,
                                                          const PdfDictionary &font,
                                                          const SafetyLimits &limits) {
  VELT_TRY(const pdf::PdfArray *descendants,
           resolved_array(document.objects, font, "DescendantFonts", limits.max_reference_depth));
  // An absent, empty or unresolvable /DescendantFonts gives null. Only the first element is ever
  // looked at.
  if (descendants == nullptr || descendants->empty())
    return nullptr;
  VELT_TRY(const PdfObject *first, resolve_optional(document.objects, descendants->front(),
                                                    limits.max_reference_depth));
  return first == nullptr ? nullptr : first->as_dictionary();
}

bool is_standard_14_font(std::string_view name) {
  constexpr std::string_view kNames[] = {
      "Courier",     "Courier-Bold",     "Courier-Oblique",   "Courier-BoldOblique",
      "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold",       "Times-Italic",      "Times-BoldItalic",
      "Symbol",      "ZapfDingbats"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool is_subset_font_name(std::string_view name) {
  // A subset name is six uppercase ASCII letters followed by '+'. For example, "ABCDEF+Foo"
  // passes, while "ABCDe+F" and "ABCDE+Foo" fail. "ABCDEF+" with nothing after it also passes.
  if (name.size() < 7 || name[6] != '+')
    return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

Result<std::optional<CidSystemInfo>> cid_system_info(const LoadedDocument &document,
                                                     const PdfDictionary &dictionary,
                                                     const SafetyLimits &limits) {
  const uint64_t depth = limits.max_reference_depth;
  const PdfObject *entry = dictionary.get("CIDSystemInfo");
  if (entry == nullptr)
    return std::nullopt;
  VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *entry, depth));
  // A CMap may give its CIDSystemInfo as an array of dictionaries (one per CIDFont a rearranged
  // font combines); the first one describes the CIDs it maps to.
  if (const pdf::PdfArray *array = value == nullptr ? nullptr : value->as_array()) {
    // An empty array declares no collection.
    if (array->empty())
      return std::nullopt;
    VELT_TRY(value, resolve_optional(document.objects, array->front(), depth));
  }
  const PdfDictionary *info = value == nullptr ? nullptr : value->as_dictionary();
  if (info == nullptr)
    return std::nullopt;
  VELT_TRY(auto registry, resolved_string(document.objects, *info, "Registry", depth));
  VELT_TRY(auto ordering, resolved_string(document.objects, *info, "Ordering", depth));
  VELT_TRY(auto supplement, resolved_integer(document.objects, *info, "Supplement", depth));
  // Supplement may be absent. A missing Registry or Ordering, however, means no usable info at
  // all.
  if (!registry || !ordering)
    return std::nullopt;
  return CidSystemInfo{std::string(*registry), std::string(*ordering), supplement};
}

// A direct object has no id, so its key comes from the caller's context text. Different contexts
// therefore keep different direct fonts apart.
ResourceKey object_key(const PdfObject &object, std::string_view context) {
  if (const PdfObjectId *id = object.as_reference())
    return ResourceKey::Indirect(*id);
  return ResourceKey::Direct(format("{}/{}", context, "direct"));
}

std::string describe_descendant(const PdfObject &object, std::string_view parent) {
  if (const PdfObjectId *id = object.as_reference())
    return format("descendant font object {} {}", id->object_number, id->generation);
  return format("direct descendant font of {}", parent);
}

Result<FontStream> decode_font_stream(const LoadedDocument &document,
                                      const pdf::PdfStream &stream, const SafetyLimits &limits) {
  const uint64_t bound = limits.max_decoded_stream_size;
  const pdf::ObjectResolver resolver = [&document](PdfObjectId id) { return document.get(id); };
  pdf::DecodeOptions options;
  options.resolver = &resolver;
  pdf::DecodeResult decoded = pdf::decode_stream_partial(stream, bound, options);
  // A decode that hit the bound, or stored data already larger than the bound, is a hard limit
  // error rather than a fallback. For example, with a 10 MB bound, a 12 MB stream with a broken
  // filter fails instead of keeping its raw bytes.
  if (decoded.error && (decoded.error->is_decode_bound() || stream.data.size() > bound))
    return std::unexpected(PdfError::with_limit(PdfError::Kind::FontDecodeLimit, bound));
  if (decoded.error) {
    // Damaged or unreadable filter data: the stored bytes stand, and no program in them counts.
    return FontStream{
        std::make_shared<const std::vector<uint8_t>>(stream.data.begin(), stream.data.end()),
        true};
  }
  return FontStream{std::make_shared<const std::vector<uint8_t>>(std::move(decoded.data)), false};
}

// ---- The scanner --------------------------------------------------------------------------------

Scanner::Scanner(const LoadedDocument &document, const SafetyLimits &limits,
                 const ContentDecodeCache &content_cache, uint64_t decoded_content_bytes)
    : document_(document), limits_(limits), content_cache_(content_cache),
      depth_(limits.max_reference_depth), total_decoded_stream_bytes_(decoded_content_bytes) {}

// Looks in the scanner's own id cache first, then in the content decode cache, then in the cache
// of direct streams keyed by address. Only a miss on all three decodes the stream and charges it
// to the budget. A content-cache hit is copied into the font cache without being charged again.
Result<FontStream> Scanner::cached_font_stream(const PdfObject &entry,
                                               const pdf::PdfStream &stream) {
  const std::optional<PdfObjectId> id = reference_id(entry);
  if (id) {
    if (auto hit = decoded_font_streams_.find(*id); hit != decoded_font_streams_.end())
      return hit->second;
    if (auto hit = content_cache_.find(*id); hit != content_cache_.end())
      return decoded_font_streams_.emplace(*id, FontStream{hit->second, false}).first->second;
  } else if (auto hit = direct_font_streams_.find(&stream); hit != direct_font_streams_.end()) {
    return hit->second;
  }
  VELT_TRY(FontStream decoded, decode_font_stream(document_, stream, limits_));
  const uint64_t length = decoded.bytes->size();
  const uint64_t limit = limits_.max_total_decoded_content_size;
  // The first clause rules out wraparound before the sum is formed. For example, with a total of
  // 90, a length of 20 and a limit of 100, the call fails. A failed stream is not cached, so a
  // later request decodes it and fails again.
  if (length > UINT64_MAX - total_decoded_stream_bytes_ ||
      total_decoded_stream_bytes_ + length > limit)
    return std::unexpected(PdfError::with_limit(PdfError::Kind::TotalDecodedStreamLimit, limit));
  total_decoded_stream_bytes_ += length;
  if (id)
    return decoded_font_streams_.emplace(*id, std::move(decoded)).first->second;
  // Direct streams are keyed by the stream's address within the loaded document, so the key holds
  // only while the document's objects stay in place.
  return direct_font_streams_.emplace(&stream, std::move(decoded)).first->second;
}

Result<bool> Scanner::valid_font_program(FontFileKey key, const PdfObject &entry,
                                         const pdf::PdfStream &stream) {
  // A verdict is keyed by id and key kind together, because one stream may sit under different
  // FontFile keys and be judged differently under each. Direct streams are judged on every call.
  const std::optional<PdfObjectId> id = reference_id(entry);
  if (id)
    if (auto hit = program_verdicts_.find({*id, key}); hit != program_verdicts_.end())
      return hit->second;
  VELT_TRY(FontStream program, cached_font_stream(entry, stream));
  bool valid = false;
  // A stream whose filters failed never counts as a valid program, whatever its stored bytes hold.
  if (!program.decode_failed) {
    switch (key) {
    case FontFileKey::FontFile:
      valid = valid_type1_program(bytes_of(program));
      break;
    case FontFileKey::FontFile2:
      valid = valid_sfnt(bytes_of(program));
      break;
    case FontFileKey::FontFile3: {
      VELT_TRY(auto subtype, resolved_name(document_.objects, stream.dictionary, "Subtype", depth_));
      // Any other FontFile3 subtype, or a missing one, leaves the program invalid.
      if (subtype == "Type1C" || subtype == "CIDFontType0C")
        valid = valid_cff(bytes_of(program));
      else if (subtype == "OpenType")
        valid = valid_sfnt(bytes_of(program)) && valid_opentype_cff(bytes_of(program));
      break;
    }
    }
  }
  if (id)
    program_verdicts_.emplace(std::pair{*id, key}, valid);
  return valid;
}

// Returns true at the first key whose program is valid. For example, an invalid FontFile alongside
// a valid FontFile2 still counts as embedded. A missing descriptor counts as not embedded.
Result<bool> Scanner::font_is_embedded(const PdfDictionary &font) {
  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, font, limits_));
  if (descriptor == nullptr)
    return false;
  for (std::size_t i = 0; i < std::size(kFontFileKeys); ++i) {
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, kFontFileKeys[i], depth_));
    if (!file)
      continue;
    VELT_TRY(bool valid, valid_font_program(kFontFileKinds[i], *file.entry, *file.stream));
    if (valid)
      return true;
  }
  return false;
}

Result<std::optional<TrueTypeCmapSummary>>
Scanner::truetype_cmap_summary(const PdfDictionary *descriptor) {
  VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile2", depth_));
  if (!file)
    return std::nullopt;
  const std::optional<PdfObjectId> id = reference_id(*file.entry);
  if (id)
    if (auto hit = truetype_cmaps_.find(*id); hit != truetype_cmaps_.end())
      return hit->second;
  // A damaged filter leaves the stored bytes, which are read as they stand.
  VELT_TRY(FontStream program, cached_font_stream(*file.entry, *file.stream));
  // An empty summary, meaning the bytes are not a readable sfnt, is cached too.
  std::optional<TrueTypeCmapSummary> summary = sfnt_cmap_summary(bytes_of(program));
  if (id)
    truetype_cmaps_.emplace(*id, summary);
  return summary;
}

Result<EmbeddedCmapFacts> Scanner::cmap_facts(const PdfObject &entry,
                                              const pdf::PdfStream &stream) {
  const std::optional<PdfObjectId> id = reference_id(entry);
  if (id)
    if (auto hit = cmap_facts_.find(*id); hit != cmap_facts_.end())
      return hit->second;
  VELT_TRY(FontStream cmap, cached_font_stream(entry, stream));
  const std::string_view text = byte_text(bytes_of(cmap));
  EmbeddedCmapFacts facts;
  if (auto name = cmap_usecmap_name(text))
    facts.usecmap_name = std::string(*name);
  facts.maximal_cid = cmap_maximal_cid(text);
  facts.wmode = cmap_content_wmode(text);
  if (id)
    cmap_facts_.emplace(*id, facts);
  return facts;
}

// ---- Recording --------------------------------------------------------------------------------

Result<void> Scanner::record_font(const SelectedFont &selected, int64_t rendering_mode,
                                  std::string_view shown_bytes,
                                  const std::vector<FontTextRun> &text_runs) {
  // A Type 0 font's descendant is recorded after it, and a descendant that is itself a Type 0
  // font after that: a loop, so a chain of any length costs no stack. It ends at a font already
  // recorded, which also ends a chain that loops back on itself.
  std::optional<SelectedFont> next;
  // Only the font the content selected receives the shown bytes and text runs. Each descendant is
  // recorded with none. The loop ends when record_one_font leaves next empty.
  VELT_TRY_VOID(record_one_font(selected, rendering_mode, shown_bytes, &text_runs, &next));
  while (next) {
    const SelectedFont current = std::move(*next);
    next.reset();
    VELT_TRY_VOID(record_one_font(current, rendering_mode, {}, nullptr, &next));
  }
  return {};
}

Result<void> Scanner::record_one_font(const SelectedFont &selected, int64_t rendering_mode,
                                      std::string_view shown_bytes,
                                      const std::vector<FontTextRun> *text_runs,
                                      std::optional<SelectedFont> *descendant) {
  // A font already recorded only gains text runs and, unless rendering mode 3 (invisible) applies,
  // its shown bytes. Its dictionary checks and its visibility flag stay as set at first sight. It
  // also sets no descendant, which ends a looping chain.
  if (auto known = uses_.find(selected.key); known != uses_.end()) {
    FontUse &use = known->second;
    if (text_runs)
      for (const FontTextRun &run : *text_runs)
        use.shown_text_actual_text.push_back(&run);
    if (rendering_mode != 3 && !shown_bytes.empty())
      use.shown_bytes.push_back(shown_bytes);
    return {};
  }
  // A null object, or one that does not resolve to a dictionary, records nothing. The font is
  // examined again at its next use.
  if (selected.object == nullptr)
    return {};
  VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *selected.object, depth_));
  const PdfDictionary *font = resolved == nullptr ? nullptr : resolved->as_dictionary();
  if (font == nullptr)
    return {};
  const std::optional<PdfObjectId> object_id =
      selected.key.id() ? std::optional<PdfObjectId>(*selected.key.id()) : std::nullopt;
  VELT_TRY(auto subtype_name, resolved_name(document_.objects, *font, "Subtype", depth_));
  const std::string subtype = subtype_name ? unicode::utf8_lossy(*subtype_name) : std::string();
  if (!subtype_name || !is_recognised_subtype(subtype)) {
    // A bad subtype is reported once per key. The font is never added to uses_, so it reaches this
    // branch again at every use, and the set is what keeps the findings from repeating.
    if (invalid_subtype_keys_.insert(selected.key).second)
      found.invalid_subtypes.push_back(
          font_failure(object_id, selected.description, "has a missing or invalid /Subtype"));
    return {};
  }
  VELT_TRY_VOID(inspect_font_dictionary(*font, object_id, selected.description, subtype));
  if (subtype == "Type0") {
    VELT_TRY_VOID(inspect_composite_font(*font, object_id, selected.description, rendering_mode));
  } else if (is_type1_subtype(subtype)) {
    VELT_TRY_VOID(inspect_type1_subset_font(*font, object_id, selected.description));
  } else if (subtype == "TrueType") {
    VELT_TRY_VOID(inspect_truetype_font(*font, object_id, selected.description));
  }
  bool embedded = false;
  // Type 0 and Type 3 fonts are not tested for embedding. finish also leaves both kinds out of the
  // unembedded failures.
  if (subtype != "Type0" && subtype != "Type3") {
    VELT_TRY(embedded, font_is_embedded(*font));
  }
  FontUse use;
  use.object = selected.object;
  use.dictionary = font;
  use.object_id = object_id;
  use.description = selected.description;
  use.subtype = subtype;
  use.embedded = embedded;
  // Visibility comes from the first use only, because later uses of the same key return early.
  use.visible = rendering_mode != 3;
  if (!shown_bytes.empty())
    use.shown_bytes.push_back(shown_bytes);
  if (text_runs)
    for (const FontTextRun &run : *text_runs)
      use.shown_text_actual_text.push_back(&run);
  uses_.emplace(selected.key, std::move(use));

  // Only a Type 0 font has a descendant to follow, and only its first descendant is followed.
  if (subtype != "Type0")
    return {};
  VELT_TRY(const pdf::PdfArray *descendants,
           resolved_array(document_.objects, *font, "DescendantFonts", depth_));
  if (descendants == nullptr || descendants->empty())
    return {};
  const PdfObject &first = descendants->front();
  // The context gives a direct descendant a key tied to its parent's description, so direct
  // descendants of different parents stay distinct.
  const std::string context = format("{}/descendant 0", selected.description);
  *descendant = SelectedFont{object_key(first, context), &first,
                             describe_descendant(first, selected.description)};
  return {};
}

// ---- Dictionary checks --------------------------------------------------------------------------

Result<void> Scanner::inspect_font_dictionary(const PdfDictionary &font,
                                              std::optional<PdfObjectId> object_id,
                                              std::string_view description,
                                              std::string_view subtype) {
  const auto &objects = document_.objects;
  VELT_TRY(auto type, resolved_name(objects, font, "Type", depth_));
  if (type != "Font")
    found.invalid_types.push_back(
        font_failure(object_id, description, "has a missing or invalid /Type instead of /Font"));
  VELT_TRY(auto base_font, resolved_name(objects, font, "BaseFont", depth_));
  if (!base_font && subtype != "Type3")
    found.invalid_base_fonts.push_back(
        font_failure(object_id, description, "has a missing or invalid /BaseFont"));

  // Type3 and TrueType fonts always need metrics. Type1 and MMType1 fonts need them unless their
  // BaseFont is one of the standard 14. Other subtypes are not checked.
  bool metrics_required = subtype == "Type3" || subtype == "TrueType";
  if (is_type1_subtype(subtype))
    metrics_required = !(base_font && is_standard_14_font(*base_font));
  if (metrics_required) {
    VELT_TRY(auto first_char, resolved_integer(objects, font, "FirstChar", depth_));
    VELT_TRY(auto last_char, resolved_integer(objects, font, "LastChar", depth_));
    VELT_TRY(const pdf::PdfArray *widths, resolved_array(objects, font, "Widths", depth_));
    if (!first_char)
      found.invalid_first_chars.push_back(
          font_failure(object_id, description, "has a missing or invalid /FirstChar"));
    if (!last_char)
      found.invalid_last_chars.push_back(
          font_failure(object_id, description, "has a missing or invalid /LastChar"));
    bool widths_ok = false;
    int64_t span = 0;
    // The overflow check and the INT64_MAX exclusion keep span + 1 from overflowing. For example,
    // FirstChar 32 and LastChar 126 give a span of 94, so /Widths must hold 95 entries. LastChar =
    // FirstChar - 1 gives a count of 0, which an empty array passes. A smaller LastChar gives a
    // negative count, which fails.
    if (first_char && last_char && widths &&
        !__builtin_sub_overflow(*last_char, *first_char, &span) && span != INT64_MAX) {
      const int64_t count = span + 1;
      widths_ok = count >= 0 && static_cast<uint64_t>(count) == widths->size();
    }
    if (!widths_ok)
      found.invalid_widths.push_back(font_failure(
          object_id, description,
          "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"));
  }
  return inspect_embedded_font_subtype(font, object_id, description);
}

Result<void> Scanner::inspect_embedded_font_subtype(const PdfDictionary &font,
                                                    std::optional<PdfObjectId> object_id,
                                                    std::string_view description) {
  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, font, limits_));
  if (descriptor == nullptr)
    return {};
  // Stops at the first offending key. A missing Subtype and the two CFF subtypes pass. OpenType
  // goes only to the general list, while any other subtype also goes to the PDF/A-2 list.
  for (std::string_view key : kFontFileKeys) {
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, key, depth_));
    if (!file)
      continue;
    VELT_TRY(auto subtype,
             resolved_name(document_.objects, file.stream->dictionary, "Subtype", depth_));
    if (!subtype || *subtype == "Type1C" || *subtype == "CIDFontType0C")
      continue;
    const std::string name = unicode::utf8_lossy(*subtype);
    RuleFailure finding =
        font_failure(object_id, description, format("uses unsupported embedded font subtype /{}", name));
    if (name != "OpenType")
      found.invalid_font_file_subtypes_pdfa2.push_back(finding);
    found.invalid_font_file_subtypes.push_back(std::move(finding));
    break;
  }
  return {};
}

Result<void> Scanner::inspect_truetype_font(const PdfDictionary &font,
                                            std::optional<PdfObjectId> object_id,
                                            std::string_view description) {
  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, font, limits_));
  bool symbolic = false;
  if (descriptor != nullptr) {
    VELT_TRY(auto flags, resolved_integer(document_.objects, *descriptor, "Flags", depth_));
    // Bit value 4 of /Flags is the Symbolic flag. A missing descriptor or missing /Flags counts as
    // non-symbolic.
    symbolic = flags && (*flags & 4) != 0;
  }
  // (encoding name, /Differences present, /Differences compliant)
  std::optional<std::string_view> encoding_name;
  bool has_differences = false;
  bool differences_compliant = true;
  if (const PdfObject *entry = font.get("Encoding")) {
    VELT_TRY(const PdfObject *encoding, resolve_optional(document_.objects, *entry, depth_));
    if (encoding != nullptr) {
      // A name encoding is taken as it stands. A dictionary supplies BaseEncoding, which may be
      // absent, and /Differences, which counts only when it resolves to a non-null value.
      if (auto name = encoding->name_bytes()) {
        encoding_name = *name;
      } else if (const PdfDictionary *dictionary = encoding->as_dictionary()) {
        VELT_TRY(encoding_name,
                 resolved_name(document_.objects, *dictionary, "BaseEncoding", depth_));
        if (const PdfObject *differences = dictionary->get("Differences")) {
          VELT_TRY(const PdfObject *value,
                   resolve_optional(document_.objects, *differences, depth_));
          has_differences = value != nullptr && !value->is_null();
        }
        VELT_TRY(differences_compliant,
                 differences_are_unicode_compliant(font, *entry, *dictionary));
      }
    }
  }
  VELT_TRY(std::optional<TrueTypeCmapSummary> cmap, truetype_cmap_summary(descriptor));

  // Symbolic fonts stop after these two checks and skip the non-symbolic encoding rules below.
  if (symbolic) {
    if (encoding_name)
      found.invalid_symbolic_truetype_encodings.push_back(
          font_failure(object_id, description, "is symbolic but specifies an /Encoding"));
    // Anything but exactly one subtable fails, including zero. The PDF/A-2 list takes the finding
    // only when no Microsoft Symbol subtable is present.
    if (cmap && cmap->record_count != 1) {
      RuleFailure finding = font_failure(
          object_id, description,
          format("is symbolic but its embedded TrueType program contains {} cmap subtables",
                 static_cast<uint64_t>(cmap->record_count)));
      if (!cmap->has_microsoft_symbol)
        found.invalid_symbolic_truetype_cmaps_pdfa2.push_back(finding);
      found.invalid_symbolic_truetype_cmaps.push_back(std::move(finding));
    }
    return {};
  }

  VELT_TRY(bool embedded, font_is_embedded(font));
  if (embedded && cmap) {
    // With a Microsoft Symbol subtable, at least two are needed. Without one, at least one is
    // needed. For example, a single Symbol subtable is lacking, while a single other subtable is
    // not.
    const bool lacking = cmap->has_microsoft_symbol ? cmap->record_count < 2
                                                    : cmap->record_count == 0;
    if (lacking)
      found.invalid_nonsymbolic_truetype_cmaps.push_back(font_failure(
          object_id, description,
          format("is non-symbolic but its embedded TrueType program has {} cmap subtables{}",
                 static_cast<uint64_t>(cmap->record_count),
                 cmap->has_microsoft_symbol ? " including a Microsoft Symbol cmap"
                                            : " and no Microsoft Symbol cmap")));
  }
  const RuleFailure lacks_encoding = font_failure(
      object_id, description,
      "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding");
  const RuleFailure lacks_unicode = font_failure(
      object_id, description,
      "is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping "
      "to the Adobe Glyph List and Microsoft Unicode cmap");
  // An absent encoding name compares unequal to both names, so a font without an /Encoding, or a
  // dictionary without BaseEncoding, fails all three lists here.
  if (encoding_name != "WinAnsiEncoding" && encoding_name != "MacRomanEncoding") {
    found.invalid_nonsymbolic_truetype_encodings.push_back(lacks_encoding);
    found.invalid_nonsymbolic_truetype_encodings_pdfa2.push_back(lacks_encoding);
    found.invalid_nonsymbolic_truetype_encodings_pdfua1.push_back(lacks_unicode);
    return {};
  }
  // /Differences over an allowed base always fails the general list. The PDF/A-2 and PDF/UA-1
  // lists fail only when the differences are not compliant.
  if (has_differences) {
    found.invalid_nonsymbolic_truetype_encodings.push_back(lacks_encoding);
    if (!differences_compliant) {
      found.invalid_nonsymbolic_truetype_encodings_pdfa2.push_back(lacks_encoding);
      found.invalid_nonsymbolic_truetype_encodings_pdfua1.push_back(lacks_unicode);
      return {};
    }
  }
  // Even with an allowed, compliant encoding, PDF/UA-1 also needs an embedded program to have a
  // Microsoft Unicode subtable. A missing cmap summary fails as well.
  if (embedded && !(cmap && cmap->has_microsoft_unicode))
    found.invalid_nonsymbolic_truetype_encodings_pdfua1.push_back(lacks_unicode);
  return {};
}

Result<void> Scanner::inspect_composite_font(const PdfDictionary &font,
                                             std::optional<PdfObjectId> object_id,
                                             std::string_view description,
                                             int64_t rendering_mode) {
  const auto &objects = document_.objects;
  VELT_TRY(const PdfDictionary *descendant, first_descendant_dictionary(document_, font, limits_));
  if (descendant != nullptr) {
    VELT_TRY(auto base_font, resolved_name(objects, *descendant, "BaseFont", depth_));
    // A subset name triggers the CIDSet check. A null descriptor passes through stream_entry as
    // empty, so it is reported as a missing CIDSet.
    if (base_font && is_subset_font_name(*base_font)) {
      VELT_TRY(const PdfDictionary *descriptor,
               font_descriptor_dictionary(document_, *descendant, limits_));
      VELT_TRY(StreamEntry cid_set, stream_entry(document_, descriptor, "CIDSet", depth_));
      if (!cid_set)
        found.missing_cid_subset_cidsets.push_back(font_failure(
            object_id, description, "has a CIDFont subset without a descriptor /CIDSet stream"));
    }
    VELT_TRY(auto subtype, resolved_name(objects, *descendant, "Subtype", depth_));
    if (subtype == "CIDFontType2") {
      VELT_TRY(bool embedded, font_is_embedded(*descendant));
      if (embedded) {
        VELT_TRY(bool valid,
                 valid_cid_to_gid_map(document_, descendant->get("CIDToGIDMap"), limits_));
        if (!valid) {
          RuleFailure finding = font_failure(
              object_id, description,
              "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap");
          // An invisible use is left out of the general list but still fails the PDF/A-2 list.
          if (rendering_mode != 3)
            found.invalid_cid_to_gid_maps.push_back(finding);
          found.invalid_cid_to_gid_maps_pdfa2.push_back(std::move(finding));
        }
      }
    }
  }

  const PdfObject *entry = font.get("Encoding");
  if (entry == nullptr)
    return {};
  VELT_TRY(const PdfObject *encoding, resolve_optional(objects, *entry, depth_));
  if (encoding == nullptr)
    return {};
  const std::optional<std::string_view> name = encoding->name_bytes();
  // An Identity encoding, given by name here or by CMapName below, needs none of the CMap checks.
  if (name && is_identity_cmap_name(*name))
    return {};
  if (const pdf::PdfStream *stream = encoding->as_stream()) {
    VELT_TRY(auto cmap_name, resolved_name(objects, stream->dictionary, "CMapName", depth_));
    if (cmap_name && is_identity_cmap_name(*cmap_name))
      return {};
    if (descendant != nullptr) {
      VELT_TRY(auto font_info, cid_system_info(document_, *descendant, limits_));
      VELT_TRY(auto cmap_info, cid_system_info(document_, stream->dictionary, limits_));
      record_type0_system_info(object_id, description, font_info, cmap_info);
    }
    VELT_TRY(auto dictionary_wmode, resolved_integer(objects, stream->dictionary, "WMode", depth_));
    VELT_TRY(EmbeddedCmapFacts facts, cmap_facts(*entry, *stream));
    VELT_TRY(auto reference, resolved_cmap_reference_name(document_, stream->dictionary, limits_));
    // A reference named in the stream dictionary or a usecmap found in the CMap's content fails if
    // either name lies outside the predefined set.
    if ((reference && !is_pdfa_2_3_predefined_cmap(*reference)) ||
        (facts.usecmap_name && !is_pdfa_2_3_predefined_cmap(*facts.usecmap_name)))
      found.invalid_cmap_references.push_back(font_failure(
          object_id, description,
          "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set"));
    if (facts.maximal_cid && *facts.maximal_cid > 65535)
      found.invalid_cmap_cids.push_back(font_failure(
          object_id, description, "uses an embedded CMap with a CID greater than 65,535"));
    // A WMode absent on either side counts as 0. For example, content WMode 1 with no dictionary
    // /WMode is a mismatch.
    const int64_t content_wmode = facts.wmode.value_or(0);
    if (content_wmode != dictionary_wmode.value_or(0))
      found.invalid_cmap_wmodes.push_back(font_failure(
          object_id, description,
          format("has embedded CMap WMode {} but dictionary /WMode {}", content_wmode,
                 dictionary_wmode.value_or(0))));
    return {};
  }
  // PDF/A-1 wants every CMap but Identity-H and Identity-V embedded (ISO 19005-1, 6.3.3.3);
  // PDF/A-2 and PDF/A-3 excuse the predefined CMaps of ISO 32000-1:2008, Table 118.
  RuleFailure finding =
      font_failure(object_id, description, "uses a non-Identity CMap that is not embedded");
  if (!(name && is_pdfa_2_3_predefined_cmap(*name)))
    found.unembedded_cmaps.push_back(finding);
  found.unembedded_cmaps_pdfa1.push_back(std::move(finding));
  if (descendant == nullptr)
    return {};
  // A name that is no CMap (/WinAnsiEncoding, a misspelt CMap) or a value of another type
  // declares no character collection, so the CIDFont's cannot match it.
  std::optional<CidSystemInfo> cmap_info;
  // Predefined system info is cached by name. A non-name value leaves cmap_info empty, so
  // record_type0_system_info reports a mismatch.
  if (name) {
    auto known = predefined_system_info_.find(*name);
    if (known == predefined_system_info_.end()) {
      // Read once per name; a name outside the table is remembered as declaring none.
      std::optional<CidSystemInfo> info;
      if (std::shared_ptr<const std::string> text = predefined_cmaps.text(*name))
        info = cmap_bytes_system_info(*text);
      known = predefined_system_info_.emplace(std::string(*name), std::move(info)).first;
    }
    cmap_info = known->second;
  }
  VELT_TRY(auto font_info, cid_system_info(document_, *descendant, limits_));
  record_type0_system_info(object_id, description, font_info, cmap_info);
  return {};
}

void Scanner::record_type0_system_info(std::optional<PdfObjectId> object_id,
                                       std::string_view description,
                                       const std::optional<CidSystemInfo> &font_info,
                                       const std::optional<CidSystemInfo> &cmap_info) {
  // Failing the registry and ordering match always also fails the stricter check below, so such a
  // font appears in all three lists.
  if (!system_info_matches_pdfa1(font_info, cmap_info))
    found.incompatible_type0_system_info.push_back(font_failure(
        object_id, description,
        "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"));
  if (!system_info_matches_pdfa2_or_3(font_info, cmap_info)) {
    RuleFailure finding = font_failure(object_id, description,
                                       "has incompatible CIDSystemInfo Registry, Ordering, or "
                                       "Supplement values in its CIDFont and CMap");
    found.incompatible_type0_system_info_pdfa2.push_back(finding);
    found.incompatible_type0_system_info_pdfua1.push_back(std::move(finding));
  }
}

// ---- The driver -------------------------------------------------------------------------------

Result<FontEmbeddingSummary> Scanner::finish() {
  // The distinct byte values each font showed are collected before any pass runs.
  for (auto &[key, use] : uses_)
    for (std::string_view piece : use.shown_bytes)
      for (char byte : piece)
        use.unique_shown_bytes.set(static_cast<uint8_t>(byte));
  // The passes run in a fixed order. invalid_cmap_cids and the .notdef lists are sorted and
  // deduplicated between passes, so a pass that adds to a list after its sort needs a new sort.
  VELT_TRY_VOID(cache_rendered_cids());
  VELT_TRY(found.oversized_cmap_cids, inspect_all_embedded_cmap_cids(*this));
  VELT_TRY_VOID(inspect_rendered_notdef_glyphs());
  VELT_TRY_VOID(inspect_pdfua1_notdef_glyphs());
  sort_and_deduplicate(found.invalid_cmap_cids);
  VELT_TRY_VOID(inspect_rendered_truetype_glyphs());
  VELT_TRY_VOID(inspect_rendered_type1_glyphs());
  VELT_TRY_VOID(inspect_rendered_type3_glyphs());
  sort_and_deduplicate(found.notdef_glyphs);
  sort_and_deduplicate(found.notdef_glyphs_pdfua1);
  VELT_TRY_VOID(inspect_rendered_cff_type1_glyphs());
  VELT_TRY_VOID(inspect_rendered_cidfont_glyphs());
  // The CFF and CID passes add .notdef findings after the sort above (a CID 0 the .notdef pass
  // already reported among them).
  sort_and_deduplicate(found.notdef_glyphs);
  VELT_TRY_VOID(inspect_rendered_unicode_mappings());
  VELT_TRY_VOID(inspect_unicode_values());
  VELT_TRY_VOID(inspect_unicode_pua_actual_text());
  VELT_TRY_VOID(inspect_rendered_type1_subset_charsets());
  VELT_TRY_VOID(inspect_rendered_cid_subset_sets());
  VELT_TRY_VOID(inspect_cid_subset_sets_pdfua1());
  // The unembedded list is rebuilt from uses_: visible, unembedded fonts other than Type0 and
  // Type3. Its order follows the iteration order of uses_.
  found.failures.clear();
  for (const auto &[key, use] : uses_)
    if (use.visible && !use.embedded && use.subtype != "Type0" && use.subtype != "Type3")
      found.failures.push_back(RuleFailure{use.object_id, use.description});
  // found is moved out, so a second finish on the same scanner would start from moved-from
  // findings.
  return std::move(found);
}

Result<FontEmbeddingSummary> inspect(const LoadedDocument &document,
                                     const ContentExecutionSummary &execution,
                                     const ContentDecodeCache &content_cache,
                                     const SafetyLimits &limits, InspectionNeed need,
                                     uint64_t kept_findings) {
  Scanner scanner(document, limits, content_cache, execution.decoded_content_bytes);
  // Only these three tallies are capped at kept_findings.
  for (SortedFailureTally *tally : {&scanner.found.missing_truetype_glyphs,
                                    &scanner.found.missing_type1_glyphs,
                                    &scanner.found.inconsistent_truetype_widths})
    tally->tally.keep_up_to(kept_findings);
  scanner.found.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
  // When the rules do not apply, no fonts are recorded. Only the document-wide CMap CID pass runs,
  // and it writes into a fresh summary rather than into the scanner's findings.
  if (need == InspectionNeed::NotApplicable) {
    FontEmbeddingSummary summary;
    VELT_TRY(summary.oversized_cmap_cids, inspect_all_embedded_cmap_cids(scanner));
    summary.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
    return summary;
  }
  // Each font use is fed in the order the content execution listed it, so visibility and
  // first-sight checks follow that order.
  for (const velt::FontUse &used : execution.fonts) {
    const SelectedFont selected{used.key, used.object, used.description};
    VELT_TRY_VOID(
        scanner.record_font(selected, used.rendering_mode, used.shown_bytes, used.text_runs));
  }
  return scanner.finish();
}

} // namespace font_embedding
} // namespace velt
