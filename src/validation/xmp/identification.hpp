#pragma once
// The identification schemas of PDF/A (pdfaid) and PDF/UA (pdfuaid): the integer reading of
// their part values and the lexical prefixes of their properties.
#include "validation/xmp/xmp_property.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace velt {

// A signed 32-bit decimal integer: an optional sign, then one or more decimal digits of any
// script (general category Nd), nothing else. Absent outside the signed 32-bit range. The one
// reading behind the declared profile, the preflight and the part rules.
[[nodiscard]] std::optional<int32_t> xmp_integer_value(std::string_view text);

// Failed prefix tests of pdfaid: part (4), conformance (5), amd (6), corr (7).
[[nodiscard]] std::set<uint8_t> inspect_identification_prefixes(const XmpPropertyModel &model);
// Failed prefix tests of pdfuaid: part (3), amd (4), corr (5).
[[nodiscard]] std::set<uint8_t>
inspect_pdfua_identification_prefixes(const XmpPropertyModel &model);

} // namespace velt
