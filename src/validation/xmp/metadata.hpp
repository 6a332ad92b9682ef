#pragma once
// The parsed XMP packet of a document: every value that later rules need.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velt {

// What the schema checks find in one packet: the failed extension-schema tests, properties that
// no predefined or declared schema defines, and values of the wrong shape.
struct XmpSchemaFindings {
  std::set<uint8_t> extension_schema_failed_tests;
  std::set<std::string> invalid_predefined_xmp_properties;
  std::set<std::string> invalid_predefined_xmp_value_types;
  std::set<std::string> undefined_extension_xmp_properties;
  std::set<std::string> invalid_extension_xmp_value_types;

  [[nodiscard]] bool empty() const {
    return extension_schema_failed_tests.empty() && invalid_predefined_xmp_properties.empty() &&
           invalid_predefined_xmp_value_types.empty() &&
           undefined_extension_xmp_properties.empty() &&
           invalid_extension_xmp_value_types.empty();
  }
};

// The catalog's packet: its schema findings and the values that the identification, Info
// consistency and packet rules read.
struct XmpMetadata : XmpSchemaFindings {
  std::optional<std::string> pdfa_part;
  std::optional<std::string> pdfa_conformance;
  bool pdfa_identification_present = false;
  std::vector<std::string> pdfa_parts;
  std::vector<std::string> pdfa_conformances;
  bool pdfua_identification_present = false;
  std::vector<std::string> pdfua_parts;
  bool dc_title_present = false;
  std::vector<std::string> title_x_default;
  std::vector<std::string> creators;
  std::size_t creator_container_count = 0;
  std::vector<std::string> description_x_default;
  std::vector<std::string> keywords;
  std::vector<std::string> creator_tools;
  std::vector<std::string> producers;
  std::vector<std::string> create_dates;
  std::vector<std::string> modify_dates;
  bool packet_header_has_bytes = false;
  bool packet_header_has_encoding = false;
  bool actual_encoding_is_utf8 = false;
  std::set<uint8_t> identification_prefix_failed_tests;
  std::set<uint8_t> pdfua_identification_prefix_failed_tests;
  bool lang_alt_without_x_default = false;
};

// Whether parse_xmp exists in this build (it does: the loader parses every packet).
inline constexpr bool kXmpParserAvailable = true;

// Parses the decoded bytes of a metadata stream. The error is the parser's message.
[[nodiscard]] std::expected<XmpMetadata, std::string> parse_xmp(std::span<const uint8_t> bytes);

// Parses the decoded bytes of any other metadata stream (of a page, an image, a font ...) as
// parse_xmp does, and runs the schema checks alone, against the predefined schemas (with the
// additions of PDF/A-2 and 3 when `pdfa_part_2_or_3`) and the extension schemas that this
// packet declares.
[[nodiscard]] std::expected<XmpSchemaFindings, std::string>
parse_xmp_schemas(std::span<const uint8_t> bytes, bool pdfa_part_2_or_3);

} // namespace velt
