/*
 * Checks that the RDF inside an XMP packet keeps the grammar that the XMP 2004 parser accepts, and
 * returns the first violation as a message. RdfValidator walks down from the rdf:RDF element,
 * alternating between node elements and property elements. For each property element, choose_form
 * picks one of four forms (literal, resource, parseType Resource, empty). Each level records its
 * field and qualifier names in an RdfNodeState, so duplicates, misplaced rdf:li or rdf:value and
 * conflicting attributes are rejected as they are met. RdfNamespaces folds the dc alias namespace
 * into dc, so both spellings compare equal. check_cdata_sections is a separate pass over the same
 * root that rejects CDATA outside the ignored top-level properties.
 */
#include "validation/xmp/rdf.hpp"

#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/xmp/namespaces.hpp"
#include "validation/xmp/xmp_property.hpp"

#include <algorithm>
#include <vector>

namespace velt {

namespace {

using xml::XmlAttribute;
using xml::XmlNode;
using Status = std::expected<void, std::string>;

// The bare std::unexpected<std::string> converts into any std::expected whose error is a string,
// so this one helper serves both Status and the Form result of choose_form.
std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// Each nesting step of the grammar goes one element deeper in a tree whose depth is already
// bounded; this ceiling only guards the recursion itself.
constexpr std::size_t kMaxRdfNesting = 2 * xml::kMaxXmlDepth + 8;

bool is_xml_lang(const XmlAttribute &attribute) { return attribute.is(xmp_ns::kXml, "lang"); }
bool is_rdf_value(const XmlAttribute &attribute) { return attribute.is(xmp_ns::kRdf, "value"); }

// The whitespace that the XMP 2004 parser skips between RDF elements.
bool is_xmp_text_whitespace(char32_t c) {
  // Covers tab through carriage return, 0x1C through space, and some Unicode space separators.
  // U+00A0, U+2007 and U+202F are not in the set, so text made of them counts as content.
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x205F || c == 0x3000;
}

// Decodes one scalar at a time, so any invalid UTF-8 makes the text non-whitespace and therefore
// content. An empty text counts as whitespace.
bool is_whitespace_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto scalar = unicode::decode_next(text, pos);
    if (!scalar.valid || !is_xmp_text_whitespace(scalar.scalar))
      return false;
  }
  return true;
}

// Only comments and whitespace text may sit between RDF elements. A processing instruction or
// CDATA-bearing text is not skippable, so element lists report it as "expected RDF element".
bool is_skippable(XmlNode child) {
  return child.is_comment() || (child.is_text() && is_whitespace_text(child.text()));
}

// One instance validates one packet. top_level_about_ persists across all top-level node elements,
// so their rdf:about values are compared with each other.
class RdfValidator {
public:
  explicit RdfValidator(const xml::XmlDocument &document)
      : document_(&document), namespaces_(document) {}

  // Every top-level node element shares the same `state`. A property that appears in two
  // rdf:Description elements is therefore reported as declared more than once, not accepted twice.
  Status node_element_list(XmlNode parent, RdfNodeState &state, bool top_level) {
    for (XmlNode child : parent.children()) {
      if (is_skippable(child))
        continue;
      if (!child.is_element())
        return fail("expected RDF element");
      if (auto ok = node_element(child, state, top_level, 0); !ok)
        return ok;
    }
    return {};
  }

private:
  // Names go through canonical() so that a property in the dc alias namespace and the same
  // property in dc become one name when duplicates are checked.
  RdfName name_of(XmlNode element) const {
    return RdfName{namespaces_.canonical(element.namespace_id()), element.local_name()};
  }
  RdfName name_of(const XmlAttribute &attribute) const {
    return RdfName{namespaces_.canonical(attribute.namespace_id()), attribute.local_name()};
  }
  RdfName xml_lang() const { return RdfName{namespaces_.xml(), "lang"}; }
  // Only an element whose namespace is rdf gets an RDF term. Every other element maps to Other,
  // which is a typed node in node position or an ordinary property in property position.
  RdfTerm term_of(XmlNode element) const {
    return element.namespace_id() == namespaces_.rdf() && element.has_namespace()
               ? rdf_term(xmp_ns::kRdf, element.local_name())
               : RdfTerm::Other;
  }

