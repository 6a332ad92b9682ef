#pragma once
// Findings about the structure tree and document-level features.
#include "validation/core/report.hpp"
#include "validation/structure/role_map.hpp"
#include "validation/xmp/metadata.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velt {

// What the walk of the structure tree records. Lists hold findings in walk order (pre-order:
// an element before its children).
struct StructureTreeSummary {
  std::optional<PdfObjectId> root_object_id;
  bool present = false; // the catalog has a non-null StructTreeRoot
  bool valid = false;   // and it resolves to a dictionary
  bool role_map_has_cycle = false;
  bool has_unmapped_type = false;
  bool role_map_has_standard_remap = false;

  std::vector<RuleFailure> structure_elements_missing_parent;
  std::vector<RuleFailure> toci_elements_not_contained_in_toc;
  std::vector<RuleFailure> form_elements_without_role_with_invalid_children;
  std::vector<RuleFailure> li_elements_not_contained_in_list;
  std::vector<RuleFailure> lbody_elements_not_contained_in_li;
  std::vector<RuleFailure> toc_elements_with_invalid_children;
  std::vector<RuleFailure> toc_elements_with_caption_not_first;
  std::vector<RuleFailure> list_elements_with_caption_not_first;
  std::vector<RuleFailure> list_elements_with_invalid_children;
  std::vector<RuleFailure> list_items_with_invalid_children;
  std::vector<RuleFailure> figure_elements_missing_alternative_text;
  std::vector<RuleFailure> formula_elements_missing_alternative_text;
  std::vector<RuleFailure> note_elements_missing_id;
  std::vector<RuleFailure> note_elements_with_duplicate_id;
  std::map<std::string, std::optional<PdfObjectId>> note_id_owners;
  std::set<std::string> duplicate_note_ids;

  // Tables.
  std::vector<RuleFailure> tr_elements_not_contained_in_table_section;
  std::vector<RuleFailure> thead_elements_not_contained_in_table;
  std::vector<RuleFailure> tbody_elements_not_contained_in_table;
  std::vector<RuleFailure> tfoot_elements_not_contained_in_table;
  std::vector<RuleFailure> th_elements_not_contained_in_tr;
  std::vector<RuleFailure> td_elements_not_contained_in_tr;
  std::vector<RuleFailure> tr_elements_with_invalid_children;
  std::vector<RuleFailure> table_elements_with_invalid_children;
  std::vector<RuleFailure> thead_elements_with_invalid_children;
  std::vector<RuleFailure> tbody_elements_with_invalid_children;
  std::vector<RuleFailure> tfoot_elements_with_invalid_children;
  std::vector<RuleFailure> table_elements_with_multiple_captions;
  std::vector<RuleFailure> table_elements_with_caption_not_first_or_last;
  std::vector<RuleFailure> table_elements_with_multiple_theads;
  std::vector<RuleFailure> table_elements_with_multiple_tfoots;
  std::vector<RuleFailure> table_elements_with_tfoot_without_tbody;
  std::vector<RuleFailure> table_elements_with_thead_without_tbody;
  std::vector<RuleFailure> table_elements_with_unequal_column_row_spans;
  std::vector<RuleFailure> table_elements_with_unequal_row_column_spans;
  std::vector<RuleFailure> table_cells_with_intersections;
  std::vector<RuleFailure> table_cells_with_undetermined_headers;
  std::vector<RuleFailure> table_cells_with_undefined_headers;

  // Headings.
  std::vector<RuleFailure> heading_elements_with_invalid_nesting;
  std::vector<RuleFailure> structure_elements_with_multiple_h_children;
  std::vector<RuleFailure> heading_elements_with_h_in_presence_of_hn;
  std::optional<uint8_t> last_heading_level;
  std::vector<RuleFailure> h_heading_elements;
  bool uses_hn = false;

