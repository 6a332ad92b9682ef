/*
 * Turns the font findings gathered in a FontEmbeddingSummary into validation failures for the
 * PDF/A and PDF/UA profiles. Each rule reads one finding list, or picks between a PDF/A-1 list and
 * a PDF/A-2/3 list by profile. Each list then becomes failures through aggregate_failures or its
 * located variant. Rules append to `failures` in a fixed order, so the order of the calls is the
 * order of the report. In lazy mode, validate_fonts_pdfa returns at set points once any failure
 * has been recorded.
 */
#include "validation/fonts/font_rules.hpp"

#include "validation/core/format.hpp"
#include "validation/core/rule_groups.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace velt {
namespace {

// The two glyph-presence tallies as one list sorted by (object id, description): its least
// finding is the rule's failure.
void aggregate_sorted(const SortedFailureTally &a, const SortedFailureTally &b,
                      std::string_view rule_id, ValidationFailures &failures) {
  // With both tallies empty, the rule adds neither a failure nor any checks.
  if (a.empty() && b.empty())
    return;
  const RuleFailure *least = nullptr;
  // The least finding is compared across both tallies with font_failure_less, so the single
  // reported failure does not depend on which tally held it.
  for (const SortedFailureTally *tally : {&a, &b})
    if (!tally->empty() && (least == nullptr || font_failure_less(*tally->least, *least)))
      least = &*tally->least;
  // When one failure per rule is listed, the ordered least is reported. Otherwise the kept
  // findings of `a` come first, then those of `b`, cut to listed_count.
  if (failures.listed_per_rule == 1) {
    failures.entries.push_back(
        finding_failure(*least, rule_id, std::nullopt, FailureCategory::Conformance));
  } else {
    // A listing gives the findings in the order they were found.
    std::vector<RuleFailure> listed(a.tally.kept());
    listed.insert(listed.end(), b.tally.kept().begin(), b.tally.kept().end());
    for (uint64_t i = 0; i < listed_count(failures, listed.size()); ++i)
      failures.entries.push_back(
          finding_failure(listed[i], rule_id, std::nullopt, FailureCategory::Conformance));
  }
  // Checks count every finding in both tallies, not just the listed ones.
  failures.add_checks(a.size());
  failures.add_checks(b.size());
}

// Looks at all failures recorded so far, including those of other rules. A failure found earlier
// therefore also stops these font rules.
[[nodiscard]] bool lazy_stop(const RuleContext &ctx, const ValidationFailures &failures) {
  return ctx.mode == ValidationMode::Lazy && !failures.entries.empty();
}

} // namespace