  // The identity attributes (rdf:ID, rdf:about, rdf:nodeID) are mutually exclusive. Any remaining
  // non-RDF attribute is a simple property of `state`; an unqualified one is Other here and then
  // fails in add_child as having no XML namespace.
  Status node_element(XmlNode element, RdfNodeState &state, bool top_level, std::size_t nesting) {
    if (nesting > kMaxRdfNesting)
      return fail("RDF nesting is too deep");
    const RdfTerm term = term_of(element);
    if (term != RdfTerm::Description && term != RdfTerm::Other)
      return fail("node element must be rdf:Description or a typed node");
    if (top_level && term == RdfTerm::Other)
      return fail("top-level typed RDF node is not allowed");
    bool has_identity = false;
    for (const XmlAttribute attribute : element.attributes()) {
      const RdfTerm attribute_term = rdf_attribute_term(element, attribute);
      switch (attribute_term) {
      case RdfTerm::Id:
      case RdfTerm::About:
      case RdfTerm::NodeId:
        if (has_identity)
          return fail("mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes");
        has_identity = true;
        // An empty rdf:about is skipped, so it never causes a mismatch. For example, about="" then
        // about="a" records "a"; a later about="b" on another top-level description fails.
        if (top_level && attribute_term == RdfTerm::About && !attribute.value().empty()) {
          if (top_level_about_ && *top_level_about_ != attribute.value())
            return fail("mismatched top-level rdf:about values");
          top_level_about_ = attribute.value();
        }
        break;
      case RdfTerm::Other: {
        auto added = state.add_child(namespaces_, name_of(attribute));
        if (!added)
          return std::unexpected(std::move(added).error());
        break;
      }
      default:
        return fail("invalid RDF node-element attribute");
      }
    }
    return property_element_list(element, state, top_level, nesting + 1);
  }

  // The ignored ix-changes properties are skipped only directly under a top-level description.
  // They are neither validated nor added to `state`, so they cannot collide with other names.
  Status property_element_list(XmlNode parent, RdfNodeState &state, bool top_level,
                               std::size_t nesting) {
    for (XmlNode child : parent.children()) {
      if (is_skippable(child))
        continue;
      if (!child.is_element())
        return fail("expected RDF element");
      if (top_level && is_ignored_ix_changes_property(*document_, child))
        continue;
      if (auto ok = property_element(child, state, nesting); !ok)
        return ok;
    }
    return {};
  }

  enum class Form : uint8_t { Literal, Resource, ParseTypeResource, Empty };

  // The first attribute that is not xml:lang decides the form alone. rdf:parseType chooses or
  // fails, rdf:datatype means Literal, and anything else means Empty. More than three attributes
  // also means Empty. With no deciding attribute, the children decide: an element or processing
  // instruction means Resource, other content such as text or a comment means Literal, and no
  // children means Empty. For example, <x:p>t</x:p> is Literal and <x:p><rdf:Bag/></x:p> is
  // Resource.
  std::expected<Form, std::string> choose_form(XmlNode element) {
    const auto attributes = element.attributes();
    if (attributes.size() > 3)
      return Form::Empty;
    for (const XmlAttribute attribute : attributes) {
      if (is_xml_lang(attribute))
        continue;
      switch (rdf_attribute_term(element, attribute)) {
      case RdfTerm::ParseType:
        if (attribute.value() == "Literal")
          return fail("rdf:parseType Literal is not allowed in XMP");
        if (attribute.value() == "Resource")
          return Form::ParseTypeResource;
        if (attribute.value() == "Collection")
          return fail("rdf:parseType Collection is not allowed in XMP");
        return fail("unsupported rdf:parseType value");
      case RdfTerm::Datatype:
        return Form::Literal;
      default:
        return Form::Empty;
      }
    }
    bool any_child = false;
    for (XmlNode child : element.children()) {
      if (child.is_element() || child.is_processing_instruction())
        return Form::Resource;
      any_child = true;
    }
    return any_child ? Form::Literal : Form::Empty;
  }

