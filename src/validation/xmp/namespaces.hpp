/*
 * Holds the namespace URIs as constants, plus one helper for comparing them. The strings are meant
 * to be compared exactly, with the trailing '/' or '#' as part of the URI; canonical is the only
 * place where two spellings count as one.
 */
#pragma once
// The namespace URIs that the XMP rules name, as published with their schemas.
#include <string_view>

namespace velt::xmp_ns {

// This is the RDF syntax namespace, which holds rdf:RDF, rdf:Description and the array elements
// rdf:Seq, rdf:Bag and rdf:Alt.
inline constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// This is the namespace bound to the reserved xml prefix, which holds xml:lang.
inline constexpr std::string_view kXml = "http://www.w3.org/XML/1998/namespace";
// This is the namespace of the x:xmpmeta wrapper element.
inline constexpr std::string_view kX = "adobe:ns:meta/";

inline constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
// Some producers write the Dublin Core URI without its `elements/` segment; it means the same.
inline constexpr std::string_view kDcAlias = "http://purl.org/dc/1.1/";
inline constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpRights = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr std::string_view kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kXmpBJ = "http://ns.adobe.com/xap/1.0/bj/";
inline constexpr std::string_view kXmpTPg = "http://ns.adobe.com/xap/1.0/t/pg/";
inline constexpr std::string_view kXmpDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
inline constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view kCrs = "http://ns.adobe.com/camera-raw-settings/1.0/";
inline constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view kAux = "http://ns.adobe.com/exif/1.0/aux/";

// Structure-type namespaces: a structured value such as a job reference or a resource event names
// its fields under one of these.
inline constexpr std::string_view kStJob = "http://ns.adobe.com/xap/1.0/sType/Job#";
inline constexpr std::string_view kStFnt = "http://ns.adobe.com/xap/1.0/sType/Font#";
inline constexpr std::string_view kStVer = "http://ns.adobe.com/xap/1.0/sType/Version#";
inline constexpr std::string_view kStDim = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
inline constexpr std::string_view kStRef = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
inline constexpr std::string_view kStEvt = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
inline constexpr std::string_view kXmpG = "http://ns.adobe.com/xap/1.0/g/";
inline constexpr std::string_view kXmpGImg = "http://ns.adobe.com/xap/1.0/g/img/";

// These are the identification namespaces, which hold properties such as pdfaid:part,
// pdfaid:conformance and pdfuaid:part.
inline constexpr std::string_view kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view kPdfuaId = "http://www.aiim.org/pdfua/ns/id/";
// These namespaces hold PDF/A extension schema descriptions: the container, then the schema,
// property, value type and field records.
inline constexpr std::string_view kPdfaExtension = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr std::string_view kPdfaSchema = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr std::string_view kPdfaProperty = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr std::string_view kPdfaType = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr std::string_view kPdfaField = "http://www.aiim.org/pdfa/ns/field#";

// The URI under which a namespace is compared: the Dublin Core alias becomes Dublin Core.
[[nodiscard]] constexpr std::string_view canonical(std::string_view uri) {
  // The match is exact: kDcAlias maps to kDc, and any other string, including the alias in
  // different case, comes back unchanged.
  return uri == kDcAlias ? kDc : uri;
}

} // namespace velt::xmp_ns
