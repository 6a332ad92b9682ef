#pragma once
// What the single pass over every content stream used and found.
//
// Records hold handles into the loaded document (which outlives every inspection) instead of
// copies: a graphics-state copy, a font use or a colour-space selection costs a few pointers.
// A value that the pass had to build (a device colour space from an inline image, a resolved
// Indexed base) is owned through the same shared handle, built once and shared by every record
// that needs it.
#include "pdf/object.hpp"
#include "validation/core/nesting.hpp"
#include "validation/core/report.hpp"
#include "validation/document/object_resolution.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velt {

// A PDF value shared by the records that name it: either a handle into the loaded document
// (no ownership; see `borrowed_object`) or a value the pass built (owned).
using SharedObject = std::shared_ptr<const PdfObject>;
// A text shared by every record that carries it (contexts are interned per pass).
using SharedText = std::shared_ptr<const std::string>;

// A handle to an object of the loaded document, which outlives the summary.
[[nodiscard]] inline SharedObject borrowed_object(const PdfObject &object) {
  return SharedObject(std::shared_ptr<void>(), &object);
}

// Decoded stream bytes, shared and immutable.
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;
// The decodings of indirect content streams of one call, shared by every pass that decodes
// content (the quick limit check, the executor, later inspections).
using ContentDecodeCache = std::unordered_map<PdfObjectId, SharedBytes, pdf::PdfObjectIdHash>;

// A list of findings that every consumer aggregates: the first findings (one by default, more
// when a report lists them, see `keep_up_to`), how many there were (saturating) and whether
// all of them equal the first. A flood of equal or different findings costs one record by
// default, and the aggregated failure is the one the full list would give.
class FailureTally {
public:
  void push(RuleFailure finding) {
    if (kept_.empty()) {
      kept_.push_back(std::move(finding));
    } else {
      if (all_equal_ && !(finding == kept_.front()))
        all_equal_ = false;
      if (keeps_more())
        kept_.push_back(std::move(finding));
    }
    count_ = count_ == UINT64_MAX ? count_ : count_ + 1;
  }
  // Counts one more finding without building it: only for a finding known to equal the first
  // (`equal_to_first`) or when the findings already differ, and only when no more are kept.
  void count_more(bool equal_to_first) {
    if (!equal_to_first)
      all_equal_ = false;
    count_ = count_ == UINT64_MAX ? count_ : count_ + 1;
  }
  // Adds every finding of another tally after this one's.
  void append(const FailureTally &other) {
    if (other.empty())
      return;
    if (kept_.empty()) {
      const uint64_t keep = keep_;
      *this = other;
      keep_ = keep;
      if (keep_ != 0 && kept_.size() > keep_)
        kept_.resize(keep_);
      return;
    }
    if (!other.all_equal_ || !(other.kept_.front() == kept_.front()))
      all_equal_ = false;
    for (const RuleFailure &f : other.kept_)
      if (keeps_more())
        kept_.push_back(f);
    count_ = other.count_ > UINT64_MAX - count_ ? UINT64_MAX : count_ + other.count_;
  }
  // How many findings to keep for a report that lists them; 0 keeps every one. Set before the
  // first push.
  void keep_up_to(uint64_t n) { keep_ = n; }
  // Whether the next finding would be kept (and so must be built).
  [[nodiscard]] bool keeps_more() const { return keep_ == 0 || kept_.size() < keep_; }

  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] uint64_t size() const { return count_; }
  // The first finding; only when not empty.
  [[nodiscard]] const RuleFailure &front() const { return kept_.front(); }
  // The first findings, in order.
  [[nodiscard]] const std::vector<RuleFailure> &kept() const { return kept_; }
  [[nodiscard]] bool all_equal() const { return all_equal_; }

  friend bool operator==(const FailureTally &, const FailureTally &) = default;

private:
  std::vector<RuleFailure> kept_;
  uint64_t keep_ = 1;
  uint64_t count_ = 0;
  bool all_equal_ = true;
};

// The font current in a graphics state.
struct SelectedFont {
  ResourceKey key;
  const PdfObject *object = nullptr; // the font entry as found in the resources, unresolved
  std::string description;
};

struct FontTextRun {
  std::string shown_bytes;
  bool actual_text_present = false;
  std::optional<PdfObjectId> page_object_id;
  std::optional<int64_t> marked_content_id;
};

// One per distinct font key, in order of first use.
struct FontUse {
  ResourceKey key;
  const PdfObject *object = nullptr;
  std::string description;
  int64_t rendering_mode = 0; // at the first use
  std::string shown_bytes;    // every visible show operation, in execution order
  std::vector<FontTextRun> text_runs;
};

