/*
 * Runs PDF/A and PDF/UA validation on a byte buffer or a file and turns the outcome into a report,
 * a yes-or-no verdict or an error. Each entry point first goes through prepare, which does four
 * things in order: it loads the document, charges its objects to the NestingContext budget,
 * settles the profiles from the request and the document's declaration, and derives the syntax
 * facts. The first profile then consumes that preparation, either by full inspection and failure
 * collection or by staged lazy inspection that stops at the first failing stage. Any further
 * declared profile reloads the bytes only after the first load is freed, and the file entry points
 * read the bytes under the size limit and stamp the path into reports.
 */
#include "validation/core/validation.hpp"

#include "validation/core/collection.hpp"
#include "validation/document/preparation.hpp"
#include "validation/core/unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace velt {

namespace {

// Closes the descriptor on every path.
struct FileDescriptor {
  // A negative value means no descriptor is held, so a failed open leaves nothing to close.
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0)
      ::close(fd);
  }
};

// Wraps an errno value as an input I/O error in the system category, so the operating system's
// message for it is kept.
ValidationError io_error(int err) {
  return ValidationError::input_io(std::error_code(err, std::system_category()));
}

// Which profiles a call validates: the given one; else what the document declares (both, when it
// declares PDF/A and PDF/UA and the caller asked for every declared profile); else the fallback.
struct ProfileRequest {
  std::optional<ValidationProfile> given;
  std::optional<ValidationProfile> fallback; // for a document that declares no profile
  // True lets settle_profiles return several declared profiles; false turns more than one
  // declaration into a SeveralProfileDeclarations error that carries the list.
  bool every_declared = false;
};

// A given profile is returned without the document's declaration being read at all, so a broken
// declaration is no error in that case. Otherwise the declared list is returned whole, and it has
// more than one entry only when every_declared is set.
ValidationResult<std::vector<ValidationProfile>> settle_profiles(const ProfileRequest &request,
                                                                 const PdfDocument &document) {
  if (request.given)
    return std::vector{*request.given};
  auto declared = declared_profiles(document);
  if (!declared) {
    // Only a document silent about its profile takes the fallback: a broken declaration is
    // something the user must see.
    if (declared.error().variant == ValidationError::Variant::MissingProfileDeclaration &&
        request.fallback)
      return std::vector{*request.fallback};
    return std::unexpected(std::move(declared).error());
  }
  if (declared->size() > 1 && !request.every_declared)
    return std::unexpected(ValidationError::several_profile_declarations(std::move(*declared)));
  return declared;
}

} // namespace

// Ids are remapped for the profile before sorting, so the sort and the distinct count both work on
// the ids the report shows. The distinct count depends on the sort having put equal ids next to
// each other.
ValidationReport finish_report(ValidationProfile profile, PdfDocument document,
                               ValidationFailures failures) {
  ValidationReport report;
  report.profile = profile;
  for (auto &f : failures.entries)
    f.rule_id = remap_local_rule_id(profile, f.rule_id);
  // Byte order of the reported ids; failures of one rule keep their collection order.
  std::stable_sort(failures.entries.begin(), failures.entries.end(),
                   [](const ValidationFailure &a, const ValidationFailure &b) {
                     return std::string_view(a.rule_id) < std::string_view(b.rule_id);
                   });
  uint64_t distinct = 0;
  for (std::size_t i = 0; i < failures.entries.size(); ++i)
    if (i == 0 || failures.entries[i].rule_id != failures.entries[i - 1].rule_id)
      ++distinct;
  report.rules.total = implemented_check_count(profile);
  report.rules.failed = distinct;
  // Passed is the implemented count less the distinct failed ids, floored at zero. With 120
  // implemented checks and failures with ids A, A, B, failed is 2 and passed is 118. If there are
  // more distinct ids than implemented checks, passed is 0 rather than a wrapped-around value.
  report.rules.passed = distinct > report.rules.total ? 0 : report.rules.total - distinct;
  report.checks.failed = failures.failed_checks;
  // Compliance depends only on whether any failure was collected, not on the counts.
  report.is_compliant = failures.entries.empty();
  report.document = std::move(document);
  report.failures = std::move(failures.entries);
  return report;
}

