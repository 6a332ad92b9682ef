// The colour inspection on hand-made execution summaries, and the memo of the Separation
// comparison against a plain recursive comparison.
#include "validation/graphics/icc_based.hpp"

#include "pdf/decode.hpp"
#include "pdf/parser.hpp"
#include "../parse_text.hpp"
#include "validation/document/object_resolution.hpp"

#include "../small_stack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velt {
namespace {

using icc_based::EquivalenceComparer;

// Stream data must outlive the document: every test keeps its texts in this list.
struct Documents {
  LoadedDocument document;
  // Each string sits in its own heap allocation, so the spans into it stay valid when the vector
  // grows and moves its pointers.
  std::vector<std::unique_ptr<std::string>> data;

  void add(uint32_t number, std::string_view text) {
    document.objects[{number, 0}] = test_support::parse_text(text);
  }
  // The dictionary text must parse as a dictionary, since its pointer is dereferenced; /Length is
  // copied as written and the span covers all the given bytes.
  void add_stream(uint32_t number, std::string_view dictionary, std::string bytes) {
    data.push_back(std::make_unique<std::string>(std::move(bytes)));
    pdf::PdfStream stream;
    stream.dictionary = *test_support::parse_text(dictionary).as_dictionary();
    stream.data = std::span<const uint8_t>(
        reinterpret_cast<const uint8_t *>(data.back()->data()), data.back()->size());
    document.objects[{number, 0}] = PdfObject(PdfObject::Value(std::move(stream)));
  }
};

// ---- The memo against plain recursion --------------------------------------------------------

// What plain recursion gives: true, false, or the error's kind.
enum class Outcome { Equal, Different, DepthError, DecodeError, OtherError };

// A decode failure is recognised only by its exact message, so the comparer under test must use
// the same text.
Outcome outcome_of(const Result<bool> &r) {
  if (r)
    return *r ? Outcome::Equal : Outcome::Different;
  if (r.error().kind == PdfError::Kind::ReferenceDepth)
    return Outcome::DepthError;
  if (r.error().kind == PdfError::Kind::UnexpectedObject &&
      r.error().text == "could not decode Separation stream")
    return Outcome::DecodeError;
  return Outcome::OtherError;
}

// Reference version without a memo: it explores every path, so it is exponential on doubling DAGs
// and is run only on the small memo_documents set.
struct PlainComparison {
  const LoadedDocument &document;
  const SafetyLimits &limits;

