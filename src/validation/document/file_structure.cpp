// The rules about the file as a byte sequence: header, end of file, trailer identifiers,
// linearization, catalog and its metadata stream, encryption, cross-reference and object syntax,
// hexadecimal strings and streams. Also the file-structure part of the lazy preflight, which
// applies the same conditions before any inspection runs.
#include "validation/document/file_structure.hpp"

#include "validation/core/collection.hpp"
#include "validation/core/format.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/document/preparation.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace velt {

namespace {

// Tags a failure as a conformance failure; with no object id, the failure names no object.
ValidationFailure conformance(std::string_view rule_id, std::string_view message,
                              std::optional<PdfObjectId> object_id = std::nullopt) {
  return failure(rule_id, message, object_id, FailureCategory::Conformance);
}

// Looks at the whole failure list, so failures pushed by earlier rule groups also stop a lazy
// collection.
bool lazy_stop(ValidationMode mode, const ValidationFailures &failures) {
  return mode == ValidationMode::Lazy && !failures.entries.empty();
}

// Header line, binary comment and end of file (ISO 19005-1, 6.1.2 and 6.1.3).
void header_rules(ValidationProfile profile, const HeaderSummary &header,
                  ValidationFailures &failures) {
  // PDF/A-2 and PDF/A-3 use the stricter header fact; PDF/A-1 accepts any valid header.
  const bool header_ok =
      is_pdfa_2_or_3(profile) ? header.has_valid_pdfa23_header : header.has_valid_header;
  if (!header_ok)
    failures.push(conformance("PDFA1B-HEADER-001",
                              "the file must start with a PDF header in the form %PDF-n.m"));
  if (!header.has_binary_comment)
    failures.push(conformance(
        "PDFA1B-HEADER-BINARY-COMMENT-001",
        "the PDF header must be immediately followed by a comment with four bytes above 127"));
  if (header.has_post_eof_data)
    failures.push(conformance("PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker"));
}

// For PDF/A-2 and PDF/A-3, an ID that is present but empty counts as missing.
bool is_present_and_non_empty(const std::optional<std::string> &id) { return id && !id->empty(); }

// Trailer identifiers, linearization, catalog and catalog metadata stream, in this order. In lazy
// mode each rule stops the collection once a failure exists; returns whether to stop.
bool trailer_and_catalog_rules(ValidationProfile profile, ValidationMode mode,
                               const HeaderSummary &header, const PdfDocument &document,
                               ValidationFailures &failures) {
  const bool pdfa1 = !is_pdfa_2_or_3(profile);
  bool trailer_id_missing = false;
  if (pdfa1) {
    // The document trailer's ID (exactly two direct strings) also satisfies a non-linearized
    // PDF/A-1 file whose last section carries none.
    trailer_id_missing = header.is_linearized ? !header.has_first_linearized_trailer_id
                                              : !header.last_trailer_id && !document.trailer_id;
  } else {
    // A linearized file is judged by its first-page trailer, any other file by its last trailer,
    // and the document trailer is never consulted here.
    trailer_id_missing = header.is_linearized
                             ? !is_present_and_non_empty(header.first_linearized_trailer_id)
                             : !is_present_and_non_empty(header.last_trailer_id);
  }
  if (trailer_id_missing)
    failures.push(conformance("PDFA1B-TRAILER-ID-001",
                              "the applicable document trailer does not contain an ID entry"));
  if (lazy_stop(mode, failures))
    return true;

  // Compares two optionals. If the first-page ID is absent while the last one exists, they differ,
  // so in exhaustive mode this failure joins the missing-ID one.
  if (pdfa1 && header.is_linearized && header.last_trailer_id &&
      header.first_linearized_trailer_id != header.last_trailer_id)
    failures.push(
        conformance("PDFA1B-LINEARIZED-TRAILER-ID-001",
                    "the first-page and last trailer ID values differ in a linearized PDF"));
  if (lazy_stop(mode, failures))
    return true;

  // catalog_reference is the /Root reference when there is one, so the failure can name the object
  // even when it does not resolve to a Catalog.
  if (!document.catalog_present)
    failures.push(conformance("PDFA1B-CATALOG-001",
                              "document trailer does not resolve to a Catalog dictionary",
                              document.catalog_reference));
  if (lazy_stop(mode, failures))
    return true;

  const CatalogMetadataStream &metadata = document.catalog_metadata;
  // A single failure covers a missing entry, a non-stream and a wrong /Type or /Subtype; it is
  // filed as a Metadata failure against the XMP object.
  if (!(metadata.present && metadata.is_stream && metadata.type_is_metadata &&
        metadata.subtype_is_xml))
    failures.push(
        failure("PDFA1B-METADATA-STRUCTURE-001",
                "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
                document.xmp_object, FailureCategory::Metadata));
  if (lazy_stop(mode, failures))
    return true;

  // Checked only for a stream, so a non-stream metadata entry yields only the structure failure
  // above.
  if (metadata.is_stream && metadata.has_filter)
    failures.push(failure("PDFA1B-METADATA-FILTER-001",
                          "the catalog metadata stream dictionary contains a Filter key",
                          document.xmp_object, FailureCategory::Metadata));
  return lazy_stop(mode, failures);
}

// Bit 10 of /P (value 512): content may be extracted for accessibility (ISO 32000-1, Table 22).
constexpr uint64_t kAccessibilityExtraction = 0x200;

// An unencrypted file never lacks the permission. An encrypted file with no /P does. With /P = 516
// (0x204) bit 10 is set and the check passes; with /P = 4 it fails.
bool lacks_accessibility_permission(const PdfDocument &document) {
  return document.encrypted && (!document.encryption_permissions ||
                                (*document.encryption_permissions & kAccessibilityExtraction) == 0);
}

void pdfua_header_and_encryption_rules(const HeaderSummary &header, const PdfDocument &document,
                                       ValidationFailures &failures) {
  // PDF/UA-1 reuses the PDF/A-2 and PDF/A-3 header fact.
  if (!header.has_valid_pdfa23_header)
    failures.push(conformance("PDFUA1-HEADER-001",
                              "the file header must match %PDF-1.n with n between 0 and 7"));
  if (lacks_accessibility_permission(document))
    failures.push(conformance(
        "PDFUA1-ENCRYPTION-P-001",
        "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set",
        document.encryption_dictionary_object));
}

// A rule driven by a list of object ids: a failure for each listed object (the first by
// default), and one check per entry.
void object_list_rule(const std::vector<PdfObjectId> &objects, std::string_view rule_id,
                      std::string_view message, ValidationFailures &failures) {
  // listed_count decides how many objects get their own failure entry, while checks are counted
  // for every object. Entries go straight into the list, not through push.
  for (uint64_t i = 0; i < listed_count(failures, objects.size()); ++i)
    failures.entries.push_back(conformance(rule_id, message, objects[i]));
  failures.add_checks(objects.size());
}

void flag_rule(bool flag, std::string_view rule_id, std::string_view message,
               ValidationFailures &failures) {
  if (flag)
    failures.push(conformance(rule_id, message));
}

// All offending streams are merged into one failure. For two entries the message reads "stream
// object 5 0 contains F, FFilter; stream object 7 0 contains FDecodeParms"; only a single entry
// names its object.
void external_data_rule(const std::vector<StreamFailure> &entries, ValidationFailures &failures) {
  if (entries.empty())
    return;
  std::string message;
  for (const StreamFailure &entry : entries) {
    std::string keys;
    for (std::string_view key : entry.keys) {
      if (!keys.empty())
        keys += ", ";
      keys += key;
    }
    if (!message.empty())
      message += "; ";
    message += format("stream object {} {} contains {}", entry.object_id.object_number,
                      entry.object_id.generation, keys);
  }
  std::optional<PdfObjectId> object_id;
  if (entries.size() == 1)
    object_id = entries.front().object_id;
  failures.entries.push_back(conformance("PDFA1B-STREAM-EXTERNAL-DATA-001", message, object_id));
  // One check is counted per stream, even though only one failure is recorded.
  failures.add_checks(entries.size());
}

} // namespace

