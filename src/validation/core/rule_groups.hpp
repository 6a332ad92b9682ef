#pragma once
// The rule groups that the failure collection evaluates, each defined by the area that owns
// its rules. Every group reads only the normalised document and the inspection summaries.
// Lazy collection runs the groups on the summaries filled so far: sound because they fire on
// recorded findings, except the structure rules that fire on an absence (tagged document,
// structure tree root), whose summary comes from the first stage, before every checked one.
#include "validation/core/collection.hpp"

namespace velt {

struct RuleContext {
  const PdfDocument &document;
  const InspectionSummary &inspections;
  ValidationProfile profile;
  ValidationMode mode;
  uint64_t listed_per_rule = 1; // as in ValidationFailures
};

// File structure (document/file_structure.cpp).
void validate_header(const RuleContext &ctx, ValidationFailures &failures);
// Trailer ID, linearization, catalog and catalog metadata stream; in lazy mode each rule stops
// the collection (the return value says whether to stop).
[[nodiscard]] bool validate_trailer_and_catalog(const RuleContext &ctx,
                                                ValidationFailures &failures);
void validate_pdfua_header_and_encryption(const RuleContext &ctx, ValidationFailures &failures);
void validate_stream_safety(const RuleContext &ctx, ValidationFailures &failures);
void validate_object_limits(const RuleContext &ctx, ValidationFailures &failures);
void validate_unicode_names(const RuleContext &ctx, ValidationFailures &failures);

// XMP (xmp/).
void validate_xmp_pdfa(const RuleContext &ctx, ValidationFailures &failures);
void validate_info_consistency(const RuleContext &ctx, ValidationFailures &failures);
// PDF/UA identification schema, part and prefixes (step 1); in lazy mode returns true to stop
// after the first failing rule.
[[nodiscard]] bool validate_pdfua_identification(const RuleContext &ctx,
                                                 ValidationFailures &failures);
// PDF/UA catalog metadata stream shape and dc:title; lazy stop after each rule.
[[nodiscard]] bool validate_pdfua_metadata(const RuleContext &ctx, ValidationFailures &failures);

// Structure and document features (structure/).
void validate_structure_tree(const RuleContext &ctx, ValidationFailures &failures);
void validate_document_language(const RuleContext &ctx, ValidationFailures &failures);
void validate_document_features(const RuleContext &ctx, ValidationFailures &failures);
void validate_pdf_specifications(const RuleContext &ctx, ValidationFailures &failures);
// PDF/UA DisplayDocTitle (step 3a); in lazy mode returns true to stop after its failure.
[[nodiscard]] bool validate_pdfua_viewer_preferences(const RuleContext &ctx,
                                                     ValidationFailures &failures);
void validate_mark_info_pdfa(const RuleContext &ctx, ValidationFailures &failures);
[[nodiscard]] bool validate_pdfua_tagging_basics(const RuleContext &ctx,
                                                 ValidationFailures &failures);
void validate_pdfua_structure(const RuleContext &ctx, ValidationFailures &failures);
// Artifacts inside tagged content and the reverse, and untagged content (content/); the last
// rules of validate_pdfua_structure.
void validate_pdfua_content_tagging(const RuleContext &ctx, ValidationFailures &failures);
void validate_pdfua_languages(const RuleContext &ctx, ValidationFailures &failures);

// Graphics (graphics/).
void validate_colour(const RuleContext &ctx, ValidationFailures &failures);
void validate_xobjects(const RuleContext &ctx, ValidationFailures &failures);
// The reference-XObject rule of PDF/UA-1.
void validate_xobjects_pdfua(const RuleContext &ctx, ValidationFailures &failures);
void validate_graphics(const RuleContext &ctx, ValidationFailures &failures);

// Interactive features (interactive/).
void validate_annotations(const RuleContext &ctx, ValidationFailures &failures);
void validate_actions(const RuleContext &ctx, ValidationFailures &failures);
void validate_forms(const RuleContext &ctx, ValidationFailures &failures);
void validate_pdfua_interactive(const RuleContext &ctx, ValidationFailures &failures);

// Fonts (fonts/).
void validate_fonts_pdfa(const RuleContext &ctx, ValidationFailures &failures);
void validate_fonts_pdfua(const RuleContext &ctx, ValidationFailures &failures);

} // namespace velt
