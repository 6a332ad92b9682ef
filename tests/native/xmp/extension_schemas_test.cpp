/*
 * Tests how XMP parsing checks PDF/A extension schema descriptions and the properties they
 * declare. Most tests edit one valid packet body by a unique text replacement and parse it with
 * parse_xmp. They then read four result sets from XmpMetadata: numbers of failed description
 * checks, undeclared properties, values that do not fit their declared type, and invalid
 * predefined properties. Lower-level tests call extension_schema_property_definitions on a
 * property model built directly, and probe KnownXmpTypes, including the linear cost of container
 * words.
 */
#include "validation/xmp/extension_schemas.hpp"

#include "validation/xmp/metadata.hpp"
#include "xmp_test_packets.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velt {
namespace {

using xmp_test::bytes_of;
using Tests = std::set<uint8_t>;
using Texts = std::set<std::string>;

// The pdfa prefixes here are the ones the checks expect. The prefix cases below show that the
// right namespace under another prefix still fails its check.
constexpr std::string_view kExtensionNamespaces =
    " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
    " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
    " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\""
    " xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\""
    " xmlns:pdfaField=\"http://www.aiim.org/pdfa/ns/field#\""
    // The same namespaces under other prefixes, for the prefix tests.
    " xmlns:pdfaExt=\"http://www.aiim.org/pdfa/ns/extension/\""
    " xmlns:pdfaS=\"http://www.aiim.org/pdfa/ns/schema#\""
    " xmlns:pdfaP=\"http://www.aiim.org/pdfa/ns/property#\""
    " xmlns:pdfaT=\"http://www.aiim.org/pdfa/ns/type#\""
    " xmlns:pdfaF=\"http://www.aiim.org/pdfa/ns/field#\""
    " xmlns:ex=\"http://example.com/ns/ex/\""
    " xmlns:exDim=\"http://example.com/ns/exDim/\"";

// One schema (namespace ex) with a structured value type (fields in exDim) and two properties
// using it and an array of text, then the two properties in use. Every piece a test changes is
// written once, so a plain text replacement reaches exactly it.
constexpr std::string_view kValidSchema = R"(
<pdfaExtension:schemas><rdf:Bag>
 <rdf:li rdf:parseType="Resource">
  <pdfaSchema:schema>Example schema</pdfaSchema:schema>
  <pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>
  <pdfaSchema:prefix>ex</pdfaSchema:prefix>
  <pdfaSchema:property><rdf:Seq>
   <rdf:li rdf:parseType="Resource">
    <pdfaProperty:name>Size</pdfaProperty:name>
    <pdfaProperty:valueType>Dimension</pdfaProperty:valueType>
    <pdfaProperty:category>external</pdfaProperty:category>
    <pdfaProperty:description>the size</pdfaProperty:description>
   </rdf:li>
   <rdf:li rdf:parseType="Resource">
    <pdfaProperty:name>Tags</pdfaProperty:name>
    <pdfaProperty:valueType>Bag Text</pdfaProperty:valueType>
    <pdfaProperty:category>internal</pdfaProperty:category>
    <pdfaProperty:description>tags</pdfaProperty:description>
   </rdf:li>
  </rdf:Seq></pdfaSchema:property>
  <pdfaSchema:valueType><rdf:Seq>
   <rdf:li rdf:parseType="Resource">
    <pdfaType:type>Dimension</pdfaType:type>
    <pdfaType:namespaceURI>http://example.com/ns/exDim/</pdfaType:namespaceURI>
    <pdfaType:prefix>exDim</pdfaType:prefix>
    <pdfaType:description>width and unit</pdfaType:description>
    <pdfaType:field><rdf:Seq>
     <rdf:li rdf:parseType="Resource">
      <pdfaField:name>w</pdfaField:name>
      <pdfaField:valueType>Real</pdfaField:valueType>
      <pdfaField:description>width</pdfaField:description>
     </rdf:li>
     <rdf:li rdf:parseType="Resource">
      <pdfaField:name>unit</pdfaField:name>
      <pdfaField:valueType>Closed Choice of Text</pdfaField:valueType>
      <pdfaField:description>unit of the width</pdfaField:description>
     </rdf:li>
    </rdf:Seq></pdfaType:field>
   </rdf:li>
  </rdf:Seq></pdfaSchema:valueType>
 </rdf:li>
</rdf:Bag></pdfaExtension:schemas>
<ex:Size rdf:parseType="Resource"><exDim:w>2.5</exDim:w><exDim:unit>mm</exDim:unit></ex:Size>
<ex:Tags><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></ex:Tags>)";

