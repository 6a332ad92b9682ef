#pragma once
// XMP value types: the normalisation of type names into keys, the built-in structured types,
// and the test that a property's value has the shape its type demands.
#include "validation/xmp/xmp_property.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace velt {

// A value type declared by an extension schema without fields.
struct ExtensionSimpleType {
  friend bool operator==(const ExtensionSimpleType &, const ExtensionSimpleType &) = default;
};
// A value type declared with fields: their namespace and each field's value-type text.
struct ExtensionStructuredType {
  std::string namespace_uri;
  std::map<std::string, std::string> fields;
  friend bool operator==(const ExtensionStructuredType &,
                         const ExtensionStructuredType &) = default;
};
using ExtensionTypeDefinition = std::variant<ExtensionSimpleType, ExtensionStructuredType>;
// The value types declared for one schema namespace, by type key.
using ExtensionTypeMap = std::map<std::string, ExtensionTypeDefinition>;

// The normalised key of a type name: lower case, "Closed Choice of Text" read as "text", an
// array kind without item type read as an array of text ("Bag" gives "bag text").
[[nodiscard]] std::string xmp_type_key(std::string_view type);

// Whether the property has the shape of the type. `extension_types` are the value types that
// the packet's extension schemas declare for the property's namespace (none for predefined
// properties).
[[nodiscard]] bool value_type_matches(const XmpProperty &property, std::string_view type,
                                      const ExtensionTypeMap *extension_types = nullptr);

// The same test for the properties of one packet. Every type text met (declared types and the
// field types of struct types) is read once and then found again by its address: the type
// texts and extension type maps given must stay alive and unchanged while the checker is used.
// A struct type shared by many properties thus costs its field types' length once.
class ValueTypeChecker {
public:
  ValueTypeChecker();
  ~ValueTypeChecker();
  ValueTypeChecker(ValueTypeChecker &&) noexcept;
  ValueTypeChecker &operator=(ValueTypeChecker &&) noexcept;

  [[nodiscard]] bool matches(const XmpProperty &property, std::string_view type,
                             const ExtensionTypeMap *extension_types = nullptr);

  struct Chains;

private:
  std::unique_ptr<Chains> chains_;
};

// Whether a simple value reads as an XMP integer, real, boolean, MIME type or GPS coordinate.
[[nodiscard]] bool is_xmp_integer_text(std::string_view value);
[[nodiscard]] bool is_xmp_real_text(std::string_view value);
[[nodiscard]] bool is_xmp_mime_type(std::string_view value);
[[nodiscard]] bool is_xmp_gps_coordinate(std::string_view value);

} // namespace velt
