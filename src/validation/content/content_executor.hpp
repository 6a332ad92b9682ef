#pragma once
// The single pass over everything a viewer would paint: page contents, annotation appearances
// and, through the nested entry points, forms, patterns and Type 3 glyphs. It interprets just
// enough of the content language to know the graphics state, the open marked content and the
// resources in scope at each operator, and records what the checks read.
#include "pdf/content.hpp"
#include "validation/content/content_support.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velt {

// Pairs of (page id, MCID) whose structure element carries or inherits a language.
using TaggedTextLanguage = std::set<std::pair<PdfObjectId, int64_t>>;
// The resource names one content stream took from its page instead of its own resources.
using InheritedResourceNames = std::set<std::string>;
// The object ids being executed on the current recursion path.
using ActiveIds = std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash>;

struct GraphicsState;

struct ResourceContext {
  const PdfDictionary *resources = nullptr;
  const PdfDictionary *page_resources = nullptr;
  bool resources_are_inherited = false;
  bool inspect_pdfua_content = false;
  // Colour operators are ignored: an uncoloured Type 3 glyph or tiling pattern paints with the
  // colour its caller set.
  bool uncolored_type3_glyph = false;
  // The graphics state this content level started from (the page's initial state, or the state
  // a form or glyph was invoked with); a tiling pattern's cell starts from it (ISO 32000-1,
  // 8.7.3.1). Absent: the initial state.
  const GraphicsState *initial_state = nullptr;
};

struct GraphicsState {
  bool stroking_pattern = false;
  bool nonstroking_pattern = false;
  std::shared_ptr<const SelectedFont> font;
  int64_t rendering_mode = 0;
  bool stroking_overprint = false;
  bool nonstroking_overprint = false;
  int64_t overprint_mode = 0;
  bool stroking_icc_cmyk = false;
  bool nonstroking_icc_cmyk = false;
  bool stroking_color_space_selected = false;
  bool nonstroking_color_space_selected = false;
  friend bool operator==(const GraphicsState &, const GraphicsState &) = default;
};

// The saved graphics states of one content level. Consecutive equal states are stored once
// with a count, so a flood of `q` costs memory only for the states that differ.
class GraphicsStack {
public:
  void push(const GraphicsState &state);
  // Pops the top state into `state`; false (and `state` unchanged) when the stack is empty.
  bool pop(GraphicsState &state);
  [[nodiscard]] uint64_t size() const { return size_; }

private:
  std::vector<std::pair<GraphicsState, uint64_t>> runs_;
  uint64_t size_ = 0;
};

// The open marked-content sequences, shared by a page and the forms it paints. The questions
// the operators ask ("is some open entry an artifact?") are answered from counts kept on push
// and pop, never by a rescan; consecutive equal entries are stored once with a count.
class MarkedContentStack {
public:
  // `language` tells whether the entry's MCID is one of the page's language-tagged MCIDs.
  void push(const MarkedContent &entry, bool language);
  // Closes the innermost sequence of the current content stream; nothing when that stream has
  // none open.
  void pop();
  // A nested content stream (form, pattern cell, glyph procedure, appearance) keeps its own
  // sequences on top of the caller's, since a sequence begins and ends in one content stream
  // (ISO 32000-1, 14.6): what the caller has open still tags it, but its EMC cannot close a
  // sequence opened outside it. `enter_stream` returns the caller's floor for `leave_stream`,
  // which closes what the nested stream left open.
  [[nodiscard]] uint64_t enter_stream() {
    const uint64_t outer = floor_;
    floor_ = size_;
    return outer;
  }
  void leave_stream(uint64_t outer) {
    while (size_ > floor_)
      pop();
    floor_ = outer;
  }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] uint64_t size() const { return size_; }
  [[nodiscard]] bool has_artifact() const { return artifacts_ != 0; }
  [[nodiscard]] bool has_tagged_content() const { return tagged_ != 0; }
  [[nodiscard]] bool has_lang() const { return lang_ != 0; }
  [[nodiscard]] bool has_actual_text() const { return actual_text_ != 0; }
  [[nodiscard]] bool has_language_mcid() const { return language_mcids_ != 0; }
  // The MCID of the innermost open entry that has one.
  [[nodiscard]] std::optional<int64_t> innermost_mcid() const;

