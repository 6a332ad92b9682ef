// The rules of the structure tree, tables and language tags, from the document-feature summary
// (and, for the language rules, the content pass's lists).
#include "validation/core/rule_groups.hpp"

namespace velt {
namespace {

// True in Lazy mode once any failure is held, including ones pushed by earlier rules; the
// bool-returning rules below return it so that checking can end at the first failure.
bool lazy_stop(const RuleContext &ctx, const ValidationFailures &failures) {
  return ctx.mode == ValidationMode::Lazy && !failures.entries.empty();
}

const DocumentFeatureSummary &features(const RuleContext &ctx) {
  return ctx.inspections.document_features;
}

// Every failure this file pushes directly is filed as a conformance failure.
void push(ValidationFailures &failures, std::string_view rule_id, std::string_view message,
          std::optional<PdfObjectId> object_id) {
  failures.push(failure(rule_id, message, object_id, FailureCategory::Conformance));
}

// Places a finding on the structure tree root when its object id is known, else on the catalog;
// with neither, the failure has no object.
std::optional<PdfObjectId> root_or_catalog(const DocumentFeatureSummary &f) {
  return f.struct_tree_root_object_id ? f.struct_tree_root_object_id : f.catalog_id;
}

// As above, with the MarkInfo dictionary's id tried first.
std::optional<PdfObjectId> mark_info_or_catalog(const DocumentFeatureSummary &f) {
  return f.mark_info_object_id ? f.mark_info_object_id : f.catalog_id;
}

constexpr std::string_view kTaggedDocument =
    "the document catalog MarkInfo dictionary must contain boolean /Marked true";
constexpr std::string_view kStructTreeRoot =
    "the document catalog must contain a StructTreeRoot entry describing the logical structure "
    "hierarchy";

// Needs MarkInfo to be a dictionary and /Marked to be the boolean true. An absent /Marked is an
// empty optional, which compares unequal to true, so it fails just as false does.
bool tagged(const DocumentFeatureSummary &f) { return f.mark_info_is_dictionary && f.marked == true; }

// The role-map rules, under the profile's prefix.
void role_map_rules(const DocumentFeatureSummary &f, bool pdfua, ValidationFailures &failures) {
  const std::optional<PdfObjectId> id = root_or_catalog(f);
  // Each flag gives at most one failure, however many cycles or unmapped names the walk met.
  if (f.struct_tree_role_map_has_cycle)
    push(failures,
         pdfua ? "PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001" : "PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
         "the StructTreeRoot RoleMap must not contain a circular mapping", id);
  if (f.struct_tree_has_unmapped_type)
    push(failures, pdfua ? "PDFUA1-STRUCT-TREE-ROLE-MAP-001" : "PDFA1A-STRUCT-TREE-ROLE-MAP-001",
         "every non-standard structure type must resolve through RoleMap to a standard "
         "structure type",
         id);
  // ISO 19005 constrains only custom types; remapping a standard one is forbidden by
  // ISO 14289-1, 7.1 alone.
  if (pdfua && f.struct_tree_role_map_has_standard_remap)
    push(failures, "PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001",
         "a standard structure type must not be remapped", id);
}

} // namespace

// Runs only for profiles that require a tagged structure. The root must be present and resolve to
// a dictionary, so a StructTreeRoot that is an array fails here, though the PDF/UA rule below,
// which reads presence alone, passes it.
void validate_structure_tree(const RuleContext &ctx, ValidationFailures &failures) {
  if (!requires_tagged_structure(ctx.profile))
    return;
  const DocumentFeatureSummary &f = features(ctx);
  // The tagged-document rule of this level comes last in the PDF/A order.
  if (!(f.struct_tree_root_present && f.struct_tree_root_valid))
    push(failures, "PDFA1A-STRUCT-TREE-ROOT-001", kStructTreeRoot, root_or_catalog(f));
  role_map_rules(f, false, failures);
}

void validate_document_language(const RuleContext &ctx, ValidationFailures &failures) {
  if (!requires_tagged_structure(ctx.profile))
    return;
  const DocumentFeatureSummary &f = features(ctx);
  const ContentExecutionSummary &content = ctx.inspections.content;
  // The structure's findings and the content's, each aggregated on its own.
  if (pdfa_part(ctx.profile) == 1) {
    // Part 1 uses the lists built with the letters-only grammar, so "es-419" fails under PDF/A-1
    // but passes on parts 2 and 3; both branches report under the same rule id.
    aggregate_failures(f.language_failures, "PDFA1A-LANG-001", failures);
    aggregate_failures(content.language_failures, "PDFA1A-LANG-001", failures);
  } else {
    aggregate_failures(f.language_failures_pdfa23, "PDFA1A-LANG-001", failures);
    aggregate_failures(content.language_failures_pdfa23, "PDFA1A-LANG-001", failures);
  }
}

// PDF/A-1 checks only the two catalog flags, each at most once, and returns; parts 2 and 3 skip
// those flags and aggregate the lists below.
void validate_document_features(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const DocumentFeatureSummary &f = features(ctx);
  if (!is_pdfa_2_or_3(ctx.profile)) {
    if (f.contains_embedded_files_name)
      push(failures, "PDFA1B-NAMES-EMBEDDED-FILES-001",
           "the catalog Names dictionary contains an EmbeddedFiles entry", f.catalog_id);
    if (f.contains_optional_content)
      push(failures, "PDFA1B-OPTIONAL-CONTENT-001",
           "the document catalog contains an OCProperties entry", f.catalog_id);
    return;
  }
  // The table's order is the order in which the rule ids are aggregated; FILE-SPEC-F-AND-UF-001
  // comes last so the action summary's list follows it under the same id.
  const std::pair<const std::vector<RuleFailure> *, std::string_view> lists[] = {
      {&f.invalid_page_boundaries, "PDFA1B-PAGE-BOUNDARY-001"},
      {&f.pages_with_pres_steps, "PDFA1B-PRES-STEPS-001"},
      {&f.catalog_with_requirements, "PDFA1B-CATALOG-REQUIREMENTS-001"},
      {&f.catalog_with_alternate_presentations, "PDFA1B-ALTERNATE-PRESENTATIONS-001"},
      {&f.catalog_with_needs_rendering, "PDFA1B-CATALOG-NEEDS-RENDERING-001"},
      {&f.permissions_with_invalid_keys, "PDFA1B-PERMS-ENTRIES-001"},
      {&f.acro_forms_with_xfa, "PDFA1B-ACROFORM-XFA-001"},
      {&f.optional_content_missing_names, "PDFA1B-OPTIONAL-CONTENT-NAME-001"},
      {&f.optional_content_duplicate_names, "PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001"},
      {&f.optional_content_invalid_orders, "PDFA1B-OPTIONAL-CONTENT-ORDER-001"},
      {&f.optional_content_as_entries, "PDFA1B-OPTIONAL-CONTENT-AS-001"},
      {&f.signature_refs_with_digest_keys, "PDFA1B-SIGNATURE-REFERENCE-001"},
      {&f.file_specs_missing_f_or_uf, "PDFA1B-FILE-SPEC-F-AND-UF-001"},
  };
  for (const auto &[list, rule_id] : lists)
    aggregate_failures(*list, rule_id, failures);
  // The action summary's specifications are a failure of their own under the same id.
  aggregate_failures(ctx.inspections.actions.file_specs_missing_f_or_uf,
                     "PDFA1B-FILE-SPEC-F-AND-UF-001", failures);
  // Part 3 checks the MIME type, AFRelationship and association of embedded files; part 2 instead
  // reports embedded files that are not PDF/A.
  if (pdfa_part(ctx.profile) == 3) {
    aggregate_failures(f.embedded_files_with_invalid_mime, "PDFA1B-EMBEDDED-FILE-MIME-001",
                       failures);
    aggregate_failures(f.file_specs_missing_af_relationship,
                       "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", failures);
    aggregate_failures(f.file_specs_not_associated, "PDFA1B-FILE-SPEC-ASSOCIATION-001",
                       failures);
  } else {
    aggregate_failures(f.embedded_files_not_pdfa, "PDFA1B-EMBEDDED-FILE-PDFA-001", failures);
  }
}

// Only PDF/A-1 reaches this rule. The feature and action lists reach one aggregate_failures call
// under a single id, rather than one call each as in validate_document_features.
void validate_pdf_specifications(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile) || is_pdfa_2_or_3(ctx.profile))
    return;
  aggregate_failures(features(ctx).file_specs_with_embedded_files,
                     ctx.inspections.actions.file_specs_with_embedded_files,
                     "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", failures);
}