  Result<bool> equivalent(const PdfObject &left_value, const PdfObject &right_value,
                          uint64_t depth) {
    // Checked before resolving: a depth past either the configured limit or the fixed ceiling
    // fails, and the error reports the configured limit.
    if (depth > limits.max_reference_depth || depth > pdf::kMaxNestingCeiling)
      return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
    static const PdfObject null;
    // Reference chains are followed within max_reference_depth; an error from either side is
    // returned before any comparison.
    auto l = resolve_optional(document.objects, left_value, limits.max_reference_depth);
    auto r = resolve_optional(document.objects, right_value, limits.max_reference_depth);
    if (!l || !r)
      return std::unexpected(!l ? l.error() : r.error());
    // A reference to an absent object resolves to nothing and compares as null, so 998 0 R and 999
    // 0 R in objects 110 and 111 are equal.
    const PdfObject &left = *l ? **l : null;
    const PdfObject &right = *r ? **r : null;
    // Arrays compare by length, then element by element one level deeper, returning the first
    // error or difference; a later error on the same pair is never reached.
    if (left.as_array() && right.as_array()) {
      const auto &a = *left.as_array(), &b = *right.as_array();
      if (a.size() != b.size())
        return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        auto same = equivalent(a[i], b[i], depth + 1);
        if (!same || !*same)
          return same;
      }
      return true;
    }
    // Counts the kept keys on each side, then requires each kept key of a to be in b with an equal
    // value; equal counts make this a two-way match. Streams skip /Filter and /DecodeParms because
    // their decoded bytes are compared instead.
    auto compare_entries = [&](const PdfDictionary &a, const PdfDictionary &b,
                               bool skip_filters) -> Result<bool> {
      auto skipped = [&](const std::string &k) {
        return skip_filters && (k == "Filter" || k == "DecodeParms");
      };
      std::size_t na = 0, nb = 0;
      for (const auto &e : a)
        na += !skipped(e.key);
      for (const auto &e : b)
        nb += !skipped(e.key);
      if (na != nb)
        return false;
      for (const auto &e : a) {
        if (skipped(e.key))
          continue;
        const PdfObject *other = b.get(e.key);
        if (!other)
          return false;
        auto same = equivalent(e.value, *other, depth + 1);
        if (!same || !*same)
          return same;
      }
      return true;
    };
    if (left.as_dictionary() && right.as_dictionary())
      return compare_entries(*left.as_dictionary(), *right.as_dictionary(), false);
    // Objects 100 and 101 have the same dictionary once the filter is skipped, and both decode to
    // the five bytes { 1 }, so they are equal. Object 103's junk fails Flate decoding, which makes
    // its pairs an error, not a difference.
    if (left.as_stream() && right.as_stream()) {
      auto same = compare_entries(left.as_stream()->dictionary, right.as_stream()->dictionary,
                                  true);
      if (!same || !*same)
        return same;
      pdf::ObjectResolver resolver = [this](PdfObjectId id) { return document.get(id); };
      auto a = pdf::decode_stream(*left.as_stream(), limits.max_decoded_stream_size, resolver);
      auto b = pdf::decode_stream(*right.as_stream(), limits.max_decoded_stream_size, resolver);
      if (!a || !b)
        return std::unexpected(PdfError::unexpected_object("could not decode Separation stream"));
      return *a == *b;
    }
    // Value equality: a string's written form (literal or hexadecimal) is part of its value.
    if (left.as_string() && right.as_string())
      return left.as_string()->bytes == right.as_string()->bytes &&
             left.as_string()->hexadecimal == right.as_string()->hexadecimal;
    // Remaining values must match in canonical text and kind together, so values of different
    // kinds never match even where their text agrees.
    return canonical_object_string(left) == canonical_object_string(right) &&
           left.kind() == right.kind();
  }
};

// Objects 10 to 17, 30 to 37 and 50 to 57 each reference the next level twice. Leaves 18 and 38
// are equal, while 58 differs in /C1, so 10 against 50 differs only after all 256 paths in plain
// recursion.
Documents memo_documents() {
  Documents d;
  // A doubling DAG of eight levels (256 paths) and a copy that differs only at the bottom.
  for (uint32_t level = 0; level < 8; ++level) {
    d.add(10 + level, "<< /FunctionType 3 /Functions [" + std::to_string(11 + level) + " 0 R " +
                          std::to_string(11 + level) + " 0 R] >>");
    d.add(30 + level, "<< /FunctionType 3 /Functions [" + std::to_string(31 + level) + " 0 R " +
                          std::to_string(31 + level) + " 0 R] >>");
    d.add(50 + level, "<< /FunctionType 3 /Functions [" + std::to_string(51 + level) + " 0 R " +
                          std::to_string(51 + level) + " 0 R] >>");
  }
  d.add(18, "<< /FunctionType 2 /N 1 /C1 [1] >>");
  d.add(38, "<< /FunctionType 2 /N 1 /C1 [1] >>");
  d.add(58, "<< /FunctionType 2 /N 1 /C1 [0.5] >>");
  // Cycles: two two-element loops and a self loop.
  d.add(70, "[71 0 R]");
  d.add(71, "[70 0 R]");
  d.add(72, "[73 0 R]");
  d.add(73, "[72 0 R]");
  d.add(74, "<< /Next 74 0 R >>");
  // A chain of direct arrays behind references, for the depth at which pairs are met again.
  d.add(80, "[[[81 0 R]] 81 0 R]");
  d.add(81, "[[82 0 R] 82 0 R]");
  d.add(82, "[/DeviceCMYK]");
  d.add(90, "[[[91 0 R]] 91 0 R]");
  d.add(91, "[[92 0 R] 92 0 R]");
  d.add(92, "[/DeviceCMYK]");
  // Streams: the same bytes stored two ways, other bytes, undecodable bytes.
  d.add_stream(100, "<< /FunctionType 4 /Length 5 >>", "{ 1 }");
  d.add_stream(101, "<< /FunctionType 4 /Length 5 /Filter /ASCIIHexDecode >>", "7B20317D>");
  d.add_stream(102, "<< /FunctionType 4 /Length 5 >>", "{ 0 }");
  d.add_stream(103, "<< /FunctionType 4 /Length 5 /Filter /FlateDecode >>", "junk!");
  d.add_stream(104, "<< /FunctionType 4 /Length 5 >>", "{ 1 }");
  // Mixed values, and references to objects that do not exist (the null object).
  d.add(110, "[1 2.5 (a) <61> /N true null 998 0 R]");
  d.add(111, "[1 2.5 (a) <61> /N true null 999 0 R]");
  d.add(112, "[1 2.5 (a) (a) /N true null null]");
  d.add(113, "<< /A 1 /B [2] >>");
  d.add(114, "<< /B [2] /A 1 >>");
  d.add(115, "<< /A 1 /C [2] >>");
  return d;
}

