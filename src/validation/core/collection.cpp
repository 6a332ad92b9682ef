#include "validation/core/collection.hpp"

#include "validation/core/format.hpp"

namespace velt {

ValidationFailure failure(std::string_view rule_id, std::string_view message,
                          std::optional<PdfObjectId> object_id, FailureCategory category) {
  return ValidationFailure{std::string(rule_id), std::string(message), object_id, category};
}

std::pair<std::optional<PdfObjectId>, std::string>
joined_failure(const std::vector<RuleFailure> &findings) {
  if (findings.empty())
    return {std::nullopt, std::string()};
  const RuleFailure &first = findings.front();
  for (const auto &f : findings)
    if (f.description != first.description || f.object_id != first.object_id)
      return {std::nullopt, first.description};
  return {first.object_id, first.description};
}

void aggregate_failures(const std::vector<RuleFailure> &findings, std::string_view rule_id,
                        ValidationFailures &failures) {
  aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

void aggregate_failures_with_location(const std::vector<RuleFailure> &findings,
                                      std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures) {
  if (findings.empty())
    return;
  auto [object_id, message] = joined_failure(findings);
  if (label && !findings.front().object_id)
    message = format("{}: {}", *label, findings.front().description);
  failures.entries.push_back(
      failure(rule_id, message, object_id, FailureCategory::Conformance));
  failures.add_checks(findings.size());
}

std::optional<ValidationFailure>
require_single_declared_value(const std::vector<std::string> &values,
                              const std::function<bool(std::string_view)> &accept,
                              std::string_view rule_id, std::string_view noun,
                              std::string_view declaration_name,
                              std::string_view expected_description,
                              std::optional<PdfObjectId> object_id) {
  (void)declaration_name;
  if (values.size() == 1 && accept(values.front()))
    return std::nullopt;
  return failure(rule_id,
                 format("XMP declares {} values {}, expected exactly {}", noun,
                        debug_list(values), expected_description),
                 object_id, FailureCategory::Metadata);
}

bool stage_is_checked(ValidationProfile profile, InspectionStage stage) {
  using S = InspectionStage;
  if (profile == ValidationProfile::PdfUa1)
    return stage == S::DocumentFeatures || stage == S::Content || stage == S::Annotations ||
           stage == S::Actions || stage == S::Forms || stage == S::Complete;
  return stage != S::DocumentFeatures;
}

ValidationFailures collect_validation_failures(const PdfDocument &document,
                                               const InspectionSummary &inspections,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage) {
  // The rule groups arrive with the areas that own them.
  (void)document, (void)inspections, (void)profile, (void)mode, (void)stage;
  return {};
}

} // namespace velt
