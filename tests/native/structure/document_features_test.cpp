/*
 * Runs document_features::inspect over hand-built LoadedDocument object maps instead of parsed
 * files. Document seeds a catalog as object 1, and embed adds an embedded-file stream with
 * specifications pointing at it. inspect applies the PDF/A-2b plan's document-feature checks with
 * a caller's NestingContext, whose budget counts nested validation runs and whose path holds
 * digests of enclosing files. Tests cover findings for embedded files: one run per stream, repeats
 * on the path, and the depth cap. They also cover inherited page boxes under a reference depth
 * limit and the MIME type grammar.
 */
#include "validation/core/validation.hpp"
#include "validation/document/plan.hpp"
#include "validation/structure/structure_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velt {
namespace {

using pdf::PdfArray;

// Entries go through set in order, so a repeated key keeps its last value.
PdfObject dictionary(std::vector<std::pair<std::string, PdfObject>> entries) {
  PdfDictionary d;
  for (auto &[key, value] : entries)
    d.set(key, std::move(value));
  return PdfObject(PdfObject::Value(std::move(d)));
}

// Every reference made here has generation 0.
PdfObject ref(uint32_t number) { return PdfObject::reference(PdfObjectId{number, 0}); }

constexpr PdfObjectId kCatalog{1, 0};

// A catalog and, from object 10 on, whatever a test adds.
struct Document {
  LoadedDocument loaded;
  // A copy of the latest embedded data, so tests can hash it or pass it as the caller's own bytes.
  std::vector<uint8_t> embedded;

  Document() { loaded.objects[kCatalog] = dictionary({{"Type", PdfObject::name("Catalog")}}); }

  // An embedded-file stream of `data` (object 10) and `specs` specifications (20, 21, ...),
  // each naming it under both F and UF.
  void embed(std::string_view data, int specs) {
    // Each call replaces object 10 and the copy kept in embedded.
    embedded.assign(data.begin(), data.end());
    pdf::PdfStream stream;
    stream.dictionary.set("Type", PdfObject::name("EmbeddedFile"));
    stream.data = embedded;
    loaded.objects[{10, 0}] = PdfObject(PdfObject::Value(std::move(stream)));
    // Specification i is object 20 + i. Both its EF entries point at stream 10, so one stream is
    // reached through two names per specification.
    for (int i = 0; i < specs; ++i)
      loaded.objects[{static_cast<uint32_t>(20 + i), 0}] =
          dictionary({{"F", PdfObject::string("a.pdf")},
                      {"UF", PdfObject::string("a.pdf")},
                      {"EF", dictionary({{"F", ref(10)}, {"UF", ref(10)}})}});
  }

  // The catalog is read from object 1, which the constructor makes a dictionary.
  Result<DocumentFeatureSummary> inspect(NestingContext &nesting,
                                         const std::vector<PageEntry> &pages = {},
                                         const SafetyLimits &limits = {}) const {
    const Catalog catalog{loaded.objects.at(kCatalog).as_dictionary(), kCatalog};
    return document_features::inspect(
        loaded, catalog, pages, limits,
        InspectionPlan::for_profile(ValidationProfile::PdfA2b).document_features, nesting);
  }
};

// Flattens failures to (object number, or 0 with no object id, description) pairs for comparison.
std::vector<std::pair<uint32_t, std::string>> findings(const std::vector<RuleFailure> &list) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const RuleFailure &f : list)
    out.emplace_back(f.object_id ? f.object_id->object_number : 0, f.description);
  return out;
}

const std::string kNotPdfa = "is not a valid PDF/A-1 or PDF/A-2 document";

// Two specifications times two names give four findings, yet nested_runs is 1: the single stream
// is validated once and its result is reported under every name. The caller's bytes differ from
// the data, so no repeat reason is added.
TEST(EmbeddedFiles, OneValidationPerStreamWhateverNamesIt) {
  Document document;
  document.embed("%PDF-1.7 not really a PDF", 2);
  const std::vector<uint8_t> caller{'%', 'P', 'D', 'F'};
  NestingContext nesting(caller);
  auto summary = document.inspect(nesting);
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_EQ(nesting.budget().nested_runs, 1u);
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {20, "embedded-file stream /F " + kNotPdfa},
      {20, "embedded-file stream /UF " + kNotPdfa},
      {21, "embedded-file stream /F " + kNotPdfa},
      {21, "embedded-file stream /UF " + kNotPdfa},
  };
  EXPECT_EQ(findings(summary->embedded_files_not_pdfa), expected);
}

