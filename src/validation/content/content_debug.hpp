#pragma once
// The content summary of a PDF as JSON, for debugging and tests (not part of the public API).
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace velt {

// Loads the document and runs the content pass alone (no structure inspection, so no MCID is
// known to carry a language). Tallies appear as {"count", "all_equal", "first"}; byte strings
// as text with one character per byte; object ids as [number, generation].
[[nodiscard]] ValidationResult<std::string> content_summary_json(std::span<const uint8_t> bytes,
                                                                 const SafetyLimits &limits);

} // namespace velt