// Passes only when ViewerPreferences is a dictionary with /DisplayDocTitle exactly true. A missing
// key or false gives one failure, placed on the ViewerPreferences object if it has an id, else on
// the catalog. Returns whether Lazy mode should stop.
bool validate_pdfua_viewer_preferences(const RuleContext &ctx, ValidationFailures &failures) {
  const DocumentFeatureSummary &f = features(ctx);
  if (f.viewer_preferences_is_dictionary && f.display_doc_title == true)
    return false;
  push(failures, "PDFUA1-VIEWER-PREFERENCES-001",
       "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle "
       "true",
       f.viewer_preferences_object_id ? f.viewer_preferences_object_id : f.catalog_id);
  return lazy_stop(ctx, failures);
}

// The PDF/A form of the tagged-document rule: same test and message as the PDF/UA one, but with no
// lazy stop, since it returns nothing.
void validate_mark_info_pdfa(const RuleContext &ctx, ValidationFailures &failures) {
  if (!requires_tagged_structure(ctx.profile))
    return;
  const DocumentFeatureSummary &f = features(ctx);
  if (!tagged(f))
    push(failures, "PDFA1A-TAGGED-DOCUMENT-001", kTaggedDocument, mark_info_or_catalog(f));
}

// Three checks in a fixed order, each able to end the rule in Lazy mode right after its own
// failure; true means stop, false that checking may go on.
bool validate_pdfua_tagging_basics(const RuleContext &ctx, ValidationFailures &failures) {
  const DocumentFeatureSummary &f = features(ctx);
  if (!tagged(f)) {
    push(failures, "PDFUA1-TAGGED-DOCUMENT-001", kTaggedDocument, mark_info_or_catalog(f));
    if (lazy_stop(ctx, failures))
      return true;
  }
  // An absent /Suspects passes, as does false.
  if (f.suspects == true) {
    push(failures, "PDFUA1-SUSPECTS-001",
         "the document catalog MarkInfo dictionary must not contain boolean /Suspects true",
         mark_info_or_catalog(f));
    if (lazy_stop(ctx, failures))
      return true;
  }
  // Only presence is tested: a StructTreeRoot that does not resolve to a dictionary passes this
  // rule.
  if (!f.struct_tree_root_present) {
    push(failures, "PDFUA1-STRUCT-TREE-ROOT-001", kStructTreeRoot, root_or_catalog(f));
    if (lazy_stop(ctx, failures))
      return true;
  }
  return false;
}

