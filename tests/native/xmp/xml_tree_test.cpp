/*
 * Tests the XML tree parser under the XMP checks: which node kinds it keeps and in what order,
 * source ranges, namespace resolution and interning, the refused DTD constructs and exact error
 * messages, the node, depth and attribute limits, and the raw-text depth preflight. parse_ok and
 * parse_error each record a failure when the parse goes the other way and return a neutral value,
 * so tests can compare results directly. The two parameterised suites print each case by its name
 * through PrintTo and the name generator rather than by its possibly huge text.
 */
#include "validation/xmp/xml_tree.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velt::xml {
namespace {

// Namespace URIs compared against resolved element and attribute names.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
// One message for every DTD form, shared by the parser and the preflight scan.
constexpr std::string_view kDtdRefused =
    "DTD and XML declarations other than comments or CDATA are disabled";

// Returns an empty document after a recorded failure so callers can still proceed.
XmlDocument parse_ok(std::string_view text, const XmlParseOptions &options = {}) {
  auto parsed = parse_xml(text, options);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
  return parsed ? std::move(*parsed) : XmlDocument();
}

// Returns an empty string on unexpected success; only 200 characters are printed because some
// inputs run to megabytes.
std::string parse_error(std::string_view text, const XmlParseOptions &options = {}) {
  auto parsed = parse_xml(text, options);
  EXPECT_FALSE(parsed.has_value()) << text.substr(0, 200);
  return parsed ? std::string() : parsed.error().message;
}

// Collects the kinds of the direct children only, in order.
std::vector<XmlNodeKind> kinds(XmlNode parent) {
  std::vector<XmlNodeKind> out;
  for (const XmlNode child : parent.children()) {
    out.push_back(child.kind());
  }
  return out;
}

// Reserves up front, as some callers repeat a piece a million times.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// depth opening tags then as many closing tags, giving depth nested elements.
std::string nested_elements(std::size_t depth) {
  return repeat("<a>", depth) + repeat("</a>", depth);
}

// One packet holding every node kind: xpacket instructions outside the root, whitespace, a
// comment, an entity, a CRLF line end, CDATA, a character reference, an empty element, a blank
// before a closing >, and an instruction inside an element.
const std::string kPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "dc:format=\"application/pdf\" xml:lang=\"en\"> <!-- note -->"
    "a&amp;b\r\n<![CDATA[x<y]]>&#65;<dc:title/><dc:creator >z</dc:creator ><?pi data?>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

TEST(XmlTree, KeepsEveryNodeKindInOrder) {
  const XmlDocument doc = parse_ok(kPacket);
  const XmlNode top = doc.document_node();
  // The xpacket instructions are children of the document node, on either side of the root
  // element.
  EXPECT_EQ(kinds(top), (std::vector{XmlNodeKind::ProcessingInstruction, XmlNodeKind::Element,
                                     XmlNodeKind::ProcessingInstruction}));
  EXPECT_EQ(top.first_child().pi_target(), "xpacket");
  // Instruction text is everything after the target up to "?>", without the separating blank.
  EXPECT_EQ(top.first_child().text(), "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"");
  EXPECT_EQ(top.last_child().text(), "end=\"w\"");

  const XmlNode root = doc.root_element();
  EXPECT_EQ(root.qualified_name(), "x:xmpmeta");
  EXPECT_EQ(root.prefix(), "x");
  EXPECT_EQ(root.local_name(), "xmpmeta");
  EXPECT_EQ(root.namespace_uri(), "adobe:ns:meta/");
  // The namespace declaration is kept out of the attribute list.
  EXPECT_TRUE(root.attributes().empty()); // xmlns:x is a declaration, not an attribute
  // The root element sits at depth 1, below the document node.
  EXPECT_EQ(root.depth(), 1u);

  const XmlNode rdf = root.first_element_child();
  EXPECT_TRUE(rdf.is(kRdf, "RDF"));
  // No text lies between the RDF start tag and Description, so the first child is the element.
  const XmlNode description = rdf.first_child();
  ASSERT_TRUE(description.is(kRdf, "Description"));
  EXPECT_EQ(description.parent(), rdf);
  EXPECT_EQ(description.depth(), 3u);

  // Whitespace, comments, coalesced text (entities, line end, CDATA, character reference),
  // empty elements and processing instructions, in document order.
  EXPECT_EQ(kinds(description),
            (std::vector{XmlNodeKind::Text, XmlNodeKind::Comment, XmlNodeKind::Text,
                         XmlNodeKind::Element, XmlNodeKind::Element,
                         XmlNodeKind::ProcessingInstruction}));
  XmlNode child = description.first_child();
  EXPECT_EQ(child.text(), " ");
  child = child.next_sibling();
  EXPECT_EQ(child.text(), " note ");
  child = child.next_sibling();
  // Adjacent text pieces merge into one Text node: "&amp;" becomes "&", "\r\n" becomes "\n", the
  // CDATA content and "&#65;" as "A" follow.
  EXPECT_EQ(child.text(), "a&b\nx<yA");
  // The source range maps the node back to its raw bytes before any replacement.
  EXPECT_EQ(doc.source_text(child.source_range()), "a&amp;b\r\n<![CDATA[x<y]]>&#65;");
  child = child.next_sibling();
  EXPECT_TRUE(child.is(kDc, "title"));
  EXPECT_EQ(doc.source_text(child.source_range()), "<dc:title/>");
  // For an empty-element tag the start tag is the whole element.
  EXPECT_EQ(child.start_tag_range(), child.source_range());
  EXPECT_FALSE(child.first_child());
  child = child.next_element_sibling();
  // The raw text keeps the blank before > in both tags.
  EXPECT_EQ(doc.source_text(child.source_range()), "<dc:creator >z</dc:creator >");
  EXPECT_EQ(doc.source_text(child.start_tag_range()), "<dc:creator >");
  EXPECT_EQ(child.first_child().text(), "z");
  // title and creator are adjacent, so the previous sibling is the element itself.
  EXPECT_EQ(child.previous_sibling().qualified_name(), "dc:title");
  child = child.next_sibling();
  EXPECT_EQ(child.pi_target(), "pi");
  EXPECT_EQ(child.text(), "data");
  EXPECT_FALSE(child.next_sibling());

  // Attributes in document order, declarations left out, `xml` always bound.
  const auto attributes = description.attributes();
  // rdf:about, dc:format and xml:lang; xmlns:dc is left out.
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].qualified_name(), "rdf:about");
  EXPECT_EQ(attributes[0].namespace_uri(), kRdf);
  EXPECT_EQ(attributes[0].value(), "");
  EXPECT_EQ(attributes[1].prefix(), "dc");
  EXPECT_EQ(attributes[1].local_name(), "format");
  EXPECT_EQ(attributes[1].value(), "application/pdf");
  // The xml prefix resolves though it is never declared.
  EXPECT_EQ(attributes[2].namespace_uri(), kXmlNamespaceUri);
  ASSERT_TRUE(description.attribute(kDc, "format"));
  EXPECT_EQ(description.attribute(kDc, "format")->value(), "application/pdf");
  // Lookup needs the namespace: format with no namespace is not found.
  EXPECT_FALSE(description.attribute({}, "format"));

