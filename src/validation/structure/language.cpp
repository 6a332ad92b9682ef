/*
 * Checks /Lang text against three tag grammars built on one subtag scanner. The grammars differ
 * only in whether digits may follow the first subtag and whether empty text passes.
 * inspect_dictionary_with resolves a dictionary's /Lang and applies the chosen grammar to its
 * decoded text.
 */
#include "validation/structure/language.hpp"

#include "validation/core/format.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

namespace velt {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Every subtag 1-8 characters; the first letters only, the others letters, or letters and
// digits when `digits_after_first`.
bool subtags_match(std::string_view text, bool digits_after_first) {
  bool first = true;
  for (;;) {
    // Splits at the next hyphen. For "en-US" the first pass takes "en", drops three bytes and ends
    // on "US" with no hyphen left. For "en-" the second pass meets an empty subtag and fails.
    std::size_t end = text.find('-');
    std::string_view subtag = text.substr(0, end);
    if (subtag.empty() || subtag.size() > 8)
      return false;
    for (char c : subtag)
      if (!is_ascii_letter(c) && !(digits_after_first && !first && is_ascii_digit(c)))
        return false;
    if (end == std::string_view::npos)
      return true;
    text.remove_prefix(end + 1);
    first = false;
  }
}

} // namespace

bool is_language_tag(std::string_view text) {
  return text.empty() || subtags_match(text, false);
}

bool is_language_tag_pdfa23(std::string_view text) {
  return text.empty() || subtags_match(text, true);
}

bool is_language_tag_pdfua1(std::string_view text) {
  return !text.empty() && subtags_match(text, true);
}

std::optional<RuleFailure>
inspect_dictionary_with(const pdf::LoadedDocument &document, const PdfDictionary &dictionary,
                        std::optional<PdfObjectId> object_id, std::string_view label,
                        LanguageTagPredicate predicate, uint64_t max_reference_depth) {
  const PdfObject *lang = dictionary.get("Lang");
  if (lang == nullptr)
    return std::nullopt;
  auto resolved = resolve(document.objects, *lang, max_reference_depth);
  if (!resolved)
    return std::nullopt;
  const pdf::PdfString *text = (*resolved)->as_string();
  if (text == nullptr || predicate(decode_canonical_pdf_string(text->bytes)))
    return std::nullopt;
  return RuleFailure{object_id,
                     format("{} /Lang is not an RFC 1766 language identifier", label)};
}

} // namespace velt