void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary &fonts,
                                ValidationFailures &failures) {
  // Any profile that is not PDF/A-2 or 3 takes the PDF/A-1 lists and rules below.
  const bool pdfa1 = !is_pdfa_2_or_3(profile);
  // Picks the PDF/A-1 or PDF/A-2/3 finding list for rules whose findings differ by part. The
  // returned reference points into `fonts`.
  const auto view = [pdfa1](const std::vector<RuleFailure> &pdfa1_list,
                            const std::vector<RuleFailure> &pdfa2_list)
      -> const std::vector<RuleFailure> & { return pdfa1 ? pdfa1_list : pdfa2_list; };
  aggregate_failures(fonts.invalid_types, "PDFA1B-FONT-TYPE-001", failures);
  aggregate_failures(fonts.invalid_subtypes, "PDFA1B-FONT-SUBTYPE-001", failures);
  aggregate_failures(fonts.invalid_base_fonts, "PDFA1B-FONT-BASEFONT-001", failures);
  aggregate_failures(fonts.invalid_first_chars, "PDFA1B-FONT-FIRSTCHAR-001", failures);
  aggregate_failures(fonts.invalid_last_chars, "PDFA1B-FONT-LASTCHAR-001", failures);
  aggregate_failures(fonts.invalid_widths, "PDFA1B-FONT-WIDTHS-001", failures);
  aggregate_failures(view(fonts.invalid_font_file_subtypes, fonts.invalid_font_file_subtypes_pdfa2),
                     "PDFA1B-FONT-FILE-SUBTYPE-001", failures);
  aggregate_failures(view(fonts.incompatible_type0_system_info,
                          fonts.incompatible_type0_system_info_pdfa2),
                     "PDFA1B-TYPE0-CID-SYSTEM-INFO-001", failures);
  aggregate_failures(view(fonts.invalid_cid_to_gid_maps, fonts.invalid_cid_to_gid_maps_pdfa2),
                     "PDFA1B-CIDTOGIDMAP-001", failures);
  // PDF/A-2/3 reports CMap embedding here from `unembedded_cmaps`. PDF/A-1 reports it at the end
  // from its own list.
  if (!pdfa1)
    aggregate_failures(fonts.unembedded_cmaps, "PDFA1B-CMAP-EMBEDDING-001", failures);
  aggregate_failures(fonts.invalid_cmap_wmodes, "PDFA1B-CMAP-WMODE-001", failures);
  aggregate_failures(fonts.invalid_cmap_cids, "PDFA1B-CMAP-CID-RANGE-001", failures);
  if (!pdfa1)
    aggregate_failures(fonts.invalid_cmap_references, "PDFA1B-CMAP-REFERENCE-001", failures);
  aggregate_failures(fonts.oversized_cmap_cids, "PDFA1B-CMAP-MAX-CID-001", failures);
  // Under PDF/A-1, PDFA1B-TYPE1-SUBSET-CHARSET-001 can be reported twice: once for missing
  // charsets and once for invalid ones.
  if (pdfa1)
    aggregate_failures(fonts.missing_type1_subset_charsets, "PDFA1B-TYPE1-SUBSET-CHARSET-001",
                       failures);
  aggregate_failures(view(fonts.invalid_type1_subset_charsets,
                          fonts.invalid_type1_subset_charsets_pdfa2),
                     "PDFA1B-TYPE1-SUBSET-CHARSET-001", failures);
  aggregate_failures(fonts.invalid_cid_subset_cidsets, "PDFA1B-CID-SUBSET-CIDSET-001", failures);
  aggregate_failures(view(fonts.invalid_nonsymbolic_truetype_encodings,
                          fonts.invalid_nonsymbolic_truetype_encodings_pdfa2),
                     "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", failures);
  aggregate_failures(fonts.invalid_symbolic_truetype_encodings,
                     "PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", failures);
  aggregate_failures(view(fonts.invalid_symbolic_truetype_cmaps,
                          fonts.invalid_symbolic_truetype_cmaps_pdfa2),
                     "PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", failures);
  // The glyph-presence and width tallies are aggregated through their `tally` member, each under
  // its own rule here. PDF/UA joins the two presence tallies into one rule.
  aggregate_failures(fonts.missing_truetype_glyphs.tally, "PDFA1B-TRUETYPE-GLYPH-PRESENCE-001",
                     failures);
  aggregate_failures(fonts.missing_type1_glyphs.tally, "PDFA1B-TYPE1-GLYPH-PRESENCE-001",
                     failures);
  aggregate_failures(fonts.inconsistent_truetype_widths.tally, "PDFA1B-TRUETYPE-GLYPH-WIDTH-001",
                     failures);
  aggregate_failures(fonts.excessive_graphics_state_nesting, "PDFA1B-GRAPHICS-STATE-NESTING-001",
                     failures);
  // Under PDF/A-1, the missing-CIDSet and non-symbolic cmap findings are added to rule ids already
  // used above. Those ids can then carry a second joined failure. Under PDF/A-2/3, the cmap
  // findings have their own CMAP rule.
  if (pdfa1) {
    aggregate_failures(fonts.missing_cid_subset_cidsets, "PDFA1B-CID-SUBSET-CIDSET-001",
                       failures);
    aggregate_failures(fonts.invalid_nonsymbolic_truetype_cmaps,
                       "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", failures);
    aggregate_failures(fonts.unembedded_cmaps_pdfa1, "PDFA1B-CMAP-EMBEDDING-001", failures);
  } else {
    aggregate_failures(fonts.invalid_nonsymbolic_truetype_cmaps,
                       "PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", failures);
  }
}

void validate_font_embedding(const FontEmbeddingSummary &fonts, ValidationFailures &failures) {
  // No findings means no failures and no checks.
  if (fonts.failures.empty())
    return;
  for (uint64_t i = 0; i < listed_count(failures, fonts.failures.size()); ++i) {
    const RuleFailure &finding = fonts.failures[i];
    failures.entries.push_back(failure("PDFA1B-FONT-EMBEDDING-001",
                                       format("font program is not embedded for {}",
                                              finding.description),
                                       finding.object_id, FailureCategory::Conformance));
  }
  failures.add_checks(fonts.failures.size());
}

