#include "validation/core/rule_groups.hpp"
#include "validation/document/preparation.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_xmp_pdfa(const RuleContext &, ValidationFailures &) {}
void validate_info_consistency(const RuleContext &, ValidationFailures &) {}
bool validate_pdfua_identification(const RuleContext &, ValidationFailures &) { return false; }
bool validate_pdfua_metadata(const RuleContext &, ValidationFailures &) { return false; }

} // namespace velt

namespace velt {

bool xmp_preflight_failure(const PdfDocument &document, ValidationProfile profile) {
  (void)document, (void)profile;
  return false;
}

} // namespace velt