  // One CDATA section, found by range.
  ASSERT_EQ(doc.cdata_sections().size(), 1u);
  EXPECT_EQ(doc.source_text(doc.cdata_sections()[0]), "<![CDATA[x<y]]>");
  // The check is by range: Description's range contains the section, title's does not.
  EXPECT_TRUE(doc.has_cdata_section_in(description.source_range()));
  EXPECT_FALSE(doc.has_cdata_section_in(description.first_element_child().source_range()));

  // Descendants are a contiguous run of ids in document order.
  std::vector<std::string_view> names;
  // The root itself is not among its descendants.
  for (const XmlNode node : root.descendants()) {
    if (node.is_element()) {
      names.push_back(node.local_name());
    }
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"RDF", "Description", "title", "creator"}));
  // This packet stays within the default depth limit.
  EXPECT_TRUE(validate_xml_depth(doc).has_value());
}

TEST(XmlTree, ResolvesNamespaceScopes) {
  // Covers a default namespace, a prefix rebound in a child, a default undeclared with xmlns='',
  // and a second prefix bound to an existing URI.
  const XmlDocument doc = parse_ok("<r xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2'>"
                                   "<p:x xmlns:p='urn:q'><y xmlns=''/></p:x>"
                                   "<p:z xmlns:q='urn:p'/></r>");
  const XmlNode r = doc.root_element();
  EXPECT_EQ(r.namespace_uri(), "urn:d");
  EXPECT_EQ(r.prefix(), "");
  // A default namespace applies to elements only, so the unprefixed a has none.
  EXPECT_FALSE(r.attributes()[0].has_namespace()); // the default namespace skips attributes
  EXPECT_EQ(r.attributes()[1].namespace_uri(), "urn:p");
  const XmlNode x = r.first_child();
  EXPECT_EQ(x.namespace_uri(), "urn:q");
  // xmlns='' clears the default, leaving y without a namespace.
  EXPECT_FALSE(x.first_child().has_namespace());
  const XmlNode z = x.next_sibling();
  EXPECT_EQ(z.namespace_uri(), "urn:p"); // the inner redeclaration ended with its element
  // One id per distinct URI: none, xml, urn:d, urn:p, urn:q.
  EXPECT_EQ(doc.namespace_count(), 5u);
  // Ids are per URI, not per prefix or declaration: z and p:b share urn:p.
  EXPECT_EQ(z.namespace_id(), r.attributes()[1].namespace_id());
  EXPECT_EQ(doc.find_namespace("urn:q"), x.namespace_id());
  // An unknown URI gives an empty result.
  EXPECT_FALSE(doc.find_namespace("urn:none"));
}

