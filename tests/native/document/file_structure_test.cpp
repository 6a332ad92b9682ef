/*
 * Tests the file-structure rule group (header, trailer identifier, catalog and metadata-stream,
 * PDF/UA encryption and stream-safety rules) together with the structure preflight. A Fixture
 * holds a document and inspection summary that pass everything. Each test changes a few fields,
 * then checks which rule ids fire under which profile, the messages and object ids reported, and
 * whether the preflight agrees. run calls the PDF/A rule functions in a fixed order, so ids come
 * back in that order.
 */
#include "validation/core/rule_groups.hpp"
#include "validation/document/preparation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velt {
namespace {

using P = ValidationProfile;

// A document that passes every rule of this area.
struct Fixture {
  // The trailer-and-catalog and metadata rules read these fields, alongside the header and
  // stream-safety summaries in inspections.
  PdfDocument document;
  InspectionSummary inspections;

  // Both the last trailer ID from the header inspection and the document's own trailer ID are set,
  // because the trailer cases show the rules reading each one separately. The xmp_object id is
  // what metadata failures report.
  Fixture() {
    HeaderSummary &h = inspections.header;
    h.has_valid_header = h.has_valid_pdfa23_header = h.has_binary_comment = true;
    h.last_trailer_id = "0123456789abcdef0123456789abcdef";
    document.trailer_id = std::vector<std::string>{"0123456789abcdef", "0123456789abcdef"};
    document.catalog_present = true;
    document.catalog_reference = PdfObjectId{1, 0};
    document.xmp_object = PdfObjectId{5, 0};
    CatalogMetadataStream &m = document.catalog_metadata;
    m.present = m.is_stream = m.type_is_metadata = m.subtype_is_xml = true;
  }

  // PdfUa1 returns after its own check, so the header and stream-safety rules never run for it.
  // The trailer-and-catalog result is discarded, so stream safety still runs after a failure
  // there.
  ValidationFailures run(P profile, ValidationMode mode = ValidationMode::Exhaustive) const {
    RuleContext ctx{document, inspections, profile, mode};
    ValidationFailures failures;
    if (profile == P::PdfUa1) {
      validate_pdfua_header_and_encryption(ctx, failures);
      return failures;
    }
    validate_header(ctx, failures);
    (void)validate_trailer_and_catalog(ctx, failures);
    validate_stream_safety(ctx, failures);
    return failures;
  }
  // The ids keep their emission order, so comparing vectors checks both which rules fired and
  // their order.
  std::vector<std::string> ids(P profile) const {
    std::vector<std::string> out;
    for (const ValidationFailure &f : run(profile).entries)
      out.push_back(f.rule_id);
    return out;
  }