void validate_fonts_pdfa(const RuleContext &ctx, ValidationFailures &failures) {
  const FontEmbeddingSummary &fonts = ctx.inspections.font_embedding;
  const ValidationProfile profile = ctx.profile;
  validate_font_dictionaries(profile, fonts, failures);
  // Conformance 'a' or 'u' enables the Unicode-mapping rule. A profile with no conformance letter
  // compares unequal to both.
  const std::optional<char> conformance = pdfa_conformance(profile);
  const bool unicode_level = conformance == 'a' || conformance == 'u';
  const bool pdfa23 = is_pdfa_2_or_3(profile);
  if (unicode_level)
    aggregate_failures(fonts.invalid_unicode_mappings, "PDFA1A-UNICODE-MAPPING-001", failures);
  if (pdfa23 && unicode_level)
    aggregate_failures(fonts.invalid_unicode_values, "PDFA1B-UNICODE-VALUE-001", failures);
  // Under lazy mode the returns below also skip the later rules, so notdef and embedding failures
  // go unreported once an earlier failure exists. For example, a PDF/A-2a file with a dictionary
  // failure stops after the PUA rule.
  if (pdfa23 && conformance == 'a') {
    aggregate_failures(fonts.unicode_pua_without_actual_text, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001",
                       failures);
    if (lazy_stop(ctx, failures))
      return;
  }
  if (pdfa23) {
    aggregate_failures(fonts.notdef_glyphs, "PDFA1B-NOTDEF-GLYPH-001", failures);
    if (lazy_stop(ctx, failures))
      return;
  }
  // Embedding runs for every PDF/A profile unless a lazy stop returned first.
  validate_font_embedding(fonts, failures);
}

void validate_fonts_pdfua(const RuleContext &ctx, ValidationFailures &failures) {
  const FontEmbeddingSummary &fonts = ctx.inspections.font_embedding;
  // Each PDF/UA rule reports its findings with location and no extra detail, through
  // aggregate_failures_with_location.
  const auto located = [&failures](const std::vector<RuleFailure> &findings,
                                   std::string_view rule_id) {
    aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
  };
  located(fonts.incompatible_type0_system_info_pdfua1, "PDFUA1-TYPE0-CID-SYSTEM-INFO-001");
  located(fonts.failures, "PDFUA1-FONT-EMBEDDING-001");
  located(fonts.invalid_type1_charsets_pdfua1, "PDFUA1-FONT-TYPE1-CHARSET-001");
  located(fonts.invalid_cid_subset_cidsets_pdfua1, "PDFUA1-CID-SUBSET-CIDSET-001");
  // TrueType and Type 1 glyph presence share one PDF/UA rule, so one least finding is chosen over
  // both tallies.
  aggregate_sorted(fonts.missing_truetype_glyphs, fonts.missing_type1_glyphs,
                   "PDFUA1-FONT-GLYPH-PRESENCE-001", failures);
  // The width findings come from the tally, not a plain list, so the call is made directly rather
  // than through `located`.
  aggregate_failures_with_location(fonts.inconsistent_truetype_widths.tally,
                                   "PDFUA1-FONT-GLYPH-WIDTH-001", std::nullopt, failures);
  located(fonts.invalid_nonsymbolic_truetype_cmaps, "PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001");
  located(fonts.invalid_nonsymbolic_truetype_encodings_pdfua1,
          "PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001");
  located(fonts.invalid_symbolic_truetype_encodings, "PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001");
  located(fonts.invalid_symbolic_truetype_cmaps_pdfa2, "PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001");
  located(fonts.invalid_unicode_mappings, "PDFUA1-FONT-UNICODE-MAPPING-001");
  located(fonts.invalid_unicode_values_pdfua1, "PDFUA1-FONT-UNICODE-VALUE-001");
  located(fonts.notdef_glyphs_pdfua1, "PDFUA1-NOTDEF-GLYPH-001");
  located(fonts.invalid_cid_to_gid_maps_pdfa2, "PDFUA1-CIDTOGIDMAP-001");
  located(fonts.unembedded_cmaps, "PDFUA1-CMAP-EMBEDDING-001");
  located(fonts.invalid_cmap_wmodes, "PDFUA1-CMAP-WMODE-001");
  located(fonts.invalid_cmap_references, "PDFUA1-CMAP-REFERENCE-001");
}

} // namespace velt
