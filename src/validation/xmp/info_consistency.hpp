#pragma once
// PDF/A-1 asks that the document information dictionary and the XMP packet agree wherever an
// Info entry has an XMP counterpart. The rules are run by validate_info_consistency (declared
// with the other rule groups); the date comparison is exposed for tests.
#include "validation/core/collection.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// Compares the Info date under `key` with the XMP dates: nothing happens when Info lacks the
// key; otherwise a failure with `rule_id` is appended unless `xmp_values` holds exactly one
// date that denotes the same instant.
void compare_field(const std::map<std::string, std::string> &info_values, std::string_view key,
                   const std::vector<std::string> &xmp_values, std::string_view rule_id,
                   std::string_view xmp_name, std::optional<PdfObjectId> info_object,
                   ValidationFailures &failures);

} // namespace velt
