#include "validation/document/object_limits.hpp"

#include "validation/core/collection.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/document/file_structure.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/document/syntax_facts.hpp"

#include "pdf/chars.hpp"
#include "pdf/decode.hpp"
#include "pdf/float_chars.hpp"
#include "pdf/try.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One number of a PostScript calculator function (ISO 32000-1, 7.10.5), measured against the
// limits of PDF numbers. Radix numbers (16#FF) and words are not measured.
void account_calculator_number(PdfObjectId id, std::string_view token,
                               ObjectLimitsSummary &summary) {
  std::size_t i = token.front() == '+' || token.front() == '-' ? 1 : 0;
  std::size_t integer_digits = 0;     // before the point, leading zeros left out
  std::size_t leading_fraction_zeros = 0;
  bool any_digit = false;
  bool point = false;
  bool nonzero = false;
  for (; i < token.size() && (is_digit(token[i]) || (token[i] == '.' && !point)); ++i) {
    if (token[i] == '.') {
      point = true;
      continue;
    }
    any_digit = true;
    nonzero |= token[i] != '0';
    if (!point && nonzero)
      ++integer_digits;
    else if (point && !nonzero)
      ++leading_fraction_zeros;
  }
  if (!any_digit)
    return;
  int64_t exponent = 0;
  bool has_exponent = false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    has_exponent = true;
    std::size_t j = i + 1;
    const bool negative = j < token.size() && token[j] == '-';
    if (j < token.size() && (token[j] == '+' || token[j] == '-'))
      ++j;
    if (j == token.size())
      return;
    for (; j < token.size() && is_digit(token[j]); ++j)
      exponent = std::min<int64_t>(exponent * 10 + (token[j] - '0'), 100000);
    if (j != token.size())
      return;
    exponent = negative ? -exponent : exponent;
    i = token.size();
  }
  if (i != token.size())
    return;
  if (!point && !has_exponent) {
    // An integer: more than ten significant digits is out of range whatever they are.
    int64_t value = 0;
    bool out = integer_digits > 10;
    if (!out) {
      std::from_chars(token.data() + (token.front() == '+' ? 1 : 0),
                      token.data() + token.size(), value);
      out = value < raw_limits::kMinInteger || value > raw_limits::kMaxInteger;
    }
    if (out)
      summary.out_of_range_integers.push_back(id);
    return;
  }
  const std::string_view text = token.front() == '+' ? token.substr(1) : token;
  double value = 0;
  const auto parsed = pdf::float_from_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::general);
  if (parsed.ec == std::errc::result_out_of_range) {
    // The decimal exponent of the leading digit tells overflow from underflow.
    const int64_t magnitude = integer_digits > 0
                                  ? static_cast<int64_t>(integer_digits) - 1 + exponent
                                  : exponent - static_cast<int64_t>(leading_fraction_zeros) - 1;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::denorm_min();
  } else if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
    return;
  }
  const double magnitude = std::fabs(value);
  if (magnitude > raw_limits::kMaxReal)
    summary.out_of_range_reals.push_back(id);
  if (magnitude > raw_limits::kMaxRealPdfA2)
    summary.out_of_range_reals_pdfa_2.push_back(id);
  if (magnitude != 0.0 && magnitude < raw_limits::kMinNonzeroRealPdfA2)
    summary.underflow_reals_pdfa_2.push_back(id);
}

// The numbers of a PostScript calculator function's code: its tokens are separated by white
// space, braces and the other delimiters, which PostScript shares with PDF; comments run to
// the end of the line.
void collect_calculator_findings(PdfObjectId id, std::span<const uint8_t> code,
                                 ObjectLimitsSummary &summary) {
  auto delimiter = [](uint8_t c) { return !pdf::is_pdf_regular(c); };
  const std::size_t n = code.size();
  std::size_t i = 0;
  while (i < n) {
    if (code[i] == '%') {
      while (i < n && code[i] != '\n' && code[i] != '\r')
        ++i;
      continue;
    }
    if (delimiter(code[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && !delimiter(code[i]))
      ++i;
    account_calculator_number(
        id, std::string_view(reinterpret_cast<const char *>(code.data()) + start, i - start),
        summary);
  }
}

// The calculator functions (FunctionType 4) of the document: their code is read as far as
// max_decoded_stream_size goes (code longer than that is measured up to there), and all of it
// together under max_total_decoded_content_size, as it is code like content.
Result<void> collect_function_findings(const pdf::LoadedDocument &document,
                                       const SafetyLimits &limits, ObjectLimitsSummary &summary) {
  const pdf::ObjectResolver resolver = [&document](PdfObjectId id) { return document.get(id); };
  const pdf::DecodeOptions options{&resolver, false, true};
  uint64_t total = 0;
  for (const auto &[id, object] : document.objects) {
    const pdf::PdfStream *stream = object.as_stream();
    if (!stream)
      continue;
    VELT_TRY(auto type, resolved_integer(document.objects, stream->dictionary, "FunctionType",
                                         limits.max_reference_depth));
    if (type != 4)
      continue;
    const pdf::DecodeResult decoded =
        pdf::decode_stream_partial(*stream, limits.max_decoded_stream_size, options);
    // A chain we cannot read leaves the code as written.
    std::span<const uint8_t> code =
        decoded.chain_unreadable ? std::span<const uint8_t>(stream->data) : decoded.data;
    code = code.first(std::min<uint64_t>(code.size(), limits.max_decoded_stream_size));
    total += std::min<uint64_t>(code.size(), UINT64_MAX - total);
    if (total > limits.max_total_decoded_content_size)
      return std::unexpected(PdfError::with_limit(PdfError::Kind::TotalContentDecodeLimit,
                                                  limits.max_total_decoded_content_size));
    collect_calculator_findings(id, code, summary);
  }
  return {};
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
  VELT_TRY_VOID(collect_function_findings(document, limits, summary));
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
    aggregate_failures_with_location(content.out_of_range_reals_pdfa_2, kRealRange, std::nullopt,
                                     failures);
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