// One open BMC/BDC sequence.
struct MarkedContent {
  bool actual_text_present = false;
  bool lang_present = false;
  std::optional<int64_t> mcid;
  bool is_artifact = false;
  bool is_tagged_content = false;
  friend bool operator==(const MarkedContent &, const MarkedContent &) = default;
};

struct SelectedColorSpace {
  SharedObject value; // the resolved colour space
  SharedText context;
  uint32_t page = 0; // 1-based; 0 before the first page
};

struct ColorSpaceSelection {
  bool is_color_space = false; // false: no colour space was selected (undefined, invalid)
  bool is_pattern = false;
  bool is_icc_cmyk = false;
};

struct ExtGStateUse {
  ResourceKey key;
  const PdfDictionary *dictionary = nullptr; // the resolved ExtGState dictionary
};

enum class XObjectUseKind : uint8_t {
  Painted = 0,
  Appearance = 1,
  Alternate = 2,
  ExplicitMask = 3,
  SoftMask = 4,
};

struct XObjectUse {
  ResourceKey key;
  const PdfObject *object = nullptr; // the resolved XObject
  bool painted = false;
  bool alternate = false;
  bool explicit_mask = false;
  bool soft_mask = false;
  bool appearance = false;
  uint64_t occurrences = 0;
};

struct FormXObjectUse {
  bool contains_mcid = false;
  uint64_t references = 0;
};

// Filled by the content pass; every list empty, every flag false and every count zero by default.
struct ContentExecutionSummary {
  uint64_t decoded_content_bytes = 0;
  // Execution order; a selection equal in value and context to the one before is not repeated.
  std::vector<SelectedColorSpace> selected_color_spaces;
  std::map<ResourceKey, XObjectUse> xobjects;
  bool has_annotations = false;
  bool has_widget_annotations = false;
  bool has_page_or_annotation_actions = false;
  std::map<PdfObjectId, FormXObjectUse> form_xobjects;
  // One entry per distinct (key, dictionary), in order of first use.
  std::vector<ExtGStateUse> extgstates;
  std::vector<FontUse> fonts;
  FailureTally excessive_graphics_state_nesting;
  std::map<std::string, std::string> invalid_rendering_intents;
  std::map<std::string, std::string> undefined_operators;
  std::optional<std::string> inline_image_lzw_context;
  std::optional<std::string> inline_image_invalid_filter_context;
  std::optional<std::string> inline_image_interpolate_context;
  bool has_odd_hex_string = false;
  bool has_non_hex_character = false;
  FailureTally out_of_range_integers;
  FailureTally out_of_range_reals;
  FailureTally out_of_range_reals_pdfa_2; // magnitude above 3.403e38, measured in the bytes
  FailureTally underflow_reals_pdfa_2;
  FailureTally overlong_names;
  FailureTally overlong_strings;
  FailureTally overlong_strings_pdfa_2;
  FailureTally language_failures;
  FailureTally language_failures_pdfa23;
  FailureTally language_failures_pdfua1;
  FailureTally text_language_failures;
  FailureTally span_actual_text_language_failures;
  FailureTally span_alt_text_language_failures;
  FailureTally span_expansion_text_language_failures;
  FailureTally artifacts_inside_tagged_content;
  FailureTally tagged_content_inside_artifacts;
  FailureTally untagged_content;
  bool uses_default_gray = false;
  FailureTally inherited_resources;
  FailureTally icc_cmyk_overprint;

  // Every tally of the pass keeps `n` findings for a report that lists them (0: all).
  void keep_findings(uint64_t n) {
    for (FailureTally *tally :
         {&excessive_graphics_state_nesting, &out_of_range_integers, &out_of_range_reals,
          &underflow_reals_pdfa_2, &overlong_names, &overlong_strings, &overlong_strings_pdfa_2,
          &language_failures, &language_failures_pdfa23, &language_failures_pdfua1,
          &text_language_failures, &span_actual_text_language_failures,
          &span_alt_text_language_failures, &span_expansion_text_language_failures,
          &artifacts_inside_tagged_content, &tagged_content_inside_artifacts, &untagged_content,
          &inherited_resources, &icc_cmyk_overprint})
      tally->keep_up_to(n);
  }
  std::set<uint32_t> pages_with_transparency;
  // Resource dictionaries the pass built (a page's resources without /ColorSpace, as tiling
  // patterns see them). Records made inside such content may point into them, so the summary
  // keeps them alive.
  std::vector<std::shared_ptr<const PdfDictionary>> built_resources;
};

} // namespace velt