// Replaces the single occurrence of from and fails the test when from is absent or appears twice,
// so an edit never lands on an unintended copy; when from is absent, the text comes back
// unchanged.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const std::size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // Searching again from at + 1 also catches a second occurrence that overlaps the first.
  EXPECT_EQ(out.find(from, at + 1), std::string::npos) << "not unique: " << from;
  if (at != std::string::npos)
    out.replace(at, from.size(), to);
  return out;
}

// Wraps the body with the namespace declarations and any extra attribute text. A parse failure is
// recorded and yields an empty XmpMetadata, so the remaining expectations still run.
XmpMetadata parse_body(std::string_view body, std::string_view description_attributes = "") {
  const std::string text = xmp_test::packet(body, std::string(kExtensionNamespaces) +
                                                      std::string(description_attributes));
  auto parsed = parse_xmp(bytes_of(text));
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return parsed ? std::move(*parsed) : XmpMetadata{};
}

// Baseline: every later case changes one piece of this packet, so any finding there comes from
// that edit.
TEST(ExtensionSchemas, CompleteSchemaPassesEveryTest) {
  const XmpMetadata xmp = parse_body(kValidSchema);
  EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{});
  EXPECT_EQ(xmp.undefined_extension_xmp_properties, Texts{});
  EXPECT_EQ(xmp.invalid_extension_xmp_value_types, Texts{});
  EXPECT_EQ(xmp.invalid_predefined_xmp_properties, Texts{});
}

// Without a schema container, a predefined property alone produces no finding.
TEST(ExtensionSchemas, NoContainerAndOnlyPredefinedPropertiesYieldNothing) {
  const XmpMetadata xmp = parse_body("<dc:format>application/pdf</dc:format>");
  EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{});
  EXPECT_EQ(xmp.undefined_extension_xmp_properties, Texts{});
  EXPECT_EQ(xmp.invalid_extension_xmp_value_types, Texts{});
}

// One edit to kValidSchema, and the single check number it must fail.
struct BrokenSchema {
  const char *name;
  std::string_view from;
  std::string_view to;
  uint8_t test;
  // A second replacement, for the closing tag of a renamed element.
  std::string_view from_closing = {};
  std::string_view to_closing = {};
};

std::ostream &operator<<(std::ostream &out, const BrokenSchema &c) { return out << c.name; }

class OneTestFails : public testing::TestWithParam<BrokenSchema> {};

// The set must equal exactly {c.test}, so an edit that also trips a neighbouring check fails here.
TEST_P(OneTestFails, OnlyItsNumber) {
  const BrokenSchema &c = GetParam();
  std::string body = replaced(kValidSchema, c.from, c.to);
  // Renaming an element requires renaming its closing tag too, or the XML would not parse.
  if (!c.from_closing.empty())
    body = replaced(body, c.from_closing, c.to_closing);
  const XmpMetadata xmp = parse_body(body);
  EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{c.test});
}

