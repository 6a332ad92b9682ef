#pragma once
// The subset of RDF/XML that the XMP Specification (2004) accepts: the classification of RDF
// names, the per-node bookkeeping of declared properties and qualifiers, and the validation
// of a packet's `rdf:RDF` element.
#include "validation/xmp/xml_tree.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velt {

enum class RdfTerm : uint8_t {
  Other,
  Rdf,
  Id,
  About,
  ParseType,
  Resource,
  NodeId,
  Datatype,
  Description,
  Li,
  Old,
};

// The term of an expanded name; an empty namespace is "no namespace".
[[nodiscard]] RdfTerm rdf_term(std::string_view namespace_uri, std::string_view local_name);
// The same for an attribute, where an unprefixed `ID` or `about` on an element of the RDF
// namespace means rdf:ID or rdf:about.
[[nodiscard]] RdfTerm rdf_attribute_term(xml::XmlNode element, const xml::XmlAttribute &attribute);

enum class RdfCompoundKind : uint8_t { Schema, Struct, Array };

// The namespaces of one parsed packet, by the tree's interned ids: an id stands for one URI,
// so names compare without reading URIs, however long. The Dublin Core alias shares the id of
// Dublin Core.
class RdfNamespaces {
public:
  // The id of a namespace that the packet never declares.
  static constexpr xml::XmlNamespaceId kUndeclared = UINT32_MAX;
  explicit RdfNamespaces(const xml::XmlDocument &document);
  [[nodiscard]] xml::XmlNamespaceId canonical(xml::XmlNamespaceId id) const {
    return id == dc_alias_ ? dc_ : id;
  }
  // The URI of a canonical id (Dublin Core for the alias).
  [[nodiscard]] std::string_view uri(xml::XmlNamespaceId id) const;
  [[nodiscard]] xml::XmlNamespaceId rdf() const { return rdf_; }
  [[nodiscard]] xml::XmlNamespaceId xml() const { return xml_; }

private:
  const xml::XmlDocument *document_;
  xml::XmlNamespaceId rdf_;
  xml::XmlNamespaceId xml_;
  xml::XmlNamespaceId dc_;
  xml::XmlNamespaceId dc_alias_;
};

// An expanded name: a canonical namespace id (xml::kNoXmlNamespace for none) and a local name
// viewed in the parsed tree.
struct RdfName {
  xml::XmlNamespaceId namespace_id = xml::kNoXmlNamespace;
  std::string_view local_name;
  friend auto operator<=>(const RdfName &, const RdfName &) = default;
};

// The bookkeeping of one RDF node while a packet is validated.
struct RdfNodeState {
  std::optional<RdfCompoundKind> kind; // absent for the top level
  std::set<RdfName> children;
  std::set<RdfName> qualifiers;
  std::unique_ptr<RdfNodeState> value_child;
  std::optional<RdfName> value_name; // rdf:value, once declared as a child

  // Declares a property of this node; true when the name is rdf:value.
  [[nodiscard]] std::expected<bool, std::string> add_child(const RdfNamespaces &namespaces,
                                                           RdfName name);
  [[nodiscard]] std::expected<void, std::string> add_qualifier(const RdfNamespaces &namespaces,
                                                               RdfName name);
  // Moves the qualifiers of an rdf:value child, and the other fields, to the qualifiers.
  [[nodiscard]] std::expected<void, std::string> fixup_qualified_value();
};

// Validates the children of `rdf_root` as the top-level node elements of a packet. The error
// is the first violation found.
[[nodiscard]] std::expected<void, std::string> validate_rdf(const xml::XmlDocument &document,
                                                            xml::XmlNode rdf_root);

// Every CDATA section inside `rdf_root` must start inside an ignored iX:changes property of a
// top-level description.
[[nodiscard]] std::expected<void, std::string>
check_cdata_sections(const xml::XmlDocument &document, xml::XmlNode rdf_root);

} // namespace velt
