/*
 * Reads the RDF properties of a parsed XMP packet through XmpProperty handles. Each handle is a
 * node plus an optional attribute index, so one type covers both property elements and property
 * attributes. The value, simplicity and struct queries first step down through rdf:value wrappers,
 * then read the innermost element's attributes and children. find_xmp_root locates rdf:RDF, and
 * the XmpPropertyModel constructor then collects the top-level properties of every rdf:Description
 * once for later lookups. braced_name and FindingTextSet bound the size of the text that findings
 * carry.
 */
#include "validation/xmp/xmp_property.hpp"

#include "validation/xmp/namespaces.hpp"
#include "validation/xmp/rdf.hpp"

#include <algorithm>

namespace velt {

namespace {

using xml::XmlAttribute;
using xml::XmlNode;

// A value may wrap another through rdf:value; each step goes one element deeper, and the tree
// is at most kMaxXmlDepth deep, so this bound is never reached by a parsed packet.
constexpr std::size_t kMaxValueHops = xml::kMaxXmlDepth + 1;

// Only the exact value "Resource" counts; any other rdf:parseType value is treated as absent.
bool is_parse_type_resource(XmlNode element) {
  const auto attribute = element.attribute(xmp_ns::kRdf, "parseType");
  return attribute && attribute->value() == "Resource";
}

bool has_element_child(XmlNode element) { return static_cast<bool>(element.first_element_child()); }

bool is_xml_lang(const XmlAttribute &attribute) { return attribute.is(xmp_ns::kXml, "lang"); }

// Looks for rdf:value first among the element's own element children, then among the children of
// its first element child only, which is the node element of a resource-form property such as
// p/rdf:Description/rdf:value. The first match in document order wins, and later rdf:value
// siblings are ignored.
std::optional<XmlNode> qualified_value_of(XmlNode element) {
  for (XmlNode child = element.first_element_child(); child; child = child.next_element_sibling())
    if (child.is(xmp_ns::kRdf, "value"))
      return child;
  if (const XmlNode first = element.first_element_child())
    for (XmlNode child = first.first_element_child(); child; child = child.next_element_sibling())
      if (child.is(xmp_ns::kRdf, "value"))
        return child;
  return std::nullopt;
}

// These terms name the node rather than describe it, so they are never collected as properties or
// struct fields.
bool is_identity_term(RdfTerm term) {
  return term == RdfTerm::Id || term == RdfTerm::About || term == RdfTerm::NodeId;
}

// Attributes of an empty property element that make it a struct.
bool is_property_attribute(XmlNode element, const XmlAttribute &attribute) {
  // RdfTerm::Other leaves out RDF syntax attributes, xml:lang is a qualifier, and rdf:value is
  // excluded explicitly, so none of these becomes a field.
  return rdf_attribute_term(element, attribute) == RdfTerm::Other && !is_xml_lang(attribute) &&
         !attribute.is(xmp_ns::kRdf, "value");
}

enum class Walk : uint8_t { Continue, Stop };

// Depth-first search that overwrites packet_header at each xpacket instruction, so the last one
// met before stopping wins. It stops at the first rdf:RDF. Any other element is searched in turn,
// and the search moves on to its siblings only when nothing was found inside.
Walk search_root(XmlNode parent, XmpRoot &root) {
  for (XmlNode child : parent.children()) {
    if (child.is_processing_instruction()) {
      if (child.pi_target() == "xpacket")
        root.packet_header = child.text();
      continue;
    }
    if (!child.is_element())
      continue;
    if (child.is(xmp_ns::kRdf, "RDF")) {
      root.rdf = child;
      return Walk::Stop;
    }
    if (child.is(xmp_ns::kX, "xmpmeta") || child.is(xmp_ns::kX, "xapmeta")) {
      (void)search_root(child, root);
      return Walk::Stop;
    }
    // Recursion follows the element depth, which the depth check has bounded.
    if (search_root(child, root) == Walk::Stop)
      return Walk::Stop;
  }
  return Walk::Continue;
}

} // namespace

// The index was fixed at construction and must be below the owner's attribute count.
std::optional<XmlAttribute> XmpProperty::as_attribute() const {
  if (!is_attribute())
    return std::nullopt;
  return node_.attributes()[attribute_index_];
}

// Attributes and elements without a namespace yield no URI, so is() never matches them, not even
// against an empty URI text.
std::optional<std::string_view> XmpProperty::namespace_uri() const {
  if (const auto attribute = as_attribute()) {
    if (!attribute->has_namespace())
      return std::nullopt;
    return xmp_ns::canonical(attribute->namespace_uri());
  }
  if (!node_.has_namespace())
    return std::nullopt;
  return xmp_ns::canonical(node_.namespace_uri());
}

std::string_view XmpProperty::local_name() const {
  if (const auto attribute = as_attribute())
    return attribute->local_name();
  return node_.local_name();
}

// Compares the canonical URI, so an aliased namespace matches its canonical text.
bool XmpProperty::is(std::string_view namespace_uri_text, std::string_view local) const {
  const auto ns = namespace_uri();
  return ns && *ns == namespace_uri_text && local_name() == local;
}

// Elements store expanded names, so the raw tag is read back from the source. For example,
// "<dc:title xml:lang=..." scans from '<' up to the space, giving "dc:title" and prefix "dc". A
// range that does not start at '<' inside text, or a name without a colon such as "<title>",
// yields no prefix. A name written ":x" yields an empty prefix.
std::optional<std::string_view> XmpProperty::prefix(std::string_view text) const {
  std::string_view raw;
  if (const auto attribute = as_attribute()) {
    raw = attribute->qualified_name();
  } else {
    const std::size_t begin = node_.source_range().begin;
    if (begin >= text.size() || text[begin] != '<')
      return std::nullopt;
    std::size_t end = begin + 1;
    while (end < text.size()) {
      const char c = text[end];
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>')
        break;
      ++end;
    }
    raw = text.substr(begin + 1, end - begin - 1);
  }
  const std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  return raw.substr(0, colon);
}

std::optional<XmlNode> XmpProperty::qualified_value() const {
  if (is_attribute())
    return std::nullopt;
  return qualified_value_of(node_);
}

// After unwrapping, the checks run in this order: the rdf:value attribute, the rdf:resource
// attribute, then a leading text child. An element with neither text first nor element children
// gives an empty string; "<p><!--c-->abc</p>" gives "" because its first child is a comment.
// Struct or array content gives no value.
std::optional<std::string_view> XmpProperty::value() const {
  if (const auto attribute = as_attribute())
    return attribute->value();
  XmlNode element = node_;
  for (std::size_t hop = 0; hop < kMaxValueHops; ++hop) {
    if (const auto inner = qualified_value_of(element)) {
      element = *inner;
      continue;
    }
    if (const auto attribute = element.attribute(xmp_ns::kRdf, "value"))
      return attribute->value();
    if (const auto attribute = element.attribute(xmp_ns::kRdf, "resource"))
      return attribute->value();
    const XmlNode first = element.first_child();
    if (first && first.is_text())
      return first.text();
    if (!has_element_child(element))
      return std::string_view();
    return std::nullopt;
  }
  return std::nullopt;
}

// Attributes are always simple. parseType="Resource" marks a struct even when the element is
// empty; otherwise the element is simple exactly when it has no element child.
bool XmpProperty::is_simple() const {
  if (is_attribute())
    return true;
  XmlNode element = node_;
  for (std::size_t hop = 0; hop < kMaxValueHops; ++hop) {
    if (const auto inner = qualified_value_of(element)) {
      element = *inner;
      continue;
    }
    if (is_parse_type_resource(element))
      return false;
    return !has_element_child(element);
  }
  return false;
}

// Only the first rdf:Bag, rdf:Seq or rdf:Alt child is used, and any later container is ignored.
std::optional<XmlNode> XmpProperty::array_container() const {
  if (is_attribute())
    return std::nullopt;
  for (XmlNode child = node_.first_element_child(); child; child = child.next_element_sibling())
    if (child.is(xmp_ns::kRdf, "Bag") || child.is(xmp_ns::kRdf, "Seq") ||
        child.is(xmp_ns::kRdf, "Alt"))
      return child;
  return std::nullopt;
}

std::optional<ArrayKind> XmpProperty::array_kind() const {
  const auto container = array_container();
  if (!container)
    return std::nullopt;
  const std::string_view name = container->local_name();
  if (name == "Bag")
    return ArrayKind::Bag;
  if (name == "Seq")
    return ArrayKind::Seq;
  // array_container yields only Bag, Seq or Alt elements, so what is left here is Alt.
  return ArrayKind::Alt;
}

// Only rdf:li children become items, and other elements are skipped. A non-array or an attribute
// property gives an empty vector.
std::vector<XmpProperty> XmpProperty::array_items() const {
  std::vector<XmpProperty> items;
  if (const auto container = array_container())
    for (XmlNode child = container->first_element_child(); child;
         child = child.next_element_sibling())
      if (child.is(xmp_ns::kRdf, "li"))
        items.push_back(element(child));
  return items;
}

std::optional<std::string_view> XmpProperty::xml_lang() const {
  if (is_attribute())
    return std::nullopt;
  if (const auto attribute = node_.attribute(xmp_ns::kXml, "lang"))
    return attribute->value();
  return std::nullopt;
}

// The three forms are tried in order, and the first that applies decides. In the parseType form,
// every element child is taken, rdf:value included.
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty &property) {
  if (property.is_attribute())
    return std::nullopt;
  const XmlNode element = property.node();
  std::vector<XmpProperty> fields;
  if (is_parse_type_resource(element)) {
    for (XmlNode child = element.first_element_child(); child; child = child.next_element_sibling())
      fields.push_back(XmpProperty::element(child));
    return fields;
  }
  // Only the first element child is read, as the node element; any further siblings are ignored,
  // and so is its xml:lang.
  if (const XmlNode node = element.first_element_child()) {
    const auto attributes = node.attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      const XmlAttribute attribute = attributes[i];
      if (!is_identity_term(rdf_attribute_term(node, attribute)) && !is_xml_lang(attribute))
        fields.push_back(XmpProperty::attribute(node, i));
    }
    for (XmlNode child = node.first_element_child(); child; child = child.next_element_sibling())
      fields.push_back(XmpProperty::element(child));
    return fields;
  }
  // Any child other than a comment, text included, rules out the empty-element form.
  for (XmlNode child : element.children())
    if (!child.is_comment())
      return std::nullopt;
  const auto attributes = element.attributes();
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const XmlAttribute attribute = attributes[i];
    // An rdf:value or rdf:resource anywhere among the attributes rejects the struct, even after
    // fields were already gathered.
    if (attribute.is(xmp_ns::kRdf, "value") || attribute.is(xmp_ns::kRdf, "resource"))
      return std::nullopt;
    if (is_property_attribute(element, attribute))
      fields.push_back(XmpProperty::attribute(element, i));
  }
  // An empty element with no property attributes, such as <p/>, is not a struct.
  if (fields.empty())
    return std::nullopt;
  return fields;
}