// Fourteen limits times seven start depths times 25 pairs give 2450 comparisons, each checked
// against plain recursion.
TEST(SeparationEquivalence, MemoisedComparisonAgreesWithPlainRecursion) {
  Documents d = memo_documents();
  const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
      {10, 30}, {10, 50}, {30, 10}, {10, 10}, {70, 72}, {72, 70}, {70, 70}, {74, 74},
      {80, 90}, {81, 91}, {90, 80}, {100, 101}, {100, 104}, {100, 102}, {100, 103},
      {103, 103}, {102, 103}, {110, 111}, {110, 112}, {113, 114}, {113, 115}, {114, 113},
      {80, 70}, {100, 110}, {999, 998}};
  // Start depths come in no order, and 12 is already beyond limits of 10 or less, so those calls
  // fail at once.
  const std::vector<uint64_t> depths = {0, 3, 1, 7, 0, 12, 2};
  uint64_t cases = 0;
  for (uint64_t limit : {0, 1, 2, 3, 4, 5, 6, 8, 10, 13, 17, 19, 24, 256}) {
    SafetyLimits limits;
    limits.max_reference_depth = limit;
    PlainComparison plain{d.document, limits};
    // One comparer for the whole sequence, so later questions meet memoised pairs at other
    // depths than the first.
    EquivalenceComparer memo(d.document, limits);
    for (uint64_t depth : depths) {
      for (auto [a, b] : pairs) {
        // References are used as roots, so resolving them is part of every comparison.
        const PdfObject left = PdfObject::reference({a, 0});
        const PdfObject right = PdfObject::reference({b, 0});
        Outcome expected = outcome_of(plain.equivalent(left, right, depth));
        Outcome got = outcome_of(memo.equivalent_pdf_objects(left, right, depth));
        EXPECT_EQ(got, expected) << a << " vs " << b << " at depth " << depth << ", limit "
                                 << limit;
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 2000u);
}

// Chains 100 to 159 and 200 to 259 each end in an identical stream. With one memo entry per pair
// of levels the walk stays linear, and each stream is decoded once, giving two decodes.
TEST(SeparationEquivalence, DoublingDagIsComparedOncePerPairAndStreamsDecodeOnce) {
  Documents d;
  // Sixty levels: plain recursion would take 2^60 steps.
  for (uint32_t level = 0; level < 60; ++level) {
    d.add(100 + level, "<< /Functions [" + std::to_string(101 + level) + " 0 R " +
                           std::to_string(101 + level) + " 0 R] /Domain [0 1] >>");
    d.add(200 + level, "<< /Functions [" + std::to_string(201 + level) + " 0 R " +
                           std::to_string(201 + level) + " 0 R] /Domain [0 1] >>");
  }
  d.add_stream(160, "<< /FunctionType 4 >>", "{ pop 1 }");
  d.add_stream(260, "<< /FunctionType 4 >>", "{ pop 1 }");
  EquivalenceComparer memo(d.document, SafetyLimits{});
  auto same = memo.equivalent_pdf_objects(PdfObject::reference({100, 0}),
                                          PdfObject::reference({200, 0}), 0);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(*same);
  EXPECT_EQ(memo.decoded_stream_count(), 2u);
}

// ---- The inspection on hand-made selections ------------------------------------------------

class ColourInspection : public ::testing::Test {
protected:
  Documents d;
  SafetyLimits limits;
  ContentExecutionSummary execution;
  // Parsed colour spaces are held in unique_ptrs because selections borrow them; the objects stay
  // in place when the vector grows.
  std::vector<std::unique_ptr<PdfObject>> values;

  // Appends a selection that borrows the parsed value and shares its context string.
  void select(std::string_view value, std::string context) {
    values.push_back(std::make_unique<PdfObject>(test_support::parse_text(value)));
    execution.selected_color_spaces.push_back(
        SelectedColorSpace{borrowed_object(*values.back()),
                           std::make_shared<const std::string>(std::move(context))});
  }
  // A 128-byte header: version, class and colour space.
  void add_profile(uint32_t number, std::string_view n, std::string device_class,
                   std::string space, uint8_t major) {
    // The header is zero-filled apart from the major version at byte 8, the class at bytes 12 to
    // 15 and the space at 16 to 19, so the versions read as 4.0 and 2.0.
    std::string header(128, '\0');
    header[8] = static_cast<char>(major);
    header.replace(12, 4, device_class);
    header.replace(16, 4, space);
    d.add_stream(number, "<< /N " + std::string(n) + " >>", header);
  }
  // On error the expectation fails, and an empty summary is returned so the test can go on
  // checking.
  IccBasedSummary run() {
    auto summary = icc_based::inspect(d.document, execution, limits);
    EXPECT_TRUE(summary.has_value());
    return summary ? std::move(*summary) : IccBasedSummary{};
  }
};

// uses_default_gray makes the gray context the fixed content-default text rather than page 3/g.
// CMYK is first met on page 2, as the alternate of a Separation that is itself an Indexed base.
// Each level appends /alternate or base, which is why that context precedes page 3/k.
TEST_F(ColourInspection, DeviceSpacesKeepTheirFirstContextThroughAlternatesAndBases) {
  execution.uses_default_gray = true;
  select("/DeviceRGB", "page 1/cs");
  select("[/Indexed [/Separation /Spot /DeviceCMYK 5 0 R] 1 <00>]", "page 2/cs");
  select("/DeviceCMYK", "page 3/k");
  select("/DeviceGray", "page 3/g");
  IccBasedSummary s = run();
  EXPECT_EQ(s.device_gray_context, "content default DeviceGray");
  EXPECT_EQ(s.device_rgb_context, "page 1/cs");
  EXPECT_EQ(s.device_cmyk_context, "page 2/cs/alternate or base/alternate or base");
}

// Profiles are added and selected out of order: 7 first, then 6, then 7 again. Failures are still
// listed by object number, and 7 appears once although it is selected twice.
TEST_F(ColourInspection, EachProfileIsExaminedOnceAndListedInKeyOrder) {
  add_profile(7, "4", "mntr", "RGB ", 4);
  add_profile(6, "3", "abst", "RGB ", 2);
  d.add(9, "3");
  // Profile 8's /N is a reference to object 9, which holds 3 and matches its Lab space, so it
  // yields no component failure; it is reached only as a Separation alternate.
  add_profile(8, "9 0 R", "scnr", "Lab ", 2);
  select("[/ICCBased 7 0 R]", "page 1/cs");
  select("[/ICCBased 6 0 R]", "page 1/CS");
  select("[/ICCBased 7 0 R]", "page 2/cs");
  select("[/Separation /S [/ICCBased 8 0 R] 5 0 R]", "page 2/cs");
  IccBasedSummary s = run();
  const PdfObjectId six{6, 0}, seven{7, 0};
  EXPECT_EQ(s.failures, (std::vector<RuleFailure>{
                            {six, R"(ICCBased profile has class "abst", colour space "RGB ", and version 2.0)"},
                            {seven, R"(ICCBased profile has class "mntr", colour space "RGB ", and version 4.0)"}}));
  // Only profile 6 appears in the PDF/A-2 list; the version 4 monitor profile 7 is not reported
  // there.
  EXPECT_EQ(s.failures_pdfa2, (std::vector<RuleFailure>{
                                  {six, R"(ICCBased profile has class "abst", colour space "RGB ", and version 2.0)"}}));
  // Profile 7 declares four components but an RGB data space.
  EXPECT_EQ(s.component_failures,
            (std::vector<RuleFailure>{
                {seven, R"(ICCBased profile has /N 4 and data colour space "RGB ")"}}));
}

// Object 20 has nine components; it is reached twice through selections and once by the scan over
// all objects.
TEST_F(ColourInspection, DeviceNLimitsAndColorantsFromSelectionsAndFromTheWholeFile) {
  d.add(20, "[/DeviceN [/A /B /C /D /E /F /G /H /I] /DeviceCMYK 5 0 R]");
  d.add(21, "<< /ColorSpace << /CS0 [/DeviceN [/Cyan /Spot] /DeviceCMYK 5 0 R << /Colorants "
            "<< /Spot [/Separation /Spot /DeviceCMYK 5 0 R] >> >>] >> >>");
  select("[/Indexed 20 0 R 1 <00>]", "page 1/cs");
  select("/DeviceRGB", "page 1/cs");
  select("[/Indexed 20 0 R 1 <00>]", "page 1/cs");
  IccBasedSummary s = run();
  const PdfObjectId twenty{20, 0};
  // The second selection's finding follows the first with nothing between: one finding. Then
  // the file's own object 20.
  ASSERT_EQ(s.invalid_devicen_components.size(), 2u);
  // The selection finding names object 20 with one /alternate or base step, while the scan's
  // finding about the same object has a different description.
  EXPECT_EQ(s.invalid_devicen_components.front(),
            (RuleFailure{twenty, "page 1/cs/alternate or base uses a DeviceN colour space with 9 "
                                 "components"}));
  EXPECT_FALSE(s.invalid_devicen_components.all_equal());
  // Nine components draw no PDF/A-2 finding.
  EXPECT_TRUE(s.invalid_devicen_components_pdfa2.empty());
  // The nine names are spot colours without /Colorants; object 21 describes its spot colour.
  ASSERT_EQ(s.invalid_devicen_colorants.size(), 2u);
  EXPECT_FALSE(s.invalid_devicen_colorants.all_equal());
}

TEST_F(ColourInspection, SeparationsOfOneNameMustAgree) {
  // Objects 30 and 31 are separate but equal in content, so pages 1 and 2 agree. Object 32 changes
  // /C1 and page 4 changes the alternate space; each gives the same finding, and the two adjacent
  // findings merge.
  d.add(30, "<< /FunctionType 2 /Domain [0 1] /C1 [1 0 0 0] /N 1 >>");
  d.add(31, "<< /FunctionType 2 /Domain [0 1] /C1 [1 0 0 0] /N 1 >>");
  d.add(32, "<< /FunctionType 2 /Domain [0 1] /C1 [0 1 0 0] /N 1 >>");
  select("[/Separation /Gold /DeviceCMYK 30 0 R]", "page 1/cs");
  select("[/Separation /Gold /DeviceCMYK 31 0 R]", "page 2/cs");
  select("[/Separation /Gold /DeviceCMYK 32 0 R]", "page 3/cs");
  select("[/Separation /Gold /DeviceRGB 31 0 R]", "page 4/cs");
  IccBasedSummary s = run();
  EXPECT_EQ(s.inconsistent_separations.size(), 1u); // the two equal findings in a row are one
  EXPECT_EQ(s.inconsistent_separations.front().description,
            "Separation /Gold has inconsistent alternate space or tint transform");
}

// Comparing the two Separations named S requires decoding their tint streams, and neither decodes,
// so the whole inspection fails with the decode error.
TEST_F(ColourInspection, HostileInputEndsWithTheDocumentedErrors) {
  // A tint stream that does not decode.
  d.add_stream(40, "<< /FunctionType 4 /Filter /FlateDecode >>", "not flate");
  d.add_stream(41, "<< /FunctionType 4 /Filter /FlateDecode >>", "not flate either");
  select("[/Separation /S /DeviceGray 40 0 R]", "page 1/cs");
  select("[/Separation /S /DeviceGray 41 0 R]", "page 1/cs");
  auto r = icc_based::inspect(d.document, execution, limits);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, PdfError::Kind::UnexpectedObject);
  EXPECT_EQ(r.error().text, "could not decode Separation stream");

  // A reference chain of a million objects under the whole-file DeviceN scan.
  Documents chain;
  // Objects 1 to 999999 each reference the next. Object 1000000 is a nine-component DeviceN whose
  // tint transform points back to object 1, so the whole-file scan must get through the chain and
  // still report object 1000000.
  for (uint32_t n = 1; n < 1000000; ++n)
    chain.document.objects[{n, 0}] = PdfObject::reference({n + 1, 0});
  chain.add(1000000, "[/DeviceN [/A /B /C /D /E /F /G /H /I] /DeviceGray 1 0 R]");
  // With an empty execution summary the finding comes from the scan alone, hence the "an object
  // uses" wording.
  auto big = icc_based::inspect(chain.document, ContentExecutionSummary{}, limits);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->invalid_devicen_components.front(),
            (RuleFailure{PdfObjectId{1000000, 0},
                         "an object uses a DeviceN colour space with 9 components"}));
}

