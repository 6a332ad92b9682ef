/*
 * Builds a flat, index-linked tree from UTF-8 text with expat, and answers queries on it.
 * parse_xml feeds the text to a parser that is not namespace-aware and forwards each callback to
 * XmlTreeBuilder. The builder appends nodes in document order to the XmlDocument's arrays, stores
 * names and text in a shared pool and interns namespace URIs, resolving prefixes itself through a
 * binding map that an undo log restores at each end tag. Depth and node limits, malformed names
 * and any DTD stop the parse at the first error. preflight_xml_depth bounds depth on the raw text,
 * and the accessors at the end read the arrays, where a subtree is a contiguous id range.
 */
#include "validation/xmp/xml_tree.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include <expat.h>

#include "validation/core/format.hpp"

namespace velt::xml {

namespace {

// No prefix, and not the default namespace, may be bound to this URI.
constexpr std::string_view kXmlnsNamespaceUri = "http://www.w3.org/2000/xmlns/";
// Used by the builder for a doctype or entity declaration, and by the preflight for any "<!" that
// is neither a comment nor CDATA.
constexpr std::string_view kDtdRefused =
    "DTD and XML declarations other than comments or CDATA are disabled";

// XML_Parse takes an int length; one GiB keeps each call far below INT_MAX. Large chunks
// matter: expat 2.5 re-tokenises a token that spans chunks from its start on every call, so
// small chunks would make a long attribute value quadratic.
constexpr std::size_t kParseChunk = std::size_t{1} << 30;
static_assert(kParseChunk < static_cast<std::size_t>(INT_MAX));

// Up to this many namespaced attributes, duplicates are found pairwise; beyond, by sorting.
constexpr std::size_t kPairwiseDuplicateLimit = 16;

// Transparent together with std::equal_to<>, so prefixes_ can be searched with a string_view
// without building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Both parts are views into the name that was split.
struct QName {
  std::string_view prefix;
  std::string_view local;
};

// Splits a name at its colon. Fails for names that the namespace rules reject: more than one
// colon, or an empty prefix or local part.
std::optional<QName> split_qname(std::string_view name) {
  // Traces: "a:b" gives {a, b}; "a" gives {"", a}; ":a", "a:", "a:b:c" and "" give nullopt.
  const auto colon = name.find(':');
  if (colon == std::string_view::npos) {
    return name.empty() ? std::nullopt : std::optional<QName>(QName{{}, name});
  }
  const std::string_view prefix = name.substr(0, colon);
  const std::string_view local = name.substr(colon + 1);
  if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  return QName{prefix, local};
}

} // namespace

// Receives expat's events and appends to the document. Every handler returns at once after
// the first error, because expat may deliver a few more events after XML_StopParser.
class XmlTreeBuilder {
public:
  // The source is copied into the document, and all offsets refer to that copy. Slot 0 of the URI
  // store is the empty "no namespace" entry, so interned URIs get ids from 1 on. Node 0 is the
  // document node, the parent of the top-level nodes.
  XmlTreeBuilder(XML_Parser parser, const XmlParseOptions &options, XmlDocument &doc,
                 std::string_view text)
      : parser_(parser), options_(options), doc_(doc) {
    doc_.source_.assign(text);
    doc_.namespace_uris_.clear();
    uri_store_.emplace_back(); // id 0: no namespace
    // The `xml` prefix is bound in every document.
    prefixes_.emplace(std::string("xml"), intern(kXmlNamespaceUri));
    detail::NodeData document;
    document.kind = XmlNodeKind::Document;
    doc_.nodes_.push_back(document);
  }

  [[nodiscard]] bool failed() const { return error_.has_value(); }
  [[nodiscard]] const std::optional<XmlError> &error() const { return error_; }

  // Called only after a successful parse. URIs move over in id order, so namespace_uri_at can
  // index them directly. The document node's subtree then spans every node.
  void finish() {
    doc_.nodes_[0].subtree_end = static_cast<XmlNodeId>(doc_.nodes_.size());
    doc_.nodes_[0].end = doc_.source_.size();
    doc_.namespace_uris_.reserve(uri_store_.size());
    for (auto &uri : uri_store_) {
      doc_.namespace_uris_.push_back(std::move(uri));
    }
  }