void validate_header(const RuleContext &ctx, ValidationFailures &failures) {
  if (is_pdfa(ctx.profile))
    header_rules(ctx.profile, ctx.inspections.header, failures);
}

// Returns false for other profiles, so the caller never stops on their account.
bool validate_trailer_and_catalog(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return false;
  return trailer_and_catalog_rules(ctx.profile, ctx.mode, ctx.inspections.header, ctx.document,
                                   failures);
}

void validate_pdfua_header_and_encryption(const RuleContext &ctx, ValidationFailures &failures) {
  if (ctx.profile == ValidationProfile::PdfUa1)
    pdfua_header_and_encryption_rules(ctx.inspections.header, ctx.document, failures);
}

void validate_stream_safety(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const bool pdfa1 = !is_pdfa_2_or_3(ctx.profile);
  const StreamSafetySummary &streams = ctx.inspections.stream_safety;
  const ContentExecutionSummary &content = ctx.inspections.content;

  external_data_rule(streams.external_stream_entries, failures);
  // PDF/A-1 rejects only LZWDecode. PDF/A-2 and PDF/A-3 use a wider filter list and add the
  // signature and inline-image rules.
  if (pdfa1) {
    object_list_rule(streams.lzw_filters, "PDFA1B-STREAM-LZW-001",
                     "a parsed stream declares the forbidden LZWDecode filter", failures);
  } else {
    object_list_rule(streams.invalid_filters_pdfa2, "PDFA1B-STREAM-FILTER-001",
                     "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, "
                     "including LZWDecode",
                     failures);
    object_list_rule(streams.invalid_signature_byte_ranges, "PDFA1B-SIGNATURE-BYTERANGE-001",
                     "a signature /ByteRange does not cover the complete PDF except for its "
                     "signature contents",
                     failures);
    object_list_rule(streams.invalid_signature_certificates, "PDFA1B-SIGNATURE-CERTIFICATE-001",
                     "a parsed PKCS#7 signature does not contain a signing certificate", failures);
    object_list_rule(streams.invalid_signature_signer_counts, "PDFA1B-SIGNATURE-SIGNER-COUNT-001",
                     "a parsed PKCS#7 signature does not contain exactly one signer", failures);
    // The content pass stores a text describing the first offending inline image, and it becomes
    // part of the message.
    if (const auto &context = content.inline_image_invalid_filter_context)
      failures.push(conformance("PDFA1B-INLINE-IMAGE-FILTER-001",
                                format("{} declares a filter that PDF/A-2 and PDF/A-3 do not "
                                       "permit",
                                       *context)));
  }
  // Either the flag or a non-empty list triggers the failure. The first listed stream is named,
  // and at least one check is counted when only the flag is set.
  if (pdfa1 && (streams.has_xref_stream || !streams.xref_streams.empty())) {
    std::optional<PdfObjectId> object_id;
    if (!streams.xref_streams.empty())
      object_id = streams.xref_streams.front();
    failures.entries.push_back(
        conformance("PDFA1B-XREF-STREAM-001", "the document contains an xref stream", object_id));
    failures.add_checks(std::max<uint64_t>(streams.xref_streams.size(), 1));
  }
  // Hexadecimal-string faults found by the stream pass and by the content pass yield one shared
  // failure.
  flag_rule(streams.has_odd_hex_string || content.has_odd_hex_string,
            "PDFA1B-HEX-STRING-LENGTH-001",
            "a hexadecimal string contains an odd number of non-whitespace characters", failures);
  flag_rule(streams.has_non_hex_character || content.has_non_hex_character,
            "PDFA1B-HEX-STRING-CHARACTERS-001",
            "a hexadecimal string contains a non-hexadecimal character", failures);
  // The subsection-spacing rule applies to PDF/A-1 only; the xref EOL and object-syntax rules
  // below apply to every PDF/A profile.
  if (pdfa1)
    flag_rule(streams.has_invalid_xref_subsection_spacing, "PDFA1B-XREF-SUBSECTION-SPACING-001",
              "an xref subsection header does not separate its numbers with one SPACE character",
              failures);
  flag_rule(streams.has_invalid_xref_eol, "PDFA1B-XREF-EOL-001",
            "the xref keyword is not followed by exactly one EOL marker", failures);
  flag_rule(streams.has_invalid_indirect_object_syntax, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001",
            "an indirect object header or endobj keyword has invalid PDF/A spacing", failures);
  object_list_rule(streams.invalid_lengths, "PDFA1B-STREAM-LENGTH-001",
                   "a stream /Length does not match its raw content length", failures);
  object_list_rule(streams.invalid_eol_markers, "PDFA1B-STREAM-EOL-001",
                   "a stream has invalid EOL markers around stream data", failures);
}

