/*
 * Exercises the decoding and execution limits for page content. decode_content_stream_cached is
 * checked against the per-stream decoded size, check_content_streams against the total decoded
 * size and the execution total, and charge_content_execution on its own. Further tests cover the
 * walk over /Contents arrays and references. Streams builds documents in memory, and each test
 * threads a ContentDecodeCache and ContentDecodeTotals through its calls, so repeated or shared
 * streams show whether their bytes are charged once. expect_limit checks the error kind and its a
 * field.
 */
#include "validation/content/content_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

namespace velt {
namespace {

using pdf::PdfArray;
using pdf::PdfStream;

// Views the string's bytes in place; the string must outlive the span.
std::span<const uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

std::string text_of(const SharedBytes &bytes) { return {bytes->begin(), bytes->end()}; }

// A document of streams whose data is kept by the test.
struct Streams {
  LoadedDocument document;
  // Each string is held through unique_ptr so its buffer keeps its address when the vector grows;
  // moving a short std::string would leave the stream's span pointing at freed storage.
  std::vector<std::unique_ptr<std::string>> data;

  // Stores the stream as object (number, 0), replacing any earlier object with that number; a
  // given filter becomes the stream dictionary's /Filter entry.
  PdfObject &add(uint32_t number, std::string bytes, std::optional<PdfObject> filter = {}) {
    data.push_back(std::make_unique<std::string>(std::move(bytes)));
    PdfStream stream;
    stream.data = span_of(*data.back());
    if (filter)
      stream.dictionary.set("Filter", std::move(*filter));
    return document.objects[{number, 0}] = PdfObject(PdfObject::Value(std::move(stream)));
  }
  // Precondition: a stream was added under that number.
  const PdfStream &stream(uint32_t number) const {
    return *document.get({number, 0})->as_stream();
  }
};

PdfObject reference(uint32_t number) { return PdfObject::reference({number, 0}); }

PdfObject array_of(std::vector<PdfObject> items) {
  PdfArray array;
  for (PdfObject &item : items)
    array.push_back(std::move(item));
  return PdfObject(PdfObject::Value(std::move(array)));
}

// The ASSERT returns from this helper only; the calling test goes on after a failed check.
void expect_limit(const Result<void> &result, PdfError::Kind kind, uint64_t limit) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, kind);
  EXPECT_EQ(result.error().a, limit);
}

// Twenty hex digits decode to 10 bytes, so a bound of 10 passes and a bound of 9 fails, reporting
// 9. Each bound gets a new cache so the second call decodes again rather than meeting the first
// call's entry.
TEST(ContentDecode, DecodedSizeAtTheBoundAndOneOver) {
  Streams s;
  s.add(1, "41424344454647484950", PdfObject::name("ASCIIHexDecode")); // 10 bytes decoded
  SafetyLimits limits;
  limits.max_decoded_stream_size = 10;
  ContentDecodeCache cache;
  ContentDecodeTotals totals;
  auto at = decode_content_stream_cached(s.document, s.stream(1), PdfObjectId{1, 0}, cache, limits,
                                         totals);
  ASSERT_TRUE(at);
  EXPECT_EQ(text_of(*at), "ABCDEFGHIP");
  limits.max_decoded_stream_size = 9;
  ContentDecodeCache fresh;
  auto over = decode_content_stream_cached(s.document, s.stream(1), PdfObjectId{1, 0}, fresh,
                                           limits, totals);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, PdfError::Kind::ContentDecodeLimit);
  EXPECT_EQ(over.error().a, 9U);
  // Undecodable data longer than the bound is over the limit too.
  Streams raw;
  // Twenty raw bytes under an unknown filter are measured as they stand against the bound of 9.
  raw.add(1, std::string(20, 'x'), PdfObject::name("NoSuchDecode"));
  ContentDecodeCache other;
  auto unknown = decode_content_stream_cached(raw.document, raw.stream(1), PdfObjectId{1, 0},
                                              other, limits, totals);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, PdfError::Kind::ContentDecodeLimit);
}