  // Bindings from the element's xmlns attributes are applied before its own prefix is resolved, so
  // an element may use a prefix it declares itself. undo_mark is taken before those bindings so
  // that end_element can undo them. Attributes are stored before the node is appended, and their
  // index range is recorded in the node.
  void start_element(const XML_Char *name, const XML_Char **atts) {
    if (failed()) {
      return;
    }
    // Text after a start tag must begin a new node rather than extend earlier text.
    open_text_ = kNoXmlNode;
    // stack_.size() + 1 is this element's depth. With max_depth 2, the third nested element fails.
    if (stack_.size() + 1 > options_.max_depth) {
      fail_fixed(format("XML nesting depth exceeds {}", options_.max_depth));
      return;
    }
    const std::size_t undo_mark = undo_.size();
    if (!declare_namespaces(atts)) {
      return;
    }
    const std::string_view qualified(name);
    const auto qname = split_qname(qualified);
    if (!qname) {
      fail_at("invalid qualified name");
      return;
    }
    // Unprefixed elements take the default namespace. Unprefixed attributes never do (see
    // add_attributes).
    XmlNamespaceId ns = default_namespace_;
    if (!qname->prefix.empty()) {
      if (qname->prefix == "xmlns") {
        fail_at(XML_ErrorString(XML_ERROR_RESERVED_PREFIX_XMLNS));
        return;
      }
      ns = lookup_prefix(qname->prefix);
      if (ns == kNoXmlNamespace) {
        fail_at(XML_ErrorString(XML_ERROR_UNBOUND_PREFIX));
        return;
      }
    }
    const std::size_t attributes_begin = doc_.attributes_.size();
    if (!add_attributes(atts)) {
      return;
    }
    const XmlNodeId id = append_node(XmlNodeKind::Element);
    if (id == kNoXmlNode) {
      return;
    }
    auto &node = doc_.nodes_[id];
    node.name = store(qualified);
    node.prefix_size = static_cast<std::uint32_t>(qname->prefix.size());
    node.namespace_id = ns;
    node.attributes_begin = attributes_begin;
    node.attributes_count = doc_.attributes_.size() - attributes_begin;
    node.begin = event_begin();
    // The start tag is exactly the bytes of expat's current event.
    node.start_tag_end = node.begin + event_size();
    stack_.push_back({id, undo_mark});
  }

  // Does nothing after a failure, since the stack may no longer match the tags.
  void end_element() {
    if (failed() || stack_.empty()) {
      return;
    }
    open_text_ = kNoXmlNode;
    const OpenElement open = stack_.back();
    stack_.pop_back();
    auto &node = doc_.nodes_[open.id];
    // An empty-element tag reports its end with no bytes of its own: it ends with the start tag.
    const std::size_t size = event_size();
    node.end = size == 0 ? node.start_tag_end : event_begin() + size;
    // Nodes are appended in document order, so every node added since the start tag is a
    // descendant.
    node.subtree_end = static_cast<XmlNodeId>(doc_.nodes_.size());
    // Undoes this element's bindings in reverse order, so a prefix rebound several times returns
    // to the value it had outside.
    while (undo_.size() > open.undo_mark) {
      restore(undo_.back());
      undo_.pop_back();
    }
  }

  // expat may split one run of text over several calls, and CDATA content arrives the same way. A
  // call that follows the open text node extends it instead of adding a sibling.
  void character_data(const XML_Char *text, int length) {
    if (failed() || length <= 0) {
      return;
    }
    const std::string_view data(text, static_cast<std::size_t>(length));
    const std::size_t end = event_begin() + event_size();
    if (open_text_ != kNoXmlNode) {
      auto &node = doc_.nodes_[open_text_];
      // Extension in place is possible only while the node's text is the last thing in the pool,
      // because its span must stay contiguous.
      if (node.text.offset + node.text.size == doc_.pool_.size()) {
        doc_.pool_.append(data);
        node.text.size += data.size();
        node.end = end;
        return;
      }
    }
    const XmlNodeId id = append_node(XmlNodeKind::Text);
    if (id == kNoXmlNode) {
      return;
    }
    auto &node = doc_.nodes_[id];
    node.text = store(data);
    // Text that starts inside a CDATA section begins at the section's opening, not at its content.
    node.begin = in_cdata_ ? cdata_begin_ : event_begin();
    node.end = end;
    open_text_ = id;
  }

