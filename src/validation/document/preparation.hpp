#pragma once
// Preparation of a validation: the loaded document, its pages, the normalised summary and the
// raw syntax facts, then the staged inspections.
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/nesting.hpp"
#include "validation/core/profile.hpp"
#include "validation/document/model.hpp"
#include "validation/document/plan.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velt {

struct InspectedDocument {
  PdfDocument document;
  InspectionSummary inspections;
};

struct ValidationPreparation {
  // The reader's document; its stream data points into the caller's buffer, which outlives
  // the whole call. Held by pointer so that page handles into it stay valid when the
  // preparation moves.
  std::unique_ptr<const LoadedDocument> loaded;
  // Absent when the document has no catalog or is encrypted.
  std::optional<std::vector<PageEntry>> pages;
  PdfDocument document;
  // Absent when the document has no catalog; its dictionary is borrowed from `loaded`.
  std::optional<Catalog> catalog;
  RawScanIndex raw_scan;
  // The repaired copy the reader loaded, when a repair changed bytes (positions stay raw).
  std::shared_ptr<const std::vector<uint8_t>> repaired;
  // Filled by with_syntax.
  std::optional<SyntaxSummary> syntax;
  ObjectLimitsSummary object_limits;
  // Where this validation stands among nested embedded-file validations, with the budget of
  // the call; set by the entry points (absent: a root of its own).
  NestingContext *nesting = nullptr;

  // Derives the syntax summary from the raw bytes.
  [[nodiscard]] Result<void> with_syntax(std::span<const uint8_t> bytes,
                                         const SafetyLimits &limits);
  // Runs the inspections in their fixed order. With a callback, it is asked after each stage
  // whether to go on (lazy mode).
  [[nodiscard]] Result<InspectedDocument> into_inspections(std::span<const uint8_t> bytes,
                                                           const SafetyLimits &limits,
                                                           const InspectionPlan &plan,
                                                           const StageCallback *after_stage) &&;
};

// Loads the bytes with the reader: strict first, lenient only after the reader reports an
// invalid indirect object.
[[nodiscard]] Result<LoadedDocument> load_document(std::span<const uint8_t> bytes,
                                                   const RawScanIndex &raw_scan,
                                                   const SafetyLimits &limits,
                                                   std::shared_ptr<const std::vector<uint8_t>> &repaired);

[[nodiscard]] Result<ValidationPreparation> prepare_for_validation_with_font_summary(
    std::span<const uint8_t> bytes, const SafetyLimits &limits, bool font_summary);
[[nodiscard]] Result<ValidationPreparation> prepare_for_validation(std::span<const uint8_t> bytes,
                                                                   const SafetyLimits &limits);
[[nodiscard]] Result<ValidationPreparation>
prepare_for_validation_without_font_summary(std::span<const uint8_t> bytes,
                                            const SafetyLimits &limits);

// The profiles that the document's XMP identification declares: one, or a PDF/A profile and
// PDF/UA-1 when it declares both.
[[nodiscard]] ValidationResult<std::vector<ValidationProfile>>
declared_profiles(const PdfDocument &document);
// The one profile the document declares; two are a SeveralProfileDeclarations error.
[[nodiscard]] ValidationResult<ValidationProfile> declared_profile(const PdfDocument &document);

// Cheap document-level conditions whose violation makes any report non-compliant.
[[nodiscard]] bool has_preflight_failure(const ValidationPreparation &preparation,
                                         ValidationProfile profile);

// The file-structure conditions of the preflight (header, trailer ID, encryption, catalog and
// its metadata stream), defined with the file-structure rules.
[[nodiscard]] bool structure_preflight_failure(const ValidationPreparation &preparation,
                                               ValidationProfile profile);
// The XMP conditions of the preflight (identification schema, part and conformance, packet
// rules), defined with the XMP rules.
[[nodiscard]] bool xmp_preflight_failure(const PdfDocument &document, ValidationProfile profile);

// Decodes every page's content streams under the content limits (lazy mode after a failed
// preflight: limit errors still take precedence).
[[nodiscard]] Result<void> check_content_limits(const ValidationPreparation &preparation,
                                                const SafetyLimits &limits);

} // namespace velt