private:
  struct Run {
    MarkedContent entry;
    bool language = false;
    uint64_t count = 0;
  };
  void count(const Run &run, uint64_t n, bool add);

  std::vector<Run> runs_;
  std::vector<std::pair<int64_t, uint64_t>> mcids_; // open MCIDs, innermost last, run-length
  uint64_t size_ = 0;
  uint64_t floor_ = 0; // entries below belong to the streams that called the current one
  uint64_t artifacts_ = 0;
  uint64_t tagged_ = 0;
  uint64_t lang_ = 0;
  uint64_t actual_text_ = 0;
  uint64_t language_mcids_ = 0;
};

// A Form XObject being executed; `marked` once marked content with an MCID ran inside it.
struct FormFrame {
  PdfObjectId id;
  bool marked = false;
};

// Arrays of /Contents and operands are walked on explicit stacks; the native recursion is only
// that of nested executions (a form painted by a form). One such level, execute_contents through
// paint_xobject, measured about 1.7 KiB of stack with g++ 12 at -O2.
class ContentExecutor {
public:
  struct PreparedStream; // decoded bytes with the inline images cut out
  struct StreamRun;      // the working state of one stream's execution

  ContentExecutor(const LoadedDocument &document, const SafetyLimits &limits,
                  ContentDecodeCache &cache, const TaggedTextLanguage &tagged_text_language,
                  ContentDecodeTotals &totals);

  // How many findings each tally keeps for a report that lists them (0: all); before `run`.
  void keep_findings(uint64_t n) { summary_.keep_findings(n); }
  // Every page in order, then the summary with the decoded total.
  [[nodiscard]] Result<ContentExecutionSummary> run(const std::vector<PageEntry> &pages) &&;

  [[nodiscard]] Result<void> execute_page(const PdfDictionary &page, uint32_t number,
                                          std::optional<PdfObjectId> page_id);
  [[nodiscard]] Result<void> execute_annotation_appearances(const PdfDictionary &page,
                                                            const PdfDictionary *page_resources,
                                                            ActiveIds &active_forms);

  // One content object: a stream, a reference to one, or an array of them.
  [[nodiscard]] Result<void>
  execute_contents(const PdfObject &contents, const ResourceContext &resource_context,
                   GraphicsState &graphics_state, GraphicsStack &graphics_stack,
                   MarkedContentStack &marked_content, ActiveIds &active_forms,
                   std::string_view context, uint64_t depth);

  // The nested entry points (forms and images, patterns, Type 3 glyphs, appearance entries).
  [[nodiscard]] Result<void> execute_xobject(const PdfObject &object, XObjectUseKind kind,
                                             const ResourceContext &resource_context,
                                             const GraphicsState &graphics_state,
                                             MarkedContentStack &marked_content,
                                             ActiveIds &active_forms, std::string_view context,
                                             uint64_t depth);
  [[nodiscard]] Result<void> execute_pattern(const PdfObject &pattern,
                                             const ResourceContext &resource_context,
                                             const GraphicsState &graphics_state,
                                             MarkedContentStack &marked_content,
                                             ActiveIds &active_forms, std::string_view context,
                                             uint64_t depth);
  [[nodiscard]] Result<void>
  execute_type3_glyphs(const SelectedFont &font, std::string_view shown,
                       const PdfDictionary *page_resources, const GraphicsState &graphics_state,
                       bool uncolored, MarkedContentStack &marked_content,
                       ActiveIds &active_forms, uint64_t depth);
  [[nodiscard]] Result<void> execute_appearance_entry(const PdfObject &entry,
                                                      const PdfDictionary *page_resources,
                                                      ActiveIds &active_forms,
                                                      std::string_view context, uint64_t depth);
  [[nodiscard]] Result<void> execute_shading_pattern(const PdfDictionary &pattern,
                                                     const PdfDictionary *resources,
                                                     const PdfDictionary *page_resources,
                                                     bool resources_are_inherited,
                                                     std::string_view context);
  // A glyph procedure: decoded and charged once, its d1 prologue read, then executed.
  [[nodiscard]] Result<void> execute_standalone_stream(const PdfObject &object,
                                                       const ResourceContext &resource_context,
                                                       const GraphicsState &graphics_state,
                                                       MarkedContentStack &marked_content,
                                                       ActiveIds &active_forms,
                                                       std::string_view context, uint64_t depth);

