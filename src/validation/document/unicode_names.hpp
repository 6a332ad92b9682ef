#pragma once
// Findings about the encoding of names: the font /BaseFont names and the Separation and DeviceN
// colourant names reachable from the pages' resources must read as UTF-8.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

enum class InspectionNeed : uint8_t;

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct UnicodeNameSummary {
  // Sorted by object id (absent first) and description, without consecutive duplicates.
  std::vector<RuleFailure> failures;
};

namespace unicode_names {

// Walks every object reachable from each page's resources (each indirect object once for the
// whole document). Only a Required need runs the walk. Fails with ReferenceDepth when the walk
// nests deeper than max_reference_depth, and with the errors of reading the page resources.
[[nodiscard]] Result<UnicodeNameSummary> inspect(const LoadedDocument &document,
                                                 const std::vector<PageEntry> &pages,
                                                 const SafetyLimits &limits, InspectionNeed need);

// The walk from `object` at `depth` with `owner` (explicit stack, depth-first in entry order).
// `visited` holds the indirect objects already walked. The descriptions of the findings made
// before any reference was followed (those owned by `owner`) are appended to `owner_findings`
// when given, so that a walk of the same direct value under another owner can be replayed.
[[nodiscard]] Result<void> inspect_object(const LoadedDocument &document, const PdfObject &object,
                                          std::optional<PdfObjectId> owner,
                                          const SafetyLimits &limits, uint64_t depth,
                                          Visited &visited, std::vector<RuleFailure> &failures,
                                          std::vector<std::string> *owner_findings = nullptr);

// The colourant test on one colour-space array whose first element is a name.
[[nodiscard]] Result<void> inspect_color_space(const LoadedDocument &document,
                                               std::span<const PdfObject> items,
                                               std::optional<PdfObjectId> owner,
                                               const SafetyLimits &limits,
                                               std::vector<RuleFailure> &failures);

// The test on one optional value: a name that is not UTF-8 gives "a {context} name is not valid
// UTF-8" with the owner.
[[nodiscard]] Result<void> inspect_name(const LoadedDocument &document, const PdfObject *value,
                                        std::optional<PdfObjectId> owner,
                                        const SafetyLimits &limits,
                                        std::vector<RuleFailure> &failures,
                                        std::string_view context);

} // namespace unicode_names

} // namespace velt
