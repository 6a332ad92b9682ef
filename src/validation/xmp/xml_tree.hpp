#pragma once
// A compact, read-only, namespace-aware XML tree built on expat.
//
// The tree serves the XMP packet and the XFA streams. It keeps what the metadata rules read:
// node kinds, qualified names with their prefixes and namespace URIs, attributes in document
// order, coalesced text, comments, processing instructions, CDATA section ranges and the byte
// positions of every node in the parsed text.
//
// Hostile input is the normal case here: document type declarations are refused before any
// entity can be declared, the node count and the element depth are bounded while parsing, and
// nothing in building, walking or destroying the tree recurses.
//
// Namespace processing is ours (expat's namespace mode is off): expat before 2.7.2 copies the
// namespace URI into every expanded name, so one long URI used on many attributes would cost
// URI size times attribute count. Here each declaration interns its URI once and names refer
// to it by id.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt::xml {

// The element nesting limit of the depth preflight and of the tree depth check.
inline constexpr std::size_t kMaxXmlDepth = 128;
// The default bound on element, text, comment and processing-instruction nodes.
inline constexpr std::size_t kDefaultMaxXmlNodes = 100000;

// The namespace of the `xml` prefix, bound in every document.
inline constexpr std::string_view kXmlNamespaceUri = "http://www.w3.org/XML/1998/namespace";

struct XmlParseOptions {
  // More element, text, comment and processing-instruction nodes than this fail the parse.
  std::size_t max_nodes = kDefaultMaxXmlNodes;
  // Elements nested deeper than this fail the parse (the root element is at depth 1).
  std::size_t max_depth = kMaxXmlDepth;
};

struct XmlError {
  std::string message;
};

enum class XmlNodeKind : std::uint8_t {
  Document,
  Element,
  Text,
  Comment,
  ProcessingInstruction,
};

using XmlNodeId = std::uint32_t;
inline constexpr XmlNodeId kNoXmlNode = UINT32_MAX;
// Namespace ids: 0 is "no namespace"; others index `XmlDocument::namespace_uri_at`.
using XmlNamespaceId = std::uint32_t;
inline constexpr XmlNamespaceId kNoXmlNamespace = 0;

// A half-open byte range [begin, end) of the parsed text.
struct XmlSourceRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const XmlSourceRange &, const XmlSourceRange &) = default;
};

class XmlDocument;

namespace detail {

struct PoolSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
};

struct NodeData {
  XmlNodeKind kind = XmlNodeKind::Document;
  XmlNodeId parent = kNoXmlNode;
  XmlNodeId first_child = kNoXmlNode;
  XmlNodeId last_child = kNoXmlNode;
  XmlNodeId next_sibling = kNoXmlNode;
  XmlNodeId previous_sibling = kNoXmlNode;
  // One past the last descendant: descendants are the ids (self, subtree_end).
  XmlNodeId subtree_end = kNoXmlNode;
  std::uint32_t depth = 0;
  XmlNamespaceId namespace_id = kNoXmlNamespace;
  std::uint32_t prefix_size = 0; // 0: no prefix; else the bytes before the colon
  PoolSpan name;                 // element qualified name, processing-instruction target
  PoolSpan text;                 // text, comment, processing-instruction data
  std::size_t attributes_begin = 0;
  std::size_t attributes_count = 0;
  std::size_t begin = 0;
  std::size_t start_tag_end = 0;
  std::size_t end = 0;
};

struct AttributeData {
  PoolSpan name; // qualified name as written
  PoolSpan value;
  std::uint32_t prefix_size = 0;
  XmlNamespaceId namespace_id = kNoXmlNamespace;
};

} // namespace detail

// One attribute of an element (namespace declarations are not attributes).
class XmlAttribute {
public:
  XmlAttribute(const XmlDocument *document, std::size_t index) : doc_(document), index_(index) {}

  [[nodiscard]] std::string_view qualified_name() const;
  // The prefix as written, empty when the name has none.
  [[nodiscard]] std::string_view prefix() const;
  [[nodiscard]] std::string_view local_name() const;
  [[nodiscard]] XmlNamespaceId namespace_id() const;
  // Empty for an unprefixed attribute (the default namespace never applies to attributes).
  [[nodiscard]] std::string_view namespace_uri() const;
  [[nodiscard]] bool has_namespace() const { return namespace_id() != kNoXmlNamespace; }
  [[nodiscard]] std::string_view value() const;
  [[nodiscard]] bool is(std::string_view namespace_uri, std::string_view local_name) const;

private:
  [[nodiscard]] const detail::AttributeData &data() const;
  const XmlDocument *doc_;
  std::size_t index_;
};

class XmlNode;