  // Colour spaces: resolution and recording of every selection. `color_space` may be a
  // temporary (an operand, a name built for an inline image): results never borrow it.
  [[nodiscard]] Result<SharedObject>
  resolve_color_space(const PdfObject &color_space, const PdfDictionary *resources,
                      const PdfDictionary *page_resources, bool resources_are_inherited,
                      InheritedResourceNames *inherited_resource_names, uint64_t depth);
  [[nodiscard]] Result<ColorSpaceSelection>
  record_color_space(const PdfObject &color_space, const PdfDictionary *resources,
                     const PdfDictionary *page_resources, bool resources_are_inherited,
                     std::string_view context, InheritedResourceNames *inherited_resource_names);
  // The device space `device_name` as a colour operator (g, rg, k) selects it, through its
  // Default space `default_name`; the context is "{context}/{default_name}".
  [[nodiscard]] Result<ColorSpaceSelection>
  record_default_color_space(std::string_view default_name, std::string_view device_name,
                             const PdfDictionary *resources, const PdfDictionary *page_resources,
                             std::string_view context);
  [[nodiscard]] Result<void> record_group_color_space(const PdfDictionary &dictionary,
                                                      const PdfDictionary *resources,
                                                      const PdfDictionary *page_resources,
                                                      std::string_view context);
  [[nodiscard]] Result<bool> resolves_to_device_color_space(const PdfObject &object);
  // The resolved colour space is ICCBased with four components.
  [[nodiscard]] Result<bool> is_icc_cmyk(const PdfObject &resolved);
  // The entry can stand for a device space: a colour space other than a Pattern space.
  [[nodiscard]] Result<bool> is_default_color_space(const PdfObject &entry);

  // Recording operations shared with the nested executions.
  void record_font_use(const SelectedFont &font, int64_t rendering_mode, std::string_view shown,
                       const MarkedContentStack &marked_content);
  void record_untagged_content(std::optional<PdfObjectId> content_id,
                               const MarkedContentStack &marked_content,
                               std::string_view context, std::string_view what);
  void record_artifact_if_nested(bool is_artifact, std::optional<PdfObjectId> content_id,
                                 const MarkedContentStack &marked_content,
                                 std::string_view context);
  void record_tagged_content_if_nested_in_artifact(bool mcid_present,
                                                   std::optional<PdfObjectId> content_id,
                                                   const MarkedContentStack &marked_content,
                                                   std::string_view context);
  void record_form_mcid();
  [[nodiscard]] Result<bool> extgstate_has_transparency(const PdfDictionary &dictionary);
  [[nodiscard]] Result<bool> transparency_group_present(const PdfDictionary &dictionary);

  // Forms being executed, innermost last: pushing and popping keeps `contains_mcid` right.
  void push_form(PdfObjectId id);
  void pop_form();

  // The shared copy of a context text (one per distinct text in the pass).
  [[nodiscard]] SharedText intern_context(std::string_view context);

