/*
 * Tests the XMP value-type layer: how declared type text is reduced to a key, the grammars for
 * simple values, the predefined property tables and the two inspections built on them, and the
 * matcher that checks a parsed property against a declared type. Each packet test wraps a body
 * with xmp_test::packet, parses it, finds the RDF element and builds an XmpPropertyModel over it.
 * The part_2_or_3 flag selects the later tables, which changes both which properties count as
 * defined and what type they must have. FirstProperty keeps the text, the parsed document and the
 * model as members, declared in that order, so each is built before the one made from it.
 */
#include "validation/xmp/value_types.hpp"

#include "validation/xmp/extension_schemas.hpp"
#include "validation/xmp/predefined_schemas.hpp"
#include "validation/xmp/xml_tree.hpp"
#include "validation/xmp/xmp_property.hpp"
#include "xmp_test_packets.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velt {
namespace {

using Strings = std::set<std::string>;

// Namespace URIs in the {uri}name form that the inspections report, so an expected entry is this
// prefix plus the local name and the type key in brackets.
constexpr std::string_view kXmpMM = "{http://ns.adobe.com/xap/1.0/mm/}";
constexpr std::string_view kExif = "{http://ns.adobe.com/exif/1.0/}";

// The predefined inspections of one packet.
struct Inspected {
  // Names the property inspection reports as not defined for the chosen part.
  Strings undefined;
  // Entries of the form "{uri}name (type key)" for values that do not fit their predefined type.
  Strings mis_shaped;
};

// On a parse failure a test failure is recorded and empty sets are returned, so the caller's set
// comparisons fail instead of reading a missing document.
Inspected inspect(std::string_view body, bool part_2_or_3) {
  const std::string text = xmp_test::packet(body);
  auto document = xml::parse_xml(text);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message);
  if (!document)
    return {};
  const auto root = find_xmp_root(*document);
  EXPECT_TRUE(root.rdf.has_value());
  const XmpPropertyModel model(*document, *root.rdf);
  // The packet's own extension schema declarations are handed to the property inspection so that
  // it can take them into account.
  const ExtensionSchemaDefinitions declared = extension_schema_property_definitions(model);
  return {inspect_predefined_xmp_properties(model, part_2_or_3, declared),
          inspect_predefined_xmp_value_types(model, part_2_or_3)};
}

// Joins a namespace prefix with a local name and type suffix, for example kExif + "GPSMeasureMode
// (integer)".
std::string named(std::string_view ns, std::string_view rest) {
  return std::string(ns) + std::string(rest);
}

// Keys are lower-cased and trimmed, "closed choice of"/"open choice of" is dropped, a bare array
// kind gets " text" for its items, and empty text becomes "text". "Closed Choice of " therefore
// leaves nothing and falls back to "text".
TEST(XmpTypeKey, Normalises) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Text", "text"},
      {"Closed Choice of Text", "text"},
      {"Bag Open Choice of Text", "bag text"},
      {"Bag", "bag text"},
      {"seq ProperName", "seq propername"},
      {"Lang Alt", "lang alt"},
      {"  Integer \t", "integer"},
      {"", "text"},
      {"Open Choice", "open choice"}, // no "choice " in it
      {"Closed Choice of ", "text"},
      {"Alt", "alt text"},
  };
  // The declared type is streamed on failure so the failing row is named.
  for (const auto &[type, key] : cases)
    EXPECT_EQ(xmp_type_key(type), key) << type;
}

