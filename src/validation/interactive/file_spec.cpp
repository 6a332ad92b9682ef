/*
 * Reports a file specification carrying an embedded file: the value is resolved and one finding
 * results when it is a dictionary with an /EF key.
 */
#include "validation/interactive/file_spec.hpp"

#include "validation/core/format.hpp"

namespace velt::file_spec {

Result<std::optional<RuleFailure>> inspect(const LoadedDocument &document,
                                           const PdfObject &value, const SafetyLimits &limits,
                                           std::string_view context) {
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, value, limits.max_reference_depth));
  const PdfDictionary *spec = resolved ? resolved->as_dictionary() : nullptr;
  if (!spec || !contains_key(*spec, "EF"))
    return std::nullopt;
  std::optional<PdfObjectId> id;
  // Only the unresolved value knows its id; a direct dictionary gives a finding with no id.
  if (const PdfObjectId *ref = value.as_reference())
    id = *ref;
  return RuleFailure{id, format("{} contains an EF entry", context)};
}

} // namespace velt::file_spec