  [[nodiscard]] const LoadedDocument &document() const { return document_; }
  [[nodiscard]] const SafetyLimits &limits() const { return limits_; }
  [[nodiscard]] ContentExecutionSummary &summary() { return summary_; }
  [[nodiscard]] uint32_t current_page() const { return current_page_; }
  [[nodiscard]] std::optional<PdfObjectId> current_page_object_id() const {
    return current_page_object_id_;
  }
  [[nodiscard]] uint64_t &form_invocations() { return totals_.form_invocations; }
  [[nodiscard]] ContentDecodeCache &cache() { return cache_; }
  [[nodiscard]] ContentDecodeTotals &totals() { return totals_; }

private:
  // The steps of one content level are kept out of line so that the native frames on the path
  // of a nested execution stay small.
  [[nodiscard, gnu::noinline]] Result<void>
  execute_stream(const pdf::PdfStream &stream, std::optional<PdfObjectId> content_id,
                 const ResourceContext &resource_context, GraphicsState &graphics_state,
                 GraphicsStack &graphics_stack, MarkedContentStack &marked_content,
                 ActiveIds &active_forms, std::string_view context, uint64_t depth);
  [[nodiscard, gnu::noinline]] Result<void>
  execute_content_array(const pdf::PdfArray &array, const ResourceContext &resource_context,
                        GraphicsState &graphics_state, GraphicsStack &graphics_stack,
                        MarkedContentStack &marked_content, ActiveIds &active_forms,
                        std::string_view context, uint64_t depth);
  [[nodiscard]] Result<PreparedStream> prepare_stream(const pdf::PdfStream &stream,
                                                      std::optional<PdfObjectId> id);
  // Operands left at the end of one stream of a /Contents array, for the next stream, with
  // the id of the stream that wrote them.
  struct CarriedOperands {
    std::vector<PdfObject> operands;
    std::optional<PdfObjectId> id;
  };
  // `carried`: given for the streams of a /Contents array, which pass on their last operands.
  [[nodiscard, gnu::noinline]] Result<void>
  execute_prepared(PreparedStream &prepared, const ResourceContext &resource_context,
                   GraphicsState &graphics_state, GraphicsStack &graphics_stack,
                   MarkedContentStack &marked_content, ActiveIds &active_forms,
                   std::string_view context, uint64_t depth,
                   CarriedOperands *carried = nullptr);
  [[nodiscard, gnu::noinline]] Result<void>
  record_inline_images(const PreparedStream &prepared, const ResourceContext &resource_context,
                       InheritedResourceNames &inherited_names, std::string_view context);
  [[nodiscard, gnu::noinline]] Result<void> apply_operation(StreamRun &run,
                                                            const pdf::ContentOperation &op);
  [[gnu::noinline]] void record_inherited_resources(const StreamRun &run);
  [[nodiscard, gnu::noinline]] Result<void>
  apply_state_operation(StreamRun &run, const pdf::ContentOperation &op);
  [[nodiscard, gnu::noinline]] Result<void> paint_xobject(StreamRun &run,
                                                          const pdf::ContentOperation &op);
  [[nodiscard, gnu::noinline]] Result<void>
  paint_pattern(StreamRun &run, const pdf::ContentOperation &op, bool stroking);
  [[nodiscard, gnu::noinline]] Result<void> show_text(StreamRun &run, const pdf::ContentOperation &op);
  [[nodiscard, gnu::noinline]] Result<void> paint(StreamRun &run, bool fill, bool stroke);
  // The colour checks of painting with the fill and/or the stroke colour (paths, text by its
  // rendering mode, stencil masks): the implicit DeviceGray and ICCBased CMYK overprinting.
  [[nodiscard]] Result<void> check_painted_colors(std::optional<PdfObjectId> content_id,
                                                  const ResourceContext &rc,
                                                  const GraphicsState &gs,
                                                  std::string_view context, bool fill,
                                                  bool stroke);
  [[nodiscard, gnu::noinline]] Result<void> marked_content_with_properties(StreamRun &run,
                                                            const pdf::ContentOperation &op,
                                                            bool is_bdc);
  [[nodiscard, gnu::noinline]] Result<void> set_font(StreamRun &run, const pdf::ContentOperation &op);
  [[nodiscard, gnu::noinline]] Result<void> set_extgstate(StreamRun &run, const pdf::ContentOperation &op);

