#pragma once
// Findings about stream data, filters and signatures.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct StreamSafetySummary {};

} // namespace velt
