#pragma once
// Findings about actions.
#include "validation/content/content_support.hpp"
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
// The lists fed by action and outline contexts are tallies: a flat outline of 10^5 items has
// contexts of 10^5 words, so only the first text is ever built.
struct ActionSummary {
  FailureTally invalid_action_types;
  FailureTally invalid_action_types_pdfa2;
  FailureTally invalid_named_actions;
  std::vector<RuleFailure> widgets_with_actions;
  std::vector<RuleFailure> widgets_with_additional_actions;
  std::vector<RuleFailure> fields_with_additional_actions;
  std::vector<RuleFailure> catalog_with_additional_actions;
  std::vector<RuleFailure> pages_with_additional_actions;
  FailureTally outline_entries;
  FailureTally file_specs_with_embedded_files;
  FailureTally file_specs_missing_f_or_uf;
  FailureTally file_specs_missing_or_empty_f_or_uf;
  FailureTally media_clips_missing_ct;
  FailureTally media_clips_missing_alt;
};

} // namespace velt