  void comment(const XML_Char *data) {
    if (failed()) {
      return;
    }
    // A comment ends the current text run, so text after it becomes a new node.
    open_text_ = kNoXmlNode;
    const XmlNodeId id = append_node(XmlNodeKind::Comment);
    if (id == kNoXmlNode) {
      return;
    }
    auto &node = doc_.nodes_[id];
    node.text = store(data);
    node.begin = event_begin();
    node.end = node.begin + event_size();
  }

  void processing_instruction(const XML_Char *target, const XML_Char *data) {
    if (failed()) {
      return;
    }
    open_text_ = kNoXmlNode;
    const XmlNodeId id = append_node(XmlNodeKind::ProcessingInstruction);
    if (id == kNoXmlNode) {
      return;
    }
    auto &node = doc_.nodes_[id];
    node.name = store(target);
    node.text = store(data);
    node.begin = event_begin();
    node.end = node.begin + event_size();
  }

  // CDATA content arrives as character data and joins the surrounding text; the section itself
  // is remembered as a source range.
  void start_cdata() {
    // Remembers the section's start offset for the text node and for cdata_sections_.
    if (failed()) {
      return;
    }
    in_cdata_ = true;
    cdata_begin_ = event_begin();
  }

  void end_cdata() {
    if (failed()) {
      return;
    }
    // Sections are recorded in source order, which the binary search in has_cdata_section_in
    // relies on.
    in_cdata_ = false;
    const std::size_t end = event_begin() + event_size();
    doc_.cdata_sections_.push_back({cdata_begin_, end});
    // Extends the text node's range over the closing "]]>".
    if (open_text_ != kNoXmlNode) {
      doc_.nodes_[open_text_].end = end;
    }
  }

  // A document type declaration could declare entities (billion laughs, external entities):
  // refuse it before its internal subset is read.
  void refuse_dtd() {
    // Reached from both the doctype start handler and the entity declaration handler. Only the
    // first error is kept.
    if (!failed()) {
      fail_fixed(std::string(kDtdRefused));
    }
  }

private:
  struct OpenElement {
    XmlNodeId id;
    std::size_t undo_mark;
  };
  struct Undo {
    std::string prefix; // empty: the default namespace
    XmlNamespaceId previous;
  };
  struct ResolvedAttribute {
    XmlNamespaceId ns;
    std::string_view local;
  };

  [[nodiscard]] std::size_t event_begin() const {
    // A negative index, meaning no current event, reads as offset 0.
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    return index < 0 ? 0 : static_cast<std::size_t>(index);
  }
  [[nodiscard]] std::size_t event_size() const {
    const int count = XML_GetCurrentByteCount(parser_);
    return count < 0 ? 0 : static_cast<std::size_t>(count);
  }

  // Records a message without a position and stops the parser for good (not resumable).
  void fail_fixed(std::string message) {
    error_ = XmlError{std::move(message)};
    XML_StopParser(parser_, XML_FALSE);
  }

