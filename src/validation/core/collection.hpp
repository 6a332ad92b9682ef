#pragma once
// The single place where findings become rule failures: the builders, and the order in which
// the rule groups of each profile are evaluated.
#include "validation/content/content_support.hpp"
#include "validation/core/report.hpp"
#include "validation/core/validation.hpp"
#include "validation/document/plan.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velt {

struct ValidationFailures {
  std::vector<ValidationFailure> entries;
  uint64_t failed_checks = 0; // saturating
  // How many findings an aggregated rule lists, each as its own failure; 0 lists every one.
  // The default gives one failure per rule: its first finding, with the count in the checks.
  uint64_t listed_per_rule = 1;

  void push(ValidationFailure f) {
    entries.push_back(std::move(f));
    add_checks(1);
  }
  void add_checks(uint64_t n) {
    failed_checks = n > UINT64_MAX - failed_checks ? UINT64_MAX : failed_checks + n;
  }
};

[[nodiscard]] ValidationFailure failure(std::string_view rule_id, std::string_view message,
                                        std::optional<PdfObjectId> object_id,
                                        FailureCategory category);

// The failure of one finding: its message (after the label when it has no object id), its
// object and its page.
[[nodiscard]] ValidationFailure finding_failure(const RuleFailure &finding, std::string_view rule_id,
                                                std::optional<std::string_view> label,
                                                FailureCategory category);
// How many of `available` findings a rule lists under the failures' listing.
[[nodiscard]] uint64_t listed_count(const ValidationFailures &failures, uint64_t available);

// One failure for each listed finding (the first by default: its message, object and page)
// and one check for every finding. The label prefixes the message of a finding without object.
void aggregate_failures(const std::vector<RuleFailure> &findings, std::string_view rule_id,
                        ValidationFailures &failures);
void aggregate_failures_with_location(const std::vector<RuleFailure> &findings,
                                      std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures);
void aggregate_failures(const FailureTally &findings, std::string_view rule_id,
                        ValidationFailures &failures);
void aggregate_failures_with_location(const FailureTally &findings, std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures);

void aggregate_failures(const std::vector<RuleFailure> &findings, const FailureTally &more,
                        std::string_view rule_id, ValidationFailures &failures);
void aggregate_failures_with_location(const std::vector<RuleFailure> &findings,
                                      const FailureTally &more, std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures);

[[nodiscard]] std::optional<ValidationFailure>
require_single_declared_value(const std::vector<std::string> &values,
                              const std::function<bool(std::string_view)> &accept,
                              std::string_view rule_id, std::string_view noun,
                              std::string_view declaration_name,
                              std::string_view expected_description,
                              std::optional<PdfObjectId> object_id);

// `listed_per_rule` as in ValidationFailures.
[[nodiscard]] ValidationFailures
collect_validation_failures(const PdfDocument &document, const InspectionSummary &inspections,
                            ValidationProfile profile, ValidationMode mode,
                            std::optional<InspectionStage> stage, uint64_t listed_per_rule = 1);

// Rewrites the ids for the profile, sorts stably by id bytes, and counts.
[[nodiscard]] ValidationReport finish_report(ValidationProfile profile, PdfDocument document,
                                             ValidationFailures failures);

// Whether the lazy stage check runs after this stage for the profile.
[[nodiscard]] bool stage_is_checked(ValidationProfile profile, InspectionStage stage);

} // namespace velt
