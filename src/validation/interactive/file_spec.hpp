#pragma once
// The embedded-file check of one file specification: a PDF value only, never followed, opened
// or fetched, and its /EF stream is not decoded here.
#include "pdf/try.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <optional>
#include <string_view>

namespace velt::file_spec {

// "{context} contains an EF entry" when the value resolves to a dictionary with a non-null
// /EF, located at the file specification's id when the value was a reference.
[[nodiscard]] Result<std::optional<RuleFailure>> inspect(const LoadedDocument &document,
                                                         const PdfObject &value,
                                                         const SafetyLimits &limits,
                                                         std::string_view context);

} // namespace velt::file_spec