void validate_pdfua_structure(const RuleContext &ctx, ValidationFailures &failures) {
  const DocumentFeatureSummary &f = features(ctx);
  // With pdfua true the role-map rules also report a remapped standard type.
  role_map_rules(f, true, failures);
  // Each list gives its own rule id; the order here sets the order of the aggregated failures.
  const std::pair<const std::vector<RuleFailure> *, std::string_view> lists[] = {
      {&f.structure_elements_missing_parent, "PDFUA1-STRUCT-ELEMENT-PARENT-001"},
      {&f.form_elements_without_role_with_invalid_children, "PDFUA1-FORM-CHILDREN-001"},
      {&f.toci_elements_not_contained_in_toc, "PDFUA1-TOCI-PARENT-001"},
      {&f.tr_elements_not_contained_in_table_section, "PDFUA1-TR-PARENT-001"},
      {&f.li_elements_not_contained_in_list, "PDFUA1-LI-PARENT-001"},
      {&f.lbody_elements_not_contained_in_li, "PDFUA1-LBODY-PARENT-001"},
      {&f.thead_elements_not_contained_in_table, "PDFUA1-THEAD-PARENT-001"},
      {&f.tbody_elements_not_contained_in_table, "PDFUA1-TBODY-PARENT-001"},
      {&f.tfoot_elements_not_contained_in_table, "PDFUA1-TFOOT-PARENT-001"},
      {&f.th_elements_not_contained_in_tr, "PDFUA1-TH-PARENT-001"},
      {&f.td_elements_not_contained_in_tr, "PDFUA1-TD-PARENT-001"},
      {&f.tr_elements_with_invalid_children, "PDFUA1-TR-KIDS-001"},
      {&f.toc_elements_with_invalid_children, "PDFUA1-TOC-KIDS-001"},
      {&f.toc_elements_with_caption_not_first, "PDFUA1-TOC-CAPTION-001"},
      {&f.list_elements_with_caption_not_first, "PDFUA1-L-CAPTION-001"},
      {&f.list_elements_with_invalid_children, "PDFUA1-L-KIDS-001"},
      {&f.list_items_with_invalid_children, "PDFUA1-LI-KIDS-001"},
      {&f.table_elements_with_invalid_children, "PDFUA1-TABLE-KIDS-001"},
      {&f.thead_elements_with_invalid_children, "PDFUA1-THEAD-KIDS-001"},
      {&f.tbody_elements_with_invalid_children, "PDFUA1-TBODY-KIDS-001"},
      {&f.tfoot_elements_with_invalid_children, "PDFUA1-TFOOT-KIDS-001"},
      {&f.table_elements_with_multiple_captions, "PDFUA1-TABLE-CAPTION-COUNT-001"},
      {&f.table_elements_with_caption_not_first_or_last, "PDFUA1-TABLE-CAPTION-POSITION-001"},
      {&f.table_elements_with_multiple_theads, "PDFUA1-TABLE-THEAD-COUNT-001"},
      {&f.table_elements_with_multiple_tfoots, "PDFUA1-TABLE-TFOOT-COUNT-001"},
      {&f.table_elements_with_tfoot_without_tbody, "PDFUA1-TABLE-TFOOT-TBODY-001"},
      {&f.table_elements_with_thead_without_tbody, "PDFUA1-TABLE-THEAD-TBODY-001"},
      {&f.table_elements_with_unequal_column_row_spans, "PDFUA1-TABLE-COLUMN-ROWSPAN-001"},
      {&f.table_elements_with_unequal_row_column_spans, "PDFUA1-TABLE-ROW-COLUMNSPAN-001"},
      {&f.table_cells_with_intersections, "PDFUA1-TABLE-CELL-INTERSECTION-001"},
      {&f.table_cells_with_undetermined_headers, "PDFUA1-TABLE-HEADERS-SCOPE-001"},
      {&f.table_cells_with_undefined_headers, "PDFUA1-TABLE-HEADERS-UNDEFINED-001"},
      {&f.figure_elements_missing_alternative_text, "PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"},
      {&f.formula_elements_missing_alternative_text, "PDFUA1-FORMULA-ALTERNATIVE-TEXT-001"},
      {&f.note_elements_missing_id, "PDFUA1-NOTE-ID-001"},
      {&f.note_elements_with_duplicate_id, "PDFUA1-NOTE-ID-UNIQUE-001"},
  };
  for (const auto &[list, rule_id] : lists)
    aggregate_failures(*list, rule_id, failures);
  // These four lists go through aggregate_failures_with_location with an empty location, unlike
  // the lists above. The action summary's file specifications share the feature summary's rule id.
  aggregate_failures_with_location(f.optional_content_missing_names,
                                   "PDFUA1-OPTIONAL-CONTENT-NAME-001", std::nullopt, failures);
  aggregate_failures_with_location(f.optional_content_as_entries,
                                   "PDFUA1-OPTIONAL-CONTENT-AS-001", std::nullopt, failures);
  aggregate_failures_with_location(f.file_specs_missing_or_empty_f_or_uf,
                                   "PDFUA1-FILE-SPEC-F-AND-UF-001", std::nullopt, failures);
  aggregate_failures_with_location(ctx.inspections.actions.file_specs_missing_or_empty_f_or_uf,
                                   "PDFUA1-FILE-SPEC-F-AND-UF-001", std::nullopt, failures);
  aggregate_failures(f.heading_elements_with_invalid_nesting, "PDFUA1-HEADING-NESTING-001",
                     failures);
  aggregate_failures(f.structure_elements_with_multiple_h_children,
                     "PDFUA1-HEADING-CHILD-COUNT-001", failures);
  aggregate_failures(f.heading_elements_with_h_in_presence_of_hn, "PDFUA1-HEADING-STRUCTURE-001",
                     failures);
  // The content pass's tagging rules run last, after every structure finding.
  validate_pdfua_content_tagging(ctx, failures);
}

