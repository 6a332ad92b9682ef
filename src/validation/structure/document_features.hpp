#pragma once
// Findings about the structure tree and document-level features.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct DocumentFeatureSummary {};

} // namespace velt
