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

struct ExtensionSchemaDefinitions;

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

// A property that the table lacks is still defined when the packet's own extension schemas
// declare it for its predefined namespace (ISO 19005-1, 6.7.8; ISO 19005-2, 6.6.2.3.1: extension
// schemas may add properties to predefined namespaces); its value is then checked against the
// declared type with the extension properties. The table's own names keep their table type.

// "{namespace}name" of every property of a predefined namespace that neither the table nor the
// declarations define.
[[nodiscard]] std::set<std::string>
inspect_predefined_xmp_properties(const XmpPropertyModel &model, bool pdfa_part_2_or_3,
                                  const ExtensionSchemaDefinitions &declared);
// "{namespace}name (type)" of every predefined property whose value does not have its type's
// shape. A name the table lacks is no finding here: it is undefined, not mis-shaped.
[[nodiscard]] std::set<std::string>
inspect_predefined_xmp_value_types(const XmpPropertyModel &model, bool pdfa_part_2_or_3);

} // namespace velt
