#pragma once
// The document's output intents: the destination profile each PDF/A intent names, and the
// output colour space that device colour, transparency groups and annotation colours are
// compared against. Works only on the output-intent summary made while loading; nothing is
// resolved or decoded here.
#include "validation/core/collection.hpp"
#include "validation/core/profile.hpp"
#include "validation/document/model.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velt {

// The data colour space ("RGB ", "CMYK", "GRAY", ...) of the destination profile of the last
// PDF/A output intent with a profile stream; nothing when that profile has no readable header,
// even if an earlier intent had one.
[[nodiscard]] std::optional<std::string>
pdfa_output_color_space(const std::vector<OutputIntentSummary> &entries);

// The output-intent rules of the PDF/A profiles, appended in their fixed order.
void validate_output_intents(ValidationProfile profile, const PdfDocument &document,
                             ValidationFailures &failures);

} // namespace velt
