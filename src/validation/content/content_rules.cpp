// The PDF/UA rules on how content is tagged, from the content pass's findings.
#include "validation/core/rule_groups.hpp"

#include "validation/core/format.hpp"

namespace velt {

void validate_pdfua_content_tagging(const RuleContext &ctx, ValidationFailures &failures) {
  const ContentExecutionSummary &content = ctx.inspections.content;
  aggregate_failures(content.artifacts_inside_tagged_content, "PDFUA1-ARTIFACT-NESTED-001",
                     failures);
  aggregate_failures(content.tagged_content_inside_artifacts,
                     "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", failures);
  aggregate_failures(content.untagged_content, "PDFUA1-CONTENT-TAGGING-001", failures);
  // A form with MCIDs painted more than once gives its marked content several parents.
  for (const auto &[id, use] : content.form_xobjects) {
    if (!use.contains_mcid || use.references < 2)
      continue;
    failures.push(failure("PDFUA1-FORM-STRUCTURE-001",
                          format("Form XObject ({}, {}) contains marked content with MCIDs and is "
                                 "referenced {} times; its semantic parent is not unique",
                                 id.object_number, id.generation, use.references),
                          id, FailureCategory::Conformance));
  }
}

} // namespace velt