TEST(XmlTree, IgnoresTheDeclaredEncoding) {
  // The caller decodes; a declaration of UTF-16 must not make the parser re-decode UTF-8 text.
  const XmlDocument doc =
      parse_ok("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9\xE2\x82\xAC</a>");
  // The bytes are kept as given, so the two UTF-8 characters stay unchanged.
  EXPECT_EQ(doc.root_element().first_child().text(), "\xC3\xA9\xE2\x82\xAC");
  // The XML declaration is no processing-instruction node.
  EXPECT_EQ(kinds(doc.document_node()), std::vector{XmlNodeKind::Element});
}

// One refused input: a case name, the text and the exact message expected.
struct ErrorCase {
  const char *name;
  std::string text;
  std::string message;
};

// gtest prints parameters through this overload, so a failing case shows its name instead of its
// text.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class XmlTreeErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(XmlTreeErrors, GivesItsMessage) {
  EXPECT_EQ(parse_error(GetParam().text), GetParam().message);
}

// Nested entity declarations that would expand many times over; they are refused with the same DTD
// message as a bare DOCTYPE.
const std::string kBillionLaughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n"
                                   " <!ENTITY lol \"lol\">\n"
                                   " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                                   " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
                                   " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                                   "]>\n<lolz>&lol3;</lolz>";

