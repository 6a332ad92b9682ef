/*
 * Turns input bytes into a ValidationPreparation and then into inspected summaries. The prepare
 * functions check the size, scan the raw bytes, load with the reader, resolve the catalog, collect
 * pages and normalise; with_syntax adds the raw syntax and object-limit facts; into_inspections
 * consumes the preparation and runs the inspection stages in a fixed order, each stage reading
 * summaries of earlier ones. check_content_limits repeats only the content decoding, under the
 * same budget.
 */
#include "validation/document/preparation.hpp"

#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/content/content_decode.hpp"
#include "validation/content/content_executor.hpp"
#include "validation/core/collection.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/graphics/graphics.hpp"
#include "validation/graphics/icc_based.hpp"
#include "validation/graphics/xobject.hpp"
#include "validation/interactive/action_inspection.hpp"
#include "validation/interactive/annotation_inspection.hpp"
#include "validation/interactive/form_inspection.hpp"
#include "validation/structure/parent_tree.hpp"
#include "validation/structure/structure_tree.hpp"

#include <string_view>

namespace velt {

namespace {

// Copies the safety limits into the reader's options; the two loading attempts differ only in
// strictness.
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

Result<LoadedDocument> load_document(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan,
                                     const SafetyLimits &limits,
                                     std::shared_ptr<const std::vector<uint8_t>> &repaired) {
  // The object limit is checked on the raw scan first, so an oversized file fails before any
  // repair or parsing.
  VELT_TRY_VOID(raw_scan.enforce_object_limit(limits));
  // Most files need no repair and are loaded in place; a repaired copy keeps every length, so
  // the reader's positions are raw positions either way.
  RepairedBytes input = repair_for_reader(bytes, raw_scan);
  // The caller's shared pointer takes the repaired copy, if there is one, so that it lives on past
  // this function.
  repaired = input.owned;
  auto strict = pdf::load_document(input.bytes, reader_options(limits, true));
  if (strict)
    return std::move(*strict);
  pdf::ReaderError error = std::move(strict).error();
  // Only an invalid indirect object earns a lenient retry.
  if (error.code == pdf::ReaderErrorCode::InvalidIndirectObject) {
    auto lenient = pdf::load_document(input.bytes, reader_options(limits, false));
    if (lenient)
      return std::move(*lenient);
  }
  // The reader enforces the object limit while loading, before the table is complete.
  if (error.code == pdf::ReaderErrorCode::TooManyObjects)
    return std::unexpected(PdfError::too_many_objects(error.value, limits.max_object_count));
  // Every other reader error, and an invalid indirect object whose lenient retry also failed,
  // becomes a parse error carrying the strict attempt's error.
  return std::unexpected(PdfError::parse(std::move(error)));
}

Result<ValidationPreparation>
prepare_for_validation_with_font_summary(std::span<const uint8_t> bytes,
                                         const SafetyLimits &limits, bool font_summary) {
  if (bytes.size() > limits.max_input_size)
    return std::unexpected(PdfError::input_too_large(bytes.size(), limits.max_input_size));
  ValidationPreparation prep;
  VELT_TRY(prep.raw_scan, scan_raw_index(bytes, limits));
  VELT_TRY(LoadedDocument loaded, load_document(bytes, prep.raw_scan, limits, prep.repaired));
  // The raw scan's count was checked before loading; this checks the table the reader actually
  // built.
  if (loaded.object_count() > limits.max_object_count)
    return std::unexpected(
        PdfError::too_many_objects(loaded.object_count(), limits.max_object_count));
  // Moved to the heap before anything borrows from it, so the catalog and page entries that point
  // into it stay valid when the preparation moves.
  prep.loaded = std::make_unique<const LoadedDocument>(std::move(loaded));
  const LoadedDocument &document = *prep.loaded;
  const PdfObject *encrypt = document.trailer.get("Encrypt");
  // An Encrypt entry holding the null object counts as unencrypted.
  const bool encrypted = encrypt && !encrypt->is_null();
  VELT_TRY(std::optional<Catalog> catalog, resolve_catalog(document, limits));
  std::vector<PageEntry> pages;
  // Pages are collected only for an unencrypted document with a catalog; otherwise prep.pages
  // stays absent and normalize receives an empty list.
  if (catalog && !encrypted) {
    VELT_TRY(pages, collect_pages(document, *catalog->dictionary, limits));
    prep.pages = pages;
  }
  VELT_TRY(prep.document, normalize(document, catalog, pages, limits, font_summary));
  prep.catalog = catalog;
  return prep;
}

Result<ValidationPreparation> prepare_for_validation(std::span<const uint8_t> bytes,
                                                     const SafetyLimits &limits) {
  // The two wrappers differ only in whether normalize builds the font summary.
  return prepare_for_validation_with_font_summary(bytes, limits, true);
}

Result<ValidationPreparation>
prepare_for_validation_without_font_summary(std::span<const uint8_t> bytes,
                                            const SafetyLimits &limits) {
  return prepare_for_validation_with_font_summary(bytes, limits, false);
}

Result<void> ValidationPreparation::with_syntax(std::span<const uint8_t> bytes,
                                                const SafetyLimits &limits) {
  // loaded must already be set, as the prepare functions leave it. The syntax summary is stored
  // before the object-limit inspection runs, so it stays set if that inspection fails.
  VELT_TRY(SyntaxSummary summary, inspect(bytes, raw_scan, *loaded, limits));
  syntax = std::move(summary);
  VELT_TRY(object_limits, inspect_object_limits(raw_scan, *loaded, limits));
  return {};
}

Result<InspectedDocument> ValidationPreparation::into_inspections(std::span<const uint8_t> bytes,
                                                                  const SafetyLimits &limits,
                                                                  const InspectionPlan &plan,
                                                                  const StageCallback *after_stage) && {
  // The preparation's document is moved out here, which the && qualifier matches; loaded, catalog
  // and pages stay in place for the stages.
  InspectedDocument out{std::move(document), {}};
  // The syntax-derived parts are filled even for an encrypted document.
  if (syntax) {
    out.inspections.header = syntax->header;
    stream_safety::copy_syntax_flags(*syntax, out.inspections.stream_safety);
  }
  out.inspections.object_limits = object_limits;
  // The callback is told once, with Complete, and its answer is ignored since nothing else runs;
  // the header, the stream-safety flags and the object limits were already filled above.
  if (out.document.encrypted_content_unavailable) {
    // Nothing of an encrypted document is read; the rules still run on the empty summaries.
    if (after_stage)
      (*after_stage)(out.document, out.inspections, InspectionStage::Complete);
    return out;
  }
  // Differs from the enum order: actions and forms run before annotations. DocumentFeatures comes
  // first because the content pass needs its tagged-text language and the interactive stages need
  // its role map and catalog Lang flag; fonts are inspected at Complete, last, to reuse the
  // content cache.
  constexpr InspectionStage kOrder[] = {
      InspectionStage::DocumentFeatures, InspectionStage::Content,
      InspectionStage::IccBased,         InspectionStage::XObjects,
      InspectionStage::Graphics,         InspectionStage::Actions,
      InspectionStage::Forms,            InspectionStage::Annotations,
      InspectionStage::DocumentFeaturesComplete, InspectionStage::StreamSafety,
      InspectionStage::UnicodeNames,     InspectionStage::Complete};
  // The decodings of this file, shared by the passes that read content; the totals are the
  // call's, shared with nested validations.
  NestingContext own_nesting(bytes);
  // A nested validation charges the caller's shared budget; a root validation uses its own context
  // built over these bytes.
  NestingContext &nesting_context = nesting ? *nesting : own_nesting;
  ContentDecodeCache content_cache;
  ContentDecodeTotals &content_totals = nesting_context.budget().content;
  // DocumentFeatures reads the caller's plan; the needs read from Content on are the ones settled
  // by the content facts.
  InspectionPlan refined_plan = plan;
  const std::vector<PageEntry> no_pages;
  // Built at its first lookup, shared by the form and annotation stages.
  ParentTreeIndex parent_tree(*loaded, catalog ? catalog->dictionary : nullptr, limits);
  // The role map is read through the reference once the document-features stage has filled it.
  const InteractiveContext interactive{*loaded, catalog, pages ? *pages : no_pages, parent_tree,
                                       out.inspections.document_features.role_map, limits};
  for (InspectionStage stage : kOrder) {
    switch (stage) {
    case InspectionStage::DocumentFeatures: {
      VELT_TRY(out.inspections.document_features,
               document_features::inspect(*loaded, catalog, pages ? *pages : no_pages, limits,
                                          plan.document_features, nesting_context));
      break;
    }
    case InspectionStage::Content:
      if (pages) {
        VELT_TRY(out.inspections.content,
                 execute_content(*loaded, *pages, content_cache,
                                 out.inspections.document_features.tagged_text_language, limits,
                                 content_totals, plan.kept_findings));
      }
      // Runs even without pages: when the default summary lists no fonts or XObjects, those
      // Unknown needs become NotApplicable, while forms and actions stay Unknown.
      refined_plan =
          refined_plan.after_content_discovery(content_discovery_facts(out.inspections.content));
      break;
    case InspectionStage::IccBased: {
      VELT_TRY(out.inspections.icc_based,
               icc_based::inspect(*loaded, out.inspections.content, limits));
      break;
    }
    case InspectionStage::XObjects: {
      VELT_TRY(out.inspections.xobjects, xobject::inspect(*loaded, out.inspections.content,
                                                          limits, refined_plan.xobjects));
      break;
    }
    case InspectionStage::Actions: {
      VELT_TRY(out.inspections.actions, inspect_actions(interactive, refined_plan.actions));
      break;
    }
    case InspectionStage::Forms: {
      VELT_TRY(out.inspections.forms, inspect_forms(interactive, refined_plan.forms));
      break;
    }
    case InspectionStage::Annotations: {
      VELT_TRY(out.inspections.annotations,
               inspect_annotations(interactive,
                                   out.inspections.document_features.catalog_contains_lang,
                                   refined_plan.annotations));
      break;
    }
    // Without a syntax summary, stream safety keeps its default, since nothing was copied into it
    // above either.
    case InspectionStage::StreamSafety:
      if (syntax) {
        VELT_TRY(out.inspections.stream_safety,
                 stream_safety::inspect(*loaded, *syntax, bytes, limits));
      }
      break;
    case InspectionStage::UnicodeNames:
      if (pages) {
        VELT_TRY(out.inspections.unicode_names,
                 unicode_names::inspect(*loaded, *pages, limits, refined_plan.unicode_names));
      }
      break;
    case InspectionStage::Graphics: {
      VELT_TRY(out.inspections.graphics,
               graphics::inspect(*loaded, out.inspections.content, pages ? *pages : no_pages,
                                 limits));
      break;
    }
    case InspectionStage::Complete: {
      // Font embedding reads the decodings cached by the content pass instead of decoding those
      // streams again.
      VELT_TRY(out.inspections.font_embedding,
               font_embedding::inspect(*loaded, out.inspections.content, content_cache, limits,
                                       refined_plan.font_details, plan.kept_findings));
      break;
    }
    // DocumentFeaturesComplete reaches here and does nothing, but the callback below still sees
    // it.
    default:
      // The other areas' inspections arrive with their rules.
      break;
    }
    // Runs after every stage, Complete included; a false answer leaves every later summary at its
    // default and still returns the partial result as success.
    if (after_stage && !(*after_stage)(out.document, out.inspections, stage))
      break;
  }
  return out;
}

bool has_preflight_failure(const ValidationPreparation &preparation, ValidationProfile profile) {
  return structure_preflight_failure(preparation, profile) ||
         xmp_preflight_failure(preparation.document, profile);
}

Result<void> check_content_limits(const ValidationPreparation &preparation,
                                  const SafetyLimits &limits) {
  // Without pages (no catalog, or an encrypted document) or without a loaded document there is
  // nothing to decode, so the check passes.
  if (!preparation.pages || !preparation.loaded)
    return {};
  // One cache and one pair of totals for the whole document, as the content pass keeps them: a
  // stream shared by many pages is decoded and charged once, and each page's execution of it
  // is charged as executing the page would charge it. So this check never fails where the full
  // validation reports.
  ContentDecodeCache cache;
  ContentDecodeTotals own_totals;
  // A nested validation charges the shared budget, so decodings here count against the same totals
  // as the rest of the call.
  ContentDecodeTotals &totals =
      preparation.nesting ? preparation.nesting->budget().content : own_totals;
  for (const PageEntry &page : *preparation.pages) {
    // A page without a Contents entry is skipped; the entry is passed on unresolved to
    // check_content_streams.
    if (const PdfObject *contents = page.dictionary->get("Contents"))
      VELT_TRY_VOID(check_content_streams(*preparation.loaded, *contents, cache, limits, totals));
  }
  return {};
}

} // namespace velt
