#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_colour(const RuleContext &, ValidationFailures &) {}
void validate_xobjects(const RuleContext &, ValidationFailures &) {}
void validate_graphics(const RuleContext &, ValidationFailures &) {}

} // namespace velt
