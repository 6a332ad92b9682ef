#pragma once
// Findings about interactive forms.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct FormSummary {
  std::vector<RuleFailure> invalid_need_appearances;
  std::vector<RuleFailure> widgets_without_appearances;
  std::vector<RuleFailure> widgets_missing_tu_or_alt;
  std::vector<RuleFailure> widgets_not_nested_in_form;
  std::vector<RuleFailure> tu_language_failures;
  std::vector<RuleFailure> dynamic_xfa_forms;
};

} // namespace velt
