#pragma once
// Shared by the structure walk and the table checks: one kid of a structure element, and the
// reading of a kid list.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/structure/document_features.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace velt {

struct StructureKid {
  const PdfDictionary *dictionary = nullptr;
  std::optional<PdfObjectId> object_id;
  std::optional<StandardType> standard_type;
};

// Calls `visit` for each kid of the element's K until it answers false.
[[nodiscard]] Result<void>
for_each_structure_kid(const LoadedDocument &document, const PdfDictionary &element,
                       const ResolvedRoleMap &role_map, uint64_t max_reference_depth,
                       const std::function<bool(const StructureKid &)> &visit);

// The element's K, resolved (a single object or an array): every entry that resolves to a
// dictionary with a name /S, with its standard type or none. At most `max_entries` entries
// are read.
[[nodiscard]] Result<void> direct_structure_kids(const LoadedDocument &document,
                                                 const PdfDictionary &element,
                                                 const ResolvedRoleMap &role_map,
                                                 uint64_t max_reference_depth,
                                                 uint64_t max_entries,
                                                 std::vector<StructureKid> &out);

// The table checks of one element of a table type (Table, TR, THead, TBody, TFoot); a Table's
// findings are cached by the caller.
struct TableCheckInput {
  const LoadedDocument &document;
  const SafetyLimits &limits;
  const ResolvedRoleMap &role_map;
};

// The kids of a table element that have a standard type; more than `max_table_grid_rows`
// (or `max_columns` when given, for a row's cells) end with TableGridLimit.
[[nodiscard]] Result<void> table_structure_kids(const TableCheckInput &input,
                                                const PdfDictionary &element, bool row_cells,
                                                std::vector<StructureKid> &out);

// The findings of one Table element, in the order of the summary's table lists.
struct TableFindings {
  std::vector<RuleFailure> invalid_children, multiple_captions, caption_not_first_or_last,
      multiple_theads, multiple_tfoots, tfoot_without_tbody, thead_without_tbody,
      unequal_column_row_spans, unequal_row_column_spans, cell_intersections,
      undetermined_headers, undefined_headers;
};

[[nodiscard]] Result<TableFindings> inspect_table(const TableCheckInput &input,
                                                  const PdfDictionary &table,
                                                  std::optional<PdfObjectId> object_id);

} // namespace velt
