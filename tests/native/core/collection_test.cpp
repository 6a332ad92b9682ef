/*
 * Pins down how collected validation failures become a final report. The tests cover sorting by
 * rule id after it has been rewritten for the profile, counting rules and checks, and merging the
 * findings of one rule into report entries, from either a plain list or a FailureTally. They also
 * check the messages for declared XMP values, the rule-id remapping between PDF/A profiles, and
 * the exact text and JSON renderings. Each expected number is worked out from the inputs.
 */
#include "validation/core/collection.hpp"

#include <gtest/gtest.h>

namespace velt {
namespace {

// Uses the id itself, prefixed with "m-", as the message, so each failure stays distinct without
// an explicit message.
ValidationFailure conformance(std::string id) {
  return failure(id, "m-" + id, std::nullopt, FailureCategory::Conformance);
}

TEST(FinishReport, SortsStablyByRewrittenIdAndCountsDistinctIds) {
  ValidationFailures failures;
  failures.push(failure("PDFA1B-B-001", "first b", std::nullopt, FailureCategory::Conformance));
  failures.push(conformance("PDFA1B-A-001"));
  failures.push(failure("PDFA1B-B-001", "second b", std::nullopt, FailureCategory::Conformance));
  // The profile is PDF/A-2b, so the report is built under that profile's rule ids rather than the
  // PDFA1B ids that were pushed.
  auto report = finish_report(ValidationProfile::PdfA2b, {}, failures);
  ASSERT_EQ(report.failures.size(), 3u);
  // The rewritten A id sorts first, and the two B failures keep their push order because the sort
  // is stable.
  EXPECT_EQ(report.failures[0].rule_id, "PDFA2B-A-001");
  EXPECT_EQ(report.failures[1].message, "first b");
  EXPECT_EQ(report.failures[2].message, "second b");
  // The three failures use two distinct rule ids, so 2 rules fail; with the expected total of 144
  // this leaves 142 passed, while every one of the 3 failures counts as a check.
  EXPECT_EQ(report.rules.failed, 2u);
  EXPECT_EQ(report.rules.total, 144u);
  EXPECT_EQ(report.rules.passed, 142u);
  EXPECT_EQ(report.checks.failed, 3u);
  EXPECT_FALSE(report.is_compliant);
}

// 120 distinct failing ids must clamp passed at zero rather than let the unsigned subtraction
// wrap.
TEST(FinishReport, PassedNeverNegative) {
  ValidationFailures failures;
  for (int i = 0; i < 120; ++i)
    failures.push(conformance("PDFUA1-R-" + std::to_string(1000 + i)));
  auto report = finish_report(ValidationProfile::PdfUa1, {}, failures);
  EXPECT_EQ(report.rules.failed, 120u);
  EXPECT_EQ(report.rules.passed, 0u);
}

TEST(FinishReport, SortIsByBytesNotLocale) {
  ValidationFailures failures;
  failures.push(conformance("PDFUA1-b-001"));
  failures.push(conformance("PDFUA1-B-001"));
  failures.push(conformance("PDFUA1-\xc3\xa9-001"));
  auto report = finish_report(ValidationProfile::PdfUa1, {}, failures);
  // The ordering is plain byte order: 'B' (0x42) comes before 'b' (0x62), which comes before an id
  // whose byte there is above 0x7F.
  EXPECT_EQ(report.failures[0].rule_id, "PDFUA1-B-001");
  EXPECT_EQ(report.failures[1].rule_id, "PDFUA1-b-001");
  EXPECT_EQ(report.failures[2].rule_id, "PDFUA1-\xc3\xa9-001");
}

// Three identical findings merge into one entry, and a list with different findings still yields
// one entry that carries the object, message and page of its first finding.
TEST(Aggregation, TheFailureIsTheFirstFindingWithItsObjectAndPage) {
  PdfObjectId five{5, 0}, six{6, 0};
  ValidationFailures failures;
  aggregate_failures({{five, "same"}, {five, "same"}, {five, "same"}}, "PDFA1B-X-001", failures);
  aggregate_failures({{six, "one", 2}, {five, "two", 1}}, "PDFA1B-Y-001", failures);
  aggregate_failures(std::vector<RuleFailure>{}, "PDFA1B-Z-001", failures);
  ASSERT_EQ(failures.entries.size(), 2u);
  EXPECT_EQ(failures.entries[0].object_id, five);
  EXPECT_EQ(failures.entries[0].message, "same");
  EXPECT_EQ(failures.entries[1].object_id, six);
  EXPECT_EQ(failures.entries[1].message, "one");
  EXPECT_EQ(failures.entries[1].page, 2u);
  // Every finding counts as a check, including the merged ones: 3 + 2 + 0 gives 5, and the empty
  // list adds no entry.
  EXPECT_EQ(failures.failed_checks, 5u);
}

TEST(Aggregation, ListingGivesEachFindingOfAListAndATally) {
  const std::vector<RuleFailure> list{{PdfObjectId{1, 0}, "a", 1}, {std::nullopt, "b", 2}};
  FailureTally tally;
  // Even after keep_up_to(0), the unlimited case below requires all three tallied findings to be
  // listed.
  tally.keep_up_to(0);
  for (uint32_t page = 3; page <= 5; ++page)
    tally.push({std::nullopt, "c", page});
  // A listed_per_rule of 1 or 3 cuts the list short, while 0 lists all five findings (two from the
  // list, then three from the tally).
  for (const auto &[listed, expected] :
       std::vector<std::pair<uint64_t, std::vector<std::string>>>{
           {1, {"a"}}, {3, {"a", "label: b", "label: c"}}, {0, {"a", "label: b", "label: c",
                                                             "label: c", "label: c"}}}) {
    ValidationFailures failures;
    failures.listed_per_rule = listed;
    // Only the finding with an object id keeps its bare message; those without an object get the
    // "label: " prefix.
    aggregate_failures_with_location(list, tally, "PDFA1B-X-001", "label", failures);
    std::vector<std::string> messages;
    for (const auto &f : failures.entries)
      messages.push_back(f.message);
    EXPECT_EQ(messages, expected) << listed;
    EXPECT_EQ(failures.failed_checks, 5u);
    // The pages run 1 to 5 in listing order, so the last listed page equals the number of entries.
    EXPECT_EQ(failures.entries.back().page, expected.size()); // the pages run 1 to 5
  }
}

// Merging through a tally must give the same first entry and check count as merging the same
// findings from a plain list, including the empty and object-less cases.
TEST(Aggregation, TallyGivesTheFailureOfTheFullList) {
  PdfObjectId five{5, 0};
  const std::vector<std::vector<RuleFailure>> lists = {
      {{five, "same"}, {five, "same"}, {five, "same"}},
      {{five, "one"}, {five, "two"}},
      {{five, "one"}, {std::nullopt, "one"}},
      {{std::nullopt, "bad"}},
      {},
  };
  for (const auto &list : lists) {
    FailureTally tally;
    for (const RuleFailure &f : list)
      tally.push(f);
    EXPECT_EQ(tally.size(), list.size());
    ValidationFailures from_list;
    ValidationFailures from_tally;
    aggregate_failures_with_location(list, "PDFA1B-X-001", "page 1", from_list);
    aggregate_failures_with_location(tally, "PDFA1B-X-001", "page 1", from_tally);
    ASSERT_EQ(from_list.entries.size(), from_tally.entries.size());
    if (!from_list.entries.empty()) {
      EXPECT_EQ(from_list.entries[0].message, from_tally.entries[0].message);
      EXPECT_EQ(from_list.entries[0].object_id, from_tally.entries[0].object_id);
    }
    EXPECT_EQ(from_list.failed_checks, from_tally.failed_checks);
  }
  FailureTally joined;
  FailureTally tail;
  joined.push({five, "same"});
  tail.push({five, "same"});
  tail.push({five, "same"});
  // One pushed finding plus the two in tail gives 3, all equal.
  joined.append(tail);
  EXPECT_EQ(joined.size(), 3u);
  EXPECT_TRUE(joined.all_equal());
  // Appending tail again adds its three findings, one of which differs, so joined is no longer all
  // equal.
  tail.push({five, "other"});
  joined.append(tail);
  EXPECT_FALSE(joined.all_equal());
}

// The location label is prepended only when the finding has no object id.
TEST(Aggregation, LocationLabelOnlyWithoutObject) {
  ValidationFailures failures;
  aggregate_failures_with_location({{std::nullopt, "bad"}}, "PDFA1B-X-001", "page 1", failures);
  aggregate_failures_with_location({{PdfObjectId{3, 0}, "bad"}}, "PDFA1B-X-002", "page 1",
                                   failures);
  EXPECT_EQ(failures.entries[0].message, "page 1: bad");
  EXPECT_EQ(failures.entries[1].message, "bad");
}

// Two pushes from UINT64_MAX - 1 must stop at UINT64_MAX instead of wrapping to 0.
TEST(Aggregation, FailedChecksSaturate) {
  ValidationFailures failures;
  failures.failed_checks = UINT64_MAX - 1;
  failures.push(conformance("PDFA1B-X-001"));
  failures.push(conformance("PDFA1B-X-001"));
  EXPECT_EQ(failures.failed_checks, UINT64_MAX);
}

// Exactly one accepted value gives no failure; two values fail even though one of them is
// accepted.
TEST(SingleDeclaredValue, ListsTheValues) {
  auto accept_two = [](std::string_view v) { return v == "2"; };
  EXPECT_FALSE(require_single_declared_value({"2"}, accept_two, "PDFA1B-ID-PART-001",
                                             "PDF/A part", "pdfaid:part", "one value 2",
                                             std::nullopt));
  auto f = require_single_declared_value({"1", "2"}, accept_two, "PDFA1B-ID-PART-001",
                                         "PDF/A part", "pdfaid:part", "one value 2",
                                         PdfObjectId{7, 0});
  ASSERT_TRUE(f);
  // The values are listed quoted in brackets, and the failure takes the Metadata category and the
  // object id that was passed in.
  EXPECT_EQ(f->message, "XMP declares PDF/A part values [\"1\", \"2\"], expected exactly one value 2");
  EXPECT_EQ(f->category, FailureCategory::Metadata);
  EXPECT_EQ(f->object_id, (PdfObjectId{7, 0}));
  // An empty value list prints as "none" in the message.
  auto none = require_single_declared_value({}, accept_two, "PDFA1B-ID-PART-001", "PDF/A part",
                                            "pdfaid:part", "one value 2", std::nullopt);
  EXPECT_EQ(none->message, "XMP declares PDF/A part values none, expected exactly one value 2");
}

// Only the profile prefix of an id is rewritten, and only between PDF/A profiles where the test
// expects it; PDF/UA ids pass through unchanged.
TEST(Profiles, RemapOnlyRewritesPdfaPrefixes) {
  EXPECT_EQ(remap_local_rule_id(ValidationProfile::PdfA2a, "PDFA1A-TAGGED-DOCUMENT-001"),
            "PDFA2A-TAGGED-DOCUMENT-001");
  EXPECT_EQ(remap_local_rule_id(ValidationProfile::PdfA1a, "PDFA1B-HEADER-001"),
            "PDFA1B-HEADER-001");
  EXPECT_EQ(remap_local_rule_id(ValidationProfile::PdfA3u, "PDFUA1-STRUCT-ELEMENT-PARENT-001"),
            "PDFUA1-STRUCT-ELEMENT-PARENT-001");
  // A bare prefix with no rest after it must come back unchanged.
  EXPECT_EQ(remap_local_rule_id(ValidationProfile::PdfA3u, "PDFA1B"), "PDFA1B");
}

TEST(Report, TextAndJsonRenderings) {
  ValidationFailures failures;
  // The extreme object number and generation check unsigned printing, and the message mixes
  // characters that JSON must escape but the text display keeps raw.
  failures.push(failure("PDFA1B-HEADER-001", "quote \" slash \\ tab \t esc \x1b",
                        PdfObjectId{4294967295u, 65535}, FailureCategory::Conformance));
  auto report = finish_report(ValidationProfile::PdfA1b, {}, failures);
  report.document.version = "1.7";
  // The text form keeps the message unescaped, and PDF/A-1b's 134 rules minus 1 failed gives 133
  // passed.
  EXPECT_EQ(report.display(), "PDF/A validation\n"
                              "Profile: PDF/A-1b\n"
                              "Result: failed\n"
                              "Rules: 133 passed, 1 failed, 134 total\n"
                              "Checks: 1 failed\n"
                              "Document: PDF 1.7, 0 page(s), 0 object(s)\n"
                              "[PDFA1B-HEADER-001] Conformance: quote \" slash \\ tab \t esc \x1b "
                              "(object 4294967295 65535)\n");
  EXPECT_EQ(report.to_json(),
            "{\"profile\":\"1b\",\"compliant\":false,\"rules\":{\"total\":134,\"passed\":133,"
            "\"failed\":1},\"checks\":{\"failed\":1},\"document\":{\"version\":\"1.7\","
            "\"encrypted\":false,\"page_count\":0,\"object_count\":0},\"failures\":[{\"rule\":"
            "\"PDFA1B-HEADER-001\",\"message\":\"quote \\\" slash \\\\ tab \\t esc \\u001b\","
            "\"object_id\":{\"object_number\":4294967295,\"generation\":65535},\"page\":null,"
            "\"category\":\"conformance\"}]}");
  // Setting a source adds a leading "file" key, and removing the object id must render object_id
  // as null.
  report.source = "a.pdf";
  report.failures[0].object_id.reset();
  EXPECT_TRUE(report.to_json().starts_with("{\"file\":\"a.pdf\",\"profile\":\"1b\""));
  EXPECT_NE(report.to_json().find("\"object_id\":null"), std::string::npos);
}

// With no failures the result line reads "no failures in implemented checks", and the JSON carries
// an empty failures array.
TEST(Report, CompliantText) {
  auto report = finish_report(ValidationProfile::PdfUa1, {}, {});
  EXPECT_TRUE(report.display().starts_with(
      "PDF/UA validation\nProfile: PDF/UA-1\nResult: no failures in implemented checks\n"));
  EXPECT_NE(report.to_json().find("\"failures\":[]"), std::string::npos);
}

} // namespace
} // namespace velt