bool is_ignored_ix_changes_property(const xml::XmlDocument &document, XmlNode element) {
  // Compares the raw qualified name, so the same namespace bound to another prefix does not match.
  if (!element.is_element() || element.qualified_name() != "iX:changes")
    return false;
  for (const XmlAttribute attribute : element.attributes())
    if (!is_xml_lang(attribute))
      return false;
  for (XmlNode child : element.children())
    if (child.is_element() || child.is_processing_instruction())
      return true;
  // Otherwise only a CDATA section, found by its source range, qualifies the element.
  return document.has_cdata_section_in(element.source_range());
}

// Yields an empty rdf when the document has no rdf:RDF, so callers must check it before building a
// model.
XmpRoot find_xmp_root(const xml::XmlDocument &document) {
  XmpRoot root;
  (void)search_root(document.document_node(), root);
  return root;
}

// Only a pointer to document is kept, so the document must outlive the model. Properties keep
// document order: per description, its attributes first, then its children, and descriptions are
// concatenated.
XmpPropertyModel::XmpPropertyModel(const xml::XmlDocument &document, XmlNode rdf_root)
    : document_(&document), root_(rdf_root) {
  for (XmlNode description = rdf_root.first_element_child(); description;
       description = description.next_element_sibling()) {
    if (!description.is(xmp_ns::kRdf, "Description"))
      continue;
    const auto attributes = description.attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i)
      if (!is_identity_term(rdf_attribute_term(description, attributes[i])))
        top_.push_back(XmpProperty::attribute(description, i));
    for (XmlNode child = description.first_element_child(); child;
         child = child.next_element_sibling())
      if (!is_ignored_ix_changes_property(document, child))
        top_.push_back(XmpProperty::element(child));
  }
  for (const XmpProperty &property : top_)
    if (!property.is(xmp_ns::kPdfaExtension, "schemas"))
      xmp_.push_back(property);
}