// Integers are an optional sign and ASCII digits. Reals allow digits before the dot to be missing
// (".5") but need at least one after it ("5." fails). MIME types need exactly one slash, text on
// both sides and no blanks. GPS coordinates here are degrees, minutes and a fraction or seconds
// field, then a letter: 152 degrees and the letter X are both refused.
TEST(XmpSimpleValues, FollowTheirGrammars) {
  EXPECT_TRUE(is_xmp_integer_text("-12"));
  EXPECT_TRUE(is_xmp_integer_text("+0"));
  EXPECT_FALSE(is_xmp_integer_text("+"));
  EXPECT_FALSE(is_xmp_integer_text("1.0"));
  EXPECT_FALSE(is_xmp_integer_text("\xEF\xBC\x91")); // full-width 1: ASCII digits only
  EXPECT_TRUE(is_xmp_real_text("5"));
  EXPECT_TRUE(is_xmp_real_text(".5"));
  EXPECT_TRUE(is_xmp_real_text("-1.25"));
  EXPECT_FALSE(is_xmp_real_text("5."));
  EXPECT_FALSE(is_xmp_real_text("1.2.3"));
  EXPECT_FALSE(is_xmp_real_text("-"));
  EXPECT_TRUE(is_xmp_mime_type("application/pdf"));
  EXPECT_TRUE(is_xmp_mime_type("image/svg+xml"));
  EXPECT_FALSE(is_xmp_mime_type("a/b/c"));
  EXPECT_FALSE(is_xmp_mime_type("/pdf"));
  EXPECT_FALSE(is_xmp_mime_type("text/"));
  EXPECT_FALSE(is_xmp_mime_type("te xt/plain"));
  EXPECT_TRUE(is_xmp_gps_coordinate("52,31.20N"));
  EXPECT_TRUE(is_xmp_gps_coordinate("52,31,20E"));
  EXPECT_FALSE(is_xmp_gps_coordinate("152,31.20W"));
  EXPECT_FALSE(is_xmp_gps_coordinate("52,31.20X"));
}

// Row counts pin the size of both tables. GPSMeasureMode is integer in the base table and text
// once the additions apply, Rating in the basic namespace is missing from the base table, and the
// DynamicMedia namespace only exists with the flag set.
TEST(PredefinedTable, HasEveryRow) {
  EXPECT_EQ(predefined_xmp2004_base_row_count(), 172u);
  EXPECT_EQ(predefined_xmp2004_addition_row_count(), 110u);
  constexpr std::string_view exif = "http://ns.adobe.com/exif/1.0/";
  EXPECT_EQ(predefined_xmp2004_type(exif, "GPSMeasureMode", false), "integer");
  EXPECT_EQ(predefined_xmp2004_type(exif, "GPSMeasureMode", true), "text");
  EXPECT_FALSE(predefined_xmp2004_type("http://ns.adobe.com/xap/1.0/", "Rating", false));
  EXPECT_FALSE(predefined_xmp2004_namespace("http://ns.adobe.com/xmp/1.0/DynamicMedia/", false));
  EXPECT_TRUE(predefined_xmp2004_namespace("http://ns.adobe.com/xmp/1.0/DynamicMedia/", true));
  EXPECT_FALSE(predefined_xmp2004_namespace("http://www.aiim.org/pdfua/ns/id/", true));
}

// With the flag false: Rating and Nonsense are undefined; title as plain text is not a lang alt;
// 152 degrees fails, 52 passes; "2D" and "x" are not integers. With the flag true, Rating becomes
// defined and GPSMeasureMode becomes text, so "2D" is no longer reported; the other three stay.
TEST(PredefinedInspections, ReportUndefinedAndMisShapedProperties) {
  const std::string body = R"(<dc:title>plain</dc:title>
    <xmp:Rating>3.5</xmp:Rating><xmp:Nonsense>x</xmp:Nonsense>
    <exif:GPSMeasureMode>2D</exif:GPSMeasureMode>
    <exif:GPSLatitude>52,31.20N</exif:GPSLatitude><exif:GPSLongitude>152,31.20E</exif:GPSLongitude>
    <dc:format>application/pdf</dc:format><xmpMM:SaveID>x</xmpMM:SaveID>)";
  const Inspected one = inspect(body, false);
  const std::string xmp = "{http://ns.adobe.com/xap/1.0/}";
  EXPECT_EQ(one.undefined, (Strings{xmp + "Nonsense", xmp + "Rating"}));
  EXPECT_EQ(one.mis_shaped,
            (Strings{"{http://purl.org/dc/elements/1.1/}title (lang alt)",
                     named(kExif, "GPSLongitude (gpscoordinate)"),
                     named(kExif, "GPSMeasureMode (integer)"),
                     named(kXmpMM, "SaveID (integer)")}));
  const Inspected two = inspect(body, true);
  EXPECT_EQ(two.undefined, (Strings{xmp + "Nonsense"}));
  EXPECT_EQ(two.mis_shaped,
            (Strings{"{http://purl.org/dc/elements/1.1/}title (lang alt)",
                     named(kExif, "GPSLongitude (gpscoordinate)"),
                     named(kXmpMM, "SaveID (integer)")}));
}

