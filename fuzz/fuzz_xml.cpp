// libFuzzer target: the XML layer of XMP and XFA. Every input goes through the depth
// preflight and the tree parser; a parsed tree is walked completely and its invariants are
// checked (ranges inside the text, parent and sibling links, contiguous descendants, sorted
// CDATA sections). Short inputs also go through the XPath syntax check.
#include "fuzz_require.hpp"
#include "validation/xmp/xml_tree.hpp"
#include "validation/xmp/xpath.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using velt_fuzz::require;

namespace {

using velt::xml::XmlDocument;
using velt::xml::XmlNode;
using velt::xml::XmlSourceRange;

bool inside(const XmlDocument &doc, XmlSourceRange range) {
  return range.begin <= range.end && range.end <= doc.source().size();
}

void check_tree(const XmlDocument &doc) {
  const XmlNode top = doc.document_node();
  require(top.descendants().size() + 1 == doc.node_count());
  std::size_t previous_begin = 0;
  for (const XmlNode node : top.descendants()) {
    const XmlNode parent = node.parent();
    require(static_cast<bool>(parent) && parent.id() < node.id());
    require(node.id() <= parent.id() + parent.descendants().size());
    if (const XmlNode next = node.next_sibling()) {
      require(next.previous_sibling() == node && next.parent() == parent);
    }
    require(inside(doc, node.source_range()));
    require(node.source_range().begin >= previous_begin);
    previous_begin = node.source_range().begin;
    if (node.is_element()) {
      const auto tag = node.start_tag_range();
      require(inside(doc, tag) && tag.begin == node.source_range().begin &&
              tag.end <= node.source_range().end);
      require(doc.source().substr(tag.begin + 1).starts_with(node.qualified_name()));
      require(node.depth() == parent.depth() + 1);
      require(node.prefix().empty() || node.has_namespace());
      for (const auto attribute : node.attributes()) {
        require(attribute.prefix().empty() || attribute.has_namespace());
        require(attribute.local_name().find(':') == std::string_view::npos);
        (void)attribute.value();
      }
    } else {
      (void)node.text();
    }
  }
  const auto &sections = doc.cdata_sections();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    require(inside(doc, sections[i]));
    require(i == 0 || sections[i - 1].end <= sections[i].begin);
  }
  (void)velt::xml::validate_xml_depth(doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  (void)velt::xml::preflight_xml_depth(text);
  // A smaller node bound keeps each run fast; the limit path is reached all the same.
  const velt::xml::XmlParseOptions options{.max_nodes = 20000, .max_depth = 4096};
  const auto parsed = velt::xml::parse_xml(text, options);
  if (parsed) {
    check_tree(*parsed);
  } else {
    require(!parsed.error().message.empty());
  }
  if (size <= 4096) {
    (void)velt::xml::is_xpath_expression(text);
  }
  return 0;
}