// The numbers follow the description levels: 1 for a field not allowed in a schema, property or
// field description, 2 for the container, 3 to 7 for schema fields, 8 to 11 for property fields,
// 12 to 16 for value-type fields and 17 to 19 for field descriptions. Prefixes and the category
// value are compared exactly, case included. The name generator gives each case its readable name
// in gtest output.
INSTANTIATE_TEST_SUITE_P(
    ExtensionSchemas, OneTestFails,
    testing::Values(
        BrokenSchema{
            "SchemaFieldOfOtherNamespace", "<pdfaSchema:prefix>ex</pdfaSchema:prefix>",
            "<pdfaSchema:prefix>ex</pdfaSchema:prefix><pdfaType:prefix>x</pdfaType:prefix>", 1},
        BrokenSchema{"UndeclaredPropertyField", "<pdfaProperty:name>Tags</pdfaProperty:name>",
                     "<pdfaProperty:name>Tags</pdfaProperty:name>"
                     "<pdfaProperty:unit>x</pdfaProperty:unit>",
                     1},
        BrokenSchema{"UndeclaredFieldField", "<pdfaField:name>w</pdfaField:name>",
                     "<pdfaField:name>w</pdfaField:name><pdfaField:type>x</pdfaField:type>", 1},
        BrokenSchema{"ContainerSeq", "<pdfaExtension:schemas><rdf:Bag>",
                     "<pdfaExtension:schemas><rdf:Seq>", 2, "</rdf:Bag></pdfaExtension:schemas>",
                     "</rdf:Seq></pdfaExtension:schemas>"},
        BrokenSchema{"ContainerPrefix", "<pdfaExtension:schemas><rdf:Bag>",
                     "<pdfaExt:schemas><rdf:Bag>", 2, "</rdf:Bag></pdfaExtension:schemas>",
                     "</rdf:Bag></pdfaExt:schemas>"},
        BrokenSchema{"SchemaNameMissing", "<pdfaSchema:schema>Example schema</pdfaSchema:schema>",
                     "", 3},
        BrokenSchema{"SchemaNamespacePrefix",
                     "<pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>",
                     "<pdfaS:namespaceURI>http://example.com/ns/ex/</pdfaS:namespaceURI>", 4},
        BrokenSchema{"SchemaPrefixCompound", "<pdfaSchema:prefix>ex</pdfaSchema:prefix>",
                     "<pdfaSchema:prefix rdf:parseType=\"Resource\"/>", 5},
        BrokenSchema{"PropertiesBag", "<pdfaSchema:property><rdf:Seq>",
                     "<pdfaSchema:property><rdf:Bag>", 6, "</rdf:Seq></pdfaSchema:property>",
                     "</rdf:Bag></pdfaSchema:property>"},
        BrokenSchema{"ValueTypesPrefix", "<pdfaSchema:valueType><rdf:Seq>",
                     "<pdfaS:valueType><rdf:Seq>", 7, "</rdf:Seq></pdfaSchema:valueType>",
                     "</rdf:Seq></pdfaS:valueType>"},
        BrokenSchema{"PropertyNameMissing", "<pdfaProperty:name>Size</pdfaProperty:name>", "", 8},
        BrokenSchema{"PropertyTypeUnknown",
                     "<pdfaProperty:valueType>Bag Text</pdfaProperty:valueType>",
                     "<pdfaProperty:valueType>Bag Texts</pdfaProperty:valueType>", 9},
        BrokenSchema{"PropertyCategoryCase",
                     "<pdfaProperty:category>internal</pdfaProperty:category>",
                     "<pdfaProperty:category>Internal</pdfaProperty:category>", 10},
        BrokenSchema{"PropertyDescriptionPrefix",
                     "<pdfaProperty:description>tags</pdfaProperty:description>",
                     "<pdfaP:description>tags</pdfaP:description>", 11},
        // The type is still declared under another prefix, so Size keeps a known type.
        BrokenSchema{"TypeNamePrefix", "<pdfaType:type>Dimension</pdfaType:type>",
                     "<pdfaT:type>Dimension</pdfaT:type>", 12},
        BrokenSchema{"TypeNamespaceMissing",
                     "<pdfaType:namespaceURI>http://example.com/ns/exDim/</pdfaType:namespaceURI>",
                     "", 13},
        BrokenSchema{"TypePrefixMissing", "<pdfaType:prefix>exDim</pdfaType:prefix>", "", 14},
        BrokenSchema{"TypeDescriptionCompound",
                     "<pdfaType:description>width and unit</pdfaType:description>",
                     "<pdfaType:description><rdf:Bag><rdf:li>w</rdf:li></rdf:Bag>"
                     "</pdfaType:description>",
                     15},
        BrokenSchema{"FieldsBag", "<pdfaType:field><rdf:Seq>", "<pdfaType:field><rdf:Bag>", 16,
                     "</rdf:Seq></pdfaType:field>", "</rdf:Bag></pdfaType:field>"},
        BrokenSchema{"FieldNameMissing", "<pdfaField:name>unit</pdfaField:name>", "", 17},
        BrokenSchema{"FieldTypeUnknown", "<pdfaField:valueType>Real</pdfaField:valueType>",
                     "<pdfaField:valueType>Dimension2</pdfaField:valueType>", 18},
        BrokenSchema{"FieldDescriptionMissing",
                     "<pdfaField:description>width</pdfaField:description>", "", 19}),
    [](const testing::TestParamInfo<BrokenSchema> &info) { return std::string(info.param.name); });