// The struct forms that producers write for resource events and references all match.
TEST(PredefinedInspections, AcceptEveryStructForm) {
  // Covers parseType Resource, an rdf:Description holding both attribute and element fields,
  // attribute-only items and properties, and an empty parseType Resource struct.
  const Inspected forms = inspect(R"(
    <xmpMM:History><rdf:Seq>
      <rdf:li rdf:parseType="Resource"><stEvt:action>created</stEvt:action>
        <stEvt:when>2020-01-01T00:00:00Z</stEvt:when></rdf:li>
      <rdf:li><rdf:Description stEvt:action="saved" stEvt:when="2020-01-02">
        <stEvt:softwareAgent>tool</stEvt:softwareAgent></rdf:Description></rdf:li>
      <rdf:li stEvt:action="converted" stEvt:when="2020-01-03"/>
    </rdf:Seq></xmpMM:History>
    <xmpMM:DerivedFrom stRef:instanceID="uuid:1" stRef:documentID="uuid:2"/>
    <xmpMM:ManagedFrom><rdf:Description><stRef:documentID>d</stRef:documentID>
      </rdf:Description></xmpMM:ManagedFrom>
    <xmpMM:RenditionOf rdf:parseType="Resource"/>)",
                                  false);
  // gtest evaluates the streamed message only on failure, so begin() is dereferenced only when the
  // set is not empty.
  EXPECT_TRUE(forms.mis_shaped.empty()) << *forms.mis_shaped.begin();
}

// One fault each: a "when" that is no date, an unknown stRef field, plain text where a struct is
// needed, a field from the event namespace in a reference, and a Bag where a Seq is declared. Each
// property is reported once, under its own type key.
TEST(PredefinedInspections, RejectWrongFieldsAndShapes) {
  const Inspected wrong = inspect(R"(
    <xmpMM:History><rdf:Seq><rdf:li stEvt:action="a" stEvt:when="yesterday"/></rdf:Seq>
      </xmpMM:History>
    <xmpMM:DerivedFrom stRef:unknown="x"/>
    <xmpMM:ManagedFrom>text</xmpMM:ManagedFrom>
    <xmpMM:RenditionOf stEvt:action="x"/>
    <xmpMM:Versions><rdf:Bag/></xmpMM:Versions>)",
                                  false);
  EXPECT_EQ(wrong.mis_shaped, (Strings{named(kXmpMM, "DerivedFrom (resourceref)"),
                                       named(kXmpMM, "History (seq resourceevent)"),
                                       named(kXmpMM, "ManagedFrom (resourceref)"),
                                       named(kXmpMM, "RenditionOf (resourceref)"),
                                       named(kXmpMM, "Versions (seq version)")}));
}

// " " fails the integer check for SaveID, while the comment-first MetadataDate yields an empty
// value that is not reported.
TEST(PredefinedInspections, KeepLiteralValueAndSimpleness) {
  // A whitespace-only first child is the value; a comment first gives "".
  const Inspected whitespace = inspect("<xmpMM:SaveID> </xmpMM:SaveID>"
                                       "<xmp:MetadataDate><!-- c -->x</xmp:MetadataDate>",
                                       false);
  EXPECT_EQ(whitespace.mis_shaped, (Strings{named(kXmpMM, "SaveID (integer)")}));
}