  // The nested executions' own state: resource views, Type 3 fonts and the images whose
  // dependents were followed (nested_content.cpp).
  struct NestedState;
  [[nodiscard]] NestedState &nested();
  // Runs a glyph procedure; one decoding and one charge serve its d1 test and its execution.
  [[nodiscard, gnu::noinline]] Result<void>
  execute_glyph_stream(const pdf::PdfStream &stream, std::optional<PdfObjectId> id,
                       ResourceContext &resource_context, GraphicsState &graphics_state,
                       GraphicsStack &graphics_stack, MarkedContentStack &marked_content,
                       ActiveIds &active_forms, std::string_view context, uint64_t depth);
  // The steps of a nested execution that do not recurse are kept out of line, so that a chain
  // of forms costs little native stack per level.
  struct XObjectStep {
    const PdfObject *resolved = nullptr;
    const PdfDictionary *dictionary = nullptr;
    bool form = false;
    bool image = false;
  };
  struct FormStep {
    bool run = false; // a stream, not cut by the active-id set (its id now inserted)
    const PdfDictionary *resources = nullptr;
  };
  [[nodiscard, gnu::noinline]] Result<XObjectStep>
  record_xobject_use(const PdfObject &object, XObjectUseKind kind, std::string_view context);
  [[nodiscard, gnu::noinline]] Result<FormStep>
  enter_form(const PdfObject &object, const XObjectStep &step,
             const ResourceContext &resource_context, ActiveIds &active_forms,
             std::string_view context);
  [[nodiscard, gnu::noinline]] Result<void>
  run_form(const PdfObject &object, const pdf::PdfStream &stream,
           const PdfDictionary *form_resources, const ResourceContext &resource_context,
           const GraphicsState &graphics_state, MarkedContentStack &marked_content,
           ActiveIds &active_forms, std::string_view context, uint64_t depth);
  struct Type3Font;
  [[nodiscard, gnu::noinline]] Result<Type3Font *> type3_font(const SelectedFont &font);
  [[nodiscard]] Result<std::unique_ptr<Type3Font>> load_type3_font(const PdfDictionary &font);
  // A glyph procedure's stream and its own /Resources (either may be absent).
  [[nodiscard, gnu::noinline]] Result<std::pair<const pdf::PdfStream *, const PdfDictionary *>>
  glyph_procedure(const PdfObject &object);
  struct PatternStep {
    const pdf::PdfStream *tiling = nullptr; // a tiling pattern to run
    const PdfDictionary *resources = nullptr;
    const PdfDictionary *page_resources = nullptr;
    bool uncolored = false; // PaintType 2
  };
  [[nodiscard, gnu::noinline]] Result<PatternStep>
  enter_pattern(const PdfObject &pattern, const ResourceContext &resource_context,
                std::string_view context);
  [[nodiscard, gnu::noinline]] Result<void>
  run_pattern(const PdfObject &pattern, const PatternStep &step,
              const ResourceContext &resource_context, const GraphicsState &graphics_state,
              MarkedContentStack &marked_content, ActiveIds &active_forms,
              std::string_view context, uint64_t depth);
  [[nodiscard, gnu::noinline]] Result<void>
  execute_image(const PdfObject &resolved, const PdfDictionary &dictionary, XObjectUseKind kind,
                const ResourceContext &resource_context, const GraphicsState &graphics_state,
                MarkedContentStack &marked_content, ActiveIds &active_forms,
                std::string_view context, uint64_t depth);
  std::shared_ptr<NestedState> nested_;
  // The content id of the stream whose `Do` is being executed: an image painted there is
  // untagged content of that stream.
  std::optional<PdfObjectId> painting_content_id_;

  // How the first finding of a tally was made, so that a repeat is counted without building
  // its message again.
  struct FindingKey {
    std::string context;
    std::string_view what;
    std::optional<PdfObjectId> id;
    uint64_t number = 0;
    uint32_t page = 0;
  };
  template <class Build>
  void push_finding(FailureTally &tally, std::string_view context, std::string_view what,
                    std::optional<PdfObjectId> id, uint64_t number, Build &&build);

