#include "validation/core/profile.hpp"
#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_annotations(const RuleContext &, ValidationFailures &) {}
void validate_actions(const RuleContext &, ValidationFailures &) {}

void validate_forms(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const FormSummary &forms = ctx.inspections.forms;
  aggregate_failures(forms.invalid_need_appearances, "PDFA1B-ACROFORM-NEED-APPEARANCES-001",
                     failures);
  aggregate_failures(forms.widgets_without_appearances, "PDFA1B-WIDGET-APPEARANCE-001", failures);
}

void validate_pdfua_interactive(const RuleContext &ctx, ValidationFailures &failures) {
  const FormSummary &forms = ctx.inspections.forms;
  aggregate_failures(forms.dynamic_xfa_forms, "PDFUA1-DYNAMIC-XFA-001", failures);
  // The annotation, link and tab-order rules come here.
  aggregate_failures_with_location(forms.widgets_missing_tu_or_alt, "PDFUA1-FORM-FIELD-TU-ALT-001",
                                   std::nullopt, failures);
  aggregate_failures_with_location(forms.widgets_not_nested_in_form, "PDFUA1-WIDGET-FORM-TAG-001",
                                   std::nullopt, failures);
  // The media-clip rules come here.
}

} // namespace velt
