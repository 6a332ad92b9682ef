#pragma once
// Findings about graphics states and transparency: what the content pass applied (ExtGState
// dictionaries, XObjects, rendering intents, pages that drew with transparency) and the
// halftone and ExtGState dictionaries anywhere in the file.
#include "validation/content/content_support.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/model.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velt {

struct ValidationFailures;

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct GraphicsSummary {
  std::vector<RuleFailure> transfer_functions;
  std::vector<RuleFailure> transfer_functions_2;
  std::vector<RuleFailure> rendering_intents;
  std::vector<RuleFailure> extgstate_soft_masks;
  std::vector<RuleFailure> xobject_soft_masks;
  std::vector<RuleFailure> transparency_groups;
  std::vector<RuleFailure> pages_with_transparency_missing_cs;
  std::vector<RuleFailure> blend_modes;
  std::vector<RuleFailure> blend_modes_pdfa2;
  std::vector<RuleFailure> stroke_alpha;
  std::vector<RuleFailure> fill_alpha;
  std::vector<RuleFailure> extgstate_htp;
  std::vector<RuleFailure> halftone_types;
  std::vector<RuleFailure> halftone_names;
  std::vector<RuleFailure> halftone_transfer_functions;

  friend bool operator==(const GraphicsSummary &, const GraphicsSummary &) = default;
};

namespace graphics {

// Examines the used ExtGState dictionaries (each distinct one once), the used XObjects in key
// order, the page groups, and every plain dictionary of the object table. Only ReferenceDepth
// ends it; values of unexpected types are passed over.
[[nodiscard]] Result<GraphicsSummary> inspect(const LoadedDocument &document,
                                              const ContentExecutionSummary &content,
                                              const std::vector<PageEntry> &pages,
                                              const SafetyLimits &limits);

// The file-wide pass: every object of the table that is a plain dictionary (streams and nested
// values are not looked into), in id order, checked for /HTP, /HalftoneType and /HalftoneName.
// One linear pass that resolves nothing, so it cannot fail.
void inspect_all_halftones_and_extgstates(const LoadedDocument &document,
                                          GraphicsSummary &summary);

// The text of an alpha value as messages show it: the decimal integer, or the reader's real in
// its canonical six-decimal form.
[[nodiscard]] std::string alpha_text(const PdfObject &value);

} // namespace graphics

} // namespace velt