  const LoadedDocument &document_;
  const SafetyLimits &limits_;
  ContentDecodeCache &cache_;
  const TaggedTextLanguage &tagged_text_language_;
  ContentExecutionSummary summary_;
  std::map<ResourceKey, std::size_t> font_indices_;
  std::vector<FormFrame> form_stack_;
  uint32_t current_page_ = 0;
  std::optional<PdfObjectId> current_page_object_id_;
  // The page of a finding (1-based), absent before the first page.
  [[nodiscard]] std::optional<uint32_t> finding_page() const {
    return current_page_ ? std::optional<uint32_t>(current_page_) : std::nullopt;
  }
  ContentDecodeTotals &totals_;
  std::map<std::string, SharedText, std::less<>> contexts_;
  std::map<const FailureTally *, FindingKey> first_findings_;
  // ExtGState uses already recorded: (key, dictionary) → seen.
  std::set<std::pair<ResourceKey, const PdfDictionary *>> extgstate_seen_;
  // The colour-space values the pass built, each once: names by their bytes (device spaces,
  // names no resource defines), and arrays whose alternate or base space resolved to another
  // value, by (array, that value).
  std::map<std::string, SharedObject, std::less<>> color_space_names_;
  // Whether a usable /DefaultGray is in scope, by (resources, page resources).
  std::map<std::pair<const PdfDictionary *, const PdfDictionary *>, bool> default_gray_usable_;
  std::map<std::pair<const PdfObject *, const PdfObject *>, SharedObject> color_space_arrays_;
  [[nodiscard]] SharedObject color_space_name(std::string_view name);
  // `array` with its element `index` replaced by `nested`, built once per (array, nested).
  [[nodiscard]] Result<SharedObject> rebuilt_color_space(const PdfObject &array,
                                                         std::size_t index, SharedObject nested);
  // The approximate memory of the built arrays, bounded by max_total_decoded_content_size.
  uint64_t built_color_space_bytes_ = 0;
};

// The whole pass over the pages (document order) and their annotation appearances.
[[nodiscard]] Result<ContentExecutionSummary>
execute_content(const LoadedDocument &document, const std::vector<PageEntry> &pages,
                ContentDecodeCache &cache, const TaggedTextLanguage &tagged_text_language,
                const SafetyLimits &limits, ContentDecodeTotals &totals,
                uint64_t kept_findings = 1);

// The entry `name` of the resource category, looked up in `resources` and then in
// `page_resources` (unresolved). The name goes into `inherited_resource_names` (when given) if
// it was found in inherited resources or only through the page fallback.
[[nodiscard]] Result<const PdfObject *>
resource(const LoadedDocument &document, uint64_t max_reference_depth,
         const PdfDictionary *resources, const PdfDictionary *page_resources,
         bool resources_are_inherited, std::string_view category, std::string_view name,
         InheritedResourceNames *inherited_resource_names);
[[nodiscard]] Result<const PdfObject *> resource_once(const LoadedDocument &document,
                                                      const SafetyLimits &limits,
                                                      const PdfDictionary *resources,
                                                      std::string_view category,
                                                      std::string_view name);
[[nodiscard]] ResourceKey resource_key(const PdfObject &object, std::string_view context);
// The first /Resources that resolves to a dictionary on the page or its /Parent chain.
[[nodiscard]] Result<const PdfDictionary *>
inherited_page_resources(const LoadedDocument &document, const PdfDictionary &page,
                         const SafetyLimits &limits);

// A Type 3 glyph procedure that begins with exactly six numbers and d1 is uncoloured.
[[nodiscard]] bool is_uncolored_type3_glyph(std::span<const uint8_t> bytes);

// The bytes of every string operand and of every string inside array operands, in order.
[[nodiscard]] std::string collect_shown_text_bytes(std::span<const PdfObject> operands);

} // namespace velt
