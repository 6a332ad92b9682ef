#pragma once
// Findings about font dictionaries, embedding and font programs: the scanner that turns the
// fonts the content pass saw into findings, its records and its one cache of font-side streams.
#include "pdf/object.hpp"
#include "validation/content/content_support.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/fonts/cmap.hpp"
#include "validation/fonts/sfnt.hpp"

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velt {

enum class InspectionNeed : uint8_t;

// A per-code finding list kept as a tally (memory follows fonts, not shown codes), with the
// least finding by (object id, description) so that a sorted view of the list aggregates as
// the full sorted list would.
struct SortedFailureTally {
  FailureTally tally;
  std::optional<RuleFailure> least;

  void push(RuleFailure finding);
  [[nodiscard]] bool empty() const { return tally.empty(); }
  [[nodiscard]] uint64_t size() const { return tally.size(); }
  friend bool operator==(const SortedFailureTally &, const SortedFailureTally &) = default;
};

// Findings order by object id (absent first, then number, then generation), then description
// bytes.
[[nodiscard]] bool font_failure_less(const RuleFailure &a, const RuleFailure &b);
// Sorts by that order and drops consecutive entries equal in both.
void sort_and_deduplicate(std::vector<RuleFailure> &findings);

// Filled by its inspection; every list empty by default. The profile views of one finding kind
// carry the suffix of the profile family they serve.
struct FontEmbeddingSummary {
  // Fonts used visibly whose program is not embedded (bare descriptions).
  std::vector<RuleFailure> failures;
  std::vector<RuleFailure> invalid_types;
  std::vector<RuleFailure> invalid_subtypes;
  std::vector<RuleFailure> invalid_base_fonts;
  std::vector<RuleFailure> invalid_first_chars;
  std::vector<RuleFailure> invalid_last_chars;
  std::vector<RuleFailure> invalid_widths;
  std::vector<RuleFailure> invalid_font_file_subtypes;
  std::vector<RuleFailure> invalid_font_file_subtypes_pdfa2;
  std::vector<RuleFailure> incompatible_type0_system_info;
  std::vector<RuleFailure> incompatible_type0_system_info_pdfa2;
  std::vector<RuleFailure> incompatible_type0_system_info_pdfua1;
  std::vector<RuleFailure> invalid_cid_to_gid_maps;
  std::vector<RuleFailure> invalid_cid_to_gid_maps_pdfa2;
  std::vector<RuleFailure> unembedded_cmaps;
  // Every non-Identity CMap not embedded: PDF/A-1 excuses no predefined CMap.
  std::vector<RuleFailure> unembedded_cmaps_pdfa1;
  std::vector<RuleFailure> invalid_cmap_wmodes;
  // Sorted and de-duplicated.
  std::vector<RuleFailure> invalid_cmap_cids;
  std::vector<RuleFailure> invalid_cmap_references;
  std::vector<RuleFailure> oversized_cmap_cids;
  std::vector<RuleFailure> invalid_type1_subset_charsets;
  // The same, and a /CharSet that does not name exactly the program's glyphs.
  std::vector<RuleFailure> invalid_type1_subset_charsets_pdfa2;
  // Type 1 subsets without a /CharSet string: PDF/A-1 requires one, PDF/A-2 and PDF/A-3 check
  // a /CharSet only where there is one.
  std::vector<RuleFailure> missing_type1_subset_charsets;
  std::vector<RuleFailure> invalid_type1_charsets_pdfua1;
  std::vector<RuleFailure> invalid_cid_subset_cidsets;
  std::vector<RuleFailure> invalid_cid_subset_cidsets_pdfua1;
  std::vector<RuleFailure> missing_cid_subset_cidsets;
  std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings;
  std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfa2;
  std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfua1;
  std::vector<RuleFailure> invalid_nonsymbolic_truetype_cmaps;
  std::vector<RuleFailure> invalid_symbolic_truetype_encodings;
  std::vector<RuleFailure> invalid_symbolic_truetype_cmaps;
  std::vector<RuleFailure> invalid_symbolic_truetype_cmaps_pdfa2;
  std::vector<RuleFailure> invalid_unicode_mappings;
  std::vector<RuleFailure> invalid_unicode_values;
  std::vector<RuleFailure> invalid_unicode_values_pdfua1;
  std::vector<RuleFailure> unicode_pua_without_actual_text;
  // Sorted and de-duplicated.
  std::vector<RuleFailure> notdef_glyphs;
  std::vector<RuleFailure> notdef_glyphs_pdfua1;
  SortedFailureTally missing_truetype_glyphs;
  SortedFailureTally missing_type1_glyphs;
  SortedFailureTally inconsistent_truetype_widths;
  // The content pass's tally, carried through unchanged.
  FailureTally excessive_graphics_state_nesting;
};

namespace font_embedding {

// Parsed font programs (the font-program module); the scanner only holds them shared.
struct CachedType1Program;
struct CachedCffProgram;
struct CachedTrueTypeProgram;
class FreeTypeLibrary;

// The font a content stream selected: the font module's own record, distinct from the content
// pass's `SelectedFont`.
struct SelectedFont {
  ResourceKey key;
  const PdfObject *object = nullptr; // the font as referenced (a reference or a dictionary)
  std::string description;
};

// A CIDFont's and a CMap's CIDSystemInfo agree: both present, registries and orderings equal.
[[nodiscard]] bool system_info_matches_pdfa1(const std::optional<CidSystemInfo> &font,
                                             const std::optional<CidSystemInfo> &cmap);
// Also both supplements present, the font's at least the CMap's.
[[nodiscard]] bool system_info_matches_pdfa2_or_3(const std::optional<CidSystemInfo> &font,
                                                  const std::optional<CidSystemInfo> &cmap);

// The CIDs of a font's shown bytes, computed once by the rendered-glyph passes.
struct RenderedCids {
  enum class State : uint8_t { NotComputed, Undecodable, Decoded };
  State state = State::NotComputed;
  std::vector<uint16_t> cids;
};

// One per distinct font (a Type 0 font and its first descendant are two).
struct FontUse {
  const PdfObject *object = nullptr; // as referenced
  const PdfDictionary *dictionary = nullptr; // what it resolves to; set for every recorded use
  std::optional<PdfObjectId> object_id;
  std::string description;
  std::optional<std::string> subtype; // invalid UTF-8 replaced
  bool embedded = false;              // not computed (false) for Type 0 and Type 3
  bool visible = false;               // the first recorded use has a rendering mode other than 3
  // Borrowed from the content summary: the shown bytes in showing order, one piece per
  // recorded use (a font reached both directly and as a descendant has two).
  std::vector<std::string_view> shown_bytes;
  std::bitset<256> unique_shown_bytes;
  // Borrowed from the content summary: one per text run.
  std::vector<const FontTextRun *> shown_text_actual_text;
  RenderedCids rendered_cids;
  std::set<uint16_t> unique_rendered_cids;

  // The pieces of `shown_bytes` as one text.
  [[nodiscard]] std::string joined_shown_bytes() const;
  // Some use showed at least one byte.
  [[nodiscard]] bool has_shown_bytes() const;
};

// A font-side stream as every caller sees it: the decoded bytes, or the raw bytes after a
// decoding failure other than the size bound (`decode_failed`; no valid font program).
struct FontStream {
  SharedBytes bytes;
  bool decode_failed = false;
};

// Which descriptor entry holds a font program.
enum class FontFileKey : uint8_t { FontFile = 1, FontFile2 = 2, FontFile3 = 3 };

// The facts the Type 0 checks read out of an embedded CMap stream, read once per stream.
struct EmbeddedCmapFacts {
  std::optional<std::string> usecmap_name;
  std::optional<uint64_t> maximal_cid;
  std::optional<int64_t> wmode;
};

using FontStreamCache = std::unordered_map<PdfObjectId, FontStream, pdf::PdfObjectIdHash>;

class Scanner {
public:
  // `content_cache` holds the content pass's decodings (reused at no charge);
  // `decoded_content_bytes` starts the decoded total.
  Scanner(const LoadedDocument &document, const SafetyLimits &limits,
          const ContentDecodeCache &content_cache, uint64_t decoded_content_bytes);

  // The driver's steps after the fonts are recorded, and the move of the lists into the summary.
  [[nodiscard]] Result<FontEmbeddingSummary> finish();

  [[nodiscard]] Result<void> record_font(const SelectedFont &selected, int64_t rendering_mode,
                                         std::string_view shown_bytes,
                                         const std::vector<FontTextRun> &text_runs);

  // Dictionary checks.
  [[nodiscard]] Result<void> inspect_font_dictionary(const PdfDictionary &font,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view description,
                                                     std::string_view subtype);
  [[nodiscard]] Result<void> inspect_truetype_font(const PdfDictionary &font,
                                                   std::optional<PdfObjectId> object_id,
                                                   std::string_view description);
  [[nodiscard]] Result<void> inspect_composite_font(const PdfDictionary &font,
                                                    std::optional<PdfObjectId> object_id,
                                                    std::string_view description,
                                                    int64_t rendering_mode);
  void record_type0_system_info(std::optional<PdfObjectId> object_id,
                                std::string_view description,
                                const std::optional<CidSystemInfo> &font_info,
                                const std::optional<CidSystemInfo> &cmap_info);

  // Embedding: a descriptor entry resolving to a stream that holds a valid program.
  [[nodiscard]] Result<bool> font_is_embedded(const PdfDictionary &font);
  // Memoised per (stream, key).
  [[nodiscard]] Result<bool> valid_font_program(FontFileKey key, const PdfObject &entry,
                                                const pdf::PdfStream &stream);
  // Of the program in /FontFile2; none without a readable program or `cmap` table. Memoised
  // per stream.
  [[nodiscard]] Result<std::optional<TrueTypeCmapSummary>>
  truetype_cmap_summary(const PdfDictionary *descriptor);
  // /Differences absent or null; or every name an Adobe glyph name (memoised per encoding
  // object) and the font's /FontFile2 program has a (3,1) `cmap` record.
  [[nodiscard]] Result<bool> differences_are_unicode_compliant(const PdfDictionary &font,
                                                               const PdfObject &encoding_entry,
                                                               const PdfDictionary &encoding);
  // Memoised per stream (a direct stream is read each time).
  [[nodiscard]] Result<EmbeddedCmapFacts> cmap_facts(const PdfObject &entry,
                                                     const pdf::PdfStream &stream);

  // The one cache of font-side streams (programs, CMaps, ToUnicode, /CIDSet, /CIDToGIDMap,
  // glyph procedures). `entry` is the value as referenced: a reference keys the cache by its
  // id; a direct stream is keyed by its address. The content pass's decodings are reused
  // uncharged; every new decoding adds its length to the decoded total.
  // Errors: FontDecodeLimit(max_decoded_stream_size) when the bound is reached or a failed
  // decoding's raw data is longer than it; TotalDecodedStreamLimit when the total passes
  // max_total_decoded_content_size.
  [[nodiscard]] Result<FontStream> cached_font_stream(const PdfObject &entry,
                                                      const pdf::PdfStream &stream);

  // Seams filled by the CMap, program, glyph and Unicode modules; each runs over `uses` in key
  // order. Until they land they find nothing.
  [[nodiscard]] Result<void> inspect_type1_subset_font(const PdfDictionary &font,
                                                       std::optional<PdfObjectId> object_id,
                                                       std::string_view description);
  [[nodiscard]] Result<void> cache_rendered_cids();
  [[nodiscard]] Result<void> inspect_rendered_notdef_glyphs();
  [[nodiscard]] Result<void> inspect_pdfua1_notdef_glyphs();
  [[nodiscard]] Result<void> inspect_rendered_truetype_glyphs();
  [[nodiscard]] Result<void> inspect_rendered_type1_glyphs();
  [[nodiscard]] Result<void> inspect_rendered_type3_glyphs();
  [[nodiscard]] Result<void> inspect_rendered_cff_type1_glyphs();
  [[nodiscard]] Result<void> inspect_rendered_cidfont_glyphs();
  // The CFF half of the CID pass, for a CIDFontType0 descendant.
  [[nodiscard]] Result<void> inspect_rendered_cff_cidfont_glyphs(const FontUse &use,
                                                                 const PdfDictionary &descendant,
                                                                 const PdfDictionary *descriptor);
  [[nodiscard]] Result<void> inspect_rendered_unicode_mappings();
  [[nodiscard]] Result<void> inspect_unicode_values();
  [[nodiscard]] Result<void> inspect_unicode_pua_actual_text();
  [[nodiscard]] Result<void> inspect_rendered_type1_subset_charsets();
  [[nodiscard]] Result<void> inspect_rendered_cid_subset_sets();
  [[nodiscard]] Result<void> inspect_cid_subset_sets_pdfua1();

  // Defined by the CMap module, through the stream cache above (as are its free functions
  // taking the scanner: resolve_cmap_decoder, resolve_cid_to_gid_map,
  // inspect_all_embedded_cmap_cids). Null for a malformed CMap (remembered as such).
  [[nodiscard]] Result<std::shared_ptr<const UnicodeCmap>>
  cached_unicode_cmap(const PdfObject &entry, const pdf::PdfStream &stream);

  // Font programs, parsed once per stream (program module). `entry` keys as in
  // `cached_font_stream`; a direct stream is parsed each time. Never null: a stream whose
  // decoding failed is read as it stands and gives no facts. Errors are the stream cache's.
  [[nodiscard]] Result<std::shared_ptr<CachedType1Program>>
  cached_type1_program(const PdfObject &entry, const pdf::PdfStream &stream);
  // The descriptor's /FontFile; null when there is none or it is no stream.
  [[nodiscard]] Result<std::shared_ptr<CachedType1Program>>
  cached_embedded_type1_program(const PdfDictionary *descriptor);
  [[nodiscard]] Result<std::shared_ptr<CachedCffProgram>>
  cached_cff_program(const PdfObject &entry, const pdf::PdfStream &stream);
  [[nodiscard]] Result<std::shared_ptr<CachedTrueTypeProgram>>
  cached_truetype_program(const PdfObject &entry, const pdf::PdfStream &stream);

  [[nodiscard]] const LoadedDocument &document() const { return document_; }
  [[nodiscard]] const SafetyLimits &limits() const { return limits_; }
  [[nodiscard]] uint64_t depth() const { return depth_; }
  [[nodiscard]] uint64_t total_decoded_stream_bytes() const { return total_decoded_stream_bytes_; }
  [[nodiscard]] const std::map<ResourceKey, FontUse> &uses() const { return uses_; }
  [[nodiscard]] std::map<ResourceKey, FontUse> &uses() { return uses_; }

  // The lists as they fill; `failures` is filled by `finish`.
  FontEmbeddingSummary found;

  // Caches keyed by the id of the stream or encoding object they were built from.
  std::unordered_map<PdfObjectId, CmapDecoder, pdf::PdfObjectIdHash>
      cmap_decoders;
  std::unordered_map<PdfObjectId, std::shared_ptr<const UnicodeCmap>, pdf::PdfObjectIdHash>
      unicode_cmaps;
  std::unordered_map<PdfObjectId, std::shared_ptr<CachedType1Program>, pdf::PdfObjectIdHash>
      type1_programs;
  std::unordered_map<PdfObjectId, std::shared_ptr<CachedCffProgram>, pdf::PdfObjectIdHash>
      cff_programs;
  std::unordered_map<PdfObjectId, std::shared_ptr<CachedTrueTypeProgram>, pdf::PdfObjectIdHash>
      truetype_programs;
  // The one font library of this call (CFF widths), created on first use.
  std::shared_ptr<FreeTypeLibrary> freetype;
  // Predefined CMap texts and their parsed forms by name: each decompressed and parsed at most
  // once per call (CMap module).
  PredefinedCmapCache predefined_cmaps;

private:
  [[nodiscard]] Result<void> record_one_font(const SelectedFont &selected,
                                             int64_t rendering_mode,
                                             std::string_view shown_bytes,
                                             const std::vector<FontTextRun> *text_runs,
                                             std::optional<SelectedFont> *descendant);
  [[nodiscard]] Result<void> inspect_embedded_font_subtype(const PdfDictionary &font,
                                                           std::optional<PdfObjectId> object_id,
                                                           std::string_view description);

  const LoadedDocument &document_;
  const SafetyLimits &limits_;
  const ContentDecodeCache &content_cache_;
  uint64_t depth_;
  std::map<ResourceKey, FontUse> uses_;
  FontStreamCache decoded_font_streams_;
  std::unordered_map<const pdf::PdfStream *, FontStream> direct_font_streams_;
  uint64_t total_decoded_stream_bytes_;
  std::map<std::pair<PdfObjectId, FontFileKey>, bool> program_verdicts_;
  std::unordered_map<PdfObjectId, std::optional<TrueTypeCmapSummary>, pdf::PdfObjectIdHash>
      truetype_cmaps_;
  std::unordered_map<PdfObjectId, EmbeddedCmapFacts, pdf::PdfObjectIdHash> cmap_facts_;
  // Fonts already reported for a missing or unrecognised /Subtype.
  std::set<ResourceKey> invalid_subtype_keys_;
  // Per CMap name: the CIDSystemInfo its predefined text declares (none outside the table),
  // read once per call.
  std::map<std::string, std::optional<CidSystemInfo>, std::less<>> predefined_system_info_;
  // Per /Encoding dictionary: every /Differences name is an Adobe glyph name.
  std::unordered_map<PdfObjectId, bool, pdf::PdfObjectIdHash> adobe_differences_;
};

// The font inspection: records every font the content pass used and checks it. A
// NotApplicable need records no font and gives only the document-wide CMap findings and the
// carried graphics-state nesting findings; Unknown runs as Required.
[[nodiscard]] Result<FontEmbeddingSummary> inspect(const LoadedDocument &document,
                                                   const ContentExecutionSummary &execution,
                                                   const ContentDecodeCache &content_cache,
                                                   const SafetyLimits &limits,
                                                   InspectionNeed need,
                                                   uint64_t kept_findings = 1);

// "{description} {detail}" with the font's object id.
[[nodiscard]] RuleFailure font_failure(std::optional<PdfObjectId> object_id,
                                       std::string_view description, std::string_view detail);
// /FontDescriptor resolved; absent when it is no dictionary.
[[nodiscard]] Result<const PdfDictionary *>
font_descriptor_dictionary(const LoadedDocument &document, const PdfDictionary &font,
                           const SafetyLimits &limits);
// A dictionary entry that resolves to a stream: (the entry as stored, the stream).
struct StreamEntry {
  const PdfObject *entry = nullptr;
  const pdf::PdfStream *stream = nullptr;
  explicit operator bool() const { return stream != nullptr; }
};
// Empty when the dictionary is null, the key absent, or the value no stream.
[[nodiscard]] Result<StreamEntry> stream_entry(const LoadedDocument &document,
                                               const PdfDictionary *dictionary,
                                               std::string_view key, uint64_t depth);
// The first element of /DescendantFonts, resolved to a dictionary.
[[nodiscard]] Result<const PdfDictionary *>
first_descendant_dictionary(const LoadedDocument &document, const PdfDictionary &font,
                            const SafetyLimits &limits);
[[nodiscard]] bool is_standard_14_font(std::string_view name);
// /Type1 or /MMType1: the subtypes read as Type 1 programs.
[[nodiscard]] bool is_type1_subtype(std::string_view subtype);
// Six letters A-Z, then "+".
[[nodiscard]] bool is_subset_font_name(std::string_view name);
[[nodiscard]] Result<std::optional<CidSystemInfo>>
cid_system_info(const LoadedDocument &document, const PdfDictionary &dictionary,
                const SafetyLimits &limits);
// Indirect(id) for a reference, else Direct("{context}/direct").
[[nodiscard]] ResourceKey object_key(const PdfObject &object, std::string_view context);
[[nodiscard]] std::string describe_descendant(const PdfObject &object, std::string_view parent);
// A stream's filters decoded under max_decoded_stream_size, uncached: the decoded bytes, the raw
// bytes after a failure other than the bound (flagged), or FontDecodeLimit.
[[nodiscard]] Result<FontStream> decode_font_stream(const LoadedDocument &document,
                                                    const pdf::PdfStream &stream,
                                                    const SafetyLimits &limits);

} // namespace font_embedding
} // namespace velt