// A path seeded with the data's digest, at depth 0 or 3, yields the repeat reason. At the cap the
// depth reason appears even when the path is seeded. nested_runs stays 0 in every case, so neither
// a repeat nor the cap starts a nested run.
TEST(EmbeddedFiles, RepeatOnThePathAndThePastTheCapAreFindings) {
  const std::string data = "%PDF-1.7 any bytes";
  const std::vector<uint8_t> caller{'x'};
  struct Case {
    uint32_t depth;
    bool seeded;
    std::string reason;
  };
  const Case cases[] = {
      {0, true, ": it is identical to a PDF file that contains it"},
      {3, true, ": it is identical to a PDF file that contains it"},
      {kMaxNestedValidationDepth, false, ": embedded PDF files are nested more than 4 levels deep"},
      // Past the cap, the data is not even decoded in full: the cap comes first.
      {kMaxNestedValidationDepth, true, ": embedded PDF files are nested more than 4 levels deep"},
  };
  for (const Case &c : cases) {
    Document document;
    document.embed(data, 1);
    std::vector<Sha256Digest> path;
    if (c.seeded)
      path.push_back(sha256(document.embedded));
    NestingContext nesting(caller, c.depth, path);
    auto summary = document.inspect(nesting);
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_EQ(nesting.budget().nested_runs, 0u);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {20, "embedded-file stream /F " + kNotPdfa + c.reason},
        {20, "embedded-file stream /UF " + kNotPdfa + c.reason},
    };
    EXPECT_EQ(findings(summary->embedded_files_not_pdfa), expected) << c.depth;
  }
}

// Without seeding a path, the caller's own bytes count as an enclosing file, so identical embedded
// data is a repeat.
TEST(EmbeddedFiles, TheCallersOwnBytesAreOnThePath) {
  Document document;
  document.embed("%PDF-1.7 myself", 1);
  NestingContext nesting(document.embedded);
  auto summary = document.inspect(nesting);
  ASSERT_TRUE(summary.has_value());
  ASSERT_EQ(summary->embedded_files_not_pdfa.size(), 2u);
  EXPECT_EQ(summary->embedded_files_not_pdfa[0].description,
            "embedded-file stream /F " + kNotPdfa +
                ": it is identical to a PDF file that contains it");
}

// Pages under a Parent chain page -> 11 -> 12 -> 13 (which holds the MediaBox) and a page
// directly under 12: whichever page comes first, the chain of the deeper one is measured in
// full, so the depth error does not depend on the order of the memo.
TEST(PageBoxes, InheritedBoxesKeepTheDepthErrorsOfFullChains) {
  for (bool deep_first : {true, false}) {
    for (uint64_t depth : {2u, 3u}) {
      Document document;
      auto &objects = document.loaded.objects;
      const PdfArray box{PdfObject::integer(0), PdfObject::integer(0), PdfObject::integer(2),
                         PdfObject::integer(2)};
      objects[{13, 0}] = dictionary({{"MediaBox", PdfObject(PdfObject::Value(box))}});
      objects[{12, 0}] = dictionary({{"Parent", ref(13)}});
      objects[{11, 0}] = dictionary({{"Parent", ref(12)}});
      objects[{30, 0}] = dictionary({{"Parent", ref(11)}});
      objects[{31, 0}] = dictionary({{"Parent", ref(12)}});
      std::vector<PageEntry> pages = {{PdfObjectId{30, 0}, objects[{30, 0}].as_dictionary()},
                                      {PdfObjectId{31, 0}, objects[{31, 0}].as_dictionary()}};
      if (!deep_first)
        std::swap(pages[0], pages[1]);
      SafetyLimits limits;
      // Page 30 needs three Parent steps to reach object 13 and page 31 two. A limit of 2 must
      // fail with ReferenceDepth in both orders; with 3, each page reports the inherited 2 by 2
      // box as an invalid size.
      limits.max_reference_depth = depth;
      // Empty caller bytes, so no embedded data can match them.
      NestingContext nesting{std::span<const uint8_t>()};
      auto summary = document.inspect(nesting, pages, limits);
      if (depth == 2) {
        ASSERT_FALSE(summary.has_value());
        EXPECT_EQ(summary.error().kind, PdfError::Kind::ReferenceDepth);
        continue;
      }
      ASSERT_TRUE(summary.has_value());
      EXPECT_EQ(findings(summary->invalid_page_boundaries).size(), 2u);
      EXPECT_EQ(summary->invalid_page_boundaries[0].description,
                "page 1 has an invalid /MediaBox size");
    }
  }
}

// A valid type is two non-empty parts joined by one slash, with no spaces. Characters such as +,
// ., _ and - are accepted.
TEST(EmbeddedFiles, MimeTypes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"application/pdf", true}, {"text/plain", true},   {"a+b/c.d_e-f", true},
      {"pdf", false},            {"application/", false}, {"/pdf", false},
      {"text/plain/x", false},   {"text /plain", false},  {"", false},
  };
  for (const auto &[text, valid] : cases)
    EXPECT_EQ(is_mime_type(text), valid) << text;
}

} // namespace
} // namespace velt