// Reads the whole file into memory and refuses it once it is known to exceed
// limits.max_input_size. The size is checked both from what fstat reports and from the bytes
// actually read.
ValidationResult<std::vector<uint8_t>> read_file(const std::string &path,
                                                 const SafetyLimits &limits) {
  FileDescriptor file;
  // Retries open when a signal interrupts it; O_CLOEXEC keeps the descriptor from being inherited
  // by child processes.
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0)
    return std::unexpected(io_error(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0)
    return std::unexpected(io_error(errno));
  const uint64_t limit = limits.max_input_size;
  // A reported size of zero, as for pipes, skips this early check and leaves the limit to the read
  // loop.
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > limit)
    return std::unexpected(ValidationError::from_pdf(
        PdfError::input_too_large(static_cast<uint64_t>(st.st_size), limit)));
  std::vector<uint8_t> bytes;
  // The reported size is only a hint (the file may grow or be a pipe); never reserve more than
  // the limit allows.
  if (st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  // The maximum value means no cap, and it is handled apart because limit + 1 would wrap to zero.
  const bool unbounded = limit == std::numeric_limits<uint64_t>::max();
  // Reads go through a 64 KiB buffer on the stack and are appended to bytes.
  uint8_t chunk[1 << 16];
  for (;;) {
    std::size_t want = sizeof chunk;
    if (!unbounded) {
      // Reads at most one byte past the limit, so an oversize input is caught without reading all
      // of it. With a limit of 10, room is 1 after 10 bytes and the 11th byte is read. The next
      // pass then finds room 0, and the final check reports 11 > 10.
      uint64_t room = limit + 1 - std::min<uint64_t>(bytes.size(), limit + 1);
      if (room == 0)
        break;
      want = static_cast<std::size_t>(std::min<uint64_t>(want, room));
    }
    ssize_t n = ::read(file.fd, chunk, want);
    if (n < 0) {
      // An interrupted read is retried without counting as an error.
      if (errno == EINTR)
        continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0)
      break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // Catches both a file that grew past its reported size and an input whose size was unknown.
  if (bytes.size() > limit)
    return std::unexpected(
        ValidationError::from_pdf(PdfError::input_too_large(bytes.size(), limit)));
  return bytes;
}

namespace {

// Holds what prepare produces: the loaded preparation, and the settled profiles, the first of
// which is validated from this preparation.
struct Prepared {
  ValidationPreparation preparation;
  std::vector<ValidationProfile> profiles; // never empty
};

// Clamps at UINT64_MAX, so a huge object count cannot wrap around to something below
// max_object_count.
uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The steps both modes share: load and summarise, charge the loaded objects to the call's
// budget, settle the profile, derive the syntax facts.
ValidationResult<Prepared> prepare(std::span<const uint8_t> bytes, const ProfileRequest &request,
                                   const SafetyLimits &limits, bool font_summary,
                                   NestingContext &nesting) {
  // Report paths ask for the font summary and verdict paths do not; the flag is passed straight
  // through to loading.
  auto prepared = prepare_for_validation_with_font_summary(bytes, limits, font_summary);
  if (!prepared)
    return std::unexpected(ValidationError::from_pdf(std::move(prepared).error()));
  // The preparation keeps a pointer to the caller's context, so nesting must outlive every use of
  // this preparation.
  prepared->nesting = &nesting;
  // Embedded files add their objects to their callers': attachments do not multiply the limit.
  ValidationBudget &budget = nesting.budget();
  budget.loaded_objects = saturating_add(budget.loaded_objects, prepared->loaded->object_count());
  // When the running total is exceeded, the call fails as a PDF error before any profile is
  // settled.
  if (budget.loaded_objects > limits.max_object_count)
    return std::unexpected(ValidationError::from_pdf(
        PdfError::too_many_objects(budget.loaded_objects, limits.max_object_count)));
  // Profiles are settled only after loading, because the declaration is read from the loaded
  // document.
  auto profiles = settle_profiles(request, prepared->document);
  if (!profiles)
    return std::unexpected(std::move(profiles).error());
  // The lazy preflight reads the header summary, so the syntax comes before any inspection.
  if (auto syntax = prepared->with_syntax(bytes, limits); !syntax)
    return std::unexpected(ValidationError::from_pdf(std::move(syntax).error()));
  return Prepared{std::move(*prepared), std::move(*profiles)};
}

// The staged inspections of a lazy validation whose preflight passed, with the stage checks.
ValidationResult<bool> lazy_inspections(ValidationPreparation &&preparation,
                                        std::span<const uint8_t> bytes, ValidationProfile profile,
                                        const SafetyLimits &limits) {
  auto plan = InspectionPlan::for_profile(profile);
  bool failed = false;
  // into_inspections calls this after each stage, and stages the profile does not check pass
  // straight through. failed holds the outcome of the most recent checked stage, and a failing
  // stage ends the run, so failed stays true after it.
  StageCallback on_stage = [&](const PdfDocument &document, const InspectionSummary &summary,
                               InspectionStage stage) {
    if (!stage_is_checked(profile, stage))
      return true;
    auto found =
        collect_validation_failures(document, summary, profile, ValidationMode::Lazy, stage);
    failed = !found.entries.empty();
    return !failed; // false stops the remaining stages
  };
  auto inspected = std::move(preparation).into_inspections(bytes, limits, plan, &on_stage);
  if (!inspected)
    return std::unexpected(ValidationError::from_pdf(std::move(inspected).error()));
  // An inspection error takes precedence over the verdict; otherwise the document complies when no
  // checked stage found failures.
  return !failed;
}

// Limit errors take precedence over the verdict: after a failed preflight the content limits
// are still checked.
ValidationResult<bool> after_failed_preflight(const ValidationPreparation &preparation,
                                              const SafetyLimits &limits) {
  // Takes the preparation by const reference and leaves it unchanged; the result is false unless a
  // content limit is exceeded.
  auto checked = check_content_limits(preparation, limits);
  if (!checked)
    return std::unexpected(ValidationError::from_pdf(std::move(checked).error()));
  return false;
}

// A nested run's answer: safety limits stay errors, any other error is a no.
Result<bool> nested_verdict(ValidationResult<bool> verdict) {
  if (verdict)
    return *verdict;
  const ValidationError &error = verdict.error();
  // Only PDF errors flagged as safety limits are passed on. I/O errors, profile-declaration errors
  // and every other error become a plain false verdict.
  if (error.variant == ValidationError::Variant::Pdf && error.pdf.is_safety_limit())
    return std::unexpected(error.pdf);
  return false;
}

} // namespace

namespace {

// The report of the first profile of a preparation, which it consumes; each failing rule lists
// up to `listed_per_rule` findings (0: every one).
ValidationResult<ValidationReport> first_report(Prepared &&prepared, std::span<const uint8_t> bytes,
                                                const SafetyLimits &limits, ValidationMode mode,
                                                uint64_t listed_per_rule) {
  const ValidationProfile profile = prepared.profiles.front();
  auto plan = InspectionPlan::for_profile(profile);
  // The plan keeps as many findings per rule as the report will list, so inspection and collection
  // use the same cap.
  plan.kept_findings = listed_per_rule;
  // With a null stage callback no stage can stop the inspection. Failures are then collected
  // afterwards from all the inspections.
  auto inspected = std::move(prepared.preparation).into_inspections(bytes, limits, plan, nullptr);
  if (!inspected)
    return std::unexpected(ValidationError::from_pdf(std::move(inspected).error()));
  auto failures = collect_validation_failures(inspected->document, inspected->inspections,
                                              profile, mode, std::nullopt, listed_per_rule);
  return finish_report(profile, std::move(inspected->document), std::move(failures));
}

// The verdict of the first profile of a preparation, which it consumes.
ValidationResult<ComplianceResult> first_verdict(Prepared &&prepared,
                                                 std::span<const uint8_t> bytes,
                                                 const SafetyLimits &limits) {
  const ValidationProfile profile = prepared.profiles.front();
  ValidationPreparation &preparation = prepared.preparation;
  // A failed preflight settles the verdict as false without any inspection. The content limits are
  // still checked, so a limit error is what gets reported in that case.
  auto verdict = has_preflight_failure(preparation, profile)
                     ? after_failed_preflight(preparation, limits)
                     : lazy_inspections(std::move(preparation), bytes, profile, limits);
  if (!verdict)
    return std::unexpected(std::move(verdict).error());
  return ComplianceResult{profile, *verdict};
}

// One result per requested profile. The first reuses the load that settled the profiles; each
// further one loads the document afresh once the previous copy is gone, so a call never holds
// two loaded copies of a file.
template <class T, class First, class Again>
ValidationResult<std::vector<T>> for_each_profile(std::span<const uint8_t> bytes,
                                                  const ProfileRequest &request,
                                                  const SafetyLimits &limits, bool font_summary,
                                                  First &&first, Again &&again) {
  std::vector<T> results;
  std::vector<ValidationProfile> others;
  {
    // This block bounds the first NestingContext and preparation, so both are destroyed before any
    // later profile reloads the bytes.
    NestingContext nesting(bytes);
    auto prepared = prepare(bytes, request, limits, font_summary, nesting);
    if (!prepared)
      return std::unexpected(std::move(prepared).error());
    // The remaining profiles are copied out here, because first then consumes prepared.
    others.assign(prepared->profiles.begin() + 1, prepared->profiles.end());
    auto result = first(std::move(*prepared));
    // The first error aborts the whole call, and results already produced for earlier profiles are
    // discarded.
    if (!result)
      return std::unexpected(std::move(result).error());
    results.push_back(std::move(*result));
  }
  for (const ValidationProfile profile : others) {
    auto result = again(profile);
    if (!result)
      return std::unexpected(std::move(result).error());
    results.push_back(std::move(*result));
  }
  return results;
}

// Reports load with the font summary. Later profiles go through validate_bytes_with_mode with the
// profile given explicitly, so the declaration is not settled again for them.
ValidationResult<std::vector<ValidationReport>>
reports_for(std::span<const uint8_t> bytes, const ProfileRequest &request,
            const SafetyLimits &limits, ValidationMode mode, uint64_t listed_per_rule) {
  return for_each_profile<ValidationReport>(
      bytes, request, limits, true,
      [&](Prepared &&prepared) {
        return first_report(std::move(prepared), bytes, limits, mode, listed_per_rule);
      },
      [&](ValidationProfile profile) {
        return validate_bytes_with_mode(bytes, profile, limits, mode, listed_per_rule);
      });
}

// Verdicts skip the font summary, and later profiles go through the standalone lazy path, one
// fresh context each.
ValidationResult<std::vector<ComplianceResult>> verdicts_for(std::span<const uint8_t> bytes,
                                                             const ProfileRequest &request,
                                                             const SafetyLimits &limits) {
  return for_each_profile<ComplianceResult>(
      bytes, request, limits, false,
      [&](Prepared &&prepared) { return first_verdict(std::move(prepared), bytes, limits); },
      [&](ValidationProfile profile) { return validate_bytes_lazy(bytes, profile, limits); });
}

// Both helpers pass options.profile and options.default_profile through; they differ only in
// whether several declarations are accepted.
ProfileRequest single(const ValidationOptions &options) {
  return ProfileRequest{options.profile, options.default_profile, false};
}

ProfileRequest every_declared(const ValidationOptions &options) {
  return ProfileRequest{options.profile, options.default_profile, true};
}

} // namespace

// Starts a new NestingContext over bytes. The request carries no fallback, so a document that
// declares no profile is an error unless a profile is given.
ValidationResult<ValidationReport> validate_bytes_with_mode(std::span<const uint8_t> bytes,
                                                            std::optional<ValidationProfile> given,
                                                            const SafetyLimits &limits,
                                                            ValidationMode mode,
                                                            uint64_t listed_per_rule) {
  NestingContext nesting(bytes);
  auto prepared = prepare(bytes, ProfileRequest{given}, limits, true, nesting);
  if (!prepared)
    return std::unexpected(std::move(prepared).error());
  return first_report(std::move(*prepared), bytes, limits, mode, listed_per_rule);
}

ValidationResult<ComplianceResult> validate_bytes_lazy(std::span<const uint8_t> bytes,
                                                       std::optional<ValidationProfile> given,
                                                       const SafetyLimits &limits) {
  NestingContext nesting(bytes);
  return validate_bytes_lazy(bytes, given, limits, nesting);
}

// Uses the caller's context, so this load's objects count against the same budget as the enclosing
// document's.
ValidationResult<ComplianceResult> validate_bytes_lazy(std::span<const uint8_t> bytes,
                                                       std::optional<ValidationProfile> given,
                                                       const SafetyLimits &limits,
                                                       NestingContext &nesting) {
  auto prepared = prepare(bytes, ProfileRequest{given}, limits, false, nesting);
  if (!prepared)
    return std::unexpected(std::move(prepared).error());
  return first_verdict(std::move(*prepared), bytes, limits);
}

// The embedded bytes come from the context, and PdfA1b is given outright, so whatever the embedded
// file declares is never consulted.
Result<bool> embedded_pdf_is_pdfa(const SafetyLimits &limits, NestingContext &nesting) {
  const std::span<const uint8_t> bytes = nesting.bytes();
  auto prepared = prepare(bytes, ProfileRequest{ValidationProfile::PdfA1b}, limits, false, nesting);
  if (!prepared)
    return nested_verdict(std::unexpected(std::move(prepared).error()));
  ValidationPreparation &preparation = prepared->preparation;
  // A PDF/A-1b preflight failure skips the PDF/A-1b inspections entirely, and only PDF/A-2b is
  // tried after that.
  if (has_preflight_failure(preparation, ValidationProfile::PdfA1b)) {
    // One load serves both profiles. The content limits are checked once, by whichever run
    // reads the content.
    if (has_preflight_failure(preparation, ValidationProfile::PdfA2b))
      return nested_verdict(after_failed_preflight(preparation, limits));
    return nested_verdict(
        lazy_inspections(std::move(preparation), bytes, ValidationProfile::PdfA2b, limits));
  }
  auto as_pdfa1 =
      nested_verdict(lazy_inspections(std::move(preparation), bytes, ValidationProfile::PdfA1b,
                                      limits));
  // An error that survives nested_verdict is a safety limit and is returned as it is. A yes ends
  // the search without trying PDF/A-2b.
  if (!as_pdfa1 || *as_pdfa1)
    return as_pdfa1;
  // The first run's document is freed before the second loads its own.
  prepared->preparation = ValidationPreparation();
  // The reload runs in the same nesting context, so its objects are charged to the budget on top
  // of those of the first load.
  auto as_pdfa2 = validate_bytes_lazy(bytes, ValidationProfile::PdfA2b, limits, nesting);
  if (!as_pdfa2)
    return nested_verdict(std::unexpected(std::move(as_pdfa2).error()));
  // Only the compliance flag is kept from the PDF/A-2b result.
  return as_pdfa2->is_compliant;
}

// This single-profile request accepts at most one declared profile, so front is the only report.
ValidationResult<ValidationReport> validate_pdf_bytes(std::span<const uint8_t> bytes,
                                                      const ValidationOptions &options) {
  auto reports = reports_for(bytes, single(options), options.limits, ValidationMode::Exhaustive,
                             options.max_failures_per_rule);
  if (!reports)
    return std::unexpected(std::move(reports).error());
  return std::move(reports->front());
}

// Follows the same single-profile path in lazy mode and reduces the result to the compliance flag.
ValidationResult<bool> is_pdf_compliant_bytes(std::span<const uint8_t> bytes,
                                              const ValidationOptions &options) {
  auto verdicts = verdicts_for(bytes, single(options), options.limits);
  if (!verdicts)
    return std::unexpected(std::move(verdicts).error());
  return verdicts->front().is_compliant;
}

// Runs in exhaustive mode with every_declared set, so a file that declares both PDF/A and PDF/UA
// yields two reports.
ValidationResult<std::vector<ValidationReport>>
validate_declared_bytes(std::span<const uint8_t> bytes, const ValidationOptions &options) {
  return reports_for(bytes, every_declared(options), options.limits, ValidationMode::Exhaustive,
                     options.max_failures_per_rule);
}

ValidationResult<std::vector<ComplianceResult>>
check_declared_bytes(std::span<const uint8_t> bytes, const ValidationOptions &options) {
  return verdicts_for(bytes, every_declared(options), options.limits);
}

namespace {

// read_file, then `validate` on the bytes; reports get the path as their source.
template <class Validate>
auto from_file(const std::string &path, const ValidationOptions &options, Validate &&validate)
    -> decltype(validate(std::span<const uint8_t>(), options)) {
  // A read error or an oversize file is returned before any validation runs.
  auto bytes = read_file(path, options.limits);
  if (!bytes)
    return std::unexpected(std::move(bytes).error());
  auto result = validate(std::span<const uint8_t>(*bytes), options);
  if (result) {
    // The result type decides at compile time what gets stamped: one report, each report in a
    // vector, or nothing for bool and ComplianceResult results. utf8_lossy turns a path that is
    // not valid UTF-8 into usable text.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*result)>, ValidationReport>)
      result->source = unicode::utf8_lossy(path);
    else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*result)>,
                                      std::vector<ValidationReport>>)
      for (ValidationReport &report : *result)
        report.source = unicode::utf8_lossy(path);
  }
  return result;
}

} // namespace

ValidationResult<ValidationReport> validate_pdf(const std::string &path,
                                                const ValidationOptions &options) {
  // The generic lambda lets from_file deduce its return type from the byte-level call.
  return from_file(path, options, [](auto bytes, const auto &o) {
    return validate_pdf_bytes(bytes, o);
  });
}

ValidationResult<bool> is_pdf_compliant(const std::string &path, const ValidationOptions &options) {
  return from_file(path, options, [](auto bytes, const auto &o) {
    return is_pdf_compliant_bytes(bytes, o);
  });
}

ValidationResult<std::vector<ValidationReport>>
validate_declared(const std::string &path, const ValidationOptions &options) {
  return from_file(path, options, [](auto bytes, const auto &o) {
    return validate_declared_bytes(bytes, o);
  });
}

ValidationResult<std::vector<ComplianceResult>>
check_declared(const std::string &path, const ValidationOptions &options) {
  return from_file(path, options, [](auto bytes, const auto &o) {
    return check_declared_bytes(bytes, o);
  });
}

} // namespace velt