  // A property element is a non-RDF name or rdf:li. rdf:Description, rdf:RDF and the other RDF
  // terms are rejected before any form is chosen.
  Status property_element(XmlNode element, RdfNodeState &state, std::size_t nesting) {
    if (nesting > kMaxRdfNesting)
      return fail("RDF nesting is too deep");
    const RdfTerm term = term_of(element);
    if (term != RdfTerm::Other && term != RdfTerm::Li)
      return fail("invalid RDF property-element name");
    auto form = choose_form(element);
    if (!form)
      return std::unexpected(std::move(form).error());
    switch (*form) {
    case Form::Literal:
      return literal_property(element, state);
    case Form::Resource:
      return resource_property(element, state, nesting);
    case Form::ParseTypeResource:
      return parse_type_resource(element, state, nesting);
    case Form::Empty:
      return empty_property(element, state);
    }
    return {};
  }

  // Makes `fresh` the parent's rdf:value state when the element was rdf:value.
  static void keep_value_child(RdfNodeState &parent, bool is_value,
                               std::unique_ptr<RdfNodeState> fresh) {
    // Otherwise the nested state is dropped after its checks. Only an rdf:value state is kept,
    // because fixup_qualified_value reads its qualifiers.
    if (is_value)
      parent.value_child = std::move(fresh);
  }

  // add_child runs before the attribute checks, so a duplicate or misplaced name is reported
  // first. Child elements can still appear here because rdf:datatype chooses Literal whatever the
  // content is.
  Status literal_property(XmlNode element, RdfNodeState &state) {
    auto is_value = state.add_child(namespaces_, name_of(element));
    if (!is_value)
      return std::unexpected(std::move(is_value).error());
    auto fresh = std::make_unique<RdfNodeState>();
    for (const XmlAttribute attribute : element.attributes()) {
      if (is_xml_lang(attribute)) {
        if (auto ok = fresh->add_qualifier(namespaces_, xml_lang()); !ok)
          return ok;
        continue;
      }
      const RdfTerm term = rdf_attribute_term(element, attribute);
      if (term != RdfTerm::Id && term != RdfTerm::Datatype)
        return fail("invalid literal-property attribute");
    }
    for (XmlNode child : element.children())
      if (child.is_element() || child.is_processing_instruction())
        return fail("invalid child of literal RDF property");
    keep_value_child(state, *is_value, std::move(fresh));
    return {};
  }

  // Exactly one node element is required: any non-whitespace text, or a second element, fails. The
  // nested state is an Array for rdf:Bag, rdf:Seq or rdf:Alt, which allows rdf:li inside it, and a
  // Struct otherwise, which rejects rdf:li.
  Status resource_property(XmlNode element, RdfNodeState &state, std::size_t nesting) {
    auto is_value = state.add_child(namespaces_, name_of(element));
    if (!is_value)
      return std::unexpected(std::move(is_value).error());
    bool has_lang = false;
    for (const XmlAttribute attribute : element.attributes()) {
      if (is_xml_lang(attribute)) {
        has_lang = true;
        continue;
      }
      if (rdf_attribute_term(element, attribute) != RdfTerm::Id)
        return fail("invalid resource-property attribute");
    }
    XmlNode node;
    for (XmlNode child : element.children()) {
      if (is_skippable(child))
        continue;
      if (!child.is_element() || node)
        return fail("resource property must contain exactly one RDF node element");
      node = child;
    }
    if (!node)
      return fail("resource property must contain exactly one RDF node element");
    auto fresh = std::make_unique<RdfNodeState>();
    const bool is_array = node.is(xmp_ns::kRdf, "Bag") || node.is(xmp_ns::kRdf, "Seq") ||
                          node.is(xmp_ns::kRdf, "Alt");
    fresh->kind = is_array ? RdfCompoundKind::Array : RdfCompoundKind::Struct;
    if (has_lang)
      if (auto ok = fresh->add_qualifier(namespaces_, xml_lang()); !ok)
        return ok;
    // A node element outside the rdf namespace gets an rdf:type qualifier, unless its local name
    // is Description.
    if (!(node.has_namespace() && node.namespace_id() == namespaces_.rdf()) &&
        node.local_name() != "Description")
      if (auto ok = fresh->add_qualifier(namespaces_, RdfName{namespaces_.rdf(), "type"}); !ok)
        return ok;
    if (auto ok = node_element(node, *fresh, false, nesting + 1); !ok)
      return ok;
    if (auto ok = fresh->fixup_qualified_value(); !ok)
      return ok;
    keep_value_child(state, *is_value, std::move(fresh));
    return {};
  }

