#pragma once
// Language alternatives: the normalisation of XMP language tags and the choice of the item
// that represents an `rdf:Alt` of localized texts.
#include "validation/xmp/xmp_property.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// "x-default" stays; otherwise spaces are dropped, `_` becomes `-`, the second subtag is
// upper-cased and the others lower-cased ("en_us" gives "en-US").
[[nodiscard]] std::string normalize_xmp_language(std::string_view tag);

// The chosen item of a language alternative: the x-default item, else the first whose tag
// begins with x, else the first. Absent unless the property is a non-empty rdf:Alt whose
// items are all simple and carry xml:lang.
[[nodiscard]] std::optional<std::string> localized_text_value(const XmpProperty &property);

// localized_text_value of every top-level Dublin Core property with the local name, in order,
// absent results skipped.
[[nodiscard]] std::vector<std::string> localized_text_values(const XmpPropertyModel &model,
                                                             std::string_view local_name);

// Some language alternative of the packet has two or more items, all with xml:lang, and none
// of them x-default.
[[nodiscard]] bool has_lang_alt_without_x_default(const XmpPropertyModel &model);

} // namespace velt
