#include "validation/xmp/extension_schemas.hpp"

namespace velt {

// The extension-schema inspections arrive with their own change; until then a packet's
// extension schemas and non-predefined properties yield no finding.

std::set<uint8_t> inspect_extension_schemas(const XmpPropertyModel &) { return {}; }

ExtensionSchemaDefinitions extension_schema_property_definitions(const XmpPropertyModel &) {
  return {};
}

std::set<std::string> inspect_undefined_extension_xmp_properties(const XmpPropertyModel &,
                                                                 const ExtensionSchemaDefinitions &,
                                                                 bool) {
  return {};
}

std::set<std::string> inspect_extension_xmp_value_types(const XmpPropertyModel &,
                                                        const ExtensionSchemaDefinitions &, bool) {
  return {};
}

} // namespace velt