  // Errors that a namespace-aware parser reports at the current tag.
  void fail_at(std::string_view what) {
    const auto line = static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser_));
    // expat's column is 0-based, so 1 is added.
    const auto column = static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser_)) + 1;
    fail_fixed(format("{} at line {} column {}", what, line, column));
  }

  detail::PoolSpan store(std::string_view text) {
    // Spans hold offsets rather than pointers, so they stay valid as the pool grows.
    detail::PoolSpan span{doc_.pool_.size(), text.size()};
    doc_.pool_.append(text);
    return span;
  }

  // One URI gets one id whatever prefix binds it, so names compare by id.
  XmlNamespaceId intern(std::string_view uri) {
    if (const auto found = uri_ids_.find(uri); found != uri_ids_.end()) {
      return found->second;
    }
    const auto id = static_cast<XmlNamespaceId>(uri_store_.size());
    // A deque never moves its elements, so the key view stays valid.
    const std::string &stored = uri_store_.emplace_back(uri);
    uri_ids_.emplace(std::string_view(stored), id);
    return id;
  }

  [[nodiscard]] XmlNamespaceId lookup_prefix(std::string_view prefix) const {
    const auto found = prefixes_.find(prefix);
    return found == prefixes_.end() ? kNoXmlNamespace : found->second;
  }

  void bind(std::string_view prefix, XmlNamespaceId ns) {
    // An empty prefix stands for the default namespace.
    if (prefix.empty()) {
      undo_.push_back({std::string(), default_namespace_});
      default_namespace_ = ns;
      return;
    }
    auto found = prefixes_.find(prefix);
    if (found == prefixes_.end()) {
      // A prefix met for the first time is entered as unbound, so undoing its binding makes
      // lookup_prefix report it unbound again.
      found = prefixes_.emplace(std::string(prefix), kNoXmlNamespace).first;
    }
    undo_.push_back({found->first, found->second});
    found->second = ns;
  }

  void restore(const Undo &undo) {
    // An empty prefix in the log stands for the default namespace.
    if (undo.prefix.empty()) {
      default_namespace_ = undo.previous;
      return;
    }
    const auto found = prefixes_.find(undo.prefix);
    if (found != prefixes_.end()) {
      found->second = undo.previous;
    }
  }

  // Applies the element's xmlns attributes before its own name and attributes are resolved.
  bool declare_namespaces(const XML_Char **atts) {
    // "xmlns" with an empty value resets the default namespace to none. "xmlns:p" with an empty
    // value is refused. The xml prefix may be declared only with its own URI, and is then skipped
    // because it is bound from the start. No prefix may be bound to either reserved URI.
    for (std::size_t i = 0; atts[i] != nullptr; i += 2) {
      const std::string_view name(atts[i]);
      const std::string_view value(atts[i + 1]);
      if (name == "xmlns") {
        if (value == kXmlNamespaceUri || value == kXmlnsNamespaceUri) {
          fail_at(XML_ErrorString(XML_ERROR_RESERVED_NAMESPACE_URI));
          return false;
        }
        bind({}, value.empty() ? kNoXmlNamespace : intern(value));
        continue;
      }
      if (!name.starts_with("xmlns:")) {
        continue;
      }
      const std::string_view prefix = name.substr(6);
      if (prefix.empty() || prefix.find(':') != std::string_view::npos) {
        fail_at("invalid qualified name");
        return false;
      }
      if (prefix == "xmlns") {
        fail_at(XML_ErrorString(XML_ERROR_RESERVED_PREFIX_XMLNS));
        return false;
      }
      if (prefix == "xml") {
        if (value != kXmlNamespaceUri) {
          fail_at(XML_ErrorString(XML_ERROR_RESERVED_PREFIX_XML));
          return false;
        }
        continue;
      }
      if (value == kXmlNamespaceUri || value == kXmlnsNamespaceUri) {
        fail_at(XML_ErrorString(XML_ERROR_RESERVED_NAMESPACE_URI));
        return false;
      }
      if (value.empty()) {
        fail_at(XML_ErrorString(XML_ERROR_UNDECLARING_PREFIX));
        return false;
      }
      bind(prefix, intern(value));
    }
    return true;
  }

  // xmlns attributes are resolved elsewhere and are not stored. Prefixed attributes must resolve
  // to a bound namespace. Unprefixed ones keep no namespace.
  bool add_attributes(const XML_Char **atts) {
    const std::size_t first = doc_.attributes_.size();
    std::size_t namespaced = 0;
    for (std::size_t i = 0; atts[i] != nullptr; i += 2) {
      const std::string_view name(atts[i]);
      if (name == "xmlns" || name.starts_with("xmlns:")) {
        continue;
      }
      const auto qname = split_qname(name);
      if (!qname) {
        fail_at("invalid qualified name");
        return false;
      }
      detail::AttributeData attribute;
      if (!qname->prefix.empty()) {
        attribute.namespace_id = lookup_prefix(qname->prefix);
        if (attribute.namespace_id == kNoXmlNamespace) {
          fail_at(XML_ErrorString(XML_ERROR_UNBOUND_PREFIX));
          return false;
        }
        attribute.prefix_size = static_cast<std::uint32_t>(qname->prefix.size());
        ++namespaced;
      }
      attribute.name = store(name);
      attribute.value = store(atts[i + 1]);
      doc_.attributes_.push_back(attribute);
    }
    // Expanded names can clash only when at least two attributes are namespaced.
    if (namespaced > 1 && has_duplicate_expanded_name(first)) {
      fail_at(XML_ErrorString(XML_ERROR_DUPLICATE_ATTRIBUTE));
      return false;
    }
    return true;
  }

  // Two prefixes bound to one URI make `p:a` and `q:a` the same attribute. Unprefixed names
  // cannot clash this way: expat already refuses identical raw names.
  [[nodiscard]] bool has_duplicate_expanded_name(std::size_t first) {
    // resolved_ is a buffer reused across elements. Its local names are views into the pool, taken
    // after the prefix and its colon.
    resolved_.clear();
    for (std::size_t i = first; i < doc_.attributes_.size(); ++i) {
      const auto &attribute = doc_.attributes_[i];
      if (attribute.namespace_id != kNoXmlNamespace) {
        const std::string_view name = doc_.pool_text(attribute.name);
        resolved_.push_back({attribute.namespace_id, name.substr(attribute.prefix_size + 1)});
      }
    }
    const auto same = [](const ResolvedAttribute &a, const ResolvedAttribute &b) {
      return a.ns == b.ns && a.local == b.local;
    };
    // Up to 16 names, the pairwise loop does at most 120 comparisons. Beyond that, sorting and a
    // scan of neighbours cost n log n.
    if (resolved_.size() <= kPairwiseDuplicateLimit) {
      for (std::size_t i = 0; i < resolved_.size(); ++i) {
        for (std::size_t j = i + 1; j < resolved_.size(); ++j) {
          if (same(resolved_[i], resolved_[j])) {
            return true;
          }
        }
      }
      return false;
    }
    std::sort(resolved_.begin(), resolved_.end(),
              [](const ResolvedAttribute &a, const ResolvedAttribute &b) {
                return a.ns != b.ns ? a.ns < b.ns : a.local < b.local;
              });
    return std::adjacent_find(resolved_.begin(), resolved_.end(), same) != resolved_.end();
  }

  // Appends a node as the last child of the innermost open element (or of the document).
  XmlNodeId append_node(XmlNodeKind kind) {
    // The limit counts nodes other than the document node. The second test keeps every id below
    // kNoXmlNode.
    const std::size_t count = doc_.nodes_.size() - 1; // the document node is not counted
    if (count >= options_.max_nodes || doc_.nodes_.size() >= kNoXmlNode - 1) {
      fail_fixed(format("XML node limit of {} exceeded", options_.max_nodes));
      return kNoXmlNode;
    }
    const auto id = static_cast<XmlNodeId>(doc_.nodes_.size());
    const XmlNodeId parent = stack_.empty() ? 0 : stack_.back().id;
    detail::NodeData node;
    node.kind = kind;
    node.parent = parent;
    // New nodes start as leaves; end_element widens an element's range when its end tag arrives.
    node.subtree_end = id + 1;
    // An element counts itself, so a top-level element has depth 1. Text directly inside it also
    // has depth 1, one less than its child elements.
    node.depth = static_cast<std::uint32_t>(stack_.size() + (kind == XmlNodeKind::Element));
    auto &parent_node = doc_.nodes_[parent];
    // Linking through the parent's last_child makes each append O(1).
    node.previous_sibling = parent_node.last_child;
    if (parent_node.last_child != kNoXmlNode) {
      doc_.nodes_[parent_node.last_child].next_sibling = id;
    } else {
      parent_node.first_child = id;
    }
    parent_node.last_child = id;
    doc_.nodes_.push_back(node);
    return id;
  }

  XML_Parser parser_;
  // The options and the document are held by reference and must outlive the builder. The parser is
  // not owned.
  const XmlParseOptions &options_;
  XmlDocument &doc_;
  std::optional<XmlError> error_;
  std::vector<OpenElement> stack_;
  std::vector<Undo> undo_;
  std::unordered_map<std::string, XmlNamespaceId, StringHash, std::equal_to<>> prefixes_;
  XmlNamespaceId default_namespace_ = kNoXmlNamespace;
  std::deque<std::string> uri_store_;
  // Keys are views into uri_store_.
  std::unordered_map<std::string_view, XmlNamespaceId> uri_ids_;
  std::vector<ResolvedAttribute> resolved_;
  // The text node that further character data may extend.
  XmlNodeId open_text_ = kNoXmlNode;
  bool in_cdata_ = false;
  std::size_t cdata_begin_ = 0;
};

