#pragma once
// The font rules: the font-dictionary rules of every PDF/A profile and the embedding rule.
#include "validation/core/collection.hpp"
#include "validation/core/profile.hpp"
#include "validation/fonts/font_embedding.hpp"

namespace velt {

// The dictionary, CMap, CIDSet, TrueType, glyph and nesting rules, one joined failure per
// non-empty list, in their fixed order.
void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary &fonts,
                                ValidationFailures &failures);
// "font program is not embedded for ..." over the joined fonts.
void validate_font_embedding(const FontEmbeddingSummary &fonts, ValidationFailures &failures);

} // namespace velt
