#pragma once
// Findings about image and form XObjects.
#include "pdf/document.hpp"
#include "validation/content/content_support.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace velt {

enum class InspectionNeed : uint8_t;

// Filled by its inspection; every list empty, every flag false and every count zero by default.
// Findings are in key order of the XObjects the content reached, each at the XObject's id when
// it was reached through a reference.
struct XObjectSummary {
  std::vector<RuleFailure> image_alternates;
  std::vector<RuleFailure> image_opi;
  std::vector<RuleFailure> image_interpolate;
  std::vector<RuleFailure> image_bits_per_component;
  std::vector<RuleFailure> image_bits_per_component_pdfa2;
  // Channels, APPROX=1 colour specifications, colour method, enumerated colour space, bit depth.
  std::array<std::vector<RuleFailure>, 5> jpeg2000_failures;
  std::vector<RuleFailure> mask_bits_per_component;
  std::vector<RuleFailure> form_opi;
  std::vector<RuleFailure> form_postscript;
  std::vector<RuleFailure> form_reference;
  std::vector<RuleFailure> postscript_xobject;
};

namespace xobject {

// Examines every XObject of the content summary in key order; the empty summary when `need`
// is NotApplicable. Ends with ReferenceDepth, with ContentDecodeLimit for JPEG 2000 data over
// max_decoded_stream_size, or with the reader's parse error for a JPEG 2000 filter chain that
// does not decode.
[[nodiscard]] Result<XObjectSummary> inspect(const pdf::LoadedDocument &document,
                                             const ContentExecutionSummary &execution,
                                             const SafetyLimits &limits, InspectionNeed need);

} // namespace xobject

} // namespace velt