namespace {

// The pointer is the builder that parse_xml registers as user data.
XmlTreeBuilder &builder_of(void *user_data) { return *static_cast<XmlTreeBuilder *>(user_data); }

void on_start_element(void *user_data, const XML_Char *name, const XML_Char **atts) {
  builder_of(user_data).start_element(name, atts);
}
void on_end_element(void *user_data, const XML_Char *) { builder_of(user_data).end_element(); }
void on_character_data(void *user_data, const XML_Char *text, int length) {
  builder_of(user_data).character_data(text, length);
}
void on_comment(void *user_data, const XML_Char *data) { builder_of(user_data).comment(data); }
void on_processing_instruction(void *user_data, const XML_Char *target, const XML_Char *data) {
  builder_of(user_data).processing_instruction(target, data);
}
void on_start_cdata(void *user_data) { builder_of(user_data).start_cdata(); }
void on_end_cdata(void *user_data) { builder_of(user_data).end_cdata(); }
// Any doctype stops the parse before its internal subset can declare anything.
void on_start_doctype(void *user_data, const XML_Char *, const XML_Char *, const XML_Char *,
                      int) {
  builder_of(user_data).refuse_dtd();
}
void on_entity_declaration(void *user_data, const XML_Char *, int, const XML_Char *, int,
                           const XML_Char *, const XML_Char *, const XML_Char *,
                           const XML_Char *) {
  builder_of(user_data).refuse_dtd();
}

struct ParserDeleter {
  void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};

} // namespace

