/*
 * Turns the annotation, action and form inspection summaries into rule failures for PDF/A and
 * PDF/UA. Each validate_ function reads lists already filled in ctx.inspections and hands each to
 * aggregate_failures under a rule id. The PDF/A functions return at once for any other profile,
 * and where the lists differ they choose between the PDF/A-1 list and the PDF/A-2 or 3 list.
 */
#include "validation/core/profile.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/graphics/output_intents.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_annotations(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const AnnotationSummary &a = ctx.inspections.annotations;
  // Any PDF/A profile that is not part 2 or 3 is treated as PDF/A-1 here.
  const bool pdfa1 = !is_pdfa_2_or_3(ctx.profile);
  aggregate_failures(pdfa1 ? a.invalid_subtypes : a.invalid_subtypes_pdfa2,
                     "PDFA1B-ANNOTATION-SUBTYPE-001", failures);
  if (pdfa1)
    aggregate_failures(a.invalid_opacities, "PDFA1B-ANNOTATION-OPACITY-001", failures);
  aggregate_failures(pdfa1 ? a.invalid_flags : a.invalid_flags_pdfa2,
                     "PDFA1B-ANNOTATION-FLAGS-001", failures);
  if (!pdfa1) {
    aggregate_failures(a.missing_flags_pdfa2, "PDFA1B-ANNOTATION-FLAGS-PRESENT-001", failures);
    aggregate_failures(a.missing_appearances_pdfa2, "PDFA1B-ANNOTATION-AP-REQUIRED-001",
                       failures);
  }
  aggregate_failures(a.invalid_appearance_entries, "PDFA1B-ANNOTATION-AP-ENTRIES-001", failures);
  aggregate_failures(a.invalid_button_appearances, "PDFA1B-WIDGET-BUTTON-APPEARANCE-001",
                     failures);
  aggregate_failures(a.invalid_other_appearances, "PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001",
                     failures);
  // Colour uses are reported only under PDF/A-1 and only when the output intent's colour space is
  // not the four-character "RGB ", trailing space included.
  if (pdfa1 && pdfa_output_color_space(ctx.document.output_intents_summary.entries) != "RGB ")
    aggregate_failures(a.color_uses, "PDFA1B-ANNOTATION-COLOR-001", failures);
}
void validate_actions(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const ActionSummary &a = ctx.inspections.actions;
  const bool pdfa1 = !is_pdfa_2_or_3(ctx.profile);
  if (pdfa1) {
    aggregate_failures(a.widgets_with_actions, "PDFA1B-WIDGET-ACTION-001", failures);
    aggregate_failures(a.widgets_with_additional_actions,
                       "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", failures);
  } else {
    // Under PDF/A-2 and 3 both widget lists go under one rule: a copy of the /A findings followed
    // by the /AA findings.
    std::vector<RuleFailure> widgets = a.widgets_with_actions;
    widgets.insert(widgets.end(), a.widgets_with_additional_actions.begin(),
                   a.widgets_with_additional_actions.end());
    aggregate_failures(widgets, "PDFA1B-WIDGET-ACTION-001", failures);
  }
  aggregate_failures(pdfa1 ? a.invalid_action_types : a.invalid_action_types_pdfa2,
                     "PDFA1B-ACTION-TYPE-001", failures);
  aggregate_failures(a.invalid_named_actions, "PDFA1B-NAMED-ACTION-001", failures);
  aggregate_failures(a.fields_with_additional_actions, "PDFA1B-FIELD-ADDITIONAL-ACTIONS-001",
                     failures);
  aggregate_failures(a.catalog_with_additional_actions, "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001",
                     failures);
  // Page /AA findings are reported only beyond PDF/A-1.
  if (!pdfa1)
    aggregate_failures(a.pages_with_additional_actions, "PDFA1B-PAGE-ADDITIONAL-ACTIONS-001",
                       failures);
}

void validate_forms(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const FormSummary &forms = ctx.inspections.forms;
  aggregate_failures(forms.invalid_need_appearances, "PDFA1B-ACROFORM-NEED-APPEARANCES-001",
                     failures);
  aggregate_failures(forms.widgets_without_appearances, "PDFA1B-WIDGET-APPEARANCE-001", failures);
}

// Has no profile test of its own, so it reports whatever the summaries hold.
void validate_pdfua_interactive(const RuleContext &ctx, ValidationFailures &failures) {
  const FormSummary &forms = ctx.inspections.forms;
  const AnnotationSummary &a = ctx.inspections.annotations;
  aggregate_failures(forms.dynamic_xfa_forms, "PDFUA1-DYNAMIC-XFA-001", failures);
  aggregate_failures(a.annotations_not_nested_in_annot, "PDFUA1-ANNOTATION-ANNOT-TAG-001",
                     failures);
  aggregate_failures(a.annotations_missing_contents_or_alt, "PDFUA1-ANNOTATION-CONTENTS-ALT-001",
                     failures);
  aggregate_failures(a.trapnet_annotations, "PDFUA1-TRAPNET-ANNOTATION-001", failures);
  aggregate_failures(a.printer_mark_annotations, "PDFUA1-PRINTER-MARK-ARTIFACT-001", failures);
  aggregate_failures(a.links_not_nested_in_link, "PDFUA1-LINK-LINK-TAG-001", failures);
  aggregate_failures(a.links_missing_contents, "PDFUA1-LINK-CONTENTS-001", failures);
  aggregate_failures(a.pages_missing_tabs, "PDFUA1-PAGE-TABS-001", failures);
  // Widget findings carry a page number, so they go through the location variant, with no explicit
  // location passed.
  aggregate_failures_with_location(forms.widgets_missing_tu_or_alt, "PDFUA1-FORM-FIELD-TU-ALT-001",
                                   std::nullopt, failures);
  aggregate_failures_with_location(forms.widgets_not_nested_in_form, "PDFUA1-WIDGET-FORM-TAG-001",
                                   std::nullopt, failures);
  aggregate_failures(ctx.inspections.actions.media_clips_missing_ct, "PDFUA1-MEDIA-CLIP-CT-001",
                     failures);
  aggregate_failures(ctx.inspections.actions.media_clips_missing_alt,
                     "PDFUA1-MEDIA-CLIP-ALT-001", failures);
}

} // namespace velt
