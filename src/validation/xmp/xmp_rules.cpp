/*
 * Turns the XMP findings computed for a document into metadata validation failures for the PDF/A
 * and PDF/UA profiles. MetadataRules wraps the rule context and the failure list, and attaches the
 * catalog metadata stream's object id unless another id is given. validate_xmp_pdfa reports the
 * catalog packet's rules and the schema rules of each other metadata stream. The PDF/UA functions
 * return true when lazy mode should stop collecting. xmp_preflight_failure folds most of the
 * catalog packet checks into one yes/no answer, reusing the same tables and predicates without
 * building failures.
 */
#include "validation/core/format.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/document/preparation.hpp"
#include "validation/xmp/identification.hpp"

#include <array>
#include <string_view>

namespace velt {

namespace {

// A rule id and the fixed message emitted when its extension-schema test fails.
struct TestRule {
  std::string_view rule_id;
  std::string_view message;
};

// The extension-schema tests 1 to 19, by test number minus one.
constexpr std::array<TestRule, 19> kExtensionTestRules = {{
    {"PDFA1B-XMP-EXTENSION-FIELDS-001",
     "an XMP extension-schema object contains a field not defined by PDF/A"},
    {"PDFA1B-XMP-EXTENSION-CONTAINER-001",
     "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001",
     "an extension schema definition has an invalid pdfaSchema:schema field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001",
     "an extension schema definition has an invalid pdfaSchema:namespaceURI field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001",
     "an extension schema definition has an invalid pdfaSchema:prefix field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001",
     "an extension schema definition has an invalid property sequence"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001",
     "an extension schema definition has an invalid value-type sequence"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001",
     "an extension-schema property has an invalid pdfaProperty:name field"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
     "an extension-schema property has an invalid or undefined value type"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001",
     "an extension-schema property has an invalid category"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001",
     "an extension-schema property has an invalid description"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001",
     "an extension-schema value type has an invalid pdfaType:type field"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001",
     "an extension-schema value type has an invalid namespace URI"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001",
     "an extension-schema value type has an invalid prefix field"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001",
     "an extension-schema value type has an invalid description"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001",
     "an extension-schema value type has an invalid field sequence"},
    {"PDFA1B-XMP-EXTENSION-FIELD-NAME-001", "an extension-schema field has an invalid name"},
    {"PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001",
     "an extension-schema field has an invalid or undefined value type"},
    {"PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001",
     "an extension-schema field has an invalid description"},
}};

// test is the number recorded in the findings' failed-prefix-test sets and must match it; property
// names the entry in the message. PDF/A corr is test 7, while PDF/UA corr is test 5.
struct PrefixRule {
  uint8_t test;
  std::string_view rule_id;
  std::string_view property;
};

constexpr std::array<PrefixRule, 4> kPdfaPrefixRules = {{
    {4, "PDFA1B-ID-PART-PREFIX-001", "part"},
    {5, "PDFA1B-ID-CONFORMANCE-PREFIX-001", "conformance"},
    {6, "PDFA1B-ID-AMD-PREFIX-001", "amd"},
    {7, "PDFA1B-ID-CORR-PREFIX-001", "corr"},
}};

constexpr std::array<PrefixRule, 3> kPdfuaPrefixRules = {{
    {3, "PDFUA1-ID-PART-PREFIX-001", "part"},
    {4, "PDFUA1-ID-AMD-PREFIX-001", "amd"},
    {5, "PDFUA1-ID-CORR-PREFIX-001", "corr"},
}};

// The prefix test of corr exists only where the additions of PDF/A-2 and PDF/A-3 apply.
bool prefix_rule_applies(const PrefixRule &rule, ValidationProfile profile) {
  // Only number 7, the PDF/A corr entry, is gated; every other prefix rule applies under each
  // profile.
  return rule.test != 7 || is_pdfa_2_or_3(profile);
}

// The set is ordered, so items come out sorted and without duplicates: {"b", "a"} gives "a, b". An
// empty set gives "".
std::string joined(const std::set<std::string> &items) {
  std::string text;
  for (const std::string &item : items) {
    if (!text.empty())
      text += ", ";
    text += item;
  }
  return text;
}

// A value that xmp_integer_value cannot read is never accepted.
bool part_value_is(std::string_view value, int expected) {
  const auto part = xmp_integer_value(value);
  return part && *part == expected;
}

// Exactly one uppercase letter is accepted. PDF/A-1b takes A or B. Other profiles need the upper
// case of their own letter, so 'b' - 'a' + 'A' gives 'B'. A lowercase "b" and a profile without a
// letter are both rejected.
bool conformance_accepted(std::string_view value, ValidationProfile profile) {
  if (value.size() != 1)
    return false;
  if (profile == ValidationProfile::PdfA1b)
    return value == "A" || value == "B";
  const auto letter = pdfa_conformance(profile);
  return letter && value.front() == static_cast<char>(*letter - 'a' + 'A');
}

char expected_conformance_letter(ValidationProfile profile) {
  const auto letter = pdfa_conformance(profile);
  // The '?' only appears in messages, for profiles without a conformance letter.
  return letter ? static_cast<char>(*letter - 'a' + 'A') : '?';
}

// Holds references to the context and the failure list, so it must not outlive either.
class MetadataRules {
public:
  MetadataRules(const RuleContext &ctx, ValidationFailures &failures)
      : ctx_(ctx), failures_(failures) {}