// The first top-level property of a packet, with the parsed text it refers to.
class FirstProperty {
public:
  // If parsing fails or no RDF element is found, model_ stays empty and matches() then reports "no
  // property" as a test failure.
  FirstProperty(std::string_view body, std::string_view attributes = "")
      : text_(xmp_test::packet(body, attributes)) {
    auto parsed = xml::parse_xml(text_);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    if (!parsed)
      return;
    // The model is built from the stored document, not from parsed, which has been moved from.
    document_.emplace(std::move(*parsed));
    const auto root = find_xmp_root(*document_);
    EXPECT_TRUE(root.rdf.has_value());
    if (root.rdf)
      model_.emplace(*document_, *root.rdf);
  }
  // Checks only the first top-level property, optionally against declared extension struct types.
  [[nodiscard]] bool matches(std::string_view type,
                             const ExtensionTypeMap *extension_types = nullptr) const {
    if (!model_ || model_->top_level_properties().empty()) {
      ADD_FAILURE() << "no property";
      return false;
    }
    return value_type_matches(model_->top_level_properties().front(), type, extension_types);
  }

  [[nodiscard]] const std::vector<XmpProperty> &all() const {
    // A static empty vector lets the returned reference stay valid when there is no model.
    static const std::vector<XmpProperty> none;
    return model_ ? model_->top_level_properties() : none;
  }

private:
  std::string text_;
  std::optional<xml::XmlDocument> document_;
  std::optional<XmpPropertyModel> model_;
};

// Reserving once matters here, as callers build strings of several mebibytes.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i)
    out += piece;
  return out;
}

// An item's type is the rest of the array type normalised once more at each level: a further
// "choice of" is dropped and blanks are trimmed, even where a dropped phrase joins two pieces.
TEST(ValueTypeMatches, NormalisesEachArrayLevel) {
  // A Bag whose single item is a Seq holding 7, used against nested array types.
  const FirstProperty bag_of_seqs("<xmp:Label><rdf:Bag><rdf:li><rdf:Seq><rdf:li>7</rdf:li>"
                                  "</rdf:Seq></rdf:li></rdf:Bag></xmp:Label>");
  const FirstProperty bag_of_words(
      "<xmp:Label><rdf:Bag><rdf:li>5</rdf:li><rdf:li>x</rdf:li></rdf:Bag></xmp:Label>");
  const FirstProperty bag_of_numbers(
      "<xmp:Label><rdf:Bag><rdf:li>5</rdf:li><rdf:li>-6</rdf:li></rdf:Bag></xmp:Label>");
  // References keep the three parsed properties shared by all rows without copying them.
  const struct {
    const FirstProperty &property;
    std::string_view type;
    bool matches;
  } cases[] = {
      {bag_of_seqs, "Bag Closed Choice of Seq Closed Choice of Integer", true},
      {bag_of_seqs, "Bag Seq Open Choice of Closed Choice of Integer", true},
      {bag_of_seqs, "Bag Seq Boolean", false},
      {bag_of_seqs, "Bag Seq", true},
      {bag_of_seqs, "Bag choice sechoice q", true},  // the item key becomes "seq text"
      {bag_of_seqs, "Bag choice bachoice g", false}, // a bag of bags
      {bag_of_seqs, "Bag Bag", false},
      {bag_of_numbers, "bag \t  integer", true},
      {bag_of_numbers, "bag chochoice ice integer", true}, // the join forms "choice "
      {bag_of_words, "bag chochoice ice integer", false},
      {bag_of_words, "Bag Any", true},
      {bag_of_words, "Bag Lang Alt", false},
      {bag_of_numbers, "Seq Integer", false},
      // One "choice of" is dropped per level: the item key keeps the third.
      {bag_of_numbers, "Bag Closed Choice of Closed Choice of Integer", true},
      {bag_of_numbers, "Bag Closed Choice of Closed Choice of Closed Choice of Integer", false},
  };
  // The type text is streamed on failure so the failing row is named.
  for (const auto &c : cases)
    EXPECT_EQ(c.property.matches(c.type), c.matches) << c.type;
}

