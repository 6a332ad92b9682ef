/*
 * Turns the inspection summaries into rule failures. Each validate_ function reads one summary
 * from ctx.inspections and passes its lists under a rule id to aggregate_failures or
 * aggregate_failures_with_location. pdfa_part chooses between PDF/A-1 lists and later-part lists.
 * validate_colour, validate_xobjects and validate_graphics return at once for a non-PDF/A profile,
 * while validate_xobjects_pdfua has no such guard. A few content findings become single failures
 * built with failure and pushed directly.
 */
#include "validation/core/rule_groups.hpp"
#include "validation/core/format.hpp"
#include "validation/graphics/graphics.hpp"
#include "validation/graphics/icc_based.hpp"
#include "validation/graphics/output_intents.hpp"

namespace velt {

void validate_colour(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  // Output intents are checked before any colour-space rule.
  validate_output_intents(ctx.profile, ctx.document, failures);
  const IccBasedSummary &colour = ctx.inspections.icc_based;
  // Only part 1 takes the first lists; parts 2 and 3 read the _pdfa2 variants.
  const bool pdfa1 = pdfa_part(ctx.profile) == 1;
  aggregate_failures_with_location(pdfa1 ? colour.failures : colour.failures_pdfa2,
                                   "PDFA1B-ICCBASED-001", "direct profile", failures);
  aggregate_failures_with_location(colour.component_failures, "PDFA1B-ICCBASED-COMPONENTS-001",
                                   "direct profile", failures);
  aggregate_failures_with_location(pdfa1 ? colour.invalid_devicen_components
                                         : colour.invalid_devicen_components_pdfa2,
                                   "PDFA1B-DEVICEN-COMPONENTS-001", "direct DeviceN space",
                                   failures);
  // Colorant and separation-consistency rules exist only for parts 2 and 3.
  if (is_pdfa_2_or_3(ctx.profile)) {
    aggregate_failures_with_location(colour.invalid_devicen_colorants,
                                     "PDFA1B-DEVICEN-COLORANTS-001", "direct DeviceN space",
                                     failures);
    aggregate_failures(colour.inconsistent_separations, "PDFA1B-SEPARATION-CONSISTENCY-001",
                       failures);
  }
  // The PDF/A output colour space is passed along so device colour spaces can be judged against
  // it.
  validate_device_color_spaces(
      ctx.profile, pdfa_output_color_space(ctx.document.output_intents_summary.entries), colour,
      failures);
}

void validate_xobjects(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const XObjectSummary &x = ctx.inspections.xobjects;
  const bool pdfa1 = pdfa_part(ctx.profile) == 1;
  if (pdfa1) {
    aggregate_failures(x.form_opi, "PDFA1B-XOBJECT-OPI-001", failures);
    aggregate_failures(x.form_postscript, "PDFA1B-FORM-POSTSCRIPT-001", failures);
  } else {
    // PDF/A-2 and 3 count OPI in a form among its PostScript.
    std::vector<RuleFailure> postscript = x.form_opi;
    // Two OPI findings and one PostScript finding form one list of three, reported under the
    // PostScript rule id.
    postscript.insert(postscript.end(), x.form_postscript.begin(), x.form_postscript.end());
    aggregate_failures(postscript, "PDFA1B-FORM-POSTSCRIPT-001", failures);
  }
  aggregate_failures(x.image_alternates, "PDFA1B-IMAGE-ALTERNATES-001", failures);
  // Image OPI shares its rule id with form OPI under part 1.
  aggregate_failures(x.image_opi, "PDFA1B-XOBJECT-OPI-001", failures);
  aggregate_failures(x.image_interpolate, "PDFA1B-IMAGE-INTERPOLATE-001", failures);
  aggregate_failures(pdfa1 ? x.image_bits_per_component : x.image_bits_per_component_pdfa2,
                     "PDFA1B-IMAGE-BPC-001", failures);
  aggregate_failures(x.mask_bits_per_component, "PDFA1B-IMAGE-MASK-BPC-001", failures);
  aggregate_failures(x.form_reference, "PDFA1B-FORM-REFERENCE-001", failures);
  aggregate_failures(x.postscript_xobject, "PDFA1B-XOBJECT-POSTSCRIPT-001", failures);
  if (pdfa1)
    return;
  static constexpr std::string_view kJpeg2000Rules[] = {
      "PDFA1B-JPEG2000-CHANNELS-001", "PDFA1B-JPEG2000-COLOR-SPECS-001",
      "PDFA1B-JPEG2000-COLOR-METHOD-001", "PDFA1B-JPEG2000-COLOR-SPACE-001",
      "PDFA1B-JPEG2000-BIT-DEPTH-001"};
  // Entry i of jpeg2000_failures is reported under the i-th rule name, so both orders must match;
  // entry 0 becomes the channels rule.
  for (std::size_t i = 0; i < x.jpeg2000_failures.size(); ++i)
    aggregate_failures(x.jpeg2000_failures[i], kJpeg2000Rules[i], failures);
}

void validate_xobjects_pdfua(const RuleContext &ctx, ValidationFailures &failures) {
  // Reads the same form_reference list that validate_xobjects reports, under a PDF/UA rule id.
  aggregate_failures(ctx.inspections.xobjects.form_reference, "PDFUA1-FORM-REFERENCE-001",
                     failures);
}

void validate_graphics(const RuleContext &ctx, ValidationFailures &failures) {
  if (!is_pdfa(ctx.profile))
    return;
  const GraphicsSummary &graphics = ctx.inspections.graphics;
  const ContentExecutionSummary &content = ctx.inspections.content;
  const bool pdfa1 = pdfa_part(ctx.profile) == 1;
  // Transfer functions and rendering intents are reported under every PDF/A part.
  aggregate_failures(graphics.transfer_functions, "PDFA1B-EXTGSTATE-TR-001", failures);
  aggregate_failures(graphics.transfer_functions_2, "PDFA1B-EXTGSTATE-TR2-001", failures);
  aggregate_failures(graphics.rendering_intents, "PDFA1B-RENDERING-INTENT-001", failures);
  if (pdfa1) {
    aggregate_failures(graphics.extgstate_soft_masks, "PDFA1B-EXTGSTATE-SMASK-001", failures);
    aggregate_failures(graphics.xobject_soft_masks, "PDFA1B-XOBJECT-SMASK-001", failures);
    aggregate_failures(graphics.transparency_groups, "PDFA1B-TRANSPARENCY-GROUP-001", failures);
  }
  // /Multiply fails under part 1 only; an unknown mode fails under every part.
  aggregate_failures(pdfa1 ? graphics.blend_modes : graphics.blend_modes_pdfa2,
                     "PDFA1B-EXTGSTATE-BLEND-MODE-001", failures);
  if (pdfa1) {
    aggregate_failures(graphics.stroke_alpha, "PDFA1B-EXTGSTATE-STROKE-ALPHA-001", failures);
    aggregate_failures(graphics.fill_alpha, "PDFA1B-EXTGSTATE-FILL-ALPHA-001", failures);
  } else {
    // With a PDF/A output intent the blending colour space defaults to the output profile's.
    if (!pdfa_output_color_space(ctx.document.output_intents_summary.entries))
      aggregate_failures(graphics.pages_with_transparency_missing_cs,
                         "PDFA1B-TRANSPARENCY-GROUP-CS-001", failures);
    aggregate_failures(graphics.extgstate_htp, "PDFA1B-EXTGSTATE-HTP-001", failures);
    aggregate_failures(graphics.halftone_types, "PDFA1B-HALFTONE-TYPE-001", failures);
    aggregate_failures(graphics.halftone_names, "PDFA1B-HALFTONE-NAME-001", failures);
    aggregate_failures(content.icc_cmyk_overprint, "PDFA1B-ICCBased-CMYK-OVERPRINT-001",
                       failures);
    aggregate_failures(content.inherited_resources, "PDFA1B-CONTENT-RESOURCES-001", failures);
    aggregate_failures(graphics.halftone_transfer_functions,
                       "PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", failures);
  }
  // All undefined operators are joined into one failure: two entries read "ctx1: op1; ctx2: op2".
  if (!content.undefined_operators.empty()) {
    std::string listed;
    for (const auto &[op, context] : content.undefined_operators) {
      if (!listed.empty())
        listed += "; ";
      listed += format("{}: {}", context, op);
    }
    failures.push(failure("PDFA1B-CONTENT-OPERATOR-001",
                          format("content uses operators not defined by PDF 1.4: {}", listed),
                          std::nullopt, FailureCategory::Conformance));
  }
  // Each optional inline-image context yields at most one failure, with no location.
  if (content.inline_image_lzw_context)
    failures.push(failure("PDFA1B-INLINE-IMAGE-LZW-001",
                          format("{} uses an LZW filter", *content.inline_image_lzw_context),
                          std::nullopt, FailureCategory::Conformance));
  // Shares its rule id with the image /Interpolate findings of validate_xobjects.
  if (content.inline_image_interpolate_context)
    failures.push(failure("PDFA1B-IMAGE-INTERPOLATE-001",
                          format("{} has /Interpolate true",
                                 *content.inline_image_interpolate_context),
                          std::nullopt, FailureCategory::Conformance));
}

} // namespace velt
