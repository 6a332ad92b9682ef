#pragma once
// The action inspection: every action the document can trigger, each inspected once.
#include "validation/interactive/actions.hpp"
#include "validation/interactive/form_inspection.hpp"

namespace velt {

[[nodiscard]] Result<ActionSummary> inspect_actions(const InteractiveContext &context,
                                                    InspectionNeed need);

} // namespace velt