// Forward range over sibling nodes.
class XmlChildRange {
public:
  class iterator {
  public:
    using value_type = XmlNode;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const XmlDocument *document, XmlNodeId id) : doc_(document), id_(id) {}
    XmlNode operator*() const;
    iterator &operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) { return a.id_ == b.id_; }

  private:
    const XmlDocument *doc_ = nullptr;
    XmlNodeId id_ = kNoXmlNode;
  };
  XmlChildRange(const XmlDocument *document, XmlNodeId first) : doc_(document), first_(first) {}
  [[nodiscard]] iterator begin() const { return {doc_, first_}; }
  [[nodiscard]] iterator end() const { return {doc_, kNoXmlNode}; }

private:
  const XmlDocument *doc_;
  XmlNodeId first_;
};

// Range over the ids [first, last): used for descendants in document order.
class XmlNodeSpan {
public:
  class iterator {
  public:
    using value_type = XmlNode;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const XmlDocument *document, XmlNodeId id) : doc_(document), id_(id) {}
    XmlNode operator*() const;
    iterator &operator++() {
      ++id_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++id_;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) { return a.id_ == b.id_; }

  private:
    const XmlDocument *doc_ = nullptr;
    XmlNodeId id_ = 0;
  };
  XmlNodeSpan(const XmlDocument *document, XmlNodeId first, XmlNodeId last)
      : doc_(document), first_(first), last_(last) {}
  [[nodiscard]] iterator begin() const { return {doc_, first_}; }
  [[nodiscard]] iterator end() const { return {doc_, last_}; }
  [[nodiscard]] std::size_t size() const { return last_ - first_; }
  [[nodiscard]] bool empty() const { return first_ == last_; }

private:
  const XmlDocument *doc_;
  XmlNodeId first_;
  XmlNodeId last_;
};

// Range over an element's attributes in document order.
class XmlAttributeRange {
public:
  class iterator {
  public:
    using value_type = XmlAttribute;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const XmlDocument *document, std::size_t index) : doc_(document), index_(index) {}
    XmlAttribute operator*() const { return {doc_, index_}; }
    iterator &operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) { return a.index_ == b.index_; }

  private:
    const XmlDocument *doc_ = nullptr;
    std::size_t index_ = 0;
  };
  XmlAttributeRange(const XmlDocument *document, std::size_t first, std::size_t count)
      : doc_(document), first_(first), count_(count) {}
  [[nodiscard]] iterator begin() const { return {doc_, first_}; }
  [[nodiscard]] iterator end() const { return {doc_, first_ + count_}; }
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] XmlAttribute operator[](std::size_t i) const { return {doc_, first_ + i}; }

private:
  const XmlDocument *doc_;
  std::size_t first_;
  std::size_t count_;
};

// A handle to one node; cheap to copy. It points at its document, so it is valid while that
// document lives and stays where it is (moving the document invalidates handles taken before).
// A default-constructed or "absent" handle is falsy; its other members must not be called.
class XmlNode {
public:
  XmlNode() = default;
  XmlNode(const XmlDocument *document, XmlNodeId id) : doc_(document), id_(id) {}

  explicit operator bool() const { return doc_ != nullptr && id_ != kNoXmlNode; }
  [[nodiscard]] XmlNodeId id() const { return id_; }
  [[nodiscard]] XmlNodeKind kind() const;
  [[nodiscard]] bool is_element() const { return kind() == XmlNodeKind::Element; }
  [[nodiscard]] bool is_text() const { return kind() == XmlNodeKind::Text; }
  [[nodiscard]] bool is_comment() const { return kind() == XmlNodeKind::Comment; }
  [[nodiscard]] bool is_processing_instruction() const {
    return kind() == XmlNodeKind::ProcessingInstruction;
  }

  [[nodiscard]] XmlNode parent() const;
  [[nodiscard]] XmlNode first_child() const;
  [[nodiscard]] XmlNode last_child() const;
  [[nodiscard]] XmlNode next_sibling() const;
  [[nodiscard]] XmlNode previous_sibling() const;
  [[nodiscard]] XmlNode first_element_child() const;
  [[nodiscard]] XmlNode next_element_sibling() const;
  [[nodiscard]] XmlChildRange children() const;
  // Every node below this one, in document order (not including this one).
  [[nodiscard]] XmlNodeSpan descendants() const;
  // Element nesting: the document is 0, the root element 1.
  [[nodiscard]] std::size_t depth() const;

  // Elements: the name as written ("rdf:li"), its prefix ("rdf", empty when none) and local
  // part ("li"), and the resolved namespace. Processing instructions: qualified_name() is the
  // target. Other kinds: empty.
  [[nodiscard]] std::string_view qualified_name() const;
  [[nodiscard]] std::string_view prefix() const;
  [[nodiscard]] std::string_view local_name() const;
  [[nodiscard]] XmlNamespaceId namespace_id() const;
  [[nodiscard]] std::string_view namespace_uri() const;
  [[nodiscard]] bool has_namespace() const { return namespace_id() != kNoXmlNamespace; }
  // An element with this expanded name.
  [[nodiscard]] bool is(std::string_view namespace_uri, std::string_view local_name) const;