  // The element itself acts as the struct node: its children are property elements of a fresh
  // Struct, one nesting level deeper. Only xml:lang, rdf:ID and rdf:parseType may appear as its
  // attributes.
  Status parse_type_resource(XmlNode element, RdfNodeState &state, std::size_t nesting) {
    auto is_value = state.add_child(namespaces_, name_of(element));
    if (!is_value)
      return std::unexpected(std::move(is_value).error());
    auto fresh = std::make_unique<RdfNodeState>();
    fresh->kind = RdfCompoundKind::Struct;
    for (const XmlAttribute attribute : element.attributes()) {
      if (is_xml_lang(attribute)) {
        if (auto ok = fresh->add_qualifier(namespaces_, xml_lang()); !ok)
          return ok;
        continue;
      }
      const RdfTerm term = rdf_attribute_term(element, attribute);
      if (term != RdfTerm::Id && term != RdfTerm::ParseType)
        return fail("invalid rdf:parseType Resource attribute");
    }
    if (auto ok = property_element_list(element, *fresh, false, nesting + 1); !ok)
      return ok;
    if (auto ok = fresh->fixup_qualified_value(); !ok)
      return ok;
    keep_value_child(state, *is_value, std::move(fresh));
    return {};
  }

  // Even whitespace text fails here, because only comments may be children of an empty property.
  // rdf:resource excludes both rdf:nodeID and rdf:value, whichever order they come in; rdf:nodeID
  // and rdf:value together are accepted.
  Status empty_property(XmlNode element, RdfNodeState &state) {
    for (XmlNode child : element.children())
      if (!child.is_comment())
        return fail("nested content is not allowed on an empty RDF property");
    bool has_resource = false;
    bool has_node_id = false;
    bool has_value = false;
    bool has_property_attributes = false;
    for (const XmlAttribute attribute : element.attributes()) {
      switch (rdf_attribute_term(element, attribute)) {
      case RdfTerm::Rdf:
      case RdfTerm::About:
      case RdfTerm::ParseType:
      case RdfTerm::Datatype:
      case RdfTerm::Description:
      case RdfTerm::Li:
      case RdfTerm::Old:
        return fail("unrecognized empty-property attribute");
      case RdfTerm::Id:
        break;
      case RdfTerm::Resource:
        if (has_resource || has_value || has_node_id)
          return fail("conflicting rdf:resource, rdf:nodeID, or rdf:value");
        has_resource = true;
        break;
      case RdfTerm::NodeId:
        if (has_resource)
          return fail("conflicting rdf:resource and rdf:nodeID");
        has_node_id = true;
        break;
      case RdfTerm::Other:
        if (is_rdf_value(attribute)) {
          if (has_resource)
            return fail("conflicting rdf:value and rdf:resource");
          has_value = true;
        } else if (!is_xml_lang(attribute)) {
          has_property_attributes = true;
        }
        break;
      }
    }
    auto is_value = state.add_child(namespaces_, name_of(element));
    if (!is_value)
      return std::unexpected(std::move(is_value).error());
    auto fresh = std::make_unique<RdfNodeState>();
    // With only property attributes, the element is a struct whose fields are those attributes,
    // e.g. <x:p x:a="1" x:b="2"/> has fields a and b. With rdf:value or rdf:resource, the other
    // attributes are qualifiers, e.g. <x:p rdf:value="v" x:q="1"/> gives qualifier x:q.
    if (!has_value && !has_resource && has_property_attributes) {
      fresh->kind = RdfCompoundKind::Struct;
      for (const XmlAttribute attribute : element.attributes()) {
        if (is_xml_lang(attribute)) {
          if (auto ok = fresh->add_qualifier(namespaces_, xml_lang()); !ok)
            return ok;
        } else if (rdf_attribute_term(element, attribute) == RdfTerm::Other) {
          auto added = fresh->add_child(namespaces_, name_of(attribute));
          if (!added)
            return std::unexpected(std::move(added).error());
        }
      }
    } else {
      for (const XmlAttribute attribute : element.attributes()) {
        const RdfTerm term = rdf_attribute_term(element, attribute);
        if (term == RdfTerm::Id || term == RdfTerm::NodeId || term == RdfTerm::Resource ||
            is_rdf_value(attribute))
          continue;
        if (!attribute.has_namespace())
          return fail("qualifier has no XML namespace");
        if (auto ok = fresh->add_qualifier(namespaces_, name_of(attribute)); !ok)
          return ok;
      }
    }
    keep_value_child(state, *is_value, std::move(fresh));
    return {};
  }

