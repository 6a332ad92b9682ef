/*
 * Tests the object-limit checks in four steps: collecting findings from the reader's parsed
 * values, collecting counted findings from the raw scan, letting `inspect_object_limits` choose a
 * source for each object by its xref entry, and letting `validate_object_limits` turn the summary
 * into rule failures for each profile. Findings are stored in `ObjectLimitsSummary` as lists of
 * object ids, with one entry for each offending value, so tests compare whole summaries or list
 * sizes. The rule tests fill a summary directly and read back the rule ids, the object named by
 * each failure and the failed-check count.
 */
#include "validation/document/object_limits.hpp"

#include "validation/core/rule_groups.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velt {
namespace {

// Every finding in these tests is attributed to this id, so expected lists are built by repeating
// it.
const PdfObjectId kId{7, 0};

// Wraps a vector as an array object, used to build nested containers and long arrays.
PdfObject array(std::vector<PdfObject> items) {
  return PdfObject(PdfObject::Value(std::move(items)));
}

// Runs the reader-value collector on a single value into a fresh summary, so the result holds only
// that value's findings.
ObjectLimitsSummary reader_findings(const PdfObject &value) {
  ObjectLimitsSummary summary;
  collect_reader_value_findings(kId, value, summary);
  return summary;
}

// Each case puts one value just inside or just outside a limit, and `list` names the only summary
// list that should then hold one kId entry.
TEST(ReaderValueFindings, BoundsAreInclusive) {
  struct Case {
    std::string name;
    PdfObject value;
    std::vector<PdfObjectId> ObjectLimitsSummary::*list; // nullptr: no finding at all
  };
  using S = ObjectLimitsSummary;
  const float inf = std::numeric_limits<float>::infinity();
  // Traced limits: 2147483647 passes and 2147483648 is out of range, 32767 passes as a real and
  // 32767.5 does not, 1e-40 counts only as a PDF/A-2 underflow while 1e-30 counts as nothing, and
  // names allow 127 bytes, strings 32767 and arrays 8191 elements, with null elements still
  // counted.
  const Case cases[] = {
      {"int max", PdfObject::integer(2147483647), nullptr},
      {"int max + 1", PdfObject::integer(2147483648LL), &S::out_of_range_integers},
      {"int min", PdfObject::integer(-2147483648LL), nullptr},
      {"int min - 1", PdfObject::integer(-2147483649LL), &S::out_of_range_integers},
      {"saturated int", PdfObject(PdfObject::Value(pdf::PdfInteger{INT64_MAX, true})),
       &S::out_of_range_integers},
      {"real 32767", PdfObject::real(32767.0f), nullptr},
      {"real 32767.5", PdfObject::real(32767.5f), &S::out_of_range_reals},
      {"real 0", PdfObject::real(0.0f), nullptr},
      {"real 1e-30", PdfObject::real(1e-30f), nullptr},
      {"real 1e-40", PdfObject::real(1e-40f), &S::underflow_reals_pdfa_2},
      {"name 127", PdfObject::name(std::string(127, 'n')), nullptr},
      {"name 128", PdfObject::name(std::string(128, 'n')), &S::overlong_names},
      {"string 32767", PdfObject::string(std::string(32767, 's')), nullptr},
      {"string 32768", PdfObject::string(std::string(32768, 's')), &S::overlong_strings_pdfa_2},
      {"array 8191", array(std::vector<PdfObject>(8191)), nullptr},
      {"array 8192 of nulls", array(std::vector<PdfObject>(8192)), &S::oversized_arrays},
  };
  // The expected summary is empty except for one kId in the named list, and the whole summary is
  // compared. So 32767.5 must reach `out_of_range_reals` but not `out_of_range_reals_pdfa_2`, and
  // a 32768-byte string must reach only the PDF/A-2 string list.
  for (const Case &c : cases) {
    ObjectLimitsSummary expected;
    if (c.list)
      (expected.*c.list).push_back(kId);
    EXPECT_EQ(reader_findings(c.value), expected) << c.name;
  }
  // Infinities are out of range for both views; NaN too.
  for (float v : {inf, -inf, std::nanf("")}) {
    ObjectLimitsSummary s = reader_findings(PdfObject::real(v));
    EXPECT_EQ(s.out_of_range_reals.size(), 1u) << v;
    EXPECT_EQ(s.out_of_range_reals_pdfa_2.size(), 1u) << v;
    EXPECT_TRUE(s.underflow_reals_pdfa_2.empty()) << v;
  }
  // At 65536 bytes a string exceeds both string limits, unlike the 32768-byte case, which reached
  // only the PDF/A-2 list.
  ObjectLimitsSummary long_string = reader_findings(PdfObject::string(std::string(65536, 's')));
  EXPECT_EQ(long_string.overlong_strings.size(), 1u);
  EXPECT_EQ(long_string.overlong_strings_pdfa_2.size(), 1u);
}

TEST(ReaderValueFindings, DictionariesCountNonNullEntriesAndNestingIsAttributedToTheObject) {
  // Builds a dictionary with `entries` distinct keys K0, K1 and so on, where the first `nulls`
  // keys hold null and the rest hold 1.
  auto dictionary = [](std::size_t entries, std::size_t nulls) {
    PdfDictionary d;
    for (std::size_t i = 0; i < entries; ++i)
      d.set("K" + std::to_string(i), i < nulls ? PdfObject::null() : PdfObject::integer(1));
    return PdfObject(PdfObject::Value(std::move(d)));
  };
  // 4095 entries pass and 4096 are reported. 4096 entries with one null pass again, because null
  // entries are not counted.
  EXPECT_TRUE(reader_findings(dictionary(4095, 0)).oversized_dictionaries.empty());
  EXPECT_EQ(reader_findings(dictionary(4096, 0)).oversized_dictionaries.size(), 1u);
  EXPECT_TRUE(reader_findings(dictionary(4096, 1)).oversized_dictionaries.empty());

  // A stream dictionary holding an array holding a dictionary with two bad values and a long
  // key: every finding is listed under the enclosing object, once per value.
  PdfDictionary inner;
  // 2^40 is outside the 32-bit range, and its negation in the next entry is too. The 200-byte key
  // exceeds the 127-byte name limit, so dictionary keys are checked as names.
  inner.set("A", PdfObject::integer(1LL << 40));
  inner.set(std::string(200, 'k'), PdfObject::integer(-(1LL << 40)));
  pdf::PdfStream stream;
  // Places the inner dictionary two arrays deep under the stream dictionary's Deep entry.
  stream.dictionary.set("Deep", array({array({PdfObject(PdfObject::Value(std::move(inner)))})}));
  ObjectLimitsSummary s = reader_findings(PdfObject(PdfObject::Value(std::move(stream))));
  // Two bad integers give two kId entries and the one long key gives one, all under the enclosing
  // object.
  EXPECT_EQ(s.out_of_range_integers, (std::vector<PdfObjectId>{kId, kId}));
  EXPECT_EQ(s.overlong_names, (std::vector<PdfObjectId>{kId}));
}

// `RawValueFindings` holds counts, and `collect_value_findings` appends the given id once for each
// counted finding, adding to what the summary already holds.
TEST(RawValueFindings, EachCountBecomesThatManyEntries) {
  RawValueFindings findings;
  findings.out_of_range_integers = 2;
  findings.overlong_names = 1;
  ObjectLimitsSummary s;
  collect_value_findings(kId, findings, s);
  // All-zero counts for object 8 add nothing, so no {8, 0} entry appears below.
  collect_value_findings({8, 0}, RawValueFindings{}, s);
  EXPECT_EQ(s.out_of_range_integers, (std::vector<PdfObjectId>{kId, kId}));
  EXPECT_EQ(s.overlong_names, (std::vector<PdfObjectId>{kId}));
  EXPECT_TRUE(s.out_of_range_reals.empty());
}

TEST(InspectObjectLimits, RawValuesFirstReaderValuesForTheRest) {
  RawScanIndex raw;
  pdf::LoadedDocument document;
  // Registers a raw-scan location for object `number`. Setting a value marks it as parsed, and
  // `bad_integers` is the count the raw scan found.
  auto raw_object = [&](uint32_t number, bool parsed, uint32_t bad_integers) {
    RawObjectLocation location;
    location.id = {number, 0};
    if (parsed)
      location.value = RawValue{RawNull{}};
    location.findings.out_of_range_integers = bad_integers;
    raw.objects.push_back(location);
  };
  // The reader's copy of every object holds this out-of-range integer.
  const PdfObject bad = PdfObject::integer(1LL << 40);
  // 1: written raw with one bad integer; the reader's copy is not looked at again.
  raw_object(1, true, 1);
  document.objects[{1, 0}] = bad;
  // 2: its raw value did not parse: the reader's value counts.
  raw_object(2, false, 0);
  document.objects[{2, 0}] = bad;
  // 3: only in an object stream.
  document.objects[{3, 0}] = bad;
  // 4: written raw (good) in an old revision, then replaced inside an object stream (bad).
  raw_object(4, true, 0);
  document.objects[{4, 0}] = bad;
  using T = pdf::XrefEntryType;
  // Objects 1 and 2 are InUse and 3 and 4 are Compressed. Object 4 has a clean raw location, yet
  // its Compressed entry means the reader's bad value is used.
  document.xref_entries = {
      {1, T::InUse, 0, 0}, {2, T::InUse, 0, 0}, {3, T::Compressed, 9, 0}, {4, T::Compressed, 9, 1}};
  auto summary = inspect_object_limits(raw, document, SafetyLimits{});
  ASSERT_TRUE(summary);
  // Each object appears exactly once and in this order: object 1 from its raw count, and the
  // others from the reader's value.
  EXPECT_EQ(summary->out_of_range_integers,
            (std::vector<PdfObjectId>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  // Four objects stay far below the indirect-object limit in the default `SafetyLimits`.
  EXPECT_FALSE(summary->too_many_indirect_objects);
}

// Of five entries two are Free, so InUse and Compressed together give 3.
TEST(InUseXrefEntries, FreeEntriesDoNotCount) {
  pdf::LoadedDocument document;
  using T = pdf::XrefEntryType;
  for (T type : {T::Free, T::InUse, T::Compressed, T::InUse, T::Free})
    document.xref_entries.push_back({0, type, 0, 0});
  EXPECT_EQ(in_use_xref_entries(document), 3u);
}

// The rules -----------------------------------------------------------------------------------

struct Collected {
  // The rule id of each failure, in emission order.
  std::vector<std::string> ids;
  // The object each failure names, or nullopt when a failure names none.
  std::vector<std::optional<PdfObjectId>> objects;
  // Copied from `failed_checks`, which can exceed the number of failures.
  uint64_t checks = 0;
};

// Runs the object-limit rules on an empty document whose inspection summary holds only `limits`,
// in Exhaustive mode, and flattens the failures.
Collected collect(const ObjectLimitsSummary &limits, ValidationProfile profile) {
  PdfDocument document;
  InspectionSummary inspections;
  inspections.object_limits = limits;
  ValidationFailures failures;
  validate_object_limits({document, inspections, profile, ValidationMode::Exhaustive}, failures);
  Collected out;
  for (const ValidationFailure &f : failures.entries) {
    out.ids.push_back(f.rule_id);
    out.objects.push_back(f.object_id);
  }
  out.checks = failures.failed_checks;
  return out;
}

// Puts one finding in one list and checks which rule fires under a profile. Integer and name
// limits fire under PDF/A-2 and PDF/A-3 too. The plain real, string, array and dictionary lists
// fire only for PDF/A-1, the _pdfa_2 lists fire only for later parts, and PdfUa1 fires nothing.
TEST(ObjectLimitRules, ProfileViews) {
  using S = ObjectLimitsSummary;
  using P = ValidationProfile;
  struct Case {
    std::vector<PdfObjectId> S::*list;
    P profile;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {&S::out_of_range_integers, P::PdfA2b, {"PDFA1B-INTEGER-RANGE-001"}},
      {&S::out_of_range_reals, P::PdfA1b, {"PDFA1B-REAL-RANGE-001"}},
      {&S::out_of_range_reals, P::PdfA2b, {}},
      {&S::out_of_range_reals_pdfa_2, P::PdfA3u, {"PDFA1B-REAL-RANGE-001"}},
      {&S::out_of_range_reals_pdfa_2, P::PdfA1a, {}},
      {&S::underflow_reals_pdfa_2, P::PdfA2b, {"PDFA1B-REAL-MINIMUM-001"}},
      {&S::underflow_reals_pdfa_2, P::PdfA1b, {}},
      {&S::overlong_strings, P::PdfA1b, {"PDFA1B-STRING-LENGTH-001"}},
      {&S::overlong_strings, P::PdfA2b, {}},
      {&S::overlong_strings_pdfa_2, P::PdfA2b, {"PDFA1B-STRING-LENGTH-001"}},
      {&S::overlong_strings_pdfa_2, P::PdfA1b, {}},
      {&S::overlong_names, P::PdfA3b, {"PDFA1B-NAME-LENGTH-001"}},
      {&S::oversized_arrays, P::PdfA1b, {"PDFA1B-ARRAY-LENGTH-001"}},
      {&S::oversized_arrays, P::PdfA2b, {}},
      {&S::oversized_dictionaries, P::PdfA1a, {"PDFA1B-DICTIONARY-LENGTH-001"}},
      {&S::oversized_dictionaries, P::PdfA2b, {}},
      {&S::out_of_range_integers, P::PdfUa1, {}},
  };
  // When a rule fires it names kId and counts one failed check for the single entry.
  for (const Case &c : cases) {
    ObjectLimitsSummary limits;
    (limits.*c.list).push_back(kId);
    Collected got = collect(limits, c.profile);
    EXPECT_EQ(got.ids, c.ids) << profile_code(c.profile);
    if (!c.ids.empty()) {
      EXPECT_EQ(got.objects.front(), kId);
      EXPECT_EQ(got.checks, 1u);
    }
  }
}

TEST(ObjectLimitRules, TheFirstEntryGivesTheObjectId) {
  ObjectLimitsSummary limits;
  limits.out_of_range_integers = {kId, kId};        // two findings in one object
  limits.overlong_names = {kId, PdfObjectId{8, 0}}; // two objects
  limits.underflow_reals_pdfa_2 = {PdfObjectId{9, 0}, kId};
  Collected got = collect(limits, ValidationProfile::PdfA2b);
  EXPECT_EQ(got.ids, (std::vector<std::string>{"PDFA1B-INTEGER-RANGE-001", "PDFA1B-NAME-LENGTH-001",
                                               "PDFA1B-REAL-MINIMUM-001"}));
  // Each rule names the first object found.
  EXPECT_EQ(got.objects,
            (std::vector<std::optional<PdfObjectId>>{kId, kId, PdfObjectId{9, 0}}));
  // Six checks, one for each list entry (2 + 2 + 2), but only three failures, one for each rule.
  EXPECT_EQ(got.checks, 6u);
}

// The indirect-object flag gives a failure tied to no object, and PdfUa1 gives none.
TEST(ObjectLimitRules, TooManyIndirectObjects) {
  ObjectLimitsSummary limits;
  limits.too_many_indirect_objects = true;
  Collected got = collect(limits, ValidationProfile::PdfA2b);
  EXPECT_EQ(got.ids, (std::vector<std::string>{"PDFA1B-INDIRECT-OBJECT-COUNT-001"}));
  EXPECT_EQ(got.objects.front(), std::nullopt);
  EXPECT_EQ(collect(limits, ValidationProfile::PdfUa1).ids.size(), 0u);
}

} // namespace
} // namespace velt
