#pragma once
// Findings about the structure tree and document-level features.
#include "validation/core/report.hpp"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace velt {

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct DocumentFeatureSummary {
  // (page id, MCID) of the marked content whose structure element carries or inherits a
  // language; the content pass reads it to tell whether shown text has a language.
  std::set<std::pair<PdfObjectId, int64_t>> tagged_text_language;
  // Structure types whose names are not valid UTF-8, reported with the name-encoding rule.
  std::vector<RuleFailure> invalid_unicode_structure_types;
};

} // namespace velt