// A Seq container fails check 2, yet its schema is still checked and the bad category adds check
// 10.
TEST(ExtensionSchemas, SchemasOfAFailedContainerAreStillInspected) {
  std::string body = replaced(kValidSchema, "<pdfaExtension:schemas><rdf:Bag>",
                              "<pdfaExtension:schemas><rdf:Seq>");
  body = replaced(body, "</rdf:Bag></pdfaExtension:schemas>", "</rdf:Seq></pdfaExtension:schemas>");
  body = replaced(body, "<pdfaProperty:category>internal</pdfaProperty:category>",
                  "<pdfaProperty:category>Internal</pdfaProperty:category>");
  EXPECT_EQ(parse_body(body).extension_schema_failed_tests, (Tests{2, 10}));
}

// A list item that holds text lacks a name, a namespace and a prefix, so checks 3, 4 and 5 fail;
// absent property and value-type lists add no failure.
TEST(ExtensionSchemas, ADescriptionThatIsNoStructMissesItsFields) {
  const XmpMetadata xmp = parse_body(
      "<pdfaExtension:schemas><rdf:Bag><rdf:li>text</rdf:li></rdf:Bag></pdfaExtension:schemas>");
  EXPECT_EQ(xmp.extension_schema_failed_tests, (Tests{3, 4, 5}));
  // Property items that are no structs fail the sequence test and every required field.
  const XmpMetadata items =
      parse_body(replaced(kValidSchema, "<pdfaSchema:property><rdf:Seq>",
                          "<pdfaSchema:property><rdf:Seq><rdf:li>loose</rdf:li>"));
  EXPECT_EQ(items.extension_schema_failed_tests, (Tests{6, 8, 9, 10, 11}));
}

// Value types are scoped to their schema description: only the second schema's Size fails check 9,
// and the first schema's Size still resolves Dimension.
TEST(ExtensionSchemas, KnownTypesBelongToTheirSchemaDescription) {
  // A second schema whose property names the first schema's value type.
  const std::string second = R"(
 <rdf:li rdf:parseType="Resource">
  <pdfaSchema:schema>Second</pdfaSchema:schema>
  <pdfaSchema:namespaceURI>http://example.com/ns/two/</pdfaSchema:namespaceURI>
  <pdfaSchema:prefix>two</pdfaSchema:prefix>
  <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
    <pdfaProperty:name>Size</pdfaProperty:name>
    <pdfaProperty:valueType>Dimension</pdfaProperty:valueType>
    <pdfaProperty:category>external</pdfaProperty:category>
    <pdfaProperty:description>the size</pdfaProperty:description>
  </rdf:li></rdf:Seq></pdfaSchema:property>
 </rdf:li>
</rdf:Bag></pdfaExtension:schemas>)";
  // The inserted text closes the Bag and the container itself, so the second item follows the
  // first inside them.
  const XmpMetadata xmp =
      parse_body(replaced(kValidSchema, "\n</rdf:Bag></pdfaExtension:schemas>", second));
  EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{9});
}

// Undefined, not mis-shaped: one fault, one finding.
TEST(ExtensionSchemas, UndeclaredPropertiesAreListedOnce) {
  // Passed as extra attribute text, xml:lang is also read as a property and, with no declaration,
  // is listed next to ex:Colour. Each entry is written as the namespace in braces followed by the
  // local name.
  const XmpMetadata xmp =
      parse_body(std::string(kValidSchema) + "<ex:Colour>red</ex:Colour>", " xml:lang=\"en\"");
  EXPECT_EQ(
      xmp.undefined_extension_xmp_properties,
      (Texts{"{http://example.com/ns/ex/}Colour", "{http://www.w3.org/XML/1998/namespace}lang"}));
  EXPECT_EQ(xmp.invalid_extension_xmp_value_types, Texts{});
  EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{});
}