// Chunks of up to 1 GiB are fed in turn, and only the last is marked final. Empty text still makes
// one final call of size 0. The builder's error is reported first, because XML_StopParser makes
// XML_Parse return an error of its own (an abort) that would hide the real cause. On success,
// finish moves the URIs into the document.
std::expected<XmlDocument, XmlError> parse_xml(std::string_view utf8_text,
                                               const XmlParseOptions &options) {
  XmlDocument doc;
  // The text is already decoded: a declared encoding must not re-decode it.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) {
    throw std::bad_alloc();
  }
  XML_Parser p = parser.get();
  XmlTreeBuilder builder(p, options, doc, utf8_text);
  XML_SetUserData(p, &builder);
  XML_SetElementHandler(p, on_start_element, on_end_element);
  XML_SetCharacterDataHandler(p, on_character_data);
  XML_SetCommentHandler(p, on_comment);
  XML_SetProcessingInstructionHandler(p, on_processing_instruction);
  XML_SetCdataSectionHandler(p, on_start_cdata, on_end_cdata);
  XML_SetStartDoctypeDeclHandler(p, on_start_doctype);
  XML_SetEntityDeclHandler(p, on_entity_declaration);
  // No external entity handler is installed: nothing outside the text is ever read.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

  const std::string_view text = doc.source();
  std::size_t offset = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    const std::size_t size = std::min(kParseChunk, text.size() - offset);
    const bool final = offset + size == text.size();
    status = XML_Parse(p, text.data() + offset, static_cast<int>(size),
                       final ? XML_TRUE : XML_FALSE);
    offset += size;
  } while (status == XML_STATUS_OK && offset < text.size());

  if (builder.failed()) {
    return std::unexpected(*builder.error());
  }
  if (status != XML_STATUS_OK) {
    const XML_Error code = XML_GetErrorCode(p);
    const char *what = XML_ErrorString(code);
    const auto line = static_cast<std::uint64_t>(XML_GetCurrentLineNumber(p));
    const auto column = static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(p)) + 1;
    return std::unexpected(XmlError{format("{} at line {} column {}",
                                           what != nullptr ? what : "XML parse error", line,
                                           column)});
  }
  builder.finish();
  return doc;
}


// ---- Preflight and depth check ----------------------------------------------------------------

