// The PDF/UA rules on how content is tagged, from the content pass's findings.
#include "validation/core/rule_groups.hpp"

namespace velt {

void validate_pdfua_content_tagging(const RuleContext &ctx, ValidationFailures &failures) {
  const ContentExecutionSummary &content = ctx.inspections.content;
  aggregate_failures(content.artifacts_inside_tagged_content, "PDFUA1-ARTIFACT-NESTED-001",
                     failures);
  aggregate_failures(content.tagged_content_inside_artifacts,
                     "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", failures);
  aggregate_failures(content.untagged_content, "PDFUA1-CONTENT-TAGGING-001", failures);
}

} // namespace velt
