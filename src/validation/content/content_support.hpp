#pragma once
// What the single pass over every content stream used and found.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct ContentExecutionSummary {};

} // namespace velt
