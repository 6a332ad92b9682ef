#pragma once
// Findings about implementation limits of PDF values.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct ObjectLimitsSummary {};

} // namespace velt
