#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_annotations(const RuleContext &, ValidationFailures &) {}
void validate_actions(const RuleContext &, ValidationFailures &) {}
void validate_forms(const RuleContext &, ValidationFailures &) {}
void validate_pdfua_interactive(const RuleContext &, ValidationFailures &) {}

} // namespace velt