// Returns true as soon as the file-structure conditions already produce a failure. The failures
// are collected into a local list that is thrown away; only whether it is empty matters.
bool structure_preflight_failure(const ValidationPreparation &preparation,
                                 ValidationProfile profile) {
  // The syntax summary is derived before the preflight runs; without one, the header facts are
  // all false, as the exhaustive collection would see them.
  const HeaderSummary header = preparation.syntax ? preparation.syntax->header : HeaderSummary{};
  const PdfDocument &document = preparation.document;
  ValidationFailures failures;
  if (is_pdfa(profile)) {
    // An encrypted PDF/A file fails the preflight before any header check.
    if (document.encrypted)
      return true;
    header_rules(profile, header, failures);
    if (!failures.entries.empty())
      return true;
    // Runs in lazy mode whatever the caller's mode, so the first trailer or catalog failure ends
    // the preflight.
    return trailer_and_catalog_rules(profile, ValidationMode::Lazy, header, document, failures);
  }
  // PDF/UA-1: the header, the accessibility permission and the metadata stream shape (a filter
  // is allowed); dc:title is an XMP condition.
  pdfua_header_and_encryption_rules(header, document, failures);
  const CatalogMetadataStream &metadata = document.catalog_metadata;
  // Unlike PDF/A, the metadata Filter key is not checked here.
  return !failures.entries.empty() || !(metadata.present && metadata.is_stream &&
                                        metadata.type_is_metadata && metadata.subtype_is_xml);
}

} // namespace velt
