#include "validation/document/preparation.hpp"

#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/core/collection.hpp"

#include <string_view>

namespace velt {

namespace {

pdf::LoadOptions reader_options(const SafetyLimits &limits, bool strict) {
  pdf::LoadOptions options;
  options.max_decompressed_size = limits.max_decoded_stream_size;
  options.max_total_decoded_size = limits.max_total_decoded_content_size;
  options.max_object_count = limits.max_object_count;
  options.max_xref_revisions = limits.max_xref_revisions;
  options.max_depth = limits.max_reference_depth;
  options.strict = strict;
  return options;
}

} // namespace

Result<LoadedDocument> load_document(std::span<const uint8_t> bytes, const SafetyLimits &limits) {
  auto strict = pdf::load_document(bytes, reader_options(limits, true));
  if (strict)
    return std::move(*strict);
  if (strict.error().code == pdf::ReaderErrorCode::InvalidIndirectObject) {
    auto lenient = pdf::load_document(bytes, reader_options(limits, false));
    if (lenient)
      return std::move(*lenient);
  }
  // A reader error reporting its own object bound is the object limit.
  if (strict.error().code == pdf::ReaderErrorCode::TooManyObjects)
    return std::unexpected(PdfError::too_many_objects(strict.error().value, limits.max_object_count));
  return std::unexpected(PdfError::parse(std::move(strict).error()));
}

Result<ValidationPreparation>
prepare_for_validation_with_font_summary(std::span<const uint8_t> bytes,
                                         const SafetyLimits &limits, bool font_summary) {
  if (bytes.size() > limits.max_input_size)
    return std::unexpected(PdfError::input_too_large(bytes.size(), limits.max_input_size));
  VELT_TRY(LoadedDocument loaded, load_document(bytes, limits));
  if (loaded.object_count() > limits.max_object_count)
    return std::unexpected(
        PdfError::too_many_objects(loaded.object_count(), limits.max_object_count));
  ValidationPreparation prep;
  prep.loaded = std::make_unique<const LoadedDocument>(std::move(loaded));
  const LoadedDocument &document = *prep.loaded;
  const PdfObject *encrypt = document.trailer.get("Encrypt");
  const bool encrypted = encrypt && !encrypt->is_null();
  VELT_TRY(std::optional<Catalog> catalog, resolve_catalog(document, limits));
  std::vector<PageEntry> pages;
  if (catalog && !encrypted) {
    VELT_TRY(pages, collect_pages(document, *catalog->dictionary, limits));
    prep.pages = pages;
  }
  VELT_TRY(prep.document, normalize(document, catalog, pages, limits, font_summary));
  return prep;
}

Result<ValidationPreparation> prepare_for_validation(std::span<const uint8_t> bytes,
                                                     const SafetyLimits &limits) {
  return prepare_for_validation_with_font_summary(bytes, limits, true);
}

Result<ValidationPreparation>
prepare_for_validation_without_font_summary(std::span<const uint8_t> bytes,
                                            const SafetyLimits &limits) {
  return prepare_for_validation_with_font_summary(bytes, limits, false);
}

void ValidationPreparation::with_syntax(std::span<const uint8_t> bytes) { (void)bytes; }

Result<InspectedDocument> ValidationPreparation::into_inspections(std::span<const uint8_t> bytes,
                                                                  const SafetyLimits &limits,
                                                                  const InspectionPlan &plan,
                                                                  const StageCallback *after_stage) && {
  (void)bytes, (void)limits, (void)plan;
  InspectedDocument out{std::move(document), {}};
  if (out.document.encrypted_content_unavailable) {
    // Nothing of an encrypted document is read; the rules still run on the empty summaries.
    if (after_stage)
      (*after_stage)(out.document, out.inspections, InspectionStage::Complete);
    return out;
  }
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

bool has_preflight_failure(const ValidationPreparation &preparation, ValidationProfile profile) {
  return structure_preflight_failure(preparation, profile) ||
         xmp_preflight_failure(preparation.document, profile);
}

Result<void> check_content_limits(const ValidationPreparation &preparation,
                                  const SafetyLimits &limits) {
  (void)preparation, (void)limits;
  return {};
}

} // namespace velt