  // Only the document and the header summary are copied in. The preflight therefore sees none of
  // the stream-safety findings, which is why those tests do not check it.
  bool preflight_fails(P profile) const {
    ValidationPreparation preparation;
    preparation.document = document;
    preparation.syntax = SyntaxSummary{};
    preparation.syntax->header = inspections.header;
    return structure_preflight_failure(preparation, profile);
  }
};

using Ids = std::vector<std::string>;

// This is the baseline for the other tests: any failure they see comes from the fields they
// change.
TEST(FileStructureRules, CleanDocumentPassesEveryProfileAndThePreflight) {
  Fixture f;
  for (P p : kAllProfiles) {
    EXPECT_EQ(f.ids(p), Ids{}) << profile_code(p);
    EXPECT_FALSE(f.preflight_fails(p)) << profile_code(p);
  }
}

TEST(FileStructureRules, HeaderVariants) {
  Fixture f;
  // %PDF-2.0: the digit form only.
  f.inspections.header.has_valid_pdfa23_header = false;
  EXPECT_EQ(f.ids(P::PdfA1b), Ids{});
  EXPECT_EQ(f.ids(P::PdfA2b), Ids{"PDFA1B-HEADER-001"});
  EXPECT_EQ(f.ids(P::PdfUa1), Ids{"PDFUA1-HEADER-001"});
  EXPECT_TRUE(f.preflight_fails(P::PdfA2b));
  EXPECT_FALSE(f.preflight_fails(P::PdfA1b));
  EXPECT_TRUE(f.preflight_fails(P::PdfUa1));

  Fixture g;
  g.inspections.header.has_binary_comment = false;
  g.inspections.header.has_post_eof_data = true;
  // A missing binary comment and data after the last %%EOF each give one failure, in that order.
  // The PDF/UA preflight checks neither of them.
  ValidationFailures failures = g.run(P::PdfA1b);
  ASSERT_EQ(failures.entries.size(), 2u);
  EXPECT_EQ(failures.entries[0].rule_id, "PDFA1B-HEADER-BINARY-COMMENT-001");
  EXPECT_EQ(failures.entries[0].message,
            "the PDF header must be immediately followed by a comment with four bytes above 127");
  EXPECT_EQ(failures.entries[1].message, "data follows the last %%EOF marker");
  // Post-EOF data is a file-level finding, so it carries no object id.
  EXPECT_EQ(failures.entries[1].object_id, std::nullopt);
  EXPECT_TRUE(g.preflight_fails(P::PdfA1b));
  EXPECT_FALSE(g.preflight_fails(P::PdfUa1));
}

TEST(FileStructureRules, TrailerIdentifiers) {
  struct Case {
    std::string name;
    bool linearized;
    std::optional<std::string> first, last;
    bool document_id;
    Ids pdfa1, pdfa2;
  };
  const std::string a = "aaaa", b = "bbbb";
  const Ids missing{"PDFA1B-TRAILER-ID-001"};
  const Ids differ{"PDFA1B-LINEARIZED-TRAILER-ID-001"};
  // Unlinearized, PDF/A-1 accepts any last ID, even an empty one, or a document trailer ID, while
  // PDF/A-2 needs a non-empty last ID. Linearized, both read the first ID instead, and the
  // document ID no longer helps. PDF/A-1 also reports a mismatch when a last ID differs from, or
  // has no, first ID.
  const Case cases[] = {
      {"last only", false, {}, a, false, {}, {}},
      {"document trailer only", false, {}, {}, true, {}, missing},
      {"none", false, {}, {}, false, missing, missing},
      {"empty strings", false, {}, "", true, {}, missing},
      {"linearized, same", true, a, a, false, {}, {}},
      {"linearized, differ", true, a, b, false, differ, {}},
      {"linearized, first only", true, a, {}, false, {}, {}},
      {"linearized, last only", true, {}, a, true, Ids{missing[0], differ[0]}, missing},
      {"linearized, empty first", true, "", "", false, {}, missing},
  };
  for (const Case &c : cases) {
    Fixture f;
    HeaderSummary &h = f.inspections.header;
    h.is_linearized = c.linearized;
    h.first_linearized_trailer_id = c.first;
    h.has_first_linearized_trailer_id = c.first.has_value();
    h.last_trailer_id = c.last;
    if (!c.document_id)
      f.document.trailer_id.reset();
    EXPECT_EQ(f.ids(P::PdfA1b), c.pdfa1) << c.name;
    EXPECT_EQ(f.ids(P::PdfA2b), c.pdfa2) << c.name;
    EXPECT_EQ(f.preflight_fails(P::PdfA1b), !c.pdfa1.empty()) << c.name;
    // The PDF/A-3u preflight must agree with the PDF/A-2b rules, so PDF/A-2 and PDF/A-3 share this
    // check.
    EXPECT_EQ(f.preflight_fails(P::PdfA3u), !c.pdfa2.empty()) << c.name;
  }
}

TEST(FileStructureRules, CatalogAndMetadataStream) {
  Fixture f;
  f.document.catalog_metadata.has_filter = true;
  f.document.catalog_metadata.subtype_is_xml = false;
  // A filter plus a wrong subtype gives the structure failure first, at the fixture's XMP object
  // id, and then the filter failure.
  ValidationFailures failures = f.run(P::PdfA2b);
  ASSERT_EQ(failures.entries.size(), 2u);
  EXPECT_EQ(failures.entries[0].rule_id, "PDFA1B-METADATA-STRUCTURE-001");
  EXPECT_EQ(failures.entries[0].category, FailureCategory::Metadata);
  EXPECT_EQ(failures.entries[0].object_id, (PdfObjectId{5, 0}));
  EXPECT_EQ(failures.entries[1].rule_id, "PDFA1B-METADATA-FILTER-001");
  EXPECT_TRUE(f.preflight_fails(P::PdfA2b));
  EXPECT_TRUE(f.preflight_fails(P::PdfUa1));

  // A filter alone fails PDF/A but not the PDF/UA preflight.
  Fixture g;
  g.document.catalog_metadata.has_filter = true;
  EXPECT_TRUE(g.preflight_fails(P::PdfA1b));
  EXPECT_FALSE(g.preflight_fails(P::PdfUa1));

  // Lazy mode stops at the first failing rule: the catalog, before the metadata rules.
  Fixture h;
  h.document.catalog_present = false;
  h.document.catalog_metadata = {};
  RuleContext ctx{h.document, h.inspections, P::PdfA1b, ValidationMode::Lazy};
  ValidationFailures lazy;
  // true means lazy mode stopped here. The catalog failure is still reported at the catalog
  // reference even though the catalog is marked absent.
  EXPECT_TRUE(validate_trailer_and_catalog(ctx, lazy));
  ASSERT_EQ(lazy.entries.size(), 1u);
  EXPECT_EQ(lazy.entries[0].rule_id, "PDFA1B-CATALOG-001");
  EXPECT_EQ(lazy.entries[0].object_id, (PdfObjectId{1, 0}));
  // Exhaustive mode on the same fixture goes past the catalog and reports one more failure.
  EXPECT_EQ(h.ids(P::PdfA1b).size(), 2u);
}

TEST(FileStructureRules, PdfUaEncryptionPermission) {
  struct Case {
    bool encrypted;
    std::optional<uint64_t> permissions;
    bool fails;
  };
  // Once encrypted, PDF/UA needs permission bit 0x200 set. A missing P value fails, as does a mask
  // with only that bit cleared, while any value with the bit set passes, including all 64 bits
  // set. Unencrypted documents are not checked.
  for (Case c :
       {Case{false, std::nullopt, false}, Case{true, std::nullopt, true},
        Case{true, 0xFFFFFDFFu, true}, Case{true, 0x200, false}, Case{true, ~uint64_t{0}, false}}) {
    Fixture f;
    f.document.encrypted = c.encrypted;
    f.document.encryption_permissions = c.permissions;
    f.document.encryption_dictionary_object = PdfObjectId{9, 0};
    ValidationFailures failures = f.run(P::PdfUa1);
    EXPECT_EQ(failures.entries.size(), c.fails ? 1u : 0u);
    if (c.fails) {
      EXPECT_EQ(failures.entries[0].rule_id, "PDFUA1-ENCRYPTION-P-001");
      EXPECT_EQ(failures.entries[0].object_id, (PdfObjectId{9, 0}));
    }
    EXPECT_EQ(f.preflight_fails(P::PdfUa1), c.fails);
  }
  Fixture encrypted;
  encrypted.document.encrypted = true;
  // Encryption alone, with no permissions given, fails the PDF/A-1b preflight.
  EXPECT_TRUE(encrypted.preflight_fails(P::PdfA1b));
}

TEST(StreamSafetyRules, ProfileGating) {
  using S = StreamSafetySummary;
  struct Case {
    std::vector<PdfObjectId> S::*list;
    Ids pdfa1, pdfa2;
  };
  // Member pointers let one loop fill each list. A list that fires for only one profile family
  // yields nothing for the other, and PDF/UA runs none of these rules.
  const Case cases[] = {
      {&S::lzw_filters, {"PDFA1B-STREAM-LZW-001"}, {}},
      {&S::invalid_filters_pdfa2, {}, {"PDFA1B-STREAM-FILTER-001"}},
      {&S::invalid_signature_byte_ranges, {}, {"PDFA1B-SIGNATURE-BYTERANGE-001"}},
      {&S::invalid_signature_certificates, {}, {"PDFA1B-SIGNATURE-CERTIFICATE-001"}},
      {&S::invalid_signature_signer_counts, {}, {"PDFA1B-SIGNATURE-SIGNER-COUNT-001"}},
      {&S::xref_streams, {"PDFA1B-XREF-STREAM-001"}, {}},
      {&S::invalid_lengths, {"PDFA1B-STREAM-LENGTH-001"}, {"PDFA1B-STREAM-LENGTH-001"}},
      {&S::invalid_eol_markers, {"PDFA1B-STREAM-EOL-001"}, {"PDFA1B-STREAM-EOL-001"}},
  };
  for (const Case &c : cases) {
    Fixture f;
    (f.inspections.stream_safety.*c.list) = {PdfObjectId{4, 0}, PdfObjectId{6, 0}};
    EXPECT_EQ(f.ids(P::PdfA1a), c.pdfa1);
    EXPECT_EQ(f.ids(P::PdfA2u), c.pdfa2);
    EXPECT_EQ(f.ids(P::PdfUa1), Ids{});
    // Runs a profile the rule applies to, using PDF/A-3b for lists that the PDF/A-1 family
    // ignores.
    ValidationFailures failures = f.run(c.pdfa1.empty() ? P::PdfA3b : P::PdfA1b);
    EXPECT_EQ(failures.entries[0].object_id, (PdfObjectId{4, 0})); // two entries: the first
    // The whole list gives one entry at its first object id, while failed_checks counts every
    // listed object.
    EXPECT_EQ(failures.failed_checks, 2u);
    (f.inspections.stream_safety.*c.list).pop_back();
    failures = f.run(c.pdfa1.empty() ? P::PdfA3b : P::PdfA1b);
    EXPECT_EQ(failures.entries[0].object_id, (PdfObjectId{4, 0}));
    EXPECT_EQ(failures.failed_checks, 1u);
  }
}

TEST(StreamSafetyRules, FlagsAndXrefStreamCount) {
  using S = StreamSafetySummary;
  struct Case {
    bool S::*flag;
    Ids pdfa1, pdfa2;
  };
  const Case cases[] = {
      {&S::has_odd_hex_string, {"PDFA1B-HEX-STRING-LENGTH-001"}, {"PDFA1B-HEX-STRING-LENGTH-001"}},
      {&S::has_non_hex_character,
       {"PDFA1B-HEX-STRING-CHARACTERS-001"},
       {"PDFA1B-HEX-STRING-CHARACTERS-001"}},
      {&S::has_invalid_xref_subsection_spacing, {"PDFA1B-XREF-SUBSECTION-SPACING-001"}, {}},
      {&S::has_invalid_xref_eol, {"PDFA1B-XREF-EOL-001"}, {"PDFA1B-XREF-EOL-001"}},
      {&S::has_invalid_indirect_object_syntax,
       {"PDFA1B-INDIRECT-OBJECT-SYNTAX-001"},
       {"PDFA1B-INDIRECT-OBJECT-SYNTAX-001"}},
      {&S::has_xref_stream, {"PDFA1B-XREF-STREAM-001"}, {}},
  };
  // Boolean findings fire the same way. Subsection spacing and the xref-stream flag are PDF/A-1
  // only, and the rest apply to both families.
  for (const Case &c : cases) {
    Fixture f;
    f.inspections.stream_safety.*c.flag = true;
    EXPECT_EQ(f.ids(P::PdfA1b), c.pdfa1);
    EXPECT_EQ(f.ids(P::PdfA2b), c.pdfa2);
  }
  // The xref-stream rule counts the listed streams, and at least one check for the flag.
  Fixture f;
  f.inspections.stream_safety.has_xref_stream = true;
  // With the flag set and no streams listed, the count is still one.
  EXPECT_EQ(f.run(P::PdfA1b).failed_checks, 1u);
  f.inspections.stream_safety.xref_streams = {PdfObjectId{3, 0}, PdfObjectId{8, 0},
                                              PdfObjectId{9, 0}};
  // Three listed streams count three checks, not four, so the flag adds nothing once the list is
  // non-empty.
  EXPECT_EQ(f.run(P::PdfA1b).failed_checks, 3u);
}

TEST(StreamSafetyRules, ExternalDataMessages) {
  Fixture f;
  // Each entry pairs the external-data keys found with the stream's object id.
  f.inspections.stream_safety.external_stream_entries = {{{"F", "FFilter"}, PdfObjectId{4, 0}}};
  ValidationFailures one = f.run(P::PdfA2b);
  ASSERT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.entries[0].rule_id, "PDFA1B-STREAM-EXTERNAL-DATA-001");
  // One object gives a message listing its keys, with its own object id attached.
  EXPECT_EQ(one.entries[0].message, "stream object 4 0 contains F, FFilter");
  EXPECT_EQ(one.entries[0].object_id, (PdfObjectId{4, 0}));

  f.inspections.stream_safety.external_stream_entries.push_back({{"FDecodeParms"}, {12, 3}});
  ValidationFailures two = f.run(P::PdfA1b);
  ASSERT_EQ(two.entries.size(), 1u);
  // Several objects are joined with semicolons into one message with no object id, and each object
  // counts as one check.
  EXPECT_EQ(two.entries[0].message,
            "stream object 4 0 contains F, FFilter; stream object 12 3 contains FDecodeParms");
  EXPECT_EQ(two.entries[0].object_id, std::nullopt);
  EXPECT_EQ(two.failed_checks, 2u);
}

} // namespace
} // namespace velt
