// The passes over the rendered codes of every recorded font (glyph presence, .notdef, widths,
// /CharSet and /CIDSet). They arrive with the font-program checks; until then they find nothing.
#include "validation/fonts/font_embedding.hpp"

namespace velt::font_embedding {

Result<void> Scanner::inspect_type1_subset_font(const PdfDictionary &,
                                                std::optional<PdfObjectId>, std::string_view) {
  return {};
}
Result<void> Scanner::cache_rendered_cids() { return {}; }
Result<void> Scanner::inspect_rendered_notdef_glyphs() { return {}; }
Result<void> Scanner::inspect_pdfua1_notdef_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_truetype_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_type1_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_type3_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_cff_type1_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_cidfont_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_type1_subset_charsets() { return {}; }
Result<void> Scanner::inspect_rendered_cid_subset_sets() { return {}; }
Result<void> Scanner::inspect_cid_subset_sets_pdfua1() { return {}; }

} // namespace velt::font_embedding
