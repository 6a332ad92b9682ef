#pragma once
// The document-feature inspection: the catalog entries, the structure tree walk with its
// element, table and language checks.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/nesting.hpp"
#include "validation/document/model.hpp"
#include "validation/document/plan.hpp"
#include "validation/structure/document_features.hpp"

#include <optional>
#include <vector>

namespace velt {

// The bits of FeatureDemand read by the structure walk.
namespace feature_demand {
inline constexpr FeatureDemand kRoleMap = 0x0001;
inline constexpr FeatureDemand kElementChecks = 0x0002;
inline constexpr FeatureDemand kUnicodeTypes = 0x0004;
inline constexpr FeatureDemand kPdfaLanguage = 0x0008;
inline constexpr FeatureDemand kPdfuaLanguage = 0x0010;
} // namespace feature_demand

// Fills the structure part of `summary` from the catalog's StructTreeRoot. Errors: the depth and
// step limits of the walk, the table limits, and ReferenceDepth from resolution.
[[nodiscard]] Result<void> inspect_structure_tree(const LoadedDocument &document,
                                                  const PdfDictionary &catalog,
                                                  const SafetyLimits &limits,
                                                  FeatureDemand demand,
                                                  DocumentFeatureSummary &summary);

// The catalog entries, permissions, signature references, XFA, pages, embedded files (with
// the validation of embedded PDF files inside `nesting`) and optional content. Errors: the
// walk limits (ReferenceDepth, TooManyObjects), resolution errors, EmbeddedFileDecodeLimit,
// TotalContentDecodeLimit for embedded data, and the safety-limit errors of nested validations.
[[nodiscard]] Result<void> inspect_document_level_features(
    const LoadedDocument &document, const Catalog &catalog, const std::vector<PageEntry> &pages,
    const SafetyLimits &limits, FeatureDemand demand, NestingContext &nesting,
    DocumentFeatureSummary &summary);

namespace document_features {

// The whole document-feature pass. Without a catalog, the empty summary.
[[nodiscard]] Result<DocumentFeatureSummary> inspect(const LoadedDocument &document,
                                                     const std::optional<Catalog> &catalog,
                                                     const std::vector<PageEntry> &pages,
                                                     const SafetyLimits &limits,
                                                     FeatureDemand demand,
                                                     NestingContext &nesting);

} // namespace document_features
} // namespace velt