TEST_F(ColourInspection, NestingBeyondTheDepthLimitIsAnError) {
  // Twenty direct Indexed layers around /DeviceRGB, against a depth limit of 10.
  std::string nested = "/DeviceRGB";
  for (int i = 0; i < 20; ++i)
    nested = "[/Indexed " + nested + " 1 <00>]";
  select(nested, "page 1/cs");
  limits.max_reference_depth = 10;
  auto r = icc_based::inspect(d.document, execution, limits);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, PdfError::Kind::ReferenceDepth);
  // The same nesting passes with no limit, since twenty levels stay under the fixed ceiling.
  limits = SafetyLimits::unlimited();
  EXPECT_TRUE(icc_based::inspect(d.document, execution, limits).has_value());
}

using test_support::on_small_stack;

TEST(ColourOnASmallStack, UnlimitedDepthStopsAtTheFixedCeiling) {
  Documents d;
  // Three chains of 2000 references: two of /Functions dictionaries for the comparer and one of
  // Indexed bases for the inspection. Each ends in an absent object.
  for (uint32_t n = 1; n <= 2000; ++n) {
    d.add(n, "<< /Functions [" + std::to_string(n + 1) + " 0 R] >>");
    d.add(5000 + n, "<< /Functions [" + std::to_string(5001 + n) + " 0 R] >>");
    d.add(10000 + n, "[/Indexed " + std::to_string(10001 + n) + " 0 R 1 <00>]");
  }
  const SafetyLimits limits = SafetyLimits::unlimited();
  // Preset to Equal and left empty, so only a result from the work can satisfy the expectations.
  Outcome comparison = Outcome::Equal;
  std::optional<PdfError::Kind> inspection;
  auto work = [&] {
    EquivalenceComparer memo(d.document, limits);
    comparison = outcome_of(memo.equivalent_pdf_objects(PdfObject::reference({1, 0}),
                                                        PdfObject::reference({5001, 0}), 0));
    PdfObject nested = test_support::parse_text("[/Indexed 10001 0 R 1 <00>]");
    ContentExecutionSummary execution;
    execution.selected_color_spaces.push_back(SelectedColorSpace{
        borrowed_object(nested), std::make_shared<const std::string>("page 1/cs")});
    auto r = icc_based::inspect(d.document, execution, limits);
    if (!r)
      inspection = r.error().kind;
  };
  // Both walks run inside on_small_stack, so under unlimited limits they must stop at the fixed
  // ceiling with a depth error before the stack runs out.
  on_small_stack(work);
  EXPECT_EQ(comparison, Outcome::DepthError);
  EXPECT_EQ(inspection, PdfError::Kind::ReferenceDepth);
}

} // namespace
} // namespace velt
