#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_xmp_pdfa(const RuleContext &, ValidationFailures &) {}
void validate_info_consistency(const RuleContext &, ValidationFailures &) {}
bool validate_pdfua_identification(const RuleContext &, ValidationFailures &) { return false; }
bool validate_pdfua_metadata(const RuleContext &, ValidationFailures &) { return false; }

} // namespace velt