// Scans top_, which still holds pdfaExtension:schemas, and returns element properties only.
std::vector<XmpProperty> XmpPropertyModel::property_nodes(std::string_view namespace_uri,
                                                          std::string_view local_name) const {
  std::vector<XmpProperty> nodes;
  for (const XmpProperty &property : top_)
    if (property.is_element() && property.is(namespace_uri, local_name))
      nodes.push_back(property);
  return nodes;
}

// Scans xmp_ and skips properties without a value, such as structs and arrays; the values are
// copied into owned strings.
std::vector<std::string> XmpPropertyModel::property_values(std::string_view namespace_uri,
                                                           std::string_view local_name) const {
  std::vector<std::string> values;
  for (const XmpProperty &property : xmp_)
    if (property.is(namespace_uri, local_name))
      if (const auto value = property.value())
        values.emplace_back(*value);
  return values;
}

bool XmpPropertyModel::contains_namespace_property(std::string_view namespace_uri) const {
  for (const XmpProperty &property : xmp_)
    if (const auto ns = property.namespace_uri(); ns && *ns == namespace_uri)
      return true;
  return false;
}

namespace {

// Backs up over UTF-8 continuation bytes (10xxxxxx) so no character is split. For example, if a
// three-byte character starts at byte 1023, part[1024] is a continuation byte and the cut falls
// back to 1023, giving 1023 bytes plus "...". Reading part[cut] is in range because part is longer
// than the cap.
void append_capped(std::string &out, std::string_view part) {
  if (part.size() <= kMaxNamePartBytes) {
    out.append(part);
    return;
  }
  std::size_t cut = kMaxNamePartBytes;
  while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80)
    --cut;
  out.append(part.substr(0, cut));
  out.append("...");
}

} // namespace

std::string braced_name(std::string_view namespace_uri, std::string_view local_name) {
  std::string text;
  // The extra 8 bytes hold the two braces and two possible "..." markers.
  text.reserve(std::min(namespace_uri.size(), kMaxNamePartBytes) +
               std::min(local_name.size(), kMaxNamePartBytes) + 8);
  text.push_back('{');
  append_capped(text, namespace_uri);
  text.push_back('}');
  append_capped(text, local_name);
  return text;
}

void FindingTextSet::insert(std::string text) {
  // The bound is checked before inserting, so the last accepted text may exceed it; at 1 MiB minus
  // 1 byte held, a 500-byte text is still kept.
  if (bytes_ >= kMaxFindingTextBytes)
    return;
  const std::size_t size = text.size();
  // A duplicate adds nothing to the count.
  if (texts_.insert(std::move(text)).second)
    bytes_ += size;
}

} // namespace velt