// The tag-grammar rule runs whatever the catalog holds; every missing-language rule after it runs
// only without a catalog /Lang.
void validate_pdfua_languages(const RuleContext &ctx, ValidationFailures &failures) {
  const DocumentFeatureSummary &f = features(ctx);
  const ContentExecutionSummary &content = ctx.inspections.content;
  // Structure and content findings of the PDF/UA grammar go to one aggregate_failures call, where
  // the PDF/A language rule reports them through two.
  aggregate_failures(f.language_failures_pdfua1, content.language_failures_pdfua1,
                     "PDFUA1-LANGUAGE-TAG-001", failures);
  // A catalog /Lang gives every text a language.
  if (f.catalog_contains_lang)
    return;
  // A catalog /Lang with a bad tag such as "e1" still counts as present. It silences the rules
  // below, while the tag rule above reports it.
  aggregate_failures(ctx.inspections.actions.outline_entries, "PDFUA1-OUTLINE-LANGUAGE-001",
                     failures);
  aggregate_failures(f.actual_text_language_failures, "PDFUA1-ACTUAL-TEXT-LANGUAGE-001",
                     failures);
  aggregate_failures(f.alt_text_language_failures, "PDFUA1-ALT-TEXT-LANGUAGE-001", failures);
  aggregate_failures(f.expansion_text_language_failures, "PDFUA1-E-TEXT-LANGUAGE-001", failures);
  // Span findings come from the content pass, separate from the structure elements' lists above.
  aggregate_failures(content.span_actual_text_language_failures,
                     "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", failures);
  aggregate_failures(content.span_alt_text_language_failures,
                     "PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", failures);
  aggregate_failures(content.span_expansion_text_language_failures,
                     "PDFUA1-SPAN-E-TEXT-LANGUAGE-001", failures);
  aggregate_failures(content.text_language_failures, "PDFUA1-TEXT-LANGUAGE-001", failures);
  // Annotation /Contents and form /TU texts come from their own inspections.
  aggregate_failures(ctx.inspections.annotations.contents_language_failures,
                     "PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", failures);
  aggregate_failures_with_location(ctx.inspections.forms.tu_language_failures,
                                   "PDFUA1-FORM-FIELD-TU-LANGUAGE-001", std::nullopt, failures);
}

} // namespace velt