std::expected<void, XmlError> preflight_xml_depth(std::string_view text, std::size_t limit) {
  // Counts depth on the raw text before parsing, skipping comments, CDATA sections and processing
  // instructions, and refusing any other "<!". It checks no well-formedness. An end tag at depth 0
  // leaves the depth at 0. Trace: "<a><b/></a>" reaches depth 1, because "<b/>" is self-closing
  // and not counted.
  const auto unterminated = [] { return std::unexpected(XmlError{"unterminated XML construct"}); };
  std::size_t depth = 0;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("<!--")) {
      const auto close = text.find("-->", pos + 4);
      if (close == std::string_view::npos) {
        return unterminated();
      }
      pos = close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const auto close = text.find("]]>", pos + 9);
      if (close == std::string_view::npos) {
        return unterminated();
      }
      pos = close + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      const auto close = text.find("?>", pos + 2);
      if (close == std::string_view::npos) {
        return unterminated();
      }
      pos = close + 2;
      continue;
    }
    if (rest.starts_with("<!")) {
      return std::unexpected(XmlError{std::string(kDtdRefused)});
    }
    // The tag runs to the next '>' outside quoted attribute values.
    std::size_t end = pos + 1;
    char quote = 0;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (quote != 0) {
        if (c == quote) {
          quote = 0;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (end >= text.size()) {
      return std::unexpected(XmlError{"unterminated XML tag"});
    }
    if (rest.starts_with("</")) {
      depth = depth == 0 ? 0 : depth - 1;
    } else {
      std::size_t last = end;
      // Blanks before the '>' are skipped, so "<a />" counts as self-closing. For "<>", the scan
      // stops on the '<' itself, and the tag counts as an opening tag.
      while (last > pos + 1 && (text[last - 1] == ' ' || text[last - 1] == '\t' ||
                                text[last - 1] == '\n' || text[last - 1] == '\r')) {
        --last;
      }
      if (text[last - 1] != '/') {
        ++depth;
        if (depth > limit) {
          return std::unexpected(XmlError{format("XML nesting depth exceeds {}", limit)});
        }
      }
    }
    pos = end + 1;
  }
  return {};
}

// Checks element depths as the builder recorded them, where top-level elements have depth 1.
std::expected<void, XmlError> validate_xml_depth(const XmlDocument &document, std::size_t limit) {
  for (const XmlNode node : document.document_node().descendants()) {
    if (node.is_element() && node.depth() > limit) {
      return std::unexpected(XmlError{format("XML nesting depth exceeds {}", limit)});
    }
  }
  return {};
}

// ---- Document and node access -----------------------------------------------------------------

XmlNode XmlDocument::root_element() const { return document_node().first_element_child(); }

// A reversed range, or one past the end of the source, gives an empty view.
std::string_view XmlDocument::source_text(XmlSourceRange range) const {
  if (range.begin > range.end || range.end > source_.size()) {
    return {};
  }
  return std::string_view(source_).substr(range.begin, range.end - range.begin);
}

std::string_view XmlDocument::namespace_uri_at(XmlNamespaceId id) const {
  return id < namespace_uris_.size() ? std::string_view(namespace_uris_[id]) : std::string_view();
}

std::optional<XmlNamespaceId> XmlDocument::find_namespace(std::string_view uri) const {
  // The search starts at 1 to skip the empty no-namespace slot. Interning keeps URIs unique, so
  // the first match is the only one.
  for (std::size_t i = 1; i < namespace_uris_.size(); ++i) {
    if (namespace_uris_[i] == uri) {
      return static_cast<XmlNamespaceId>(i);
    }
  }
  return std::nullopt;
}

// Finds the first section starting at or after range.begin, and reports whether it starts before
// range.end. With the range [10, 20), a section starting at 15 counts, while one starting at 5
// does not, even if it runs into the range.
bool XmlDocument::has_cdata_section_in(XmlSourceRange range) const {
  const auto first = std::lower_bound(
      cdata_sections_.begin(), cdata_sections_.end(), range.begin,
      [](const XmlSourceRange &section, std::size_t begin) { return section.begin < begin; });
  return first != cdata_sections_.end() && first->begin < range.end;
}

std::size_t XmlDocument::pool_size() const {
  // Counts the bytes of the pool and of every interned URI.
  std::size_t total = pool_.size();
  for (const auto &uri : namespace_uris_) {
    total += uri.size();
  }
  return total;
}

const detail::NodeData &XmlNode::data() const { return doc_->nodes_[id_]; }

XmlNodeKind XmlNode::kind() const { return data().kind; }
XmlNode XmlNode::parent() const { return {doc_, data().parent}; }
XmlNode XmlNode::first_child() const { return {doc_, data().first_child}; }
XmlNode XmlNode::last_child() const { return {doc_, data().last_child}; }
XmlNode XmlNode::next_sibling() const { return {doc_, data().next_sibling}; }
XmlNode XmlNode::previous_sibling() const { return {doc_, data().previous_sibling}; }

// Skips text, comment and processing-instruction children. The result is a null node when there is
// no element child.
XmlNode XmlNode::first_element_child() const {
  XmlNode child = first_child();
  while (child && !child.is_element()) {
    child = child.next_sibling();
  }
  return child;
}