// Long declared types against many items: each type text is read once, not once per item or
// per level, so these finish at once (reading the type per item took minutes).
TEST(ValueTypeMatches, LongTypesAreReadOnce) {
  // 4000 items against type texts of 2 MiB: nested-bag text cannot match a one-level bag of
  // integers, a run of blanks between "bag" and "Integer" is trimmed and matches, and 12 is no
  // Boolean.
  constexpr std::size_t kItems = 4000;
  constexpr std::size_t kTypeBytes = std::size_t{2} << 20;
  const FirstProperty items("<xmp:Label><rdf:Bag>" + repeated("<rdf:li>12</rdf:li>", kItems) +
                            "</rdf:Bag></xmp:Label>");
  EXPECT_FALSE(items.matches(repeated("bag ", kTypeBytes / 4) + "text"));
  EXPECT_TRUE(items.matches("bag" + std::string(kTypeBytes, ' ') + "Integer"));
  EXPECT_FALSE(items.matches(repeated("Bag Closed Choice of ", kTypeBytes / 21) + "Integer"));
  EXPECT_FALSE(items.matches("bag" + std::string(kTypeBytes, ' ') + "Boolean"));

  // The same for the field types of a declared struct type, met once per item.
  const std::string attributes = " xmlns:ex=\"http://example.com/ns/ex/\""
                                 " xmlns:exDim=\"http://example.com/ns/exDim/\"";
  const FirstProperty structs(
      "<ex:Size><rdf:Bag>" +
          repeated("<rdf:li rdf:parseType=\"Resource\"><exDim:w>2.5</exDim:w></rdf:li>", kItems) +
          "</rdf:Bag></ex:Size>",
      attributes);
  // Builds a one-entry map keyed "dimension" for a struct in the exDim namespace whose field w has
  // the given type; the declared property type is written "Dimension", so the passing case shows
  // the lookup goes through the lower-cased key.
  const auto declared = [&](std::string field_type) {
    return ExtensionTypeMap{{"dimension", ExtensionStructuredType{"http://example.com/ns/exDim/",
                                                                  {{"w", std::move(field_type)}}}}};
  };
  // w holds 2.5, which fits Real even after 2 MiB of leading blanks, but not Integer and not a
  // deeply nested seq.
  const ExtensionTypeMap real = declared(std::string(kTypeBytes, ' ') + "Real");
  EXPECT_TRUE(structs.matches("Bag Dimension", &real));
  const ExtensionTypeMap integer = declared(std::string(kTypeBytes, ' ') + "Integer");
  EXPECT_FALSE(structs.matches("Bag Dimension", &integer));
  const ExtensionTypeMap nested = declared(repeated("seq ", kTypeBytes / 4) + "real");
  EXPECT_FALSE(structs.matches("Bag Dimension", &nested));

  // A checker reads a struct type's field types once for all the properties that use it.
  std::string body;
  // 4000 separate properties, each with w as an attribute; only index 7 holds "x", which is no
  // Real.
  for (std::size_t i = 0; i < kItems; ++i)
    body += "<ex:P" + std::to_string(i) + " exDim:w=\"" + (i == 7 ? "x" : "1.5") + "\"/>";
  const FirstProperty many(body, attributes);
  ASSERT_EQ(many.all().size(), kItems);
  // One checker is reused across all properties so the struct's field types are read once for the
  // whole loop, and exactly one mismatch is counted.
  ValueTypeChecker checker;
  std::size_t mismatched = 0;
  for (const XmpProperty &property : many.all())
    mismatched += checker.matches(property, "Dimension", &real) ? 0 : 1;
  EXPECT_EQ(mismatched, 1u);
}

} // namespace
} // namespace velt
