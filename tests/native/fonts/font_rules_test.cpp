// The font rules over a synthetic summary in which every list holds its own finding: which
// list feeds which rule for each profile, in which order, with which message, object id and
// failed-check count.
#include "validation/fonts/font_rules.hpp"

#include "validation/core/rule_groups.hpp"
#include "validation/document/plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace velt {
namespace {

using P = ValidationProfile;

// (rule id, message, object number or 0 for none)
using Row = std::tuple<std::string, std::string, uint32_t>;

// Builds an InspectionSummary in which each font_embedding list holds exactly one finding. That
// finding's description is the field's own name and its object number is unique, so any emitted
// row can be traced back to the list that fed it.
struct Filled {
  InspectionSummary inspections;
  // row() reads this map with at(), so an expected row that names a field the constructor never
  // filled throws std::out_of_range instead of comparing.
  std::map<std::string, uint32_t> ids; // the field's finding's object number
  // Numbering starts at 1 so that 0 stays free to mean "no object id" in a Row.
  uint32_t next = 1;

  // Records the number before post-incrementing it, always with generation 0: the first call
  // ("failures") gets object 1, the second ("invalid_types") gets 2, and so on.
  RuleFailure finding(const std::string &field) {
    ids[field] = next;
    return RuleFailure{PdfObjectId{next++, 0}, field};
  }
  void add(std::vector<RuleFailure> &list, const std::string &field) {
    list.push_back(finding(field));
  }
  // Overload for tally-typed lists, which take findings through push rather than push_back.
  void add(SortedFailureTally &list, const std::string &field) { list.push(finding(field)); }

  // The call order fixes each list's object number. The expected rows look numbers up by field
  // name, so this order need not match the order in which the rules emit.
  Filled() {
    FontEmbeddingSummary &f = inspections.font_embedding;
    add(f.failures, "failures");
    add(f.invalid_types, "invalid_types");
    add(f.invalid_subtypes, "invalid_subtypes");
    add(f.invalid_base_fonts, "invalid_base_fonts");
    add(f.invalid_first_chars, "invalid_first_chars");
    add(f.invalid_last_chars, "invalid_last_chars");
    add(f.invalid_widths, "invalid_widths");
    add(f.invalid_font_file_subtypes, "invalid_font_file_subtypes");
    add(f.invalid_font_file_subtypes_pdfa2, "invalid_font_file_subtypes_pdfa2");
    add(f.incompatible_type0_system_info, "incompatible_type0_system_info");
    add(f.incompatible_type0_system_info_pdfa2, "incompatible_type0_system_info_pdfa2");
    add(f.incompatible_type0_system_info_pdfua1, "incompatible_type0_system_info_pdfua1");
    add(f.invalid_cid_to_gid_maps, "invalid_cid_to_gid_maps");
    add(f.invalid_cid_to_gid_maps_pdfa2, "invalid_cid_to_gid_maps_pdfa2");
    add(f.unembedded_cmaps, "unembedded_cmaps");
    add(f.unembedded_cmaps_pdfa1, "unembedded_cmaps_pdfa1");
    add(f.invalid_cmap_wmodes, "invalid_cmap_wmodes");
    add(f.invalid_cmap_cids, "invalid_cmap_cids");
    add(f.invalid_cmap_references, "invalid_cmap_references");
    add(f.oversized_cmap_cids, "oversized_cmap_cids");
    add(f.invalid_type1_subset_charsets, "invalid_type1_subset_charsets");
    add(f.invalid_type1_subset_charsets_pdfa2, "invalid_type1_subset_charsets_pdfa2");
    add(f.missing_type1_subset_charsets, "missing_type1_subset_charsets");
    add(f.invalid_type1_charsets_pdfua1, "invalid_type1_charsets_pdfua1");
    add(f.invalid_cid_subset_cidsets, "invalid_cid_subset_cidsets");
    add(f.invalid_cid_subset_cidsets_pdfua1, "invalid_cid_subset_cidsets_pdfua1");
    add(f.missing_cid_subset_cidsets, "missing_cid_subset_cidsets");
    add(f.invalid_nonsymbolic_truetype_encodings, "invalid_nonsymbolic_truetype_encodings");
    add(f.invalid_nonsymbolic_truetype_encodings_pdfa2,
        "invalid_nonsymbolic_truetype_encodings_pdfa2");
    add(f.invalid_nonsymbolic_truetype_encodings_pdfua1,
        "invalid_nonsymbolic_truetype_encodings_pdfua1");
    add(f.invalid_nonsymbolic_truetype_cmaps, "invalid_nonsymbolic_truetype_cmaps");
    add(f.invalid_symbolic_truetype_encodings, "invalid_symbolic_truetype_encodings");
    add(f.invalid_symbolic_truetype_cmaps, "invalid_symbolic_truetype_cmaps");
    add(f.invalid_symbolic_truetype_cmaps_pdfa2, "invalid_symbolic_truetype_cmaps_pdfa2");
    add(f.invalid_unicode_mappings, "invalid_unicode_mappings");
    add(f.invalid_unicode_values, "invalid_unicode_values");
    add(f.invalid_unicode_values_pdfua1, "invalid_unicode_values_pdfua1");
    add(f.unicode_pua_without_actual_text, "unicode_pua_without_actual_text");
    add(f.notdef_glyphs, "notdef_glyphs");
    add(f.notdef_glyphs_pdfua1, "notdef_glyphs_pdfua1");
    add(f.missing_truetype_glyphs, "missing_truetype_glyphs");
    add(f.missing_type1_glyphs, "missing_type1_glyphs");
    add(f.inconsistent_truetype_widths, "inconsistent_truetype_widths");
    // Filled through push directly; finding() still records its number under the field name.
    f.excessive_graphics_state_nesting.push(finding("excessive_graphics_state_nesting"));
  }

