#pragma once
// Findings about ICC-based, DeviceN and Separation colour spaces, and the device colour spaces
// that content really uses.
#include "pdf/document.hpp"
#include "validation/content/content_support.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velt {

struct ValidationFailures;

enum class DeviceColorSpace : uint8_t { Gray = 0, Rgb = 1, Cmyk = 2 };

// Filled by its inspection; every list empty, every flag false and every count zero by default.
// The profile lists are in key order (indirect profiles by id, then direct ones by context).
// The DeviceN and Separation findings, which repeat with the selections, are kept as tallies:
// a flood of them costs one record, and the aggregated failure is the one the full list gives.
struct IccBasedSummary {
  std::vector<RuleFailure> failures;
  std::vector<RuleFailure> failures_pdfa2;
  std::vector<RuleFailure> component_failures;
  std::optional<std::string> device_gray_context;
  std::optional<std::string> device_rgb_context;
  std::optional<std::string> device_cmyk_context;
  // The page of each first context, when it is on a page.
  std::optional<uint32_t> device_gray_page;
  std::optional<uint32_t> device_rgb_page;
  std::optional<uint32_t> device_cmyk_page;
  FailureTally invalid_devicen_components;
  FailureTally invalid_devicen_components_pdfa2;
  FailureTally invalid_devicen_colorants;
  FailureTally inconsistent_separations;
};

namespace icc_based {

// Examines every colour space the content selected, every DeviceN array of the document and
// the Separation spaces that share a name. Ends with ReferenceDepth, IccDecodeLimit or
// UnexpectedObject("could not decode Separation stream"); everything else is a finding.
[[nodiscard]] Result<IccBasedSummary> inspect(const pdf::LoadedDocument &document,
                                              const ContentExecutionSummary &execution,
                                              const SafetyLimits &limits);

// Whether two values are equivalent as colour-space parts: arrays and dictionaries by their
// elements, streams by their dictionaries (without /Filter and /DecodeParms) and their decoded
// bytes, everything else by value. Each pair of indirect objects is compared once per
// comparer; depth and cycle errors are those a plain recursive comparison would give.
class EquivalenceComparer {
public:
  EquivalenceComparer(const pdf::LoadedDocument &document, const SafetyLimits &limits);
  ~EquivalenceComparer();
  EquivalenceComparer(const EquivalenceComparer &) = delete;
  EquivalenceComparer &operator=(const EquivalenceComparer &) = delete;

  [[nodiscard]] Result<bool> equivalent_pdf_objects(const pdf::PdfObject &left,
                                                    const pdf::PdfObject &right, uint64_t depth);
  // The streams decoded so far (each once).
  [[nodiscard]] std::size_t decoded_stream_count() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace icc_based

// The device-colour rules: device colour spaces used against the PDF/A output colour space.
// Messages name `profile`, the profile being validated.
void validate_device_color_spaces(ValidationProfile profile,
                                  const std::optional<std::string> &output_color_space,
                                  const IccBasedSummary &summary, ValidationFailures &failures);

} // namespace velt
