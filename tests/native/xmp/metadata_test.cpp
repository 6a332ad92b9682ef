/*
 * Tests parse_xmp on whole packets: which identification and Info-counterpart values it collects,
 * which RDF forms it accepts, and how it detects encodings and packet-header attributes. It also
 * covers how byte and control-character problems are repaired and the exact text of each
 * rejection. parse_ok and parse_error wrap the parser so a failed expectation still returns a
 * usable value, and the utf16 and utf32 helpers re-encode ASCII packets for the encoding checks.
 * The last tests build very large inputs to check the depth, node and size limits, and that a long
 * namespace URI used many times keeps parsing and the duplicate message bounded.
 */
#include "validation/xmp/metadata.hpp"

#include "xmp_test_packets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velt {
namespace {

using xmp_test::bytes_of;
using xmp_test::packet;
using Strings = std::vector<std::string>;

// EXPECT rather than ASSERT records the parser message and returns an empty XmpMetadata, so the
// calling test keeps running and its field checks report too.
XmpMetadata parse_ok(std::string_view text) {
  auto parsed = parse_xmp(bytes_of(text));
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return parsed ? std::move(*parsed) : XmpMetadata{};
}

// Returns an empty string when the text parsed, which then fails any comparison with an expected
// message.
std::string parse_error(std::string_view text) {
  auto parsed = parse_xmp(bytes_of(text));
  EXPECT_FALSE(parsed.has_value());
  return parsed ? std::string() : parsed.error();
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += piece;
  return out;
}

TEST(ParseXmp, ExtractsIdentificationAndInfoCounterparts) {
  const XmpMetadata xmp = parse_ok(packet(R"(
  <pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>
  <dc:title><rdf:Alt><rdf:li xml:lang="de">Titel</rdf:li>
    <rdf:li xml:lang="x-default">Title</rdf:li></rdf:Alt></dc:title>
  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>
  <dc:description><rdf:Alt><rdf:li xml:lang="de-de">X</rdf:li>
    <rdf:li xml:lang="X-Default">Y</rdf:li></rdf:Alt></dc:description>
  <pdf:Keywords>k1, k2</pdf:Keywords><pdf:Producer>prod</pdf:Producer>
  <xmp:CreatorTool>tool</xmp:CreatorTool>
  <xmp:CreateDate>2020-01-01T11:00:00Z</xmp:CreateDate>
  <xmp:ModifyDate>2021-02-03</xmp:ModifyDate>)"));
  // pdfa_part and pdfa_conformance hold the single values, while pdfa_parts and pdfa_conformances
  // hold every value found.
  EXPECT_EQ(xmp.pdfa_part, "1");
  EXPECT_EQ(xmp.pdfa_conformance, "B");
  EXPECT_EQ(xmp.pdfa_parts, Strings{"1"});
  EXPECT_TRUE(xmp.pdfa_identification_present);
  EXPECT_FALSE(xmp.pdfua_identification_present);
  EXPECT_TRUE(xmp.dc_title_present);
  EXPECT_EQ(xmp.title_x_default, Strings{"Title"});
  EXPECT_EQ(xmp.creators, (Strings{"Ann", "Bob"}));
  // creators holds the Seq items in order, while creator_container_count counts dc:creator
  // containers, here one.
  EXPECT_EQ(xmp.creator_container_count, 1u);
  EXPECT_EQ(xmp.description_x_default, Strings{"Y"}); // X-Default normalises to x-DEFAULT
  // The keyword string is kept whole, not split at its comma.
  EXPECT_EQ(xmp.keywords, Strings{"k1, k2"});
  EXPECT_EQ(xmp.producers, Strings{"prod"});
  EXPECT_EQ(xmp.creator_tools, Strings{"tool"});
  // Dates are kept exactly as written, including a date with no time.
  EXPECT_EQ(xmp.create_dates, Strings{"2020-01-01T11:00:00Z"});
  EXPECT_EQ(xmp.modify_dates, Strings{"2021-02-03"});
  // Plain ASCII packet text with no BOM reads as UTF-8.
  EXPECT_TRUE(xmp.actual_encoding_is_utf8);
  EXPECT_FALSE(xmp.packet_header_has_bytes);
  EXPECT_FALSE(xmp.packet_header_has_encoding);
  // X-Default is not x-default: the description has no default item.
  EXPECT_TRUE(xmp.lang_alt_without_x_default);
  EXPECT_TRUE(xmp.invalid_predefined_xmp_properties.empty());
  EXPECT_TRUE(xmp.invalid_predefined_xmp_value_types.empty());
}

TEST(ParseXmp, ReadsTheRdfForms) {
  // Attribute properties, the Dublin Core alias, rdf:value with a qualifier, and values given
  // through rdf:resource.
  const XmpMetadata xmp = parse_ok(packet(
      R"(<pdf:Producer rdf:parseType="Resource"><rdf:value>p1</rdf:value>
           <xmp:Label>q</xmp:Label></pdf:Producer>
         <xmp:CreatorTool rdf:resource="urn:tool"/>
         <dc:creator><rdf:Alt><rdf:li>A</rdf:li></rdf:Alt></dc:creator>
         <dc2:title xmlns:dc2="http://purl.org/dc/1.1/"><rdf:Alt>
           <rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc2:title>
  )",
      R"( pdfaid:part="2" pdfaid:conformance="U" pdf:Keywords="kw")"));
  // The identification and keyword values come from attributes on the description, passed as the
  // second packet argument.
  EXPECT_EQ(xmp.pdfa_parts, Strings{"2"});
  EXPECT_EQ(xmp.pdfa_conformances, Strings{"U"});
  EXPECT_TRUE(xmp.pdfa_identification_present);
  EXPECT_EQ(xmp.keywords, Strings{"kw"});
  // The producer is the rdf:value of the parseType Resource property; its xmp:Label qualifier adds
  // no value.
  EXPECT_EQ(xmp.producers, Strings{"p1"});
  // A value given through rdf:resource is taken as its URI text.
  EXPECT_EQ(xmp.creator_tools, Strings{"urn:tool"});
  // An Alt container for dc:creator still yields its item, unlike the Bag case below.
  EXPECT_EQ(xmp.creator_container_count, 1u);
  EXPECT_EQ(xmp.creators, Strings{"A"});
  // The Dublin Core alias names dc:title.
  EXPECT_TRUE(xmp.dc_title_present);
  EXPECT_EQ(xmp.title_x_default, Strings{"T"});
}

// A Bag counts as a creator container, but its items are not collected as creators.
TEST(ParseXmp, BagCreatorsContributeNothing) {
  const XmpMetadata xmp =
      parse_ok(packet("<dc:creator><rdf:Bag><rdf:li>B</rdf:li></rdf:Bag></dc:creator>"));
  EXPECT_EQ(xmp.creator_container_count, 1u);
  EXPECT_TRUE(xmp.creators.empty());
}

// A second prefix bound to the Dublin Core alias namespace names the same property. The repeated
// dc:format is therefore a duplicate, and the message gives the canonical namespace.
TEST(ParseXmp, DuplicateAliasIsADuplicateDeclaration) {
  EXPECT_EQ(parse_error(packet(R"(<dc:format>a/b</dc:format>)"
                               R"(<d:format xmlns:d="http://purl.org/dc/1.1/">a/b</d:format>)")),
            "XMP property {http://purl.org/dc/elements/1.1/}format is declared more than once");
}

// With no rdf:RDF under xmpmeta the default record comes back, so even the bytes attribute in the
// header is not recorded and every flag stays false.
TEST(ParseXmp, PacketWithoutRdfGivesTheEmptyRecord) {
  const XmpMetadata xmp = parse_ok("<?xpacket begin=\"\" bytes=\"12\"?><x:xmpmeta "
                                   "xmlns:x=\"adobe:ns:meta/\"><a/></x:xmpmeta>");
  EXPECT_FALSE(xmp.actual_encoding_is_utf8);
  EXPECT_FALSE(xmp.packet_header_has_bytes);
  EXPECT_FALSE(xmp.pdfa_identification_present);
  EXPECT_TRUE(xmp.pdfa_parts.empty());
  // The search ends in xmpmeta: an rdf:RDF after it is never reached.
  const XmpMetadata after = parse_ok(
      "<r><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\"/></rdf:RDF></r>");
  EXPECT_FALSE(after.pdfa_identification_present);
}

// header replaces the text after "<?xpacket " up to the closing "?>"; bytes and encoding are the
// expected header flags.
struct HeaderCase {
  std::string header;
  bool bytes;
  bool encoding;
};

class PacketHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(PacketHeader, SetsItsFlags) {
  std::string text = packet("<pdfaid:part>1</pdfaid:part>");
  // Everything before the first "?>" is replaced, keeping the closing "?>" and the rest of the
  // packet.
  const std::size_t end = text.find("?>");
  text.replace(0, end, "<?xpacket " + GetParam().header);
  const XmpMetadata xmp = parse_ok(text);
  EXPECT_EQ(xmp.packet_header_has_bytes, GetParam().bytes);
  EXPECT_EQ(xmp.packet_header_has_encoding, GetParam().encoding);
}

// bytes counts only with a quoted value, and an attribute name merely ending in bytes also counts.
// Single quotes and spaces around the equals sign are accepted for encoding, while an unterminated
// encoding value does not count.
INSTANTIATE_TEST_SUITE_P(
    Xmp, PacketHeader,
    testing::Values(HeaderCase{"begin=\"\" id=\"W5M0\"", false, false},
                    HeaderCase{"begin=\"\" id=\"x\" bytes=\"1234\"", true, false},
                    HeaderCase{"begin=\"\" bytes=1234", false, false},
                    HeaderCase{"begin='' encoding = 'UTF-8'", false, true},
                    HeaderCase{"begin=\"\" xbytes =\"1\" encoding=\"", true, false}));

// Each ASCII byte becomes one UTF-16 code unit, with the zero byte first for big-endian and second
// for little-endian. An optional BOM comes first. Input must be ASCII, since each char is copied
// as a whole unit.
std::string utf16(std::string_view ascii, bool big_endian, bool bom) {
  std::string out;
  if (bom)
    out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    if (big_endian) {
      out.push_back('\0');
      out.push_back(c);
    } else {
      out.push_back(c);
      out.push_back('\0');
    }
  }
  return out;
}

// As in utf16, but each character fills a four-byte unit whose other three bytes are zero, placed
// last for big-endian and first for little-endian.
std::string utf32(std::string_view ascii, bool big_endian, bool bom) {
  std::string out;
  if (bom)
    out += big_endian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
  for (const char c : ascii) {
    std::string unit(4, '\0');
    unit[big_endian ? 3 : 0] = c;
    out += unit;
  }
  return out;
}

TEST(ParseXmp, DecodesUtf16AndUtf32InBothOrders) {
  // The declared encoding is ignored: the text is already decoded.
  std::string text = packet("<pdfaid:part>3</pdfaid:part>");
  // Inserts a declaration naming UTF-16 after the packet header, then drops the header so the
  // declaration comes first. Its named encoding is then wrong for half the loop cases.
  text.replace(text.find("?>") + 2, 0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  // The packet header precedes the XML declaration here, so drop it.
  text = text.substr(text.find("?>") + 2);
  // Eight encodings, two widths by two byte orders with and without a BOM, must each still yield
  // part 3.
  for (const bool big_endian : {true, false}) {
    for (const bool bom : {true, false}) {
      for (const std::string &encoded :
           {utf16(text, big_endian, bom), utf32(text, big_endian, bom)}) {
        const XmpMetadata xmp = parse_ok(encoded);
        EXPECT_EQ(xmp.pdfa_parts, Strings{"3"}) << big_endian << bom;
        // Only a leading EF byte, or ASCII followed by a non-zero byte, reads as UTF-8.
        EXPECT_FALSE(xmp.actual_encoding_is_utf8) << big_endian << bom;
      }
    }
  }
  // A UTF-8 BOM before the packet sets actual_encoding_is_utf8.
  const XmpMetadata with_bom = parse_ok("\xEF\xBB\xBF" + packet("<pdfaid:part>1</pdfaid:part>"));
  EXPECT_TRUE(with_bom.actual_encoding_is_utf8);
}

// Each lone high byte is expected as the UTF-8 of its Latin-1 or Windows-1252 character. 0x81,
// which has no such character, becomes a space, and an existing valid UTF-8 pair is kept.
TEST(ParseXmp, RebuildsLatin1AndWindows1252Bytes) {
  const XmpMetadata xmp =
      parse_ok(packet("<pdf:Producer>caf\xE9 \x80 \x81 \xC3\xA9</pdf:Producer>"));
  EXPECT_EQ(xmp.producers, Strings{"caf\xC3\xA9 \xE2\x82\xAC   \xC3\xA9"});
}

// Control characters given as decimal or hex references or as a raw byte are each expected to
// become a space, while a tab reference stays a tab.
TEST(ParseXmp, RepairsControlCharactersOnTheSecondParse) {
  const XmpMetadata xmp = parse_ok(packet("<pdf:Producer>a&#1;b&#x1f;c\x0B"
                                          "d&#9;e</pdf:Producer>"));
  EXPECT_EQ(xmp.producers, Strings{"a b c d\te"});
}

// The generator lambda turns name into the test-name suffix, so each name must be unique and
// usable in a gtest name.
struct ErrorCase {
  std::string name;
  std::string body;
  std::string message;
};

class ParseXmpErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseXmpErrors, GiveTheirText) {
  EXPECT_EQ(parse_error(packet(GetParam().body)), GetParam().message);
}

// Each body goes inside the packet's description. Rows that close rdf:Description first put
// content at the RDF top level, then reopen one so the packet's own closing tag still matches.
INSTANTIATE_TEST_SUITE_P(
    Xmp, ParseXmpErrors,
    testing::Values(
        ErrorCase{"Doctype", "<!DOCTYPE x []>",
                  "DTD and XML declarations other than comments or CDATA are disabled"},
        // xmpmeta, RDF and Description hold three of the 129 levels.
        ErrorCase{"Depth", repeat("<dc:a>", 126) + repeat("</dc:a>", 126),
                  "XML nesting depth exceeds 128"},
        ErrorCase{"Cdata", "<pdf:Producer><![CDATA[x]]></pdf:Producer>",
                  "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
        ErrorCase{"DuplicateTopLevel",
                  "<dc:format>a/b</dc:format></rdf:Description><rdf:Description "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>a/b</dc:format>",
                  "XMP property {http://purl.org/dc/elements/1.1/}format is declared more "
                  "than once"},
        ErrorCase{"LiInStruct",
                  "<xmpMM:DerivedFrom rdf:parseType=\"Resource\"><rdf:li>x</rdf:li>"
                  "</xmpMM:DerivedFrom>",
                  "misplaced rdf:li element"},
        ErrorCase{"ValueInArray",
                  "<dc:subject><rdf:Bag><rdf:value>x</rdf:value></rdf:Bag>"
                  "</dc:subject>",
                  "misplaced rdf:value element"},
        ErrorCase{"MismatchedAbout",
                  "</rdf:Description><rdf:Description rdf:about=\"a\"/>"
                  "<rdf:Description rdf:about=\"b\">",
                  "mismatched top-level rdf:about values"},
        ErrorCase{"TwoIdentities",
                  "</rdf:Description><rdf:Description rdf:about=\"\" rdf:ID=\"i\">",
                  "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
        ErrorCase{"TypedTopLevel",
                  "</rdf:Description><dc:Thing xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>"
                  "<rdf:Description>",
                  "top-level typed RDF node is not allowed"},
        ErrorCase{"TopLevelText", "</rdf:Description>text<rdf:Description>",
                  "expected RDF element"},
        ErrorCase{"NodeElementName", "</rdf:Description><rdf:li/><rdf:Description>",
                  "node element must be rdf:Description or a typed node"},
        ErrorCase{"NodeAttribute", "</rdf:Description><rdf:Description rdf:resource=\"r\">",
                  "invalid RDF node-element attribute"},
        ErrorCase{"PropertyName", "<rdf:Description/>", "invalid RDF property-element name"},
        ErrorCase{"ParseTypeLiteral", "<dc:a rdf:parseType=\"Literal\">x</dc:a>",
                  "rdf:parseType Literal is not allowed in XMP"},
        ErrorCase{"ParseTypeCollection", "<dc:a rdf:parseType=\"Collection\"/>",
                  "rdf:parseType Collection is not allowed in XMP"},
        ErrorCase{"ParseTypeOther", "<dc:a rdf:parseType=\"Other\"/>",
                  "unsupported rdf:parseType value"},
        ErrorCase{"LiteralAttribute", "<dc:a rdf:datatype=\"t\" dc:q=\"1\">x</dc:a>",
                  "invalid literal-property attribute"},
        ErrorCase{"LiteralChild", "<dc:a rdf:datatype=\"t\"><dc:b/></dc:a>",
                  "invalid child of literal RDF property"},
        ErrorCase{"ResourceTwoNodes", "<dc:a><rdf:Bag/><rdf:Bag/></dc:a>",
                  "resource property must contain exactly one RDF node element"},
        ErrorCase{"ResourceText", "<dc:a>x<rdf:Bag/></dc:a>",
                  "resource property must contain exactly one RDF node element"},
        ErrorCase{"ParseTypeAttribute",
                  "<dc:a xml:lang=\"en\" rdf:parseType=\"Resource\" dc:q=\"1\"/>",
                  "invalid rdf:parseType Resource attribute"},
        // Four attributes make an empty property even with rdf:parseType among them.
        ErrorCase{"FourAttributes",
                  "<dc:a rdf:parseType=\"Resource\" dc:q=\"1\" dc:r=\"2\" dc:s=\"3\"> </dc:a>",
                  "nested content is not allowed on an empty RDF property"},
        ErrorCase{"EmptyAbout", "<dc:a rdf:about=\"x\" rdf:ID=\"i\" dc:b=\"1\" dc:c=\"2\"/>",
                  "unrecognized empty-property attribute"},
        ErrorCase{"ResourceTwice", "<dc:a rdf:value=\"v\" rdf:resource=\"r\"/>",
                  "conflicting rdf:resource, rdf:nodeID, or rdf:value"},
        ErrorCase{"NodeIdAfterResource", "<dc:a rdf:resource=\"r\" rdf:nodeID=\"n\"/>",
                  "conflicting rdf:resource and rdf:nodeID"},
        ErrorCase{"ValueAfterResource", "<dc:a rdf:resource=\"r\" rdf:value=\"v\"/>",
                  "conflicting rdf:value and rdf:resource"},
        ErrorCase{"UnqualifiedQualifier", "<dc:a rdf:resource=\"r\" q=\"1\"/>",
                  "qualifier has no XML namespace"},
        ErrorCase{"NoNamespace", "<a>x</a>", "property \"a\" has no XML namespace"},
        ErrorCase{"DuplicateQualifier",
                  "<dc:a rdf:parseType=\"Resource\" xml:lang=\"en\"><rdf:value xml:lang=\"de\">"
                  "x</rdf:value></dc:a>",
                  "duplicate qualifier on rdf:value property"},
        ErrorCase{"FieldAndQualifier",
                  "<dc:a rdf:parseType=\"Resource\"><rdf:value rdf:resource=\"r\" dc:b=\"1\"/>"
                  "<dc:b>2</dc:b></dc:a>",
                  "duplicate field and qualifier on rdf:value property"}),
    [](const testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

// Without a packet wrapper, 128 nested elements parse and 129 fail, so the limit counts 128 levels
// inclusively.
TEST(ParseXmp, DepthLimitIsInclusive) {
  const std::string ok = repeat("<a>", 128) + repeat("</a>", 128);
  EXPECT_TRUE(parse_xmp(bytes_of(ok)).has_value());
  const std::string deep = repeat("<a>", 129) + repeat("</a>", 129);
  EXPECT_EQ(parse_error(deep), "XML nesting depth exceeds 128");
  // Far deeper and unterminated input fails in the linear preflight.
  EXPECT_EQ(parse_error(repeat("<a>", 100000)), "XML nesting depth exceeds 128");
}

TEST(ParseXmp, AcceptsTheSkippedForms) {
  // rdf:Bag inside parseType Resource; iX:changes holding CDATA is skipped with its CDATA;
  // empty rdf:about next to a non-empty one.
  const XmpMetadata xmp = parse_ok(packet(
      R"(<xmpMM:History rdf:parseType="Resource"><dc:list><rdf:Bag/></dc:list></xmpMM:History>
         <iX:changes xmlns:iX="http://ns.adobe.com/iX/1.0/"><![CDATA[<old/>]]></iX:changes>
         </rdf:Description><rdf:Description rdf:about="uuid:1">
         </rdf:Description><rdf:Description rdf:about="">)"));
  EXPECT_TRUE(xmp.invalid_predefined_xmp_properties.empty());
}

TEST(ParseXmp, LongNamespaceOnManyAttributesStaysLinear) {
  // A 10 MiB namespace URI bound once and used on 10^6 attributes of one description, then
  // declared again by a second description: names compare by interned id, and the message
  // names the namespace in bounded size.
  const std::string uri = "urn:" + std::string(10u << 20, 'u');
  // Only one prefix binding is written, so its URI text appears once while a million attributes
  // refer to it.
  std::string text = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                     "<rdf:Description xmlns:p=\"" +
                     uri + "\"";
  constexpr int kAttributes = 1000000;
  for (int i = 0; i < kAttributes; ++i)
    text += " p:a" + std::to_string(i) + "=\"v\"";
  text += "/>";
  const XmpMetadata xmp = parse_ok(text + "</rdf:RDF>");
  EXPECT_TRUE(xmp.invalid_predefined_xmp_properties.empty());
  // A second description that sets p:a7 again makes a duplicate, whose message shortens the URI
  // with an ellipsis.
  const std::string error =
      parse_error(text + "<rdf:Description xmlns:p=\"" + uri + "\" p:a7=\"w\"/></rdf:RDF>");
  EXPECT_TRUE(error.starts_with("XMP property {urn:uuu")) << error.substr(0, 40);
  EXPECT_TRUE(error.ends_with("...}a7 is declared more than once")) << error.substr(0, 40);
  // The message stays under 1100 bytes although the URI is over ten million characters.
  EXPECT_LT(error.size(), 1100u);
}

TEST(ParseXmp, NodeLimitGivesItsText) {
  // 100001 comments plus the packet's own elements exceed the limit, which shows comments count as
  // nodes.
  const std::string text = packet(repeat("<!-- c -->", 100001));
  EXPECT_EQ(parse_error(text), "XML node limit of 100000 exceeded");
}

} // namespace
} // namespace velt