  // Runs the font rules and flattens each failure into a Row. PdfUa1 goes to validate_fonts_pdfua
  // and every other profile to validate_fonts_pdfa. When checks is given it receives
  // failures.failed_checks.
  std::vector<Row> rows(P profile, ValidationMode mode = ValidationMode::Exhaustive,
                        uint64_t *checks = nullptr) const {
    // The document is empty, so the expected rows are derived from the summary lists alone.
    PdfDocument document;
    RuleContext ctx{document, inspections, profile, mode};
    ValidationFailures failures;
    if (profile == P::PdfUa1)
      validate_fonts_pdfua(ctx, failures);
    else
      validate_fonts_pdfa(ctx, failures);
    std::vector<Row> out;
    for (const ValidationFailure &f : failures.entries)
      out.emplace_back(f.rule_id, f.message, f.object_id ? f.object_id->object_number : 0);
    if (checks)
      *checks = failures.failed_checks;
    return out;
  }

  // The rule fed by one finding: its message is the field's name, its object id the finding's.
  Row row(const std::string &rule, const std::string &field) const {
    return {rule, field, ids.at(field)};
  }
};

// Expected PDF/A rows in emission order. view selects the base list for PDF/A-1 and the suffixed
// list otherwise. For example, on PdfA2b view("invalid_font_file_subtypes", "_pdfa2") yields
// "invalid_font_file_subtypes_pdfa2", while on PdfA1b it yields "invalid_font_file_subtypes".
std::vector<Row> pdfa_rows(const Filled &s, P profile) {
  // Only PdfA1b and PdfA1a take the PDF/A-1 paths below.
  const bool pdfa1 = profile == P::PdfA1b || profile == P::PdfA1a;
  const auto view = [&](const std::string &field, const std::string &suffix) {
    return pdfa1 ? field : field + suffix;
  };
  std::vector<Row> rows = {
      s.row("PDFA1B-FONT-TYPE-001", "invalid_types"),
      s.row("PDFA1B-FONT-SUBTYPE-001", "invalid_subtypes"),
      s.row("PDFA1B-FONT-BASEFONT-001", "invalid_base_fonts"),
      s.row("PDFA1B-FONT-FIRSTCHAR-001", "invalid_first_chars"),
      s.row("PDFA1B-FONT-LASTCHAR-001", "invalid_last_chars"),
      s.row("PDFA1B-FONT-WIDTHS-001", "invalid_widths"),
      s.row("PDFA1B-FONT-FILE-SUBTYPE-001", view("invalid_font_file_subtypes", "_pdfa2")),
      s.row("PDFA1B-TYPE0-CID-SYSTEM-INFO-001",
            view("incompatible_type0_system_info", "_pdfa2")),
      s.row("PDFA1B-CIDTOGIDMAP-001", view("invalid_cid_to_gid_maps", "_pdfa2")),
  };
  // Outside PDF/A-1 the CMap embedding rule reads unembedded_cmaps here. For PDF/A-1 the same rule
  // id fires later, from unembedded_cmaps_pdfa1, after the TrueType rows.
  if (!pdfa1)
    rows.push_back(s.row("PDFA1B-CMAP-EMBEDDING-001", "unembedded_cmaps"));
  rows.push_back(s.row("PDFA1B-CMAP-WMODE-001", "invalid_cmap_wmodes"));
  rows.push_back(s.row("PDFA1B-CMAP-CID-RANGE-001", "invalid_cmap_cids"));
  // The CMap reference rule is expected only outside PDF/A-1.
  if (!pdfa1)
    rows.push_back(s.row("PDFA1B-CMAP-REFERENCE-001", "invalid_cmap_references"));
  rows.push_back(s.row("PDFA1B-CMAP-MAX-CID-001", "oversized_cmap_cids"));
  // For PDF/A-1 the missing-charset finding comes just before the invalid-charset finding, under
  // the same rule id. Other profiles never emit missing_type1_subset_charsets.
  if (pdfa1)
    rows.push_back(s.row("PDFA1B-TYPE1-SUBSET-CHARSET-001", "missing_type1_subset_charsets"));
  // Rows common to every PDF/A profile, in this fixed order, with graphics-state nesting last
  // among them.
  for (Row row : {
           s.row("PDFA1B-TYPE1-SUBSET-CHARSET-001", view("invalid_type1_subset_charsets", "_pdfa2")),
           s.row("PDFA1B-CID-SUBSET-CIDSET-001", "invalid_cid_subset_cidsets"),
           s.row("PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001",
                 view("invalid_nonsymbolic_truetype_encodings", "_pdfa2")),
           s.row("PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", "invalid_symbolic_truetype_encodings"),
           s.row("PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001",
                 view("invalid_symbolic_truetype_cmaps", "_pdfa2")),
           s.row("PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", "missing_truetype_glyphs"),
           s.row("PDFA1B-TYPE1-GLYPH-PRESENCE-001", "missing_type1_glyphs"),
           s.row("PDFA1B-TRUETYPE-GLYPH-WIDTH-001", "inconsistent_truetype_widths"),
           s.row("PDFA1B-GRAPHICS-STATE-NESTING-001", "excessive_graphics_state_nesting"),
       })
    rows.push_back(row);
  // PDF/A-1 reuses existing rule ids for three more lists: missing CIDSets under the CIDSet rule,
  // nonsymbolic TrueType cmaps under the nonsymbolic encoding rule, and its own CMap embedding
  // list. Other profiles report the nonsymbolic cmaps under a separate cmap rule id.
  if (pdfa1) {
    rows.push_back(s.row("PDFA1B-CID-SUBSET-CIDSET-001", "missing_cid_subset_cidsets"));
    rows.push_back(
        s.row("PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", "invalid_nonsymbolic_truetype_cmaps"));
    rows.push_back(s.row("PDFA1B-CMAP-EMBEDDING-001", "unembedded_cmaps_pdfa1"));
  } else {
    rows.push_back(
        s.row("PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", "invalid_nonsymbolic_truetype_cmaps"));
  }
  // The a and u conformance levels; PDF/A-1 has no u level here.
  const bool unicode = profile == P::PdfA1a || profile == P::PdfA2a || profile == P::PdfA2u ||
                       profile == P::PdfA3a || profile == P::PdfA3u;
  if (unicode)
    rows.push_back(s.row("PDFA1A-UNICODE-MAPPING-001", "invalid_unicode_mappings"));
  // The Unicode value rule applies to the Unicode profiles except PdfA1a.
  if (unicode && !pdfa1)
    rows.push_back(s.row("PDFA1B-UNICODE-VALUE-001", "invalid_unicode_values"));
  // The private-use-area rule fires only for PdfA2a and PdfA3a.
  if (profile == P::PdfA2a || profile == P::PdfA3a)
    rows.push_back(
        s.row("PDFA1A-UNICODE-PUA-ACTUALTEXT-001", "unicode_pua_without_actual_text"));
  // The .notdef glyph rule applies to every PDF/A profile except the PDF/A-1 pair.
  if (!pdfa1)
    rows.push_back(s.row("PDFA1B-NOTDEF-GLYPH-001", "notdef_glyphs"));
  // The embedding rule always comes last, and its message wraps the finding's description in a
  // sentence instead of using the bare field name, so row() cannot build it.
  rows.emplace_back("PDFA1B-FONT-EMBEDDING-001", "font program is not embedded for failures",
                    s.ids.at("failures"));
  return rows;
}

// Each PDF/A profile must emit exactly its expected rows, and no row from any list it does not
// read. The suffixed pdfua1 lists, for example, must stay silent.
TEST(FontRules, EveryProfileEmitsItsListsInTableOrder) {
  const Filled s;
  for (P profile : {P::PdfA1b, P::PdfA1a, P::PdfA2b, P::PdfA2a, P::PdfA2u, P::PdfA3b, P::PdfA3a,
                    P::PdfA3u}) {
    uint64_t checks = 0;
    const std::vector<Row> expected = pdfa_rows(s, profile);
    EXPECT_EQ(s.rows(profile, ValidationMode::Exhaustive, &checks), expected)
        << profile_code(profile);
    // Every list holds one finding, so each row adds one failed check. A check count that differs
    // from the row count means some rule counted findings it did not report.
    EXPECT_EQ(checks, expected.size()) << profile_code(profile);
  }
  // PDF/UA-1 reads some lists suffixed _pdfa2 (symbolic TrueType cmaps, CIDToGIDMap), and it
  // merges missing_truetype_glyphs with missing_type1_glyphs into one glyph-presence row.
  const std::vector<Row> pdfua = {
      s.row("PDFUA1-TYPE0-CID-SYSTEM-INFO-001", "incompatible_type0_system_info_pdfua1"),
      s.row("PDFUA1-FONT-EMBEDDING-001", "failures"),
      s.row("PDFUA1-FONT-TYPE1-CHARSET-001", "invalid_type1_charsets_pdfua1"),
      s.row("PDFUA1-CID-SUBSET-CIDSET-001", "invalid_cid_subset_cidsets_pdfua1"),
      // Two findings of different fonts: the least first, with its object id.
      s.row("PDFUA1-FONT-GLYPH-PRESENCE-001", "missing_truetype_glyphs"),
      s.row("PDFUA1-FONT-GLYPH-WIDTH-001", "inconsistent_truetype_widths"),
      s.row("PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", "invalid_nonsymbolic_truetype_cmaps"),
      s.row("PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001",
            "invalid_nonsymbolic_truetype_encodings_pdfua1"),
      s.row("PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", "invalid_symbolic_truetype_encodings"),
      s.row("PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", "invalid_symbolic_truetype_cmaps_pdfa2"),
      s.row("PDFUA1-FONT-UNICODE-MAPPING-001", "invalid_unicode_mappings"),
      s.row("PDFUA1-FONT-UNICODE-VALUE-001", "invalid_unicode_values_pdfua1"),
      s.row("PDFUA1-NOTDEF-GLYPH-001", "notdef_glyphs_pdfua1"),
      s.row("PDFUA1-CIDTOGIDMAP-001", "invalid_cid_to_gid_maps_pdfa2"),
      s.row("PDFUA1-CMAP-EMBEDDING-001", "unembedded_cmaps"),
      s.row("PDFUA1-CMAP-WMODE-001", "invalid_cmap_wmodes"),
      s.row("PDFUA1-CMAP-REFERENCE-001", "invalid_cmap_references"),
  };
  // The glyph-presence row stands for two findings, which the check count must reflect.
  uint64_t checks = 0;
  EXPECT_EQ(s.rows(P::PdfUa1, ValidationMode::Exhaustive, &checks), pdfua);
  EXPECT_EQ(checks, pdfua.size() + 1); // the glyph-presence rule counts both findings
}

// Replacing font_embedding with a default summary empties every list the constructor filled. Each
// profile in kAllProfiles, PdfUa1 included, must then yield no rows.
TEST(FontRules, EmptyListsFireNothing) {
  Filled s;
  s.inspections.font_embedding = FontEmbeddingSummary{};
  for (P profile : kAllProfiles)
    EXPECT_TRUE(s.rows(profile).empty()) << profile_code(profile);
}

// The glyph-presence rule reports one row carrying the least finding across both lists and counts
// every finding, duplicates included. Findings are ordered by absent id first, then object id,
// then description. Here a and b share object 5 0, so b's description ending in "a" sorts before
// a's ending in "b".
TEST(FontRules, PdfuaGlyphPresenceJoinsBothTalliesInObjectOrder) {
  const RuleFailure a{PdfObjectId{5, 0}, "font object 5 0 b"};
  const RuleFailure b{PdfObjectId{5, 0}, "font object 5 0 a"};
  const RuleFailure direct{std::nullopt, "direct font /F1 in page 1 z"};
  struct Case {
    std::vector<RuleFailure> truetype, type1;
    Row expected;
    uint64_t checks;
  };
  // Each case expects exactly one row, built from the least finding's description and object
  // number, plus the total number of findings as its check count.
  const std::vector<Case> cases = {
      {{a, a}, {}, {"PDFUA1-FONT-GLYPH-PRESENCE-001", a.description, 5}, 2},
      {{a}, {a}, {"PDFUA1-FONT-GLYPH-PRESENCE-001", a.description, 5}, 2},
      {{a}, {b}, {"PDFUA1-FONT-GLYPH-PRESENCE-001", b.description, 5}, 2},
      {{a, b}, {}, {"PDFUA1-FONT-GLYPH-PRESENCE-001", b.description, 5}, 2},
      // No object id sorts first.
      {{a}, {direct}, {"PDFUA1-FONT-GLYPH-PRESENCE-001", direct.description, 0}, 2},
  };
  // Each case starts from a fresh, emptied summary, so findings never carry over between cases.
  for (const Case &c : cases) {
    Filled s;
    s.inspections.font_embedding = FontEmbeddingSummary{};
    for (const RuleFailure &f : c.truetype)
      s.inspections.font_embedding.missing_truetype_glyphs.push(f);
    for (const RuleFailure &f : c.type1)
      s.inspections.font_embedding.missing_type1_glyphs.push(f);
    uint64_t checks = 0;
    EXPECT_EQ(s.rows(P::PdfUa1, ValidationMode::Exhaustive, &checks), std::vector<Row>{c.expected});
    EXPECT_EQ(checks, c.checks);
  }
}

// In Exhaustive mode PdfA2b emits both the .notdef row and the embedding row that follows it. In
// Lazy mode the .notdef failure is already known, so the embedding row is never emitted.
TEST(FontRules, LazyModeStopsAfterTheLastRowsOnceAFailureIsKnown) {
  Filled s;
  s.inspections.font_embedding = FontEmbeddingSummary{};
  FontEmbeddingSummary &f = s.inspections.font_embedding;
  f.notdef_glyphs = {RuleFailure{PdfObjectId{3, 0}, "font object 3 0 n"}};
  f.failures = {RuleFailure{PdfObjectId{4, 0}, "font object 4 0"}};
  EXPECT_EQ(s.rows(P::PdfA2b, ValidationMode::Lazy),
            (std::vector<Row>{{"PDFA1B-NOTDEF-GLYPH-001", "font object 3 0 n", 3}}));
  // With the default Exhaustive mode, both rows appear.
  EXPECT_EQ(s.rows(P::PdfA2b).size(), 2u);
}

} // namespace
} // namespace velt
