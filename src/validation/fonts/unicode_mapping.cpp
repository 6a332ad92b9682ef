// The Unicode passes over the rendered text of every recorded font (ToUnicode coverage,
// reserved values, Private Use Area text). They arrive with the Unicode checks; until then they
// find nothing.
#include "validation/fonts/font_embedding.hpp"

namespace velt::font_embedding {

Result<void> Scanner::inspect_rendered_unicode_mappings() { return {}; }
Result<void> Scanner::inspect_unicode_values() { return {}; }
Result<void> Scanner::inspect_unicode_pua_actual_text() { return {}; }

} // namespace velt::font_embedding