TEST(ExtensionSchemas, FindingTextsStayBounded) {
  // A 100 KiB namespace on 20000 undeclared properties: each finding names the namespace cut
  // short, and the listing stops growing at its byte bound.
  const std::string uri = "urn:" + std::string(100u << 10, 'u');
  std::string attributes = " xmlns:big=\"" + uri + "\"";
  // Without bounds, the listing would hold 20000 texts of over 102400 bytes each, about 2 GB.
  for (int i = 0; i < 20000; ++i)
    attributes += " big:p" + std::to_string(i) + "=\"v\"";
  const XmpMetadata xmp = parse_body("", attributes);
  EXPECT_TRUE(xmp.invalid_extension_xmp_value_types.empty());
  for (const Texts *texts : {&xmp.undefined_extension_xmp_properties}) {
    ASSERT_FALSE(texts->empty());
    std::size_t total = 0;
    for (const std::string &text : *texts) {
      // Each finding stays under kMaxNamePartBytes plus 64 bytes, however long the namespace is.
      EXPECT_LT(text.size(), kMaxNamePartBytes + 64);
      EXPECT_TRUE(text.starts_with("{urn:uuu")) << text.substr(0, 20);
      total += text.size();
    }
    // The bound on the whole listing may be passed by at most one finding's length.
    EXPECT_LT(total, kMaxFindingTextBytes + kMaxNamePartBytes + 64);
  }
  // A declared type of megabytes is cut in the value-shape finding as well.
  const std::string long_type(1u << 20, 'x');
  std::string body =
      replaced(kValidSchema, "<pdfaProperty:valueType>Bag Text</pdfaProperty:valueType>",
               "<pdfaProperty:valueType>" + long_type + "</pdfaProperty:valueType>");
  const XmpMetadata typed = parse_body(body);
  ASSERT_EQ(typed.invalid_extension_xmp_value_types.size(), 1u);
  const std::string &text = *typed.invalid_extension_xmp_value_types.begin();
  // The 1 MiB type text (1 << 20 bytes) is cut inside the parentheses, so the finding ends in an
  // ellipsis and the closing parenthesis.
  EXPECT_TRUE(text.starts_with("{http://example.com/ns/ex/}Tags (xxx")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("x...)"));
  EXPECT_LT(text.size(), kMaxNamePartBytes + 64);
}

TEST(ExtensionSchemas, DeclaredShapes) {
  struct Case {
    std::string_view from;
    std::string_view to;
    Texts invalid;
  };
  // Findings read as the namespace in braces, the property name, and the declared type in
  // parentheses.
  const std::string size_error = "{http://example.com/ns/ex/}Size (Dimension)";
  const std::string tags_error = "{http://example.com/ns/ex/}Tags (Bag Text)";
  const std::string_view size =
      "<ex:Size rdf:parseType=\"Resource\"><exDim:w>2.5</exDim:w><exDim:unit>mm</exDim:unit>"
      "</ex:Size>";
  // The Dimension struct is checked field by field: a width that is no Real, a field of another
  // namespace, or an undeclared field each make Size invalid. A Seq where Bag Text is declared
  // makes Tags invalid. Undefined properties stay empty in every case, so a value of the wrong
  // shape is reported once, as a value type.
  const Case cases[] = {
      // A field of the wrong shape, of another namespace, or undeclared.
      {"<exDim:w>2.5</exDim:w>", "<exDim:w>wide</exDim:w>", {size_error}},
      {"<exDim:w>2.5</exDim:w>", "<ex:w>2.5</ex:w>", {size_error}},
      {"<exDim:w>2.5</exDim:w>", "<exDim:h>2.5</exDim:h>", {size_error}},
      // Struct written in attribute form, and a struct without fields.
      {size, "<ex:Size exDim:w=\"3\" exDim:unit=\"cm\"/>", {}},
      {size, "<ex:Size rdf:parseType=\"Resource\"/>", {}},
      // A simple value where a struct is declared.
      {size, "<ex:Size>3 mm</ex:Size>", {size_error}},
      {"<ex:Tags><rdf:Bag>", "<ex:Tags><rdf:Seq>", {tags_error}},
  };
  for (const Case &c : cases) {
    std::string body = replaced(kValidSchema, c.from, c.to);
    // The Seq edit alone would leave a mismatched closing tag, so the Tags case renames that as
    // well.
    if (c.from == "<ex:Tags><rdf:Bag>")
      body = replaced(body, "</rdf:Bag></ex:Tags>", "</rdf:Seq></ex:Tags>");
    const XmpMetadata xmp = parse_body(body);
    EXPECT_EQ(xmp.invalid_extension_xmp_value_types, c.invalid) << c.to;
    EXPECT_EQ(xmp.undefined_extension_xmp_properties, Texts{}) << c.to;
  }
}

