#pragma once
// The pieces of the Unicode passes that need no scanner: the fonts excused from a ToUnicode CMap,
// the record of a ToUnicode finding, and the (page, marked-content id) pairs that structure
// elements with /ActualText cover.
#include "pdf/object.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/model.hpp"

#include <bitset>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace velt::font_embedding {

struct FontUse;
struct Type1ProgramEncoding;

// A font whose text is Unicode-mappable without a ToUnicode CMap: a simple font over
// MacRomanEncoding, MacExpertEncoding or WinAnsiEncoding, or a Type 3 font with /Differences,
// whose /Differences names are all Adobe Glyph List or Symbol names; a Type 1 font
// whose /CharSet holds only StandardEncoding names or only Symbol names, or whose shown bytes
// name only Symbol glyphs (by the font's encoding, else the program's own); a Type 0 font over
// an Adobe GB1, CNS1, Japan1 or Korea1 CIDFont. Errors are those of reading the encoding, the
// descriptor and /CharSet.
[[nodiscard]] Result<bool> unicode_mapping_exception(const LoadedDocument &document,
                                                     const PdfDictionary &font,
                                                     std::string_view subtype,
                                                     const std::bitset<256> &shown_bytes,
                                                     const Type1ProgramEncoding *program_encoding,
                                                     const SafetyLimits &limits);

// (page object id, marked-content id) pairs whose text a structure element's /ActualText
// replaces.
using ActualTextCoverage = std::set<std::pair<PdfObjectId, int64_t>>;

// The marked-content ids of a /K value as stored (no reference is followed): an integer, a
// dictionary's /MCID integer, and those of arrays at any depth (walked on an explicit stack).
void collect_marked_content_ids(const PdfObject &value, std::vector<int64_t> &ids);

// Over every dictionary object with an /ActualText string, a /Type that is absent or StructElem,
// and a /Pg reference: the pairs of that page and each marked-content id of its /K. Fails only
// with ReferenceDepth (reading /ActualText and /Type).
[[nodiscard]] Result<ActualTextCoverage> actual_text_mcid_coverage(const LoadedDocument &document,
                                                                   const SafetyLimits &limits);

// Both ids known and the pair covered.
[[nodiscard]] bool structure_element_has_actual_text(const ActualTextCoverage &coverage,
                                                     std::optional<PdfObjectId> page_object_id,
                                                     std::optional<int64_t> marked_content_id);

} // namespace velt::font_embedding
