#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_unicode_names(const RuleContext &, ValidationFailures &) {}

} // namespace velt