XmlNode XmlNode::next_element_sibling() const {
  XmlNode sibling = next_sibling();
  while (sibling && !sibling.is_element()) {
    sibling = sibling.next_sibling();
  }
  return sibling;
}

XmlChildRange XmlNode::children() const { return {doc_, data().first_child}; }
// A subtree's nodes are the ids from id + 1 up to subtree_end, since nodes are stored in document
// order.
XmlNodeSpan XmlNode::descendants() const { return {doc_, id_ + 1, data().subtree_end}; }
std::size_t XmlNode::depth() const { return data().depth; }

// Only elements and processing instructions have names; a processing instruction's name is its
// target.
std::string_view XmlNode::qualified_name() const {
  const auto &node = data();
  if (node.kind != XmlNodeKind::Element && node.kind != XmlNodeKind::ProcessingInstruction) {
    return {};
  }
  return doc_->pool_text(node.name);
}

std::string_view XmlNode::prefix() const {
  return data().prefix_size == 0 ? std::string_view()
                                 : qualified_name().substr(0, data().prefix_size);
}

std::string_view XmlNode::local_name() const {
  const std::string_view name = qualified_name();
  return data().prefix_size == 0 ? name : name.substr(data().prefix_size + 1);
}

XmlNamespaceId XmlNode::namespace_id() const { return data().namespace_id; }
std::string_view XmlNode::namespace_uri() const {
  return doc_->namespace_uri_at(data().namespace_id);
}

bool XmlNode::is(std::string_view namespace_uri_text, std::string_view local) const {
  // Compares URI text, so the caller needs no namespace id.
  return is_element() && local_name() == local && namespace_uri() == namespace_uri_text;
}

XmlAttributeRange XmlNode::attributes() const {
  const auto &node = data();
  return {doc_, node.attributes_begin, node.attributes_count};
}

std::optional<XmlAttribute> XmlNode::attribute(std::string_view namespace_uri_text,
                                               std::string_view local) const {
  for (const XmlAttribute attribute : attributes()) {
    if (attribute.is(namespace_uri_text, local)) {
      return attribute;
    }
  }
  return std::nullopt;
}

std::string_view XmlNode::text() const {
  const auto &node = data();
  // Documents and elements hold no text of their own; their text lies in child Text nodes.
  if (node.kind == XmlNodeKind::Document || node.kind == XmlNodeKind::Element) {
    return {};
  }
  return doc_->pool_text(node.text);
}

XmlSourceRange XmlNode::source_range() const { return {data().begin, data().end}; }
XmlSourceRange XmlNode::start_tag_range() const {
  // For non-elements the start tag range is the whole node.
  const auto &node = data();
  return node.kind == XmlNodeKind::Element ? XmlSourceRange{node.begin, node.start_tag_end}
                                           : XmlSourceRange{node.begin, node.end};
}

XmlNode XmlChildRange::iterator::operator*() const { return {doc_, id_}; }
XmlChildRange::iterator &XmlChildRange::iterator::operator++() {
  // Walks the sibling links, moving on to the id stored as the next sibling.
  id_ = doc_->node(id_).next_sibling().id();
  return *this;
}
XmlNode XmlNodeSpan::iterator::operator*() const { return {doc_, id_}; }

const detail::AttributeData &XmlAttribute::data() const { return doc_->attributes_[index_]; }

std::string_view XmlAttribute::qualified_name() const { return doc_->pool_text(data().name); }
std::string_view XmlAttribute::prefix() const {
  return data().prefix_size == 0 ? std::string_view()
                                 : qualified_name().substr(0, data().prefix_size);
}
std::string_view XmlAttribute::local_name() const {
  const std::string_view name = qualified_name();
  return data().prefix_size == 0 ? name : name.substr(data().prefix_size + 1);
}
XmlNamespaceId XmlAttribute::namespace_id() const { return data().namespace_id; }
std::string_view XmlAttribute::namespace_uri() const {
  return doc_->namespace_uri_at(data().namespace_id);
}
std::string_view XmlAttribute::value() const { return doc_->pool_text(data().value); }
bool XmlAttribute::is(std::string_view namespace_uri_text, std::string_view local) const {
  return local_name() == local && namespace_uri() == namespace_uri_text;
}

} // namespace velt::xml