// When a chain cannot be applied (an unknown name, a /Filter that is neither name nor array, or an
// unknown second filter), the encoded bytes come back unchanged; damaged hex keeps what decoded
// before the damage.
TEST(ContentDecode, FailedChainsRunTheEncodedBytesDamagedDataWhatDecoded) {
  Streams s;
  s.add(1, "q 1 0 0 1 0 0 cm", PdfObject::name("NoSuchDecode"));
  s.add(2, "0 0 m S", PdfObject::integer(5));
  s.add(3, "0 0 m S", array_of({PdfObject::name("ASCIIHexDecode"), PdfObject::name("Bogus")}));
  s.add(4, "303120 Z3031 >", PdfObject::name("ASCIIHexDecode")); // damaged after "01 "
  s.add(5, "0 0 m S");
  SafetyLimits limits;
  ContentDecodeCache cache;
  ContentDecodeTotals totals;
  const std::pair<uint32_t, std::string_view> expected[] = {
      {1, "q 1 0 0 1 0 0 cm"}, {2, "0 0 m S"}, {3, "0 0 m S"}, {4, "01 "}, {5, "0 0 m S"}};
  uint64_t sum = 0;
  for (const auto &[number, bytes] : expected) {
    auto decoded = decode_content_stream_cached(s.document, s.stream(number),
                                                PdfObjectId{number, 0}, cache, limits, totals);
    ASSERT_TRUE(decoded) << number;
    EXPECT_EQ(text_of(*decoded), bytes) << number;
    sum += bytes.size();
  }
  // totals.decoded counts the returned bytes: 16 + 7 + 7 + 3 + 7 = 40.
  EXPECT_EQ(totals.decoded, sum);
}

// Two 100-byte streams against a total of 150: the first fits, the second would bring the total to
// 200.
TEST(ContentDecode, TotalChargedOncePerStreamThroughTheCache) {
  Streams s;
  s.add(1, std::string(100, 'a'));
  s.add(2, std::string(100, 'b'));
  SafetyLimits limits;
  limits.max_total_decoded_content_size = 150;
  ContentDecodeCache cache;
  ContentDecodeTotals totals;
  // The same stream on two pages: decoded and charged once, executed twice.
  for (int page = 0; page < 2; ++page)
    ASSERT_TRUE(check_content_streams(s.document, reference(1), cache, limits, totals));
  // Only the first of the two runs decodes; the second comes from the cache, which ends with one
  // entry.
  EXPECT_EQ(totals.decoded, 100U);
  EXPECT_EQ(totals.executed, 256U); // at least 128 per run
  EXPECT_EQ(cache.size(), 1U);
  expect_limit(check_content_streams(s.document, reference(2), cache, limits, totals),
               PdfError::Kind::TotalContentDecodeLimit, 150);
  // At the bound exactly is fine.
  limits.max_total_decoded_content_size = 200;
  // New cache and totals, so both streams are decoded and the total reaches 200 exactly.
  ContentDecodeCache again;
  ContentDecodeTotals fresh;
  ASSERT_TRUE(check_content_streams(s.document, array_of({reference(1), reference(2)}), again,
                                    limits, fresh));
  EXPECT_EQ(fresh.decoded, 200U);
}

// With a decoded limit of 128 the execution total may reach 8 × 128 = 1024. Runs of 0 and 5 bytes
// are each charged 128, so eight runs land on 1024 and a ninth fails, reporting the decoded limit
// 128.
TEST(ContentDecode, ExecutedTotalIsEightTimesTheDecodedLimitAtLeast128PerRun) {
  SafetyLimits limits;
  limits.max_total_decoded_content_size = 128;
  ContentDecodeTotals totals;
  for (int run = 0; run < 8; ++run)
    ASSERT_TRUE(charge_content_execution(run == 0 ? 0 : 5, limits, totals)) << run;
  EXPECT_EQ(totals.executed, 1024U);
  expect_limit(charge_content_execution(0, limits, totals),
               PdfError::Kind::TotalContentDecodeLimit, 128);
  // Saturating: the factor never wraps the limit, and the total never wraps.
  limits.max_total_decoded_content_size = UINT64_MAX / 4;
  // 8 × (UINT64_MAX / 4) does not fit in 64 bits, so the cap saturates at UINT64_MAX; three
  // charges of UINT64_MAX stay at that value and never fail.
  ContentDecodeTotals huge;
  for (int run = 0; run < 3; ++run)
    ASSERT_TRUE(charge_content_execution(UINT64_MAX, limits, huge));
  EXPECT_EQ(huge.executed, UINT64_MAX);
}

