#pragma once
// PDF/A extension schemas: the shape of the pdfaExtension:schemas container and its
// descriptions, the properties and value types they declare, and the properties of
// non-predefined namespaces checked against those declarations.
#include "validation/xmp/value_types.hpp"
#include "validation/xmp/xmp_property.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velt {

struct ExtensionSchemaDefinitions {
  // (namespace URI, local name) -> value-type text
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> properties;
  // namespace URI -> declared value types of that schema
  std::map<std::string, ExtensionTypeMap, std::less<>> types;
};

// The value-type keys a declared property or field may use: the built-in keys, the keys a
// schema description declares, and any of these behind container words ("bag seq text").
// Lookups cost time linear in the key however many container words it carries: the keys are
// kept in a trie over their container words, read from the innermost word outwards.
class KnownXmpTypes {
public:
  // The built-in keys.
  KnownXmpTypes();
  // Adds a normalised key (xmp_type_key).
  void add(std::string_view key);
  // Whether the normalised key is known, or is a container word followed by a known key.
  [[nodiscard]] bool contains(std::string_view key) const;

private:
  struct Node {
    uint32_t children[3] = {kNoNode, kNoNode, kNoNode}; // bag, seq, alt
    bool known = false;
  };
  static constexpr uint32_t kNoNode = UINT32_MAX;

  std::map<std::string, uint32_t, std::less<>> cores_;
  std::vector<Node> nodes_;
};

// Whether a value-type text names a known type (after xmp_type_key).
[[nodiscard]] bool xmp_type_is_known(const KnownXmpTypes &known, std::string_view type);

// Numbers (1 to 19) of the failed extension-schema tests.
[[nodiscard]] std::set<uint8_t> inspect_extension_schemas(const XmpPropertyModel &model);
[[nodiscard]] ExtensionSchemaDefinitions
extension_schema_property_definitions(const XmpPropertyModel &model);
// "{namespace}name" of every property of a non-predefined namespace that no schema declares.
[[nodiscard]] std::set<std::string>
inspect_undefined_extension_xmp_properties(const XmpPropertyModel &model,
                                           const ExtensionSchemaDefinitions &definitions,
                                           bool pdfa_part_2_or_3);
// "{namespace}name (type)" of declared properties of the wrong shape. An undeclared property
// is no finding here: it is undefined, not mis-shaped.
[[nodiscard]] std::set<std::string>
inspect_extension_xmp_value_types(const XmpPropertyModel &model,
                                  const ExtensionSchemaDefinitions &definitions,
                                  bool pdfa_part_2_or_3);

} // namespace velt
