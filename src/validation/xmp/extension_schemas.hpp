#pragma once
// PDF/A extension schemas: the shape of the pdfaExtension:schemas container and its
// descriptions, the properties and value types they declare, and the properties of
// non-predefined namespaces checked against those declarations.
#include "validation/xmp/value_types.hpp"
#include "validation/xmp/xmp_property.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace velt {

struct ExtensionSchemaDefinitions {
  // (namespace URI, local name) -> value-type text
  std::map<std::pair<std::string, std::string>, std::string> properties;
  // namespace URI -> declared value types of that schema
  std::map<std::string, ExtensionTypeMap> types;
};

// Numbers (1 to 19) of the failed extension-schema tests.
[[nodiscard]] std::set<uint8_t> inspect_extension_schemas(const XmpPropertyModel &model);
[[nodiscard]] ExtensionSchemaDefinitions
extension_schema_property_definitions(const XmpPropertyModel &model);
// "{namespace}name" of every property of a non-predefined namespace that no schema declares.
[[nodiscard]] std::set<std::string>
inspect_undefined_extension_xmp_properties(const XmpPropertyModel &model,
                                           const ExtensionSchemaDefinitions &definitions,
                                           bool pdfa_part_2_or_3);
// "{namespace}name (type)" of declared properties of the wrong shape, and
// "{namespace}name (undefined)" of undeclared properties of non-predefined namespaces.
[[nodiscard]] std::set<std::string>
inspect_extension_xmp_value_types(const XmpPropertyModel &model,
                                  const ExtensionSchemaDefinitions &definitions,
                                  bool pdfa_part_2_or_3);

} // namespace velt
