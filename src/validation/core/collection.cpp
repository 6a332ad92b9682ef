/*
 * Turns rule findings into ValidationFailures entries and runs the rule groups for a validation
 * profile. The aggregate_failures overloads take findings from a vector, from a FailureTally, or
 * from both. They list at most `listed_per_rule` of them, with zero meaning no limit, and still
 * pass the full count to `add_checks`. collect_validation_failures builds one RuleContext and
 * hands it to the PDF/UA or the PDF/A collector. Each collector calls its validate_* groups in a
 * fixed order on one shared ValidationFailures. It returns early when a group reports true, when
 * Lazy mode already holds an entry, or when the requested stage's groups are done.
 */
#include "validation/core/collection.hpp"

#include "validation/core/format.hpp"
#include "validation/core/rule_groups.hpp"

#include <algorithm>

namespace velt {

ValidationFailure failure(std::string_view rule_id, std::string_view message,
                          std::optional<PdfObjectId> object_id, FailureCategory category) {
  return ValidationFailure{std::string(rule_id), std::string(message), object_id, category};
}

ValidationFailure finding_failure(const RuleFailure &finding, std::string_view rule_id,
                                  std::optional<std::string_view> label,
                                  FailureCategory category) {
  // The label goes in front of the description only when the finding has no object id. For
  // example, label "Page 2" and description "bad font" give "Page 2: bad font" with no object id.
  // The page is copied in both cases.
  ValidationFailure out =
      label && !finding.object_id
          ? failure(rule_id, format("{}: {}", *label, finding.description), std::nullopt, category)
          : failure(rule_id, finding.description, finding.object_id, category);
  out.page = finding.page;
  return out;
}

uint64_t listed_count(const ValidationFailures &failures, uint64_t available) {
  // A limit of zero means no limit, so all `available` findings are listed. With a limit of 5, 3
  // available findings list 3 and 9 list 5.
  if (failures.listed_per_rule == 0)
    return available;
  return std::min(failures.listed_per_rule, available);
}

namespace {

// One aggregated rule: the first findings as the listing asks, and every finding counted.
// `first` holds findings in order (at least one), `total` is how many there were in all.
void push_listed(const std::vector<const RuleFailure *> &first, uint64_t total,
                 std::string_view rule_id, std::optional<std::string_view> label,
                 ValidationFailures &failures) {
  // `first` is already cut to the limit by `listable`, so `n` is normally its full size.
  const uint64_t n = listed_count(failures, first.size());
  for (uint64_t i = 0; i < n; ++i)
    failures.entries.push_back(
        finding_failure(*first[i], rule_id, label, FailureCategory::Conformance));
  // The count covers every finding, so a rule with 40 findings and a limit of 5 adds 5 entries but
  // counts 40.
  failures.add_checks(total);
}

// The findings a rule may list, of a list followed by a tally.
std::vector<const RuleFailure *> listable(const ValidationFailures &failures,
                                          const std::vector<RuleFailure> *list,
                                          const FailureTally *tally) {
  std::vector<const RuleFailure *> out;
  // Asking with UINT64_MAX available gives the raw limit, or UINT64_MAX when the limit is zero.
  const uint64_t wanted = listed_count(failures, UINT64_MAX);
  // Vector findings fill first, then tally findings, until `wanted` is reached. With a limit of 3,
  // a vector of 2 and a tally keeping 4 give both vector findings and the first tally finding.
  if (list)
    for (std::size_t i = 0; i < list->size() && out.size() < wanted; ++i)
      out.push_back(&(*list)[i]);
  if (tally)
    for (const RuleFailure &f : tally->kept())
      if (out.size() < wanted)
        out.push_back(&f);
  return out;
}

} // namespace

void aggregate_failures(const std::vector<RuleFailure> &findings, std::string_view rule_id,
                        ValidationFailures &failures) {
  aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

void aggregate_failures_with_location(const std::vector<RuleFailure> &findings,
                                      std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures) {
  // No findings add neither entries nor checks, which keeps push_listed's precondition of at least
  // one finding.
  if (findings.empty())
    return;
  push_listed(listable(failures, &findings, nullptr), findings.size(), rule_id, label, failures);
}

void aggregate_failures(const FailureTally &findings, std::string_view rule_id,
                        ValidationFailures &failures) {
  aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

void aggregate_failures_with_location(const FailureTally &findings, std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures) {
  if (findings.empty())
    return;
  // The count passed on is the tally's size, which may exceed what `kept()` holds for listing.
  push_listed(listable(failures, nullptr, &findings), findings.size(), rule_id, label, failures);
}

void aggregate_failures(const std::vector<RuleFailure> &findings, const FailureTally &more,
                        std::string_view rule_id, ValidationFailures &failures) {
  aggregate_failures_with_location(findings, more, rule_id, std::nullopt, failures);
}

void aggregate_failures_with_location(const std::vector<RuleFailure> &findings,
                                      const FailureTally &more, std::string_view rule_id,
                                      std::optional<std::string_view> label,
                                      ValidationFailures &failures) {
  if (findings.empty() && more.empty())
    return;
  // The sum saturates at UINT64_MAX instead of wrapping around to a small count.
  const uint64_t total =
      more.size() > UINT64_MAX - findings.size() ? UINT64_MAX : findings.size() + more.size();
  push_listed(listable(failures, &findings, &more), total, rule_id, label, failures);
}

std::optional<ValidationFailure>
require_single_declared_value(const std::vector<std::string> &values,
                              const std::function<bool(std::string_view)> &accept,
                              std::string_view rule_id, std::string_view noun,
                              std::string_view declaration_name,
                              std::string_view expected_description,
                              std::optional<PdfObjectId> object_id) {
  (void)declaration_name;
  // Only exactly one accepted value passes. No values, two values even when both are accepted, or
  // one rejected value each produce a Metadata failure that lists every declared value.
  if (values.size() == 1 && accept(values.front()))
    return std::nullopt;
  return failure(rule_id,
                 format("XMP declares {} values {}, expected exactly {}", noun,
                        debug_list(values), expected_description),
                 object_id, FailureCategory::Metadata);
}

// PDF/UA 1 checks only the six stages named here. Every other profile checks all stages except
// DocumentFeatures.
bool stage_is_checked(ValidationProfile profile, InspectionStage stage) {
  using S = InspectionStage;
  if (profile == ValidationProfile::PdfUa1)
    return stage == S::DocumentFeatures || stage == S::Content || stage == S::Annotations ||
           stage == S::Actions || stage == S::Forms || stage == S::Complete;
  return stage != S::DocumentFeatures;
}

namespace {

bool lazy_stop(ValidationMode mode, const ValidationFailures &failures) {
  // In Lazy mode the first recorded entry of any kind ends collection at the next check point.
  return mode == ValidationMode::Lazy && !failures.entries.empty();
}

ValidationFailures collect_pdfa(const RuleContext &ctx, std::optional<InspectionStage> stage) {
  using S = InspectionStage;
  ValidationFailures failures;
  failures.listed_per_rule = ctx.listed_per_rule;
  const PdfDocument &document = ctx.document;
  // Encryption always adds its failure. Checking continues only when the encrypted content is
  // still available.
  if (document.encrypted) {
    failures.push(failure("PDFA1B-ENCRYPTION-001",
                          format("{} does not permit encryption", profile_display(ctx.profile)),
                          std::nullopt, FailureCategory::Conformance));
    if (document.encrypted_content_unavailable)
      return failures;
  }
  // The lazy preflight has already applied the header rules.
  if (ctx.mode == ValidationMode::Exhaustive)
    validate_header(ctx, failures);
  // A true result ends collection with whatever the trailer and catalog checks recorded.
  if (validate_trailer_and_catalog(ctx, failures))
    return failures;
  validate_xmp_pdfa(ctx, failures);
  validate_info_consistency(ctx, failures);
  validate_structure_tree(ctx, failures);
  validate_document_language(ctx, failures);
  validate_colour(ctx, failures);
  // The Content and IccBased stages end after the colour group. Each later stage ends right after
  // its own group, so a stage's result includes every earlier group.
  if (lazy_stop(ctx.mode, failures) || stage == S::Content || stage == S::IccBased)
    return failures;
  validate_xobjects(ctx, failures);
  if (stage == S::XObjects)
    return failures;
  validate_graphics(ctx, failures);
  if (stage == S::Graphics)
    return failures;
  validate_annotations(ctx, failures);
  if (stage == S::Annotations)
    return failures;
  validate_actions(ctx, failures);
  if (stage == S::Actions)
    return failures;
  validate_forms(ctx, failures);
  if (stage == S::Forms)
    return failures;
  validate_document_features(ctx, failures);
  // Lazy mode is tested only at these three points, so the groups in between always run together.
  if (lazy_stop(ctx.mode, failures) || stage == S::DocumentFeaturesComplete)
    return failures;
  validate_unicode_names(ctx, failures);
  validate_pdf_specifications(ctx, failures);
  validate_object_limits(ctx, failures);
  validate_stream_safety(ctx, failures);
  if (lazy_stop(ctx.mode, failures) || stage == S::StreamSafety || stage == S::UnicodeNames)
    return failures;
  validate_fonts_pdfa(ctx, failures);
  validate_mark_info_pdfa(ctx, failures);
  return failures;
}

ValidationFailures collect_pdfua(const RuleContext &ctx, std::optional<InspectionStage> stage) {
  ValidationFailures failures;
  failures.listed_per_rule = ctx.listed_per_rule;
  // A true result from the identification check ends collection before any other PDF/UA group
  // runs.
  if (validate_pdfua_identification(ctx, failures))
    return failures;
  validate_pdfua_header_and_encryption(ctx, failures);
  if (lazy_stop(ctx.mode, failures))
    return failures;
  // Metadata, viewer preferences and tagging basics can each end collection by returning true.
  if (validate_pdfua_metadata(ctx, failures))
    return failures;
  if (validate_pdfua_viewer_preferences(ctx, failures))
    return failures;
  // The Content stage stops PDF/UA collection before the structure, XObject, language, interactive
  // and font groups.
  if (validate_pdfua_tagging_basics(ctx, failures) || stage == InspectionStage::Content)
    return failures;
  validate_pdfua_structure(ctx, failures);
  validate_xobjects_pdfua(ctx, failures);
  validate_pdfua_languages(ctx, failures);
  validate_pdfua_interactive(ctx, failures);
  validate_fonts_pdfua(ctx, failures);
  return failures;
}

} // namespace

// The result carries the requested listing limit, and the chosen collector fills it.
ValidationFailures collect_validation_failures(const PdfDocument &document,
                                               const InspectionSummary &inspections,
                                               ValidationProfile profile, ValidationMode mode,
                                               std::optional<InspectionStage> stage,
                                               uint64_t listed_per_rule) {
  RuleContext ctx{document, inspections, profile, mode, listed_per_rule};
  // At stages other than Content the PDF/UA collection runs whole on the summaries filled so
  // far: sound because the groups fire only on recorded findings, and the few that fire on an
  // absence (no tagged document, no structure tree root) read the document-feature summary,
  // whose stage runs before any checked one.
  if (profile == ValidationProfile::PdfUa1)
    return collect_pdfua(ctx, stage);
  return collect_pdfa(ctx, stage);
}

} // namespace velt