  const xml::XmlDocument *document_;
  RdfNamespaces namespaces_;
  // The view borrows an attribute value from the document, which outlives the validator.
  std::optional<std::string_view> top_level_about_;
};

} // namespace

// Only the exact rdf namespace URI yields RDF terms. The names in the Old group are rejected
// wherever an attribute switch meets them.
RdfTerm rdf_term(std::string_view namespace_uri, std::string_view local_name) {
  if (namespace_uri != xmp_ns::kRdf)
    return RdfTerm::Other;
  if (local_name == "RDF")
    return RdfTerm::Rdf;
  if (local_name == "ID")
    return RdfTerm::Id;
  if (local_name == "about")
    return RdfTerm::About;
  if (local_name == "parseType")
    return RdfTerm::ParseType;
  if (local_name == "resource")
    return RdfTerm::Resource;
  if (local_name == "nodeID")
    return RdfTerm::NodeId;
  if (local_name == "datatype")
    return RdfTerm::Datatype;
  if (local_name == "Description")
    return RdfTerm::Description;
  if (local_name == "li")
    return RdfTerm::Li;
  if (local_name == "aboutEach" || local_name == "aboutEachPrefix" || local_name == "bagID")
    return RdfTerm::Old;
  return RdfTerm::Other;
}

// On an element in the rdf namespace, unqualified ID and about are read as rdf:ID and rdf:about.
// Every other unqualified attribute is Other.
RdfTerm rdf_attribute_term(XmlNode element, const XmlAttribute &attribute) {
  if (!attribute.has_namespace()) {
    if (element.has_namespace() && element.namespace_uri() == xmp_ns::kRdf) {
      if (attribute.local_name() == "ID")
        return RdfTerm::Id;
      if (attribute.local_name() == "about")
        return RdfTerm::About;
    }
    return RdfTerm::Other;
  }
  return rdf_term(attribute.namespace_uri(), attribute.local_name());
}

// An undeclared namespace gets kUndeclared. When the packet declares only the dc alias, dc_ takes
// the alias id, so dc still has an id.
RdfNamespaces::RdfNamespaces(const xml::XmlDocument &document) : document_(&document) {
  const auto id_of = [&](std::string_view uri) {
    return document.find_namespace(uri).value_or(kUndeclared);
  };
  rdf_ = id_of(xmp_ns::kRdf);
  xml_ = id_of(xmp_ns::kXml);
  dc_alias_ = id_of(xmp_ns::kDcAlias);
  dc_ = id_of(xmp_ns::kDc);
  if (dc_ == kUndeclared)
    dc_ = dc_alias_;
}

// Both undeclared ids and the no-namespace id give an empty URI. Other ids give the URI after
// xmp_ns::canonical.
std::string_view RdfNamespaces::uri(xml::XmlNamespaceId id) const {
  if (id == kUndeclared || id == xml::kNoXmlNamespace)
    return {};
  return xmp_ns::canonical(document_->namespace_uri_at(id));
}