  // Language: the three grammars' findings (catalog first, then the elements), and the texts
  // of elements with no language of their own or inherited.
  std::vector<RuleFailure> actual_text_language_failures;
  std::vector<RuleFailure> alt_text_language_failures;
  std::vector<RuleFailure> expansion_text_language_failures;
  std::vector<RuleFailure> language_failures;
  std::vector<RuleFailure> language_failures_pdfa23;
  std::vector<RuleFailure> language_failures_pdfua1;
  // (page id, MCID) of the marked content whose structure element carries or inherits a
  // language; the content pass reads it to tell whether shown text has a language.
  std::set<std::pair<PdfObjectId, int64_t>> tagged_text_language;

  // Every raw /S name met, and those that are not UTF-8.
  std::set<std::string, std::less<>> structure_types;
  std::vector<RuleFailure> invalid_unicode_structure_types;
};

// A metadata stream besides the catalog's whose packet cannot be read or breaks a schema rule.
struct MetadataStreamFindings {
  PdfObjectId object_id;
  std::optional<std::string> parse_error;
  XmpSchemaFindings schemas;
};

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct DocumentFeatureSummary : StructureTreeSummary {
  // The root's role map, resolved once; the annotation and form checks look names up in it.
  ResolvedRoleMap role_map;

  std::optional<PdfObjectId> catalog_id;
  // /Lang present and not null: gates the PDF/UA language rules of texts and metadata.
  bool catalog_contains_lang = false;
  bool catalog_has_acro_form = false;
  // A non-null AA, OpenAction, Outlines or AcroForm.
  bool catalog_has_action_candidates = false;

  std::optional<PdfObjectId> mark_info_object_id;
  bool mark_info_is_dictionary = false;
  std::optional<bool> marked;
  std::optional<bool> suspects;

  // The structure tree root as the catalog rules read it (copied from the walk's summary).
  std::optional<PdfObjectId> struct_tree_root_object_id;
  bool struct_tree_root_present = false;
  bool struct_tree_root_valid = false;
  bool struct_tree_role_map_has_cycle = false;
  bool struct_tree_has_unmapped_type = false;
  bool struct_tree_role_map_has_standard_remap = false;

  // Catalog entries and the document-level features.
  std::optional<PdfObjectId> viewer_preferences_object_id;
  bool viewer_preferences_is_dictionary = false;
  std::optional<bool> display_doc_title;
  bool contains_embedded_files_name = false;
  bool contains_optional_content = false;
  std::vector<RuleFailure> file_specs_with_embedded_files;
  std::vector<RuleFailure> invalid_page_boundaries;
  std::vector<RuleFailure> pages_with_pres_steps;
  std::vector<RuleFailure> catalog_with_requirements;
  std::vector<RuleFailure> catalog_with_alternate_presentations;
  std::vector<RuleFailure> catalog_with_needs_rendering;
  std::vector<RuleFailure> permissions_with_invalid_keys;
  std::vector<RuleFailure> signature_refs_with_digest_keys;
  std::vector<RuleFailure> acro_forms_with_xfa;
  std::vector<RuleFailure> embedded_files_with_invalid_mime;
  std::vector<RuleFailure> embedded_files_not_pdfa;
  std::vector<RuleFailure> file_specs_missing_f_or_uf;
  std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;
  std::vector<RuleFailure> file_specs_missing_af_relationship;
  std::vector<RuleFailure> file_specs_not_associated;
  std::vector<RuleFailure> optional_content_missing_names;
  std::vector<RuleFailure> optional_content_duplicate_names;
  std::vector<RuleFailure> optional_content_invalid_orders;
  std::vector<RuleFailure> optional_content_as_entries;
  // In object order; streams without findings are left out.
  std::vector<MetadataStreamFindings> metadata_streams;
};

// A MIME type as an embedded file's /Subtype must give it: two non-empty parts around one "/",
// each of ASCII letters, digits, "+", "-", "." and "_".
[[nodiscard]] bool is_mime_type(std::string_view bytes);

} // namespace velt