  [[nodiscard]] XmlAttributeRange attributes() const;
  [[nodiscard]] std::optional<XmlAttribute> attribute(std::string_view namespace_uri,
                                                      std::string_view local_name) const;

  // Text nodes: the character data (entities resolved, line ends normalised, adjacent data and
  // CDATA content coalesced). Comments: the comment text. Processing instructions: the data.
  [[nodiscard]] std::string_view text() const;
  [[nodiscard]] std::string_view pi_target() const { return qualified_name(); }

  // Byte positions in the parsed text. An element spans from its `<` to the end of its end tag
  // (or of its empty-element tag); start_tag_range() is the start tag alone. A text node spans
  // the source of its data, including any references and CDATA markers inside it.
  [[nodiscard]] XmlSourceRange source_range() const;
  [[nodiscard]] XmlSourceRange start_tag_range() const;

  friend bool operator==(const XmlNode &a, const XmlNode &b) {
    return a.doc_ == b.doc_ && a.id_ == b.id_;
  }

private:
  [[nodiscard]] const detail::NodeData &data() const;
  const XmlDocument *doc_ = nullptr;
  XmlNodeId id_ = kNoXmlNode;
};

class XmlDocument {
public:
  XmlDocument() = default;
  XmlDocument(XmlDocument &&) noexcept = default;
  XmlDocument &operator=(XmlDocument &&) noexcept = default;
  XmlDocument(const XmlDocument &) = delete;
  XmlDocument &operator=(const XmlDocument &) = delete;

  // The document node: its children are the root element and the comments and processing
  // instructions around it.
  [[nodiscard]] XmlNode document_node() const { return {this, 0}; }
  [[nodiscard]] XmlNode root_element() const;
  [[nodiscard]] XmlNode node(XmlNodeId id) const { return {this, id}; }
  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }
  [[nodiscard]] std::size_t attribute_count() const { return attributes_.size(); }

  // The parsed text, unchanged: byte positions refer into it.
  [[nodiscard]] std::string_view source() const { return source_; }
  [[nodiscard]] std::string_view source_text(XmlSourceRange range) const;

  // Interned namespace URIs: one entry per distinct URI, id 0 is "no namespace".
  [[nodiscard]] std::size_t namespace_count() const { return namespace_uris_.size(); }
  [[nodiscard]] std::string_view namespace_uri_at(XmlNamespaceId id) const;
  // The id of a URI that some declaration bound, if any.
  [[nodiscard]] std::optional<XmlNamespaceId> find_namespace(std::string_view uri) const;

  // Every CDATA section, from `<![CDATA[` to after `]]>`, in document order (so sorted and
  // disjoint).
  [[nodiscard]] const std::vector<XmlSourceRange> &cdata_sections() const {
    return cdata_sections_;
  }
  // Whether some CDATA section starts inside `range`.
  [[nodiscard]] bool has_cdata_section_in(XmlSourceRange range) const;

  // Bytes held for names, values and texts (namespace URIs counted once each).
  [[nodiscard]] std::size_t pool_size() const;

private:
  friend class XmlNode;
  friend class XmlAttribute;
  friend class XmlTreeBuilder;
  [[nodiscard]] std::string_view pool_text(detail::PoolSpan span) const {
    return std::string_view(pool_).substr(span.offset, span.size);
  }

  std::string source_;
  std::string pool_;
  std::vector<detail::NodeData> nodes_;
  std::vector<detail::AttributeData> attributes_;
  std::vector<std::string> namespace_uris_;
  std::vector<XmlSourceRange> cdata_sections_;
};

// Parses UTF-8 text into a tree. Document type declarations (and so entity declarations) are
// refused; the node count and element depth are bounded by `options`.
[[nodiscard]] std::expected<XmlDocument, XmlError> parse_xml(std::string_view utf8_text,
                                                             const XmlParseOptions &options = {});

// The element nesting preflight on raw text, before any parsing: one linear scan that refuses
// DTDs, unterminated constructs and nesting deeper than `limit`.
[[nodiscard]] std::expected<void, XmlError> preflight_xml_depth(std::string_view text,
                                                                std::size_t limit = kMaxXmlDepth);

// The same nesting limit checked on a parsed tree.
[[nodiscard]] std::expected<void, XmlError> validate_xml_depth(const XmlDocument &document,
                                                               std::size_t limit = kMaxXmlDepth);

} // namespace velt::xml
