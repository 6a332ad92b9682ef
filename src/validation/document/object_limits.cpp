#include "validation/document/object_limits.hpp"

#include "validation/core/collection.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/document/file_structure.hpp"
#include "validation/document/syntax_facts.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

namespace velt {

namespace {

void add(std::vector<PdfObjectId> &list, PdfObjectId id, uint64_t count) {
  list.insert(list.end(), count, id);
}

// Reals as the reader holds them (32-bit floats).
void account_real(PdfObjectId id, float value, ObjectLimitsSummary &summary) {
  const double v = value;
  if (std::isnan(v) || std::fabs(v) > raw_limits::kMaxReal)
    summary.out_of_range_reals.push_back(id);
  if (!std::isfinite(v) || std::fabs(v) > raw_limits::kMaxRealPdfA2)
    summary.out_of_range_reals_pdfa_2.push_back(id);
  if (!std::isnan(v) && v != 0.0 && std::fabs(v) < raw_limits::kMinNonzeroRealPdfA2)
    summary.underflow_reals_pdfa_2.push_back(id);
}

void account_name(PdfObjectId id, std::size_t length, ObjectLimitsSummary &summary) {
  if (length > raw_limits::kMaxName)
    summary.overlong_names.push_back(id);
}

void account_dictionary(PdfObjectId id, const PdfDictionary &dictionary,
                        ObjectLimitsSummary &summary, std::vector<const PdfObject *> &pending) {
  // The reader keeps one entry per key (the last value), so counting non-null entries counts
  // distinct keys.
  std::size_t entries = 0;
  for (const pdf::DictionaryEntry &entry : dictionary) {
    account_name(id, entry.key.size(), summary);
    if (!entry.value.is_null())
      ++entries;
    pending.push_back(&entry.value);
  }
  if (entries > raw_limits::kMaxDictionary)
    summary.oversized_dictionaries.push_back(id);
}

} // namespace

void collect_value_findings(PdfObjectId id, const RawValueFindings &findings,
                            ObjectLimitsSummary &summary) {
  add(summary.out_of_range_integers, id, findings.out_of_range_integers);
  add(summary.out_of_range_reals, id, findings.out_of_range_reals);
  add(summary.out_of_range_reals_pdfa_2, id, findings.out_of_range_reals_pdfa_2);
  add(summary.underflow_reals_pdfa_2, id, findings.underflow_reals_pdfa_2);
  add(summary.overlong_strings, id, findings.overlong_strings);
  add(summary.overlong_strings_pdfa_2, id, findings.overlong_strings_pdfa_2);
  add(summary.overlong_names, id, findings.overlong_names);
  add(summary.oversized_arrays, id, findings.oversized_arrays);
  add(summary.oversized_dictionaries, id, findings.oversized_dictionaries);
}

void collect_reader_value_findings(PdfObjectId id, const PdfObject &value,
                                   ObjectLimitsSummary &summary) {
  std::vector<const PdfObject *> pending{&value};
  while (!pending.empty()) {
    const PdfObject &object = *pending.back();
    pending.pop_back();
    if (const pdf::PdfInteger *integer = object.as_integer()) {
      if (integer->saturated || integer->value < raw_limits::kMinInteger ||
          integer->value > raw_limits::kMaxInteger)
        summary.out_of_range_integers.push_back(id);
    } else if (const float *real = object.as_real()) {
      account_real(id, *real, summary);
    } else if (const pdf::PdfString *string = object.as_string()) {
      if (string->bytes.size() > raw_limits::kMaxString)
        summary.overlong_strings.push_back(id);
      if (string->bytes.size() > raw_limits::kMaxStringPdfA2)
        summary.overlong_strings_pdfa_2.push_back(id);
    } else if (const pdf::PdfName *name = object.as_name()) {
      account_name(id, name->bytes.size(), summary);
    } else if (const pdf::PdfArray *array = object.as_array()) {
      if (array->size() > raw_limits::kMaxArray)
        summary.oversized_arrays.push_back(id);
      for (const PdfObject &element : *array)
        pending.push_back(&element);
    } else if (const PdfDictionary *dictionary = object.dictionary_like()) {
      account_dictionary(id, *dictionary, summary, pending);
    }
  }
}

uint64_t in_use_xref_entries(const pdf::LoadedDocument &document) {
  uint64_t count = 0;
  for (const pdf::XrefEntry &entry : document.xref_entries)
    if (entry.type != pdf::XrefEntryType::Free)
      ++count;
  return count;
}

Result<ObjectLimitsSummary> inspect_object_limits(const RawScanIndex &raw,
                                                  const pdf::LoadedDocument &document,
                                                  const SafetyLimits &limits) {
  (void)limits; // every walk here is over values already parsed under the limits
  ObjectLimitsSummary summary;
  // Every object as written that belongs to the document counts, older revisions included; a value that did not parse has
  // only partial raw findings and is examined as the reader holds it instead. So is an object
  // the reader took from an object stream, even when an older revision wrote the same id raw.
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> with_raw_value;
  std::unordered_set<uint32_t> numbers_with_raw_value;
  // Dead objects (numbers no revision uses) are not part of the document: no findings.
  const DocumentObjects in_document(raw, document);
  for (const RawObjectLocation &object : raw.objects) {
    if (!object.value || !in_document.contains(object))
      continue;
    with_raw_value.insert(object.id);
    numbers_with_raw_value.insert(object.id.object_number);
    collect_value_findings(object.id, object.findings, summary);
  }
  // Only numbers written raw can be shadowed, so this set stays as small as the raw index.
  std::unordered_set<uint32_t> shadowed;
  for (const pdf::XrefEntry &entry : document.xref_entries)
    if (entry.type == pdf::XrefEntryType::Compressed &&
        numbers_with_raw_value.contains(entry.object_number))
      shadowed.insert(entry.object_number);
  for (const auto &[id, object] : document.objects)
    if (!with_raw_value.contains(id) || shadowed.contains(id.object_number))
      collect_reader_value_findings(id, object, summary);
  summary.too_many_indirect_objects = in_use_xref_entries(document) > kMaxIndirectObjects;
  return summary;
}

// The rules ---------------------------------------------------------------------------------

namespace {

// One failure for a list of object findings: the object id only when the list has exactly one
// entry (two findings in one object give none), one check per entry.
void object_rule(const std::vector<PdfObjectId> &findings, std::string_view rule_id,
                 std::string_view message, ValidationFailures &failures) {
  for (uint64_t i = 0; i < listed_count(failures, findings.size()); ++i)
    failures.entries.push_back(
        failure(rule_id, message, findings[i], FailureCategory::Conformance));
  failures.add_checks(findings.size());
}

constexpr std::string_view kIntegerRange = "PDFA1B-INTEGER-RANGE-001";
constexpr std::string_view kRealRange = "PDFA1B-REAL-RANGE-001";
constexpr std::string_view kStringLength = "PDFA1B-STRING-LENGTH-001";
constexpr std::string_view kNameLength = "PDFA1B-NAME-LENGTH-001";

} // namespace

void validate_object_limits(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const bool pdfa1 = !is_pdfa_2_or_3(ctx.profile);
  const ObjectLimitsSummary &limits = ctx.inspections.object_limits;

  object_rule(limits.out_of_range_integers, kIntegerRange,
              "an integer is outside the inclusive PDF/A range", failures);
  object_rule(pdfa1 ? limits.out_of_range_reals : limits.out_of_range_reals_pdfa_2, kRealRange,
              "a real number is outside the inclusive PDF/A range", failures);
  object_rule(pdfa1 ? limits.overlong_strings : limits.overlong_strings_pdfa_2, kStringLength,
              "a string exceeds the PDF/A string-length limit", failures);
  object_rule(limits.overlong_names, kNameLength, "a name exceeds the 127-byte PDF/A limit",
              failures);
  if (pdfa1) {
    object_rule(limits.oversized_arrays, "PDFA1B-ARRAY-LENGTH-001",
                "an array exceeds the 8,191-entry PDF/A-1 limit", failures);
    object_rule(limits.oversized_dictionaries, "PDFA1B-DICTIONARY-LENGTH-001",
                "a dictionary exceeds the 4,095-entry PDF/A-1 limit", failures);
  }

  // Operands of content streams, found by the content pass.
  const ContentExecutionSummary &content = ctx.inspections.content;
  aggregate_failures_with_location(content.out_of_range_integers, kIntegerRange, std::nullopt,
                                   failures);
  if (pdfa1) {
    aggregate_failures_with_location(content.out_of_range_reals, kRealRange, std::nullopt,
                                     failures);
    aggregate_failures_with_location(content.overlong_strings, kStringLength, std::nullopt,
                                     failures);
    aggregate_failures_with_location(content.overlong_names, kNameLength, std::nullopt, failures);
  } else {
    aggregate_failures_with_location(content.overlong_strings_pdfa_2, kStringLength, std::nullopt,
                                     failures);
    aggregate_failures_with_location(content.overlong_names, kNameLength, std::nullopt, failures);
    const FailureTally &content_underflows = content.underflow_reals_pdfa_2;
    if (!limits.underflow_reals_pdfa_2.empty() || !content_underflows.empty()) {
      const std::optional<PdfObjectId> object_id =
          !limits.underflow_reals_pdfa_2.empty()
              ? std::optional<PdfObjectId>(limits.underflow_reals_pdfa_2.front())
              : content_underflows.front().object_id;
      failures.entries.push_back(
          failure("PDFA1B-REAL-MINIMUM-001",
                  "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum",
                  object_id, FailureCategory::Conformance));
      failures.add_checks(limits.underflow_reals_pdfa_2.size());
      failures.add_checks(content_underflows.size());
    }
  }

  if (limits.too_many_indirect_objects)
    failures.push(failure("PDFA1B-INDIRECT-OBJECT-COUNT-001",
                          "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit",
                          std::nullopt, FailureCategory::Conformance));
}

} // namespace velt