// Positions are 1-based. A raw duplicate name is reported at the second attribute ("<a x='1' " is
// 9 characters, so column 10), while namespace faults and duplicates found after resolution point
// at the element start. "<p:c/>" follows 19 characters, giving column 20. The NUL case passes an
// explicit length so the byte is kept.
INSTANTIATE_TEST_SUITE_P(
    Refused, XmlTreeErrors,
    ::testing::Values(
        ErrorCase{"Doctype", "<!DOCTYPE a><a/>", std::string(kDtdRefused)},
        ErrorCase{"EntityDeclaration", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
                  std::string(kDtdRefused)},
        ErrorCase{"ExternalEntity", "<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>",
                  std::string(kDtdRefused)},
        ErrorCase{"ExternalParameterEntity",
                  "<!DOCTYPE a [<!ENTITY % p SYSTEM 'http://x/'> %p;]><a/>",
                  std::string(kDtdRefused)},
        ErrorCase{"BillionLaughs", kBillionLaughs, std::string(kDtdRefused)},
        ErrorCase{"UndefinedEntity", "<a>&e;</a>", "undefined entity at line 1 column 4"},
        ErrorCase{"UnboundElementPrefix", "<a>\n <p:b/></a>", "unbound prefix at line 2 column 2"},
        ErrorCase{"UnboundAttributePrefix", "<a p:x='1'/>", "unbound prefix at line 1 column 1"},
        ErrorCase{"PrefixOutOfScope", "<a><b xmlns:p='u'/><p:c/></a>",
                  "unbound prefix at line 1 column 20"},
        ErrorCase{"DuplicateAfterResolution", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>",
                  "duplicate attribute at line 1 column 1"},
        ErrorCase{"DuplicateRawName", "<a x='1' x='2'/>",
                  "duplicate attribute at line 1 column 10"},
        ErrorCase{"TwoColons", "<a:b:c xmlns:a='u'/>", "invalid qualified name at line 1 column 1"},
        ErrorCase{"EmptyLocalPart", "<a xmlns:p='u' p:=''/>",
                  "invalid qualified name at line 1 column 1"},
        ErrorCase{"UndeclaredPrefix", "<a xmlns:p=''/>",
                  "must not undeclare prefix at line 1 column 1"},
        ErrorCase{"XmlnsPrefix", "<xmlns:a/>",
                  "reserved prefix (xmlns) must not be declared or undeclared at line 1 column 1"},
        ErrorCase{"RebindXml", "<a xmlns:xml='urn:x'/>",
                  "reserved prefix (xml) must not be undeclared or bound to another namespace "
                  "name at line 1 column 1"},
        ErrorCase{"Empty", "", "no element found at line 1 column 1"},
        ErrorCase{"Unclosed", "<a>", "no element found at line 1 column 4"},
        ErrorCase{"Mismatched", "<a></b>", "mismatched tag at line 1 column 6"},
        ErrorCase{"TwoRoots", "<a/><b/>", "junk after document element at line 1 column 5"},
        ErrorCase{"NulByte", std::string("<a>\0</a>", 8),
                  "not well-formed (invalid token) at line 1 column 4"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

// The count covers every kind: an extra element, a text node or a comment after the root each make
// 100001. max_nodes lowers the limit: three elements exceed 2.
TEST(XmlTreeLimits, NodeLimit) {
  // The root and 99999 children make 100000 nodes: allowed. One more node of any kind fails.
  const std::string children = repeat("<b/>", 99999);
  EXPECT_TRUE(parse_xml("<a>" + children + "</a>").has_value());
  EXPECT_EQ(parse_error("<a>" + children + "<b/></a>"), "XML node limit of 100000 exceeded");
  EXPECT_EQ(parse_error("<a>" + children + "x</a>"), "XML node limit of 100000 exceeded");
  EXPECT_EQ(parse_error("<a>" + children + "</a><!---->"), "XML node limit of 100000 exceeded");
  EXPECT_EQ(parse_error("<a>" + repeat("<b/>", 1000000) + "</a>"),
            "XML node limit of 100000 exceeded");
  EXPECT_EQ(parse_error("<a><b/><b/></a>", XmlParseOptions{.max_nodes = 2}),
            "XML node limit of 2 exceeded");
}

// Depth 128 passes and 129 fails, so the limit includes its bound.
TEST(XmlTreeLimits, DepthLimit) {
  EXPECT_TRUE(parse_xml(nested_elements(128)).has_value());
  EXPECT_EQ(parse_error(nested_elements(129)), "XML nesting depth exceeds 128");
  EXPECT_EQ(parse_error(nested_elements(10000)), "XML nesting depth exceeds 128");

  // With the parser's own bound lifted, a 10,000-deep tree is built, walked and destroyed
  // without recursion; the tree check then refuses it.
  const XmlDocument deep = parse_ok(nested_elements(10000), XmlParseOptions{.max_depth = 20000});
  EXPECT_EQ(deep.node_count(), 10001u);
  EXPECT_EQ(deep.node(10000).depth(), 10000u);
  EXPECT_EQ(deep.root_element().descendants().size(), 9999u);
  const auto checked = validate_xml_depth(deep);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message, "XML nesting depth exceeds 128");
  // An explicit limit equal to the tree's depth passes.
  EXPECT_TRUE(validate_xml_depth(deep, 10000).has_value());
}

// 1000 elements with 1000 attributes each, all using the one declared URI. Namespaces are none,
// xml and that URI; every attribute's URI has the same data pointer, and the pool stays no larger
// than the input, which would not hold with a copy per attribute.
TEST(XmlTreeLimits, LongNamespaceUriOnManyAttributesIsStoredOnce) {
  // A 10 MiB URI declared once and used by 10^6 attributes: every attribute refers to the one
  // interned copy, so memory stays proportional to the input.
  const std::string uri = "urn:" + std::string(10u << 20, 'u');
  std::string attributes;
  for (int i = 0; i < 1000; ++i) {
    attributes += " p:a" + std::to_string(i) + "=''";
  }
  std::string text = "<r xmlns:p='" + uri + "'>";
  const std::string element = "<e" + attributes + "/>";
  for (int i = 0; i < 1000; ++i) {
    text += element;
  }
  text += "</r>";

  const XmlDocument doc = parse_ok(text);
  ASSERT_EQ(doc.attribute_count(), 1000000u);
  EXPECT_EQ(doc.namespace_count(), 3u);
  const char *stored = doc.root_element().first_child().attributes()[0].namespace_uri().data();
  std::size_t sharing = 0;
  for (const XmlNode e : doc.root_element().children()) {
    for (const XmlAttribute a : e.attributes()) {
      sharing += a.namespace_uri().data() == stored;
    }
  }
  EXPECT_EQ(sharing, 1000000u);
  EXPECT_LE(doc.pool_size(), text.size());
  EXPECT_EQ(doc.namespace_uri_at(doc.root_element().first_child().attributes()[999].namespace_id())
                .size(),
            uri.size());
}

// p and q both bind u, so q:a17 duplicates p:a17 only after resolution, among 41 attributes.
TEST(XmlTreeLimits, ManyAttributesStillFindDuplicates) {
  // Beyond the pairwise range duplicates are found by sorting.
  std::string attributes;
  for (int i = 0; i < 40; ++i) {
    attributes += " p:a" + std::to_string(i) + "=''";
  }
  EXPECT_TRUE(parse_xml("<r xmlns:p='u' xmlns:q='u'" + attributes + "/>").has_value());
  EXPECT_EQ(parse_error("<r xmlns:p='u' xmlns:q='u'" + attributes + " q:a17=''/>"),
            "duplicate attribute at line 1 column 1");
}

// A raw-text depth scan case; the text need not be well-formed.
struct PreflightCase {
  const char *name;
  std::string text;
  std::string message; // empty: passes
};

void PrintTo(const PreflightCase &c, std::ostream *os) { *os << c.name; }

class XmlPreflight : public ::testing::TestWithParam<PreflightCase> {};

// The preflight reads raw text without building a tree.
TEST_P(XmlPreflight, ScansRawText) {
  const auto result = preflight_xml_depth(GetParam().text);
  if (GetParam().message.empty()) {
    // The error is streamed only on failure, when result holds one.
    EXPECT_TRUE(result.has_value()) << result.error().message;
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, GetParam().message);
  }
}

// Self-closing tags with blanks around / do not nest; stray closers never take the depth below
// zero, so 128 still fits afterwards; markup inside comments, CDATA and instructions is skipped; >
// and / in quotes neither end nor close a tag, while a self-closing first element leaves 127
// levels. A DTD construct after the root is refused too, and "<!-->" is unterminated because its
// "--" cannot serve as the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlPreflight,
    ::testing::Values(
        PreflightCase{"Depth128", nested_elements(128), ""},
        PreflightCase{"Depth129", nested_elements(129), "XML nesting depth exceeds 128"},
        PreflightCase{"Depth10000", nested_elements(10000), "XML nesting depth exceeds 128"},
        PreflightCase{"EmptyTagsDoNotNest", "<r>" + repeat("<a/><b \t/\r\n>", 500) + "</r>", ""},
        PreflightCase{"ClosingNeverBelowZero",
                      repeat("</a>", 500) + nested_elements(128), ""},
        PreflightCase{"SkippedConstructs",
                      "<?xml version='1.0'?><!-- <a><a> --><r><![CDATA[<a><a>]]><?p <a> ?></r>",
                      ""},
        PreflightCase{"QuotedGreaterThan",
                      "<a x='>/' y=\">\"/>" + nested_elements(127), ""},
        PreflightCase{"QuotedSlashStillOpens", "<a x=\"/\">" + nested_elements(128),
                      "XML nesting depth exceeds 128"},
        PreflightCase{"Doctype", "<!DOCTYPE a><a/>", std::string(kDtdRefused)},
        PreflightCase{"LateDoctype", "<a/><!ENTITY x 'y'>", std::string(kDtdRefused)},
        PreflightCase{"UnterminatedComment", "<a/><!-- x", "unterminated XML construct"},
        PreflightCase{"ShortComment", "<!-->", "unterminated XML construct"},
        PreflightCase{"UnterminatedCdata", "<a><![CDATA[x]]</a>", "unterminated XML construct"},
        PreflightCase{"UnterminatedPi", "<?xml version='1.0'", "unterminated XML construct"},
        PreflightCase{"UnterminatedTag", "<a x='>'", "unterminated XML tag"},
        PreflightCase{"UnterminatedQuote", "<a x='/>", "unterminated XML tag"},
        PreflightCase{"NoTags", "plain text", ""}),
    [](const ::testing::TestParamInfo<PreflightCase> &info) { return info.param.name; });

} // namespace
} // namespace velt::xml