// Builds the property model straight from the parsed XML, without parse_xmp, to read the
// definitions the checks rely on.
TEST(ExtensionSchemas, DefinitionsFromTheDescriptions) {
  const std::string text = xmp_test::packet(kValidSchema, std::string(kExtensionNamespaces));
  auto document = xml::parse_xml(text, xml::XmlParseOptions{});
  ASSERT_TRUE(document.has_value());
  const XmpRoot root = find_xmp_root(*document);
  ASSERT_TRUE(root.rdf);
  const XmpPropertyModel model(*document, *root.rdf);
  const ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(model);
  using Key = std::pair<std::string, std::string>;
  // Properties are keyed by namespace and name, and keep the declared type text as written.
  EXPECT_EQ(definitions.properties, (std::map<Key, std::string, std::less<>>{
                                        {{"http://example.com/ns/ex/", "Size"}, "Dimension"},
                                        {{"http://example.com/ns/ex/", "Tags"}, "Bag Text"}}));
  // Types are keyed by schema namespace, then by the type name in lower case, so Dimension becomes
  // dimension. Each holds the field namespace and every field's name with its declared type.
  const ExtensionTypeMap expected = {
      {"dimension", ExtensionStructuredType{"http://example.com/ns/exDim/",
                                            {{"w", "Real"}, {"unit", "Closed Choice of Text"}}}}};
  EXPECT_EQ(definitions.types, (std::map<std::string, ExtensionTypeMap, std::less<>>{
                                   {"http://example.com/ns/ex/", expected}}));
}

// Lookups ignore case and skip leading Bag, Seq or Alt words separated by spaces. After adding Bag
// Foo, Seq Bag Foo is known but Foo is not, because the stored key keeps its own Bag. Words must
// be separated, so BagText is unknown. Surrounding tabs, spaces and the control byte 1 are
// trimmed, but the two-byte prefix of the last case is not.
TEST(ExtensionSchemas, KnownTypeKeys) {
  KnownXmpTypes known;
  known.add(xmp_type_key("Bag Foo"));
  known.add(xmp_type_key("Cobalt"));
  struct Case {
    std::string_view type;
    bool known;
  };
  const Case cases[] = {
      {"Text", true},
      {"Closed Choice of Text", true},
      {"Lang Alt", true},
      {"Bag Lang Alt", true},
      {"seq bag alt Real", true},
      {"Bag", true},
      {"", true},
      {"Bag Foo", true},
      {"Seq Bag Foo", true},
      {"Foo", false},
      {"Bag Texts", false},
      {"cobalt", true},
      {"Bag Cobalt", true},
      {"BagText", false},
      {"\t Integer \x01", true},
      {"\xC2\xA0Integer", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(xmp_type_is_known(known, c.type), c.known) << c.type;
}

TEST(ExtensionSchemas, ContainerWordsCostLinearTime) {
  // 800 KiB of container words before a known and an unknown key; a lookup that restarted
  // per word would take minutes here.
  std::string words;
  // 200000 four-byte words give 800000 bytes; restarting per word would compare some 200000
  // suffixes of up to 800000 bytes each, about 8e10 byte steps.
  for (int i = 0; i < 200000; ++i)
    words += i % 3 == 0 ? "bag " : i % 3 == 1 ? "seq " : "alt ";
  KnownXmpTypes known;
  EXPECT_TRUE(xmp_type_is_known(known, words + "text"));
  EXPECT_FALSE(xmp_type_is_known(known, words + "texts"));
  // The stored key keeps all its words: one extra leading word is skipped on lookup, while one
  // word fewer no longer matches.
  known.add(xmp_type_key(words + "foo"));
  EXPECT_TRUE(xmp_type_is_known(known, "bag " + words + "foo"));
  EXPECT_FALSE(xmp_type_is_known(known, words.substr(4) + "foo"));
}

} // namespace
} // namespace velt
