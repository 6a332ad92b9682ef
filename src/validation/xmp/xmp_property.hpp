#pragma once
// Views of the RDF properties of a parsed XMP packet, and the property collections of its top
// level. Views are cheap handles into the XML tree and live no longer than it.
#include "validation/xmp/xml_tree.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

enum class ArrayKind : uint8_t { Bag, Seq, Alt };

// One property: an element (a property element of the tree), or an attribute written on an
// element (a property attribute of an `rdf:Description`, or a struct field in attribute form).
class XmpProperty {
public:
  [[nodiscard]] static XmpProperty element(xml::XmlNode node) { return XmpProperty(node, kNone); }
  [[nodiscard]] static XmpProperty attribute(xml::XmlNode owner, std::size_t index) {
    return XmpProperty(owner, index);
  }

  [[nodiscard]] bool is_attribute() const { return attribute_index_ != kNone; }
  [[nodiscard]] bool is_element() const { return attribute_index_ == kNone; }
  // The element itself, or the owner of the attribute.
  [[nodiscard]] xml::XmlNode node() const { return node_; }
  [[nodiscard]] std::optional<xml::XmlAttribute> as_attribute() const;

  // The namespace URI of the expanded name (Dublin Core alias applied); absent without one.
  [[nodiscard]] std::optional<std::string_view> namespace_uri() const;
  [[nodiscard]] std::string_view local_name() const;
  [[nodiscard]] bool is(std::string_view namespace_uri, std::string_view local_name) const;
  // The lexical prefix as written in `text`, the text that was parsed.
  [[nodiscard]] std::optional<std::string_view> prefix(std::string_view text) const;

  [[nodiscard]] std::optional<std::string_view> value() const;
  [[nodiscard]] std::optional<xml::XmlNode> qualified_value() const;
  [[nodiscard]] bool is_simple() const;
  [[nodiscard]] std::optional<ArrayKind> array_kind() const;
  [[nodiscard]] std::vector<XmpProperty> array_items() const;

  // The value of an `xml:lang` attribute on the element, if any.
  [[nodiscard]] std::optional<std::string_view> xml_lang() const;

private:
  static constexpr std::size_t kNone = SIZE_MAX;
  XmpProperty(xml::XmlNode node, std::size_t attribute_index)
      : node_(node), attribute_index_(attribute_index) {}
  [[nodiscard]] std::optional<xml::XmlNode> array_container() const;

  xml::XmlNode node_;
  std::size_t attribute_index_;
};

// The fields of a struct-valued property, in order; absent when the value is not a struct:
// the element children of an element with rdf:parseType="Resource"; the attributes (less the
// RDF identity attributes), then the element children, of the single node element inside a
// resource property; the property attributes of an empty property element that has neither
// rdf:value nor rdf:resource. `xml:lang` is a qualifier, never a field.
[[nodiscard]] std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty &p);

// Whether an element is an `iX:changes` property that the XMP 2004 parser ignored: the raw tag
// name is exactly iX:changes, every attribute is xml:lang, and it holds an element, a
// processing instruction or a CDATA section.
[[nodiscard]] bool is_ignored_ix_changes_property(const xml::XmlDocument &document,
                                                  xml::XmlNode element);

// The `rdf:RDF` element of a packet and the last `xpacket` header met on the way to it.
struct XmpRoot {
  std::optional<xml::XmlNode> rdf;
  std::optional<std::string_view> packet_header;
};
[[nodiscard]] XmpRoot find_xmp_root(const xml::XmlDocument &document);

// The top-level properties of a packet, computed once.
class XmpPropertyModel {
public:
  XmpPropertyModel(const xml::XmlDocument &document, xml::XmlNode rdf_root);

  [[nodiscard]] const xml::XmlDocument &document() const { return *document_; }
  [[nodiscard]] std::string_view text() const { return document_->source(); }
  [[nodiscard]] xml::XmlNode root() const { return root_; }

  // For each rdf:Description child of rdf:RDF: its attributes other than rdf:ID, rdf:about
  // and rdf:nodeID, then its element children that are not ignored iX:changes properties.
  [[nodiscard]] const std::vector<XmpProperty> &top_level_properties() const { return top_; }
  // The same without pdfaExtension:schemas.
  [[nodiscard]] const std::vector<XmpProperty> &xmp_properties() const { return xmp_; }

  [[nodiscard]] std::vector<XmpProperty> property_nodes(std::string_view namespace_uri,
                                                        std::string_view local_name) const;
  [[nodiscard]] std::vector<std::string> property_values(std::string_view namespace_uri,
                                                         std::string_view local_name) const;
  [[nodiscard]] bool contains_namespace_property(std::string_view namespace_uri) const;

private:
  const xml::XmlDocument *document_;
  xml::XmlNode root_;
  std::vector<XmpProperty> top_;
  std::vector<XmpProperty> xmp_;
};

// The text "{namespace}name" that findings use to name a property. A namespace or name longer
// than kMaxNamePartBytes is cut there (at a character boundary) and marked with "...", so that
// one hostile URI cannot make every message megabytes long.
inline constexpr std::size_t kMaxNamePartBytes = 1024;
[[nodiscard]] std::string braced_name(std::string_view namespace_uri, std::string_view local_name);

// A set of finding texts with a total size bound: once kMaxFindingTextBytes are held, further
// texts are dropped. The rule built from the set still fires; only its listing is cut short.
inline constexpr std::size_t kMaxFindingTextBytes = std::size_t{1} << 20;
class FindingTextSet {
public:
  void insert(std::string text);
  [[nodiscard]] std::set<std::string> take() { return std::move(texts_); }

private:
  std::set<std::string> texts_;
  std::size_t bytes_ = 0;
};

} // namespace velt
