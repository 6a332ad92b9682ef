#pragma once
// Findings about ICC-based, DeviceN and Separation colour spaces.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct IccBasedSummary {};

} // namespace velt