TEST(ContentDecode, ContentsNestedPastTheCeilingOnASmallStack) {
  Streams s;
  s.add(1, "0 0 m S");
  // A /Contents array that contains itself, and direct arrays nested past the ceiling.
  s.document.objects[{2, 0}] = array_of({reference(1), reference(2)});
  PdfObject nested = reference(1);
  for (std::size_t i = 0; i < pdf::kMaxNestingCeiling + 10; ++i)
    nested = array_of({std::move(nested)});
  // Results are written by the thread and checked only after pthread_join, because gtest's ASSERT
  // macros cannot be used in a function returning void *.
  std::optional<Result<void>> cycle, deep, limited;
  // Run on a thread with a small stack: the walk keeps its levels on the heap.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 1 << 20 bytes, a 1 MiB stack.
  pthread_attr_setstacksize(&attributes, 1 << 20);
  struct Work {
    Streams *s;
    PdfObject *nested;
    std::optional<Result<void>> *cycle, *deep, *limited;
  } work{&s, &nested, &cycle, &deep, &limited};
  pthread_t thread;
  // The capture-less lambda converts to the plain function pointer that pthread_create takes, so
  // its data travels as a void * to work.
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *arg) -> void * {
                  auto *w = static_cast<Work *>(arg);
                  ContentDecodeCache cache;
                  ContentDecodeTotals totals;
                  const SafetyLimits unlimited = SafetyLimits::unlimited();
                  *w->cycle = check_content_streams(w->s->document, reference(2), cache,
                                                    unlimited, totals);
                  *w->deep =
                      check_content_streams(w->s->document, *w->nested, cache, unlimited, totals);
                  SafetyLimits limits;
                  limits.max_reference_depth = 3;
                  *w->limited = check_content_streams(
                      w->s->document, array_of({array_of({array_of({reference(1)})})}), cache,
                      limits, totals);
                  return nullptr;
                },
                &work),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  ASSERT_TRUE(cycle && deep && limited);
  // Even with SafetyLimits::unlimited, the cycle and the nest past the ceiling fail with
  // ReferenceDepth, reporting UINT64_MAX.
  expect_limit(*cycle, PdfError::Kind::ReferenceDepth, UINT64_MAX);
  expect_limit(*deep, PdfError::Kind::ReferenceDepth, UINT64_MAX);
  // Three arrays around the stream put it at depth 3: within a limit of 3.
  EXPECT_TRUE(*limited);
}

// Null, the stream and an empty array are one run of 128 each, 384 of the 512 allowed. One more
// element brings the total to exactly 512, which passes, and the next to 640, which fails,
// reporting 64.
TEST(ContentDecode, ArrayElementsThatAreNoStreamsAreChargedAsEmptyRuns) {
  Streams s;
  s.add(1, "0 0 m S");
  SafetyLimits limits;
  limits.max_total_decoded_content_size = 64; // executed limit 512: four runs of 128
  ContentDecodeCache cache;
  ContentDecodeTotals totals;
  ASSERT_TRUE(check_content_streams(s.document,
                                    array_of({PdfObject::null(), reference(1), array_of({})}),
                                    cache, limits, totals));
  EXPECT_EQ(totals.executed, 384U);
  ASSERT_TRUE(check_content_streams(s.document, array_of({PdfObject::integer(1)}), cache, limits,
                                    totals));
  expect_limit(check_content_streams(s.document, array_of({PdfObject::integer(1)}), cache, limits,
                                     totals),
               PdfError::Kind::TotalContentDecodeLimit, 64);
}

// Integers, names, null and a reference to object 99, which the empty document lacks, all pass
// with nothing charged.
TEST(ContentDecode, AnythingButStreamsAndArraysIsAccepted) {
  Streams s;
  for (const PdfObject &contents :
       {PdfObject::integer(3), PdfObject::name("X"), PdfObject::null(), reference(99)}) {
    ContentDecodeCache cache;
    ContentDecodeTotals totals;
    EXPECT_TRUE(check_content_streams(s.document, contents, cache, SafetyLimits{}, totals));
    EXPECT_EQ(totals.executed, 0U);
  }
}

} // namespace
} // namespace velt
