#pragma once
// The properties predefined by the XMP Specification (2004) for PDF/A-1, and the additions
// that PDF/A-2 and PDF/A-3 accept, with their value types; and the inspections that find
// undefined predefined properties and mis-shaped predefined values.
#include "validation/xmp/xmp_property.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velt {

// Whether some searched row of the table belongs to the namespace. `pdfa_part_2_or_3` adds the
// additions to the search.
[[nodiscard]] bool predefined_xmp2004_namespace(std::string_view namespace_uri,
                                                bool pdfa_part_2_or_3);
// The type key of a predefined property; the additions, when searched, come first.
[[nodiscard]] std::optional<std::string_view>
predefined_xmp2004_type(std::string_view namespace_uri, std::string_view local_name,
                        bool pdfa_part_2_or_3);

// The rows of each part of the table, "{namespace}name=type", in table order (for tests).
[[nodiscard]] std::size_t predefined_xmp2004_base_row_count();
[[nodiscard]] std::size_t predefined_xmp2004_addition_row_count();

// "{namespace}name" of every property of a predefined namespace that the table lacks.
[[nodiscard]] std::set<std::string> inspect_predefined_xmp_properties(const XmpPropertyModel &model,
                                                                      bool pdfa_part_2_or_3);
// "{namespace}name (type)" of every predefined property whose value does not have its type's
// shape, and "{namespace}name (undefined)" of every property the table lacks.
[[nodiscard]] std::set<std::string>
inspect_predefined_xmp_value_types(const XmpPropertyModel &model, bool pdfa_part_2_or_3);

} // namespace velt
