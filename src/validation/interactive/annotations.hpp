/*
 * Per-rule lists of annotation findings; inspect_annotations appends one RuleFailure per failing
 * annotation, or per failing page for pages_missing_tabs, each carrying a one-based page number.
 */
#pragma once
// Findings about annotations.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct AnnotationSummary {
  std::vector<RuleFailure> pages_missing_tabs;
  std::vector<RuleFailure> invalid_subtypes;
  std::vector<RuleFailure> invalid_subtypes_pdfa2;
  std::vector<RuleFailure> invalid_opacities;
  std::vector<RuleFailure> invalid_flags;
  std::vector<RuleFailure> invalid_flags_pdfa2;
  // Annotations with no /F, pop-ups excepted.
  std::vector<RuleFailure> missing_flags_pdfa2;
  // Annotations with no /AP key that are neither Link nor Popup and whose /Rect passes no
  // zero_annotation_rect test.
  std::vector<RuleFailure> missing_appearances_pdfa2;
  std::vector<RuleFailure> color_uses;
  std::vector<RuleFailure> invalid_appearance_entries;
  std::vector<RuleFailure> invalid_button_appearances;
  std::vector<RuleFailure> invalid_other_appearances;
  std::vector<RuleFailure> annotations_not_nested_in_annot;
  std::vector<RuleFailure> links_not_nested_in_link;
  std::vector<RuleFailure> links_missing_contents;
  std::vector<RuleFailure> annotations_missing_contents_or_alt;
  std::vector<RuleFailure> trapnet_annotations;
  std::vector<RuleFailure> printer_mark_annotations;
  std::vector<RuleFailure> contents_language_failures;
};

} // namespace velt