// Returns true only for rdf:value, which is allowed only in a Struct. rdf:li is allowed only in an
// Array; it returns false and is not recorded, so list items may repeat. Any other name that
// repeats after canonicalisation fails.
std::expected<bool, std::string> RdfNodeState::add_child(const RdfNamespaces &namespaces,
                                                         RdfName name) {
  if (name.namespace_id == xml::kNoXmlNamespace)
    return std::unexpected(
        format("property {} has no XML namespace", debug_quote(name.local_name)));
  name.namespace_id = namespaces.canonical(name.namespace_id);
  const bool in_rdf = name.namespace_id == namespaces.rdf();
  bool is_value = false;
  if (in_rdf && name.local_name == "li") {
    if (kind != RdfCompoundKind::Array)
      return std::unexpected(std::string("misplaced rdf:li element"));
    return false;
  }
  if (in_rdf && name.local_name == "value") {
    if (kind != RdfCompoundKind::Struct)
      return std::unexpected(std::string("misplaced rdf:value element"));
    is_value = true;
  }
  if (!children.insert(name).second)
    return std::unexpected("XMP property " +
                           braced_name(namespaces.uri(name.namespace_id), name.local_name) +
                           " is declared more than once");
  if (is_value)
    value_name = name;
  return is_value;
}

// Duplicates are detected after canonicalisation, as in add_child.
std::expected<void, std::string> RdfNodeState::add_qualifier(const RdfNamespaces &namespaces,
                                                             RdfName name) {
  name.namespace_id = namespaces.canonical(name.namespace_id);
  if (!qualifiers.insert(name).second)
    return std::unexpected("duplicate qualifier " +
                           braced_name(namespaces.uri(name.namespace_id), name.local_name));
  return {};
}

// When a struct holds rdf:value, the value's qualifiers and the struct's other fields all become
// qualifiers of one property, so any clash fails. For example, parseType Resource with
// xml:lang="en" around <rdf:value xml:lang="fr"> inserts xml:lang twice and fails.
std::expected<void, std::string> RdfNodeState::fixup_qualified_value() {
  if (!value_child)
    return {};
  for (const RdfName &name : value_child->qualifiers)
    if (!qualifiers.insert(name).second)
      return std::unexpected(std::string("duplicate qualifier on rdf:value property"));
  for (const RdfName &name : children) {
    // rdf:value is the one child whose add_child reported it; it is never a qualifier.
    if (value_name && name == *value_name)
      continue;
    if (!qualifiers.insert(name).second)
      return std::unexpected(std::string("duplicate field and qualifier on rdf:value property"));
  }
  return {};
}

// A fresh validator and top-level state per call means top-level rdf:about values and duplicate
// checks do not carry over between packets.
std::expected<void, std::string> validate_rdf(const xml::XmlDocument &document, XmlNode rdf_root) {
  RdfNodeState top_level;
  return RdfValidator(document).node_element_list(rdf_root, top_level, true);
}

// Collects the source ranges of the ignored ix-changes properties of the top-level rdf:Description
// elements. Every CDATA section that starts within the root must start inside one of those ranges;
// otherwise the check fails.
std::expected<void, std::string> check_cdata_sections(const xml::XmlDocument &document,
                                                      XmlNode rdf_root) {
  std::vector<xml::XmlSourceRange> ignored;
  for (XmlNode description = rdf_root.first_element_child(); description;
       description = description.next_element_sibling()) {
    if (!description.is(xmp_ns::kRdf, "Description"))
      continue;
    for (XmlNode child = description.first_element_child(); child;
         child = child.next_element_sibling())
      if (is_ignored_ix_changes_property(document, child))
        ignored.push_back(child.source_range());
  }
  const xml::XmlSourceRange scope = rdf_root.source_range();
  const auto &sections = document.cdata_sections();
  // lower_bound requires cdata_sections() to be ordered by begin.
  auto it = std::lower_bound(
      sections.begin(), sections.end(), scope.begin,
      [](const xml::XmlSourceRange &section, std::size_t at) { return section.begin < at; });
  for (; it != sections.end() && it->begin < scope.end; ++it) {
    // The ranges are sibling elements in document order: sorted and disjoint.
    auto after = std::upper_bound(
        ignored.begin(), ignored.end(), it->begin,
        [](std::size_t at, const xml::XmlSourceRange &range) { return at < range.begin; });
    // Range ends are exclusive. For example, with ignored ranges [100,200) and [300,400), a
    // section at 150 finds [100,200) and is inside. A section at 250 finds [100,200) again but
    // lies past its end and fails, and a section at 50 has no range before it and fails.
    const bool inside = after != ignored.begin() && it->begin < std::prev(after)->end;
    if (!inside)
      return fail("CDATA nodes are not accepted by the XMP 2004 RDF parser");
  }
  return {};
}

} // namespace velt
