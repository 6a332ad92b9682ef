/*
 * Declares the annotation inspection; catalog_contains_lang lets a /Contents pass the language
 * rule without a language on its structure element.
 */
#pragma once
// The annotation inspection.
#include "validation/interactive/annotations.hpp"
#include "validation/interactive/form_inspection.hpp"

namespace velt {

[[nodiscard]] Result<AnnotationSummary> inspect_annotations(const InteractiveContext &context,
                                                            bool catalog_contains_lang,
                                                            InspectionNeed need);

} // namespace velt
