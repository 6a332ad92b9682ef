#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_structure_tree(const RuleContext &, ValidationFailures &) {}
void validate_document_language(const RuleContext &, ValidationFailures &) {}
void validate_document_features(const RuleContext &, ValidationFailures &) {}
void validate_pdf_specifications(const RuleContext &, ValidationFailures &) {}
void validate_mark_info_pdfa(const RuleContext &, ValidationFailures &) {}
bool validate_pdfua_tagging_basics(const RuleContext &, ValidationFailures &) { return false; }
void validate_pdfua_structure(const RuleContext &ctx, ValidationFailures &failures) {
  validate_pdfua_content_tagging(ctx, failures);
}
void validate_pdfua_languages(const RuleContext &, ValidationFailures &) {}

} // namespace velt
