#pragma once
// Language tags: the three grammars a /Lang value is held to, and the check of one dictionary's
// /Lang that the catalog, structure elements, marked content and interactive objects share.
#include "pdf/document.hpp"
#include "validation/core/report.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velt {

// The tests take decoded text (UTF-8). Subtags are the pieces between hyphens; an empty piece
// (two adjacent hyphens, a leading or a trailing one) fails every grammar. Only ASCII letters
// and digits can pass, so any other byte, non-ASCII included, fails.

// PDF/A-1: the empty text passes; every subtag 1-8 ASCII letters.
[[nodiscard]] bool is_language_tag(std::string_view text);
// PDF/A-2 and PDF/A-3: the empty text passes; the first subtag 1-8 ASCII letters, the others
// 1-8 ASCII letters or digits.
[[nodiscard]] bool is_language_tag_pdfa23(std::string_view text);
// PDF/UA-1: as PDF/A-2/3, but the empty text fails.
[[nodiscard]] bool is_language_tag_pdfua1(std::string_view text);

using LanguageTagPredicate = bool (*)(std::string_view);

// Tests the dictionary's /Lang against `predicate` when it resolves to a string: a failing tag
// gives "{label} /Lang is not an RFC 1766 language identifier" with `object_id`. An absent /Lang,
// one of another type or one that does not resolve (depth error included) gives nothing.
[[nodiscard]] std::optional<RuleFailure>
inspect_dictionary_with(const pdf::LoadedDocument &document, const PdfDictionary &dictionary,
                        std::optional<PdfObjectId> object_id, std::string_view label,
                        LanguageTagPredicate predicate, uint64_t max_reference_depth);

} // namespace velt
