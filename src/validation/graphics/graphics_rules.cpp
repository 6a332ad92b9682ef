#include "validation/core/rule_groups.hpp"
#include "validation/graphics/icc_based.hpp"
#include "validation/graphics/output_intents.hpp"

namespace velt {

void validate_colour(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  validate_output_intents(ctx.profile, ctx.document, failures);
  const IccBasedSummary &colour = ctx.inspections.icc_based;
  const bool pdfa1 = pdfa_part(ctx.profile) == 1;
  aggregate_failures_with_location(pdfa1 ? colour.failures : colour.failures_pdfa2,
                                   "PDFA1B-ICCBASED-001", "direct profile", failures);
  aggregate_failures_with_location(colour.component_failures, "PDFA1B-ICCBASED-COMPONENTS-001",
                                   "direct profile", failures);
  aggregate_failures_with_location(pdfa1 ? colour.invalid_devicen_components
                                         : colour.invalid_devicen_components_pdfa2,
                                   "PDFA1B-DEVICEN-COMPONENTS-001", "direct DeviceN space",
                                   failures);
  if (is_pdfa_2_or_3(ctx.profile)) {
    aggregate_failures_with_location(colour.invalid_devicen_colorants,
                                     "PDFA1B-DEVICEN-COLORANTS-001", "direct DeviceN space",
                                     failures);
    aggregate_failures(colour.inconsistent_separations, "PDFA1B-SEPARATION-CONSISTENCY-001",
                       failures);
  }
  validate_device_color_spaces(
      pdfa_output_color_space(ctx.document.output_intents_summary.entries), colour, failures);
}

// The rules of these areas arrive with their inspections; until then the groups report nothing.
void validate_xobjects(const RuleContext &, ValidationFailures &) {}
void validate_graphics(const RuleContext &, ValidationFailures &) {}

} // namespace velt
