#include "validation/document/preparation.hpp"

#include <string_view>

namespace velt {

namespace {

// Until the loader is wired in, the preparation knows only what the header line says.
Result<ValidationPreparation> prepare(std::span<const uint8_t> bytes, const SafetyLimits &limits) {
  if (bytes.size() > limits.max_input_size)
    return std::unexpected(PdfError::input_too_large(bytes.size(), limits.max_input_size));
  std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  auto header = text.find("%PDF-");
  if (header == std::string_view::npos || header > 1024)
    return std::unexpected(
        PdfError::parse(pdf::ReaderError{pdf::ReaderErrorCode::NoHeader, 0, {}}));
  ValidationPreparation prep;
  std::size_t pos = header + 5;
  while (pos < text.size() && (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.'))
    prep.document.version.push_back(text[pos++]);
  return prep;
}

} // namespace

Result<ValidationPreparation> prepare_for_validation(std::span<const uint8_t> bytes,
                                                     const SafetyLimits &limits) {
  return prepare(bytes, limits);
}

Result<ValidationPreparation>
prepare_for_validation_without_font_summary(std::span<const uint8_t> bytes,
                                            const SafetyLimits &limits) {
  return prepare(bytes, limits);
}

void ValidationPreparation::with_syntax(std::span<const uint8_t> bytes) { (void)bytes; }

Result<InspectedDocument> ValidationPreparation::into_inspections(std::span<const uint8_t> bytes,
                                                                  const SafetyLimits &limits,
                                                                  const InspectionPlan &plan,
                                                                  const StageCallback *after_stage) && {
  (void)bytes, (void)limits, (void)plan;
  InspectedDocument out{std::move(document), {}};
  constexpr InspectionStage kOrder[] = {
      InspectionStage::DocumentFeatures, InspectionStage::Content,
      InspectionStage::IccBased,         InspectionStage::XObjects,
      InspectionStage::Graphics,         InspectionStage::Actions,
      InspectionStage::Forms,            InspectionStage::Annotations,
      InspectionStage::DocumentFeaturesComplete, InspectionStage::StreamSafety,
      InspectionStage::UnicodeNames,     InspectionStage::Complete};
  for (InspectionStage stage : kOrder)
    if (after_stage && !(*after_stage)(out.document, out.inspections, stage))
      break;
  return out;
}

ValidationResult<ValidationProfile> declared_profile(const PdfDocument &document) {
  // No document has parsed XMP yet.
  (void)document;
  return std::unexpected(ValidationError::missing_profile_declaration());
}

bool has_preflight_failure(const ValidationPreparation &preparation, ValidationProfile profile) {
  (void)preparation, (void)profile;
  return false;
}

Result<void> check_content_limits(const ValidationPreparation &preparation,
                                  const SafetyLimits &limits) {
  (void)preparation, (void)limits;
  return {};
}

} // namespace velt
