#pragma once
// The form inspection and the field walk that the action inspection shares.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"
#include "validation/document/plan.hpp"
#include "validation/interactive/forms.hpp"
#include "validation/interactive/interactive_support.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace velt {

struct FormField {
  const PdfDictionary &dictionary;
  const std::string &description;
  uint64_t depth = 0;
  std::optional<PdfObjectId> object_id;
};
using FormFieldVisitor = std::function<Result<void>(const FormField &)>;
using SeenFields = std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash>;

// Walks one top-level entry of /Fields and its /Kids in pre-order on an explicit stack. Kids
// without /T are widgets, not fields; a field already seen in this walk is not visited again.
[[nodiscard]] Result<void> visit_form_field(const LoadedDocument &document,
                                            const PdfObject &value, std::string context,
                                            const SafetyLimits &limits, WalkCounter &counter,
                                            SeenFields &seen_fields,
                                            const FormFieldVisitor &visit);
// Every field of the form's /Fields, one visited set for the whole walk.
[[nodiscard]] Result<void> for_each_form_field(const LoadedDocument &document,
                                               const PdfDictionary &acro_form,
                                               const SafetyLimits &limits, WalkCounter &counter,
                                               const FormFieldVisitor &visit);

// Decodes and parses each XFA stream at most once per validation.
class XfaCache {
public:
  [[nodiscard]] Result<bool> xfa_stream_is_dynamic(const pdf::PdfStream &stream,
                                                   const LoadedDocument &document,
                                                   const SafetyLimits &limits);

private:
  std::unordered_map<const pdf::PdfStream *, bool> answers_;
};
[[nodiscard]] Result<bool> xfa_is_dynamic(const LoadedDocument &document, const PdfObject *xfa,
                                          const SafetyLimits &limits, XfaCache &cache);

// /TU on the widget, or on the field it belongs to and that field's ancestors, is a string of
// at least one byte (the first /TU met decides).
[[nodiscard]] Result<bool> widget_has_non_empty_tu(const LoadedDocument &document,
                                                   const PdfDictionary &widget,
                                                   uint64_t max_reference_depth);

struct InteractiveContext {
  const LoadedDocument &document;
  const std::optional<Catalog> &catalog;
  const std::vector<PageEntry> &pages;
  ParentTreeIndex &parent_tree;
  const ResolvedRoleMap &role_map;
  const SafetyLimits &limits;
};

[[nodiscard]] Result<FormSummary> inspect_forms(const InteractiveContext &context,
                                                InspectionNeed need);

} // namespace velt
