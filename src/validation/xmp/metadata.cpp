/*
 * Turns the raw bytes of a metadata stream into the values the XMP rules read. The bytes are
 * decoded to UTF-8, depth-checked as text and again as a tree, and parsed with one retry on a
 * control-repaired copy. The xpacket root and its RDF element are then found, the RDF passes the
 * CDATA and structure checks, and an XmpPropertyModel over it feeds extract or inspect_schemas.
 * parse_xmp and parse_xmp_schemas share every step up to the model, and every failure is returned
 * as a message string.
 */
#include "validation/xmp/metadata.hpp"

#include "validation/xmp/extension_schemas.hpp"
#include "validation/xmp/identification.hpp"
#include "validation/xmp/localized_text.hpp"
#include "validation/xmp/namespaces.hpp"
#include "validation/xmp/packet.hpp"
#include "validation/xmp/predefined_schemas.hpp"
#include "validation/xmp/rdf.hpp"
#include "validation/xmp/xml_tree.hpp"
#include "validation/xmp/xmp_property.hpp"

#include <utility>

namespace velt {

namespace {

using Parsed = std::expected<xml::XmlDocument, std::string>;

Parsed preflight_and_parse(std::string_view text) {
  // The preflight reads the text before parsing, so a packet nested too deeply is refused without
  // a parse.
  if (auto depth = xml::preflight_xml_depth(text, xml::kMaxXmlDepth); !depth)
    return std::unexpected(std::move(depth.error().message));
  auto parsed = xml::parse_xml(text, xml::XmlParseOptions{});
  if (!parsed)
    return std::unexpected(std::move(parsed.error().message));
  return std::move(*parsed);
}

// The text is parsed as decoded; if that fails, once more with its forbidden control
// characters replaced, and the second outcome stands. Positions then refer to the repaired
// text.
Parsed parse_packet_text(const std::string &text) {
  // A packet that fails the depth preflight is refused at once, and no repaired copy is tried.
  if (auto depth = xml::preflight_xml_depth(text, xml::kMaxXmlDepth); !depth)
    return std::unexpected(std::move(depth.error().message));
  if (auto first = xml::parse_xml(text, xml::XmlParseOptions{}))
    return std::move(*first);
  return preflight_and_parse(repair_xml_controls(text));
}

// Only Seq and Alt containers count, and a container adds its values only when every item is
// simple with a value. A Seq of "A","B" next to an Alt that holds a structure gives ["A","B"]; a
// Bag adds nothing.
std::vector<std::string> creators_of(const std::vector<XmpProperty> &containers) {
  std::vector<std::string> creators;
  for (const XmpProperty &container : containers) {
    const auto kind = container.array_kind();
    if (kind != ArrayKind::Seq && kind != ArrayKind::Alt)
      continue;
    std::vector<std::string> items;
    bool usable = true;
    for (const XmpProperty &item : container.array_items()) {
      const auto value = item.is_simple() ? item.value() : std::nullopt;
      if (!value) {
        usable = false;
        break;
      }
      items.emplace_back(*value);
    }
    if (usable)
      creators.insert(creators.end(), std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
  }
  return creators;
}

// Matching is exact: "02" or "2 " among the parts does not count.
bool declares_part_2_or_3(const std::vector<std::string> &parts) {
  for (const std::string &part : parts)
    if (part == "2" || part == "3")
      return true;
  return false;
}

// The schema inspections, in the order their findings are reported.
void inspect_schemas(const XmpPropertyModel &model, bool part_2_or_3, XmpSchemaFindings &out) {
  // The extension-schema definitions are extracted once and shared by the inspections that take
  // them, so properties an extension schema declares are accepted there.
  out.extension_schema_failed_tests = inspect_extension_schemas(model);
  const ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(model);
  out.invalid_predefined_xmp_properties =
      inspect_predefined_xmp_properties(model, part_2_or_3, definitions);
  out.invalid_predefined_xmp_value_types =
      inspect_predefined_xmp_value_types(model, part_2_or_3);
  out.undefined_extension_xmp_properties =
      inspect_undefined_extension_xmp_properties(model, definitions, part_2_or_3);
  out.invalid_extension_xmp_value_types =
      inspect_extension_xmp_value_types(model, definitions, part_2_or_3);
}

void extract(const XmpPropertyModel &model, XmpMetadata &out) {
  namespace ns = xmp_ns;
  // The parts are read first because they decide whether inspect_schemas also accepts the PDF/A-2
  // and 3 additions.
  out.pdfa_parts = model.property_values(ns::kPdfaId, "part");
  inspect_schemas(model, declares_part_2_or_3(out.pdfa_parts), out);
  out.identification_prefix_failed_tests = inspect_identification_prefixes(model);
  out.pdfua_identification_prefix_failed_tests = inspect_pdfua_identification_prefixes(model);

  out.lang_alt_without_x_default = has_lang_alt_without_x_default(model);
  out.pdfa_identification_present = model.contains_namespace_property(ns::kPdfaId);
  out.pdfa_conformances = model.property_values(ns::kPdfaId, "conformance");
  out.pdfua_identification_present = model.contains_namespace_property(ns::kPdfuaId);
  out.pdfua_parts = model.property_values(ns::kPdfuaId, "part");

  // Any dc:title node sets the flag, but only usable language alternatives add text, so a
  // malformed title sets the flag with an empty title_x_default.
  out.dc_title_present = !model.property_nodes(ns::kDc, "title").empty();
  out.title_x_default = localized_text_values(model, "title");
  const std::vector<XmpProperty> creator_containers = model.property_nodes(ns::kDc, "creator");
  // The count includes containers that creators_of rejects.
  out.creator_container_count = creator_containers.size();
  out.creators = creators_of(creator_containers);
  out.description_x_default = localized_text_values(model, "description");

  // The single-valued fields take the first value, while the vectors keep every value.
  if (!out.pdfa_parts.empty())
    out.pdfa_part = out.pdfa_parts.front();
  if (!out.pdfa_conformances.empty())
    out.pdfa_conformance = out.pdfa_conformances.front();
  out.keywords = model.property_values(ns::kPdf, "Keywords");
  out.creator_tools = model.property_values(ns::kXmp, "CreatorTool");
  out.producers = model.property_values(ns::kPdf, "Producer");
  out.create_dates = model.property_values(ns::kXmp, "CreateDate");
  out.modify_dates = model.property_values(ns::kXmp, "ModifyDate");
}

// Decoding, parsing and the depth check: every step before the root search.
Parsed parse_packet(std::span<const uint8_t> bytes) {
  auto parsed = parse_packet_text(decode_xmp_packet(bytes));
  if (!parsed)
    return parsed;
  // The tree is checked for depth after parsing as well, so the limit holds for the built
  // document, not only for the text.
  if (auto depth = xml::validate_xml_depth(*parsed, xml::kMaxXmlDepth); !depth)
    return std::unexpected(std::move(depth.error().message));
  return parsed;
}

// The checks of the RDF under the root that end parsing.
std::expected<void, std::string> check_rdf(const xml::XmlDocument &document,
                                           xml::XmlNode rdf) {
  // The first failure ends parsing, and the CDATA check runs before the RDF structure is
  // validated.
  if (auto ok = check_cdata_sections(document, rdf); !ok)
    return ok;
  return validate_rdf(document, rdf);
}

} // namespace

std::expected<XmpMetadata, std::string> parse_xmp(std::span<const uint8_t> bytes) {
  auto parsed = parse_packet(bytes);
  if (!parsed)
    return std::unexpected(std::move(parsed).error());
  const xml::XmlDocument &document = *parsed;
  const XmpRoot root = find_xmp_root(document);
  // A packet without an RDF element is not an error: it yields default metadata, with every flag
  // false, every list empty and no part or conformance.
  if (!root.rdf)
    return XmpMetadata{};
  if (auto ok = check_rdf(document, *root.rdf); !ok)
    return std::unexpected(std::move(ok).error());

  XmpMetadata metadata;
  const XmpPropertyModel model(document, *root.rdf);
  extract(model, metadata);
  // Without an xpacket header, both header flags stay false.
  if (root.packet_header) {
    metadata.packet_header_has_bytes = packet_header_has_attribute(*root.packet_header, "bytes");
    metadata.packet_header_has_encoding =
        packet_header_has_attribute(*root.packet_header, "encoding");
  }
  // This test reads the raw bytes, because the decoded text is always UTF-8.
  metadata.actual_encoding_is_utf8 = xmp_bytes_look_utf8(bytes);
  return metadata;
}

std::expected<XmpSchemaFindings, std::string>
parse_xmp_schemas(std::span<const uint8_t> bytes, bool pdfa_part_2_or_3) {
  auto parsed = parse_packet(bytes);
  if (!parsed)
    return std::unexpected(std::move(parsed).error());
  // Unlike parse_xmp, this function takes the part level from the caller, not from this packet's
  // own pdfaid:part.
  const XmpRoot root = find_xmp_root(*parsed);
  XmpSchemaFindings findings;
  if (!root.rdf)
    return findings;
  if (auto ok = check_rdf(*parsed, *root.rdf); !ok)
    return std::unexpected(std::move(ok).error());
  inspect_schemas(XmpPropertyModel(*parsed, *root.rdf), pdfa_part_2_or_3, findings);
  return findings;
}

} // namespace velt
