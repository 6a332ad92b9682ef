#include "validation/xmp/value_types.hpp"

#include "validation/xmp/predefined_schemas.hpp"
#include "validation/xmp/xml_tree.hpp"
#include "validation/xmp/xmp_property.hpp"
#include "xmp_test_packets.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velt {
namespace {

using Strings = std::set<std::string>;

constexpr std::string_view kXmpMM = "{http://ns.adobe.com/xap/1.0/mm/}";
constexpr std::string_view kExif = "{http://ns.adobe.com/exif/1.0/}";

// The predefined inspections of one packet.
struct Inspected {
  Strings undefined;
  Strings mis_shaped;
};

Inspected inspect(std::string_view body, bool part_2_or_3) {
  const std::string text = xmp_test::packet(body);
  auto document = xml::parse_xml(text);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message);
  if (!document)
    return {};
  const auto root = find_xmp_root(*document);
  EXPECT_TRUE(root.rdf.has_value());
  const XmpPropertyModel model(*document, *root.rdf);
  return {inspect_predefined_xmp_properties(model, part_2_or_3),
          inspect_predefined_xmp_value_types(model, part_2_or_3)};
}

std::string named(std::string_view ns, std::string_view rest) {
  return std::string(ns) + std::string(rest);
}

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
  for (const auto &[type, key] : cases)
    EXPECT_EQ(xmp_type_key(type), key) << type;
}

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
                     named(kExif, "GPSMeasureMode (integer)"), xmp + "Nonsense (undefined)",
                     xmp + "Rating (undefined)", named(kXmpMM, "SaveID (integer)")}));
  const Inspected two = inspect(body, true);
  EXPECT_EQ(two.undefined, (Strings{xmp + "Nonsense"}));
  EXPECT_EQ(two.mis_shaped,
            (Strings{"{http://purl.org/dc/elements/1.1/}title (lang alt)",
                     named(kExif, "GPSLongitude (gpscoordinate)"), xmp + "Nonsense (undefined)",
                     named(kXmpMM, "SaveID (integer)")}));
}

// The struct forms that producers write for resource events and references all match.
TEST(PredefinedInspections, AcceptEveryStructForm) {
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
  EXPECT_TRUE(forms.mis_shaped.empty()) << *forms.mis_shaped.begin();
}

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

TEST(PredefinedInspections, KeepLiteralValueAndSimpleness) {
  // A whitespace-only first child is the value; a comment first gives "".
  const Inspected whitespace = inspect("<xmpMM:SaveID> </xmpMM:SaveID>"
                                       "<xmp:MetadataDate><!-- c -->x</xmp:MetadataDate>",
                                       false);
  EXPECT_EQ(whitespace.mis_shaped, (Strings{named(kXmpMM, "SaveID (integer)")}));
}

} // namespace
} // namespace velt
