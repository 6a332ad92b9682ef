#include "validation/core/rule_groups.hpp"
#include "validation/graphics/output_intents.hpp"

namespace velt {

void validate_colour(const RuleContext &ctx, ValidationFailures &failures) {
  validate_output_intents(ctx.profile, ctx.document, failures);
}

// The rules of these areas arrive with their inspections; until then the groups report nothing.
void validate_xobjects(const RuleContext &, ValidationFailures &) {}
void validate_graphics(const RuleContext &, ValidationFailures &) {}

} // namespace velt
