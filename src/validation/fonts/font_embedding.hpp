#pragma once
// Findings about font dictionaries, embedding and font programs.
#include "validation/core/report.hpp"

#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct FontEmbeddingSummary {};

} // namespace velt
