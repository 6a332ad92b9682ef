#pragma once
// The front door of the validator: bytes or a file, an optional profile and the limits in;
// a report, a verdict or an error out. Every call is independent and owns all its data.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/nesting.hpp"
#include "validation/core/profile.hpp"
#include "validation/core/report.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velt {

struct ValidationOptions {
  std::optional<ValidationProfile> profile; // absent: the profile the document declares
  // The profile of a document that declares none; absent: such a document is an error. A
  // document whose declaration is broken stays an error either way.
  std::optional<ValidationProfile> default_profile;
  SafetyLimits limits;
  // How many findings a failing rule lists, each as its own failure (0: every one). One by
  // default: the rule's first finding, with all of them counted in the checks.
  uint64_t max_failures_per_rule = 1;
};

enum class ValidationMode : uint8_t { Exhaustive = 0, Lazy = 1 };

struct ComplianceResult {
  ValidationProfile profile = ValidationProfile::PdfA1b;
  bool is_compliant = false;
};

// Embedded PDF files are validated by nesting a lazy validation; the nesting stops at this cap
// whatever the limits: a file at this depth is validated, the PDF files it embeds are not.
inline constexpr uint32_t kMaxNestedValidationDepth = 4;

[[nodiscard]] ValidationResult<std::vector<uint8_t>> read_file(const std::string &path,
                                                               const SafetyLimits &limits);

[[nodiscard]] ValidationResult<ValidationReport>
validate_bytes_with_mode(std::span<const uint8_t> bytes, std::optional<ValidationProfile> profile,
                         const SafetyLimits &limits, ValidationMode mode,
                         uint64_t listed_per_rule = 1);

[[nodiscard]] ValidationResult<ComplianceResult>
validate_bytes_lazy(std::span<const uint8_t> bytes, std::optional<ValidationProfile> profile,
                    const SafetyLimits &limits);
// The same inside a given nesting context (its bytes are `bytes`).
[[nodiscard]] ValidationResult<ComplianceResult>
validate_bytes_lazy(std::span<const uint8_t> bytes, std::optional<ValidationProfile> profile,
                    const SafetyLimits &limits, NestingContext &nesting);

// Whether an embedded PDF file (the bytes of `nesting`, a context made by `nested`) is a valid
// PDF/A-1 or PDF/A-2 document: the lazy validation as PDF/A-1b and, when that fails, as
// PDF/A-2b. A safety-limit error of either run is the error; any other error is a no. The
// PDF/A-2b run reuses the preparation of a PDF/A-1b run that stopped at its preflight.
[[nodiscard]] Result<bool> embedded_pdf_is_pdfa(const SafetyLimits &limits,
                                                NestingContext &nesting);

[[nodiscard]] ValidationResult<ValidationReport>
validate_pdf_bytes(std::span<const uint8_t> bytes, const ValidationOptions &options);
[[nodiscard]] ValidationResult<bool> is_pdf_compliant_bytes(std::span<const uint8_t> bytes,
                                                            const ValidationOptions &options);

// One report (or verdict) for each profile the document declares, PDF/A before PDF/UA: a file
// may declare both. With options.profile, just that one. The single-profile calls above raise
// SeveralProfileDeclarations for such a file instead.
[[nodiscard]] ValidationResult<std::vector<ValidationReport>>
validate_declared_bytes(std::span<const uint8_t> bytes, const ValidationOptions &options);
[[nodiscard]] ValidationResult<std::vector<ComplianceResult>>
check_declared_bytes(std::span<const uint8_t> bytes, const ValidationOptions &options);

// read_file, then the byte-based function; the reports' source is the path.
[[nodiscard]] ValidationResult<ValidationReport> validate_pdf(const std::string &path,
                                                              const ValidationOptions &options);
[[nodiscard]] ValidationResult<bool> is_pdf_compliant(const std::string &path,
                                                      const ValidationOptions &options);
[[nodiscard]] ValidationResult<std::vector<ValidationReport>>
validate_declared(const std::string &path, const ValidationOptions &options);
[[nodiscard]] ValidationResult<std::vector<ComplianceResult>>
check_declared(const std::string &path, const ValidationOptions &options);

} // namespace velt