  void push(std::string_view rule_id, std::string_view message) {
    push_at(ctx_.document.xmp_object, rule_id, message);
  }
  void push_at(std::optional<PdfObjectId> object_id, std::string_view rule_id,
               std::string_view message) {
    failures_.push(failure(rule_id, message, object_id, FailureCategory::Metadata));
  }
  // Lets a result of require_single_declared_value be passed in directly; an empty result adds
  // nothing.
  void push(std::optional<ValidationFailure> found) {
    if (found)
      failures_.push(std::move(*found));
  }
  // In lazy mode the PDF/UA collection stops after any failing rule.
  [[nodiscard]] bool lazy_stop() const {
    // Looks at the whole failure list, so failures pushed by earlier rule groups count too.
    return ctx_.mode == ValidationMode::Lazy && !failures_.entries.empty();
  }

private:
  const RuleContext &ctx_;
  ValidationFailures &failures_;
};

// The schema rules of one packet, with its stream's object id.
void validate_pdfa_schemas(const XmpSchemaFindings &xmp, ValidationProfile profile,
                           std::optional<PdfObjectId> object_id, MetadataRules &rules) {
  const bool part_2_or_3 = is_pdfa_2_or_3(profile);
  auto push = [&](std::string_view rule_id, std::string_view message) {
    rules.push_at(object_id, rule_id, message);
  };
  if (!xmp.invalid_predefined_xmp_properties.empty())
    push("PDFA1B-XMP-PREDEFINED-PROPERTY-001",
         format("XMP uses undefined predefined-schema properties: {}",
                joined(xmp.invalid_predefined_xmp_properties)));
  if (!xmp.invalid_predefined_xmp_value_types.empty())
    push("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
         format("XMP predefined-schema properties use incompatible value shapes: {}",
                joined(xmp.invalid_predefined_xmp_value_types)));
  if (!xmp.undefined_extension_xmp_properties.empty())
    push("PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
         format("XMP extension properties are absent from the current extension schemas: {}",
                joined(xmp.undefined_extension_xmp_properties)));
  // The combined definition rule applies under PDF/A-2 and 3 only. It fires on either kind of
  // undefined property, alongside the specific rules above.
  if (part_2_or_3 && (!xmp.undefined_extension_xmp_properties.empty() ||
                      !xmp.invalid_predefined_xmp_properties.empty()))
    push("PDFA1B-XMP-PROPERTY-DEFINITION-001",
         "XMP contains a property not defined by a predefined or declared extension schema");
  if (!xmp.invalid_extension_xmp_value_types.empty())
    push("PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
         format("XMP extension properties use incompatible declared value shapes: {}",
                joined(xmp.invalid_extension_xmp_value_types)));
  // Numbers outside 1 to 19 are skipped so that test - 1 stays a valid index; test 19 maps to
  // index 18, the field-description rule.
  for (const uint8_t test : xmp.extension_schema_failed_tests)
    if (test >= 1 && test <= kExtensionTestRules.size())
      push(kExtensionTestRules[test - 1].rule_id, kExtensionTestRules[test - 1].message);
}

// Reports on the catalog packet only, with one failure per failed prefix test; under PDF/A-1, a
// recorded test 7 is not reported.
void validate_pdfa_identification_prefixes(const XmpMetadata &xmp, ValidationProfile profile,
                                           MetadataRules &rules) {
  for (const PrefixRule &rule : kPdfaPrefixRules)
    if (prefix_rule_applies(rule, profile) &&
        xmp.identification_prefix_failed_tests.contains(rule.test))
      rules.push(rule.rule_id,
                 format("the PDF/A identification {} property uses a lexical prefix other than "
                        "pdfaid",
                        rule.property));
}

} // namespace

void validate_xmp_pdfa(const RuleContext &ctx, ValidationFailures &failures) {
  const PdfDocument &document = ctx.document;
  const ValidationProfile profile = ctx.profile;
  MetadataRules rules(ctx, failures);
  // A parse error does not return early: with no packet, the identification-schema rule below is
  // reported as well.
  if (document.xmp_parse_error)
    rules.push("PDFA1B-XMP-001",
               format("XMP metadata cannot be parsed: {}", *document.xmp_parse_error));
  if (document.xmp) {
    const XmpMetadata &xmp = *document.xmp;
    if (xmp.packet_header_has_bytes)
      rules.push("PDFA1B-XMP-PACKET-BYTES-001",
                 "the XMP packet header contains the forbidden bytes attribute");
    if (xmp.packet_header_has_encoding)
      rules.push("PDFA1B-XMP-PACKET-ENCODING-001",
                 "the XMP packet header contains the forbidden encoding attribute");
    if (is_pdfa_2_or_3(profile) && !xmp.actual_encoding_is_utf8)
      rules.push("PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8");
    validate_pdfa_schemas(xmp, profile, document.xmp_object, rules);
  }
  // The other metadata streams (PDF/A-2 and 3 only): each packet against its own schemas. The
  // identification and packet rules concern the catalog's alone.
  for (const MetadataStreamFindings &stream : ctx.inspections.document_features.metadata_streams) {
    if (stream.parse_error)
      rules.push_at(stream.object_id, "PDFA1B-XMP-001",
                    format("XMP metadata cannot be parsed: {}", *stream.parse_error));
    // Schema rules run on the stream's findings even when its packet failed to parse.
    validate_pdfa_schemas(stream.schemas, profile, stream.object_id, rules);
  }
  if (document.xmp)
    validate_pdfa_identification_prefixes(*document.xmp, profile, rules);
  if (!document.xmp || !document.xmp->pdfa_identification_present)
    rules.push("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema");
  if (!document.xmp)
    return;
  const XmpMetadata &xmp = *document.xmp;
  // A profile without a part number expects 0.
  const int part = pdfa_part(profile).value_or(0);
  rules.push(require_single_declared_value(
      xmp.pdfa_parts, [part](std::string_view value) { return part_value_is(value, part); },
      "PDFA1B-ID-PART-001", "PDF/A part", "pdfaid:part", format("one value {}", part),
      document.xmp_object));
  rules.push(require_single_declared_value(
      xmp.pdfa_conformances,
      [profile](std::string_view value) { return conformance_accepted(value, profile); },
      requires_tagged_structure(profile) ? "PDFA1A-ID-CONFORMANCE-001"
                                         : "PDFA1B-ID-CONFORMANCE-001",
      "PDF/A conformance", "pdfaid:conformance",
      format("one {}", expected_conformance_letter(profile)), document.xmp_object));
}

// Checks run in the order schema, part, then prefixes. Without a packet, the part rule is reported
// and the prefix tests are skipped. Outside lazy mode every check runs, and the result is false.
bool validate_pdfua_identification(const RuleContext &ctx, ValidationFailures &failures) {
  const PdfDocument &document = ctx.document;
  MetadataRules rules(ctx, failures);
  if (!document.xmp || !document.xmp->pdfua_identification_present) {
    rules.push("PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema");
    if (rules.lazy_stop())
      return true;
  }
  if (!document.xmp) {
    rules.push("PDFUA1-ID-PART-001", format("XMP has no {} declaration", "pdfuaid:part"));
    return rules.lazy_stop();
  }
  const XmpMetadata &xmp = *document.xmp;
  rules.push(require_single_declared_value(
      xmp.pdfua_parts, [](std::string_view value) { return part_value_is(value, 1); },
      "PDFUA1-ID-PART-001", "PDF/UA part", "pdfuaid:part", "one value 1", document.xmp_object));
  if (rules.lazy_stop())
    return true;
  for (const PrefixRule &rule : kPdfuaPrefixRules) {
    if (!xmp.pdfua_identification_prefix_failed_tests.contains(rule.test))
      continue;
    rules.push(rule.rule_id,
               format("the PDF/UA identification {} property uses a lexical prefix other than "
                      "pdfuaid",
                      rule.property));
    if (rules.lazy_stop())
      return true;
  }
  return false;
}

// Three independent checks: the catalog stream shape, dc:title, then language. The language rule
// needs a packet, no /Lang in the catalog, and a language alternative without x-default.
bool validate_pdfua_metadata(const RuleContext &ctx, ValidationFailures &failures) {
  const PdfDocument &document = ctx.document;
  MetadataRules rules(ctx, failures);
  const CatalogMetadataStream &stream = document.catalog_metadata;
  if (!(stream.present && stream.is_stream && stream.type_is_metadata && stream.subtype_is_xml)) {
    rules.push("PDFUA1-METADATA-STRUCTURE-001",
               "the document catalog Metadata entry must resolve to a stream with /Type "
               "/Metadata and /Subtype /XML");
    if (rules.lazy_stop())
      return true;
  }
  if (!document.xmp || !document.xmp->dc_title_present) {
    rules.push("PDFUA1-METADATA-TITLE-001",
               "the catalog Metadata stream must contain a dc:title entry");
    if (rules.lazy_stop())
      return true;
  }
  if (document.xmp && !ctx.inspections.document_features.catalog_contains_lang &&
      document.xmp->lang_alt_without_x_default) {
    rules.push("PDFUA1-METADATA-LANGUAGE-001",
               "natural language for document metadata must be determinable from an x-default "
               "language alternative or the catalog /Lang");
    if (rules.lazy_stop())
      return true;
  }
  return false;
}

// Any parse error or a missing packet fails at once. The PDF/UA profile takes its own branch;
// every other profile is checked as PDF/A.
bool xmp_preflight_failure(const PdfDocument &document, ValidationProfile profile) {
  if (document.xmp_parse_error || !document.xmp)
    return true;
  const XmpMetadata &xmp = *document.xmp;
  if (profile == ValidationProfile::PdfUa1) {
    // Exactly one part, and it must read 1: two values "1" and "1" still fail on the count.
    if (!xmp.pdfua_identification_present || xmp.pdfua_parts.size() != 1 ||
        !part_value_is(xmp.pdfua_parts.front(), 1))
      return true;
    for (const PrefixRule &rule : kPdfuaPrefixRules)
      if (xmp.pdfua_identification_prefix_failed_tests.contains(rule.test))
        return true;
    return !xmp.dc_title_present;
  }
  if (xmp.packet_header_has_bytes || xmp.packet_header_has_encoding ||
      !xmp.pdfa_identification_present)
    return true;
  if (is_pdfa_2_or_3(profile) && !xmp.actual_encoding_is_utf8)
    return true;
  if (!xmp.invalid_predefined_xmp_properties.empty() ||
      !xmp.invalid_predefined_xmp_value_types.empty() ||
      !xmp.undefined_extension_xmp_properties.empty() ||
      !xmp.invalid_extension_xmp_value_types.empty() || !xmp.extension_schema_failed_tests.empty())
    return true;
  for (const PrefixRule &rule : kPdfaPrefixRules)
    if (prefix_rule_applies(rule, profile) &&
        xmp.identification_prefix_failed_tests.contains(rule.test))
      return true;
  const int part = pdfa_part(profile).value_or(0);
  // As in the rules above, exactly one part and one conformance value are needed, and each must
  // match the profile.
  if (xmp.pdfa_parts.size() != 1 || !part_value_is(xmp.pdfa_parts.front(), part))
    return true;
  return xmp.pdfa_conformances.size() != 1 ||
         !conformance_accepted(xmp.pdfa_conformances.front(), profile);
}

} // namespace velt
