/*
 * Tests stream safety checks. `measure_stream` judges the end-of-line after the stream keyword and
 * before endstream, and whether a declared Length matches. `is_covering_byte_range` checks
 * signature byte ranges. `inspect` walks a loaded document together with raw stream locations and
 * file bytes to report filter, external-data, xref-stream, Length, end-of-line and signature
 * findings, and copies syntax flags. `Fixture` writes the file text and the reader's objects side
 * by side so offsets agree, and `finish` must run after the last append.
 */
#include "validation/document/stream_safety.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velt::stream_safety {
namespace {

using pdf::LoadedDocument;
using pdf::PdfStream;

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// After the line feed that follows `stream`, or after a lone carriage return.
uint64_t data_start_of(std::string_view file) {
  // The + 6 skips "stream". A CR not followed by LF is the whole end-of-line; otherwise data
  // starts after the next LF, which for "stream \n" also skips the space.
  const std::size_t after = file.find("stream") + 6;
  if (file[after] == '\r' && file[after + 1] != '\n')
    return after + 1;
  return file.find('\n', after) + 1;
}

std::optional<uint64_t> endstream_of(std::string_view file) {
  // The first endstream offset, or nullopt if the file has none.
  const std::size_t at = file.find("endstream");
  return at == std::string_view::npos ? std::nullopt : std::optional<uint64_t>(at);
}

// The first expected flag marks a bad end-of-line (after the keyword or before endstream) and the
// second a Length that does not match. In "stream\r\n0123456789\nendstream" data runs from 8 to 17
// and endstream sits at 19, so Length 10 ends on the LF at 18 and passes, while 11 reaches 19 and
// fails.
TEST(MeasureStream, KeywordLineEndsAndDeclaredLengths) {
  struct Case {
    std::string name;
    std::string file;
    std::optional<int> length;
    StreamMeasurement expected;
  };
  const std::string ten = "0123456789";
  const Case cases[] = {
      {"crlf, exact", "stream\r\n" + ten + "\nendstream", 10, {false, false}},
      {"crlf, one too many", "stream\r\n" + ten + "\nendstream", 11, {false, true}},
      {"lone cr after stream", "stream\r" + ten + "\nendstream", 10, {true, false}},
      {"space before lf", "stream \n" + ten + "\nendstream", 10, {true, false}},
      {"lf, crlf before endstream", "stream\n" + ten + "\r\nendstream", 10, {false, false}},
      {"cr before endstream", "stream\n" + ten + "\rendstream", 10, {false, false}},
      {"no eol before endstream", "stream\n" + ten + "endstream", 10, {true, true}},
      {"no eol, no length", "stream\n" + ten + "endstream", std::nullopt, {true, false}},
      {"no length declared", "stream\n" + ten + "\nendstream", std::nullopt, {false, true}},
      {"empty data", "stream\nendstream", 0, {false, false}},
      // Data ending in NUL CR with the CR counted: accepted as correct.
      {"nul cr lf tolerance",
       "stream\n" + ten + std::string("\0\r\nendstream", 12),
       12,
       {false, false}},
      {"nul cr lf tolerance, bad keyword eol",
       "stream\r" + ten + std::string("\0\r\nendstream", 12),
       12,
       {true, false}},
      // Before CR LF endstream the CR may be data: a Length stopping before the CR or before
      // the LF matches, nothing else does.
      {"cr counted as data", "stream\n" + ten + "\r\nendstream", 11, {false, false}},
      {"cr lf counted", "stream\n" + ten + "\r\nendstream", 12, {false, true}},
      {"one short of the cr", "stream\n" + ten + "\r\nendstream", 9, {false, true}},
      {"lf alone: no cr to count", "stream\n" + ten + "\nendstream", 11, {false, true}},
      {"lone cr: no lf to leave", "stream\n" + ten + "\rendstream", 11, {false, true}},
      {"empty data, cr counted", "stream\n\r\nendstream", 1, {false, false}},
      {"crlf after stream is not data", "stream\r\nendstream", 1, {false, true}},
  };
  // The Length is passed only when the case declares one.
  for (const Case &c : cases) {
    std::optional<RawInt128> declared;
    if (c.length)
      declared = *c.length;
    const StreamMeasurement got =
        measure_stream(span_of(c.file), data_start_of(c.file), declared, endstream_of(c.file));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(MeasureStream, WithoutEndstreamBothFailWhenALengthIsDeclared) {
  const std::string file = "stream\n0123456789";
  // Data starts at 7 and 10 bytes follow, but with no endstream both flags are set.
  EXPECT_EQ(measure_stream(span_of(file), 7, RawInt128{10}, std::nullopt),
            (StreamMeasurement{true, true}));
  EXPECT_EQ(measure_stream(span_of(file), 7, std::nullopt, std::nullopt),
            (StreamMeasurement{true, false}));
  // Positions past the end of the file are never read.
  EXPECT_EQ(measure_stream(span_of(file), 1000, RawInt128{10}, uint64_t{5000}),
            (StreamMeasurement{true, true}));
  EXPECT_EQ(measure_stream(span_of(file), 0, RawInt128{10}, uint64_t{0}),
            (StreamMeasurement{true, true}));
}

TEST(ByteRange, CoversTheWholeFile) {
  // First range from 0 with length 100, second from 200 with a given length, in a 300-byte file:
  // 200 + 100 reaches the end and passes, 50 stops short and fails, and a first range starting at
  // 1 fails.
  EXPECT_FALSE(is_covering_byte_range(0, 100, 200, 50, 300));
  EXPECT_TRUE(is_covering_byte_range(0, 100, 200, 100, 300));
  EXPECT_FALSE(is_covering_byte_range(1, 100, 200, 100, 300));
  EXPECT_FALSE(is_covering_byte_range(0, 200, 100, 300, 300)); // c before b
  EXPECT_TRUE(is_covering_byte_range(0, 0, INT64_MAX, INT64_MAX, 300));
  // A negative length is rejected.
  EXPECT_FALSE(is_covering_byte_range(0, 100, 200, -1, 300));
}

TEST(ByteRange, EarlierRevisionIsCoveredToItsEofMarker) {
  // The signed revision's %%EOF ends at 250; a later update runs to 300.
  EXPECT_TRUE(is_covering_byte_range(0, 100, 200, 50, 300, uint64_t{250}));
  // The extra argument is where the signed revision's %%EOF ends (250). Ending there or one byte
  // later passes.
  EXPECT_TRUE(is_covering_byte_range(0, 100, 200, 51, 300, uint64_t{250})); // its EOL too
  EXPECT_TRUE(is_covering_byte_range(0, 100, 200, 100, 300, uint64_t{250}));
  // 249 stops short of the marker, and 301 runs past the file's end.
  EXPECT_FALSE(is_covering_byte_range(0, 100, 200, 49, 300, uint64_t{250}));
  EXPECT_FALSE(is_covering_byte_range(0, 100, 200, 101, 300, uint64_t{250})); // past the file
  EXPECT_FALSE(is_covering_byte_range(0, 0, INT64_MAX, INT64_MAX, 300, uint64_t{250}));
  EXPECT_FALSE(is_covering_byte_range(1, 100, 200, 50, 300, uint64_t{250}));
}

// A document and its raw bytes built side by side.
struct Fixture {
  // The file text so far; every recorded offset indexes into it.
  std::string file;
  LoadedDocument document;
  // Raw stream locations keyed by the id the test chooses.
  SyntaxSummary syntax;

  // Appends `N 0 obj <<dict>> stream<keyword_eol>data<tail>endstream endobj` and records it in
  // the reader's table and, when `indexed`, in the raw locations.
  void add_stream(uint32_t number, pdf::PdfDictionary dictionary, std::string_view data,
                  std::string_view keyword_eol = "\n", std::string_view tail = "\n",
                  bool indexed = true, std::optional<RawInt128> written_length = std::nullopt,
                  std::optional<uint32_t> index_as = std::nullopt) {
    // The written dictionary is always empty; only the reader's copy carries `dictionary`.
    file += std::to_string(number) + " 0 obj\n<<>>\nstream";
    file += keyword_eol;
    // The data offset, taken after the keyword end-of-line.
    const uint64_t start = file.size();
    file += data;
    file += tail;
    // Measured after `tail`, so `tail` is the end-of-line before endstream.
    const uint64_t endstream = file.size();
    file += "endstream\nendobj\n";
    PdfStream stream;
    stream.dictionary = std::move(dictionary);
    stream.data_start = start;
    // The reader's data is filled in by finish(): the string may still grow.
    stream_data.push_back({number, start, data.size()});
    document.objects[{number, 0}] = PdfObject(PdfObject::Value(std::move(stream)));
    // `index_as` files the raw location under another id, which also becomes the id recorded in
    // the location.
    const PdfObjectId key{index_as.value_or(number), 0};
    if (indexed)
      syntax.raw_stream_locations[key] = RawStreamLocation{start, endstream, written_length, key};
  }

  // Turns the recorded offsets into spans; it must run after the last append, because growing the
  // string can move its bytes.
  void finish() {
    for (const auto &[number, start, size] : stream_data) {
      // A test may have replaced the object since.
      if (auto *stream = std::get_if<PdfStream>(&document.objects[{number, 0}].value()))
        stream->data = span_of(file).subspan(start, size);
    }
  }

  // A stream's object number, data offset and size, kept until `finish`.
  struct Data {
    uint32_t number;
    uint64_t start;
    std::size_t size;
  };
  std::vector<Data> stream_data;
};

pdf::PdfDictionary dict(std::initializer_list<std::pair<std::string, PdfObject>> entries) {
  pdf::PdfDictionary d;
  for (const auto &[key, value] : entries)
    d.set(key, value);
  return d;
}

PdfObject array(std::vector<PdfObject> items) {
  return PdfObject(PdfObject::Value(std::move(items)));
}
// Wraps a dictionary as an object.
PdfObject dict_object(pdf::PdfDictionary d) { return PdfObject(PdfObject::Value(std::move(d))); }

// Object 1 uses LZW and is flagged twice. Crypt with Name Identity in object 2 passes, and Crypt
// with another name in object 3 does not. Object 4's F and FFilter are listed, but its null
// FDecodeParms is not. Object 5's Type resolves through a reference to XRef. Object 6's filter
// array is reached through a reference and flagged.
TEST(StreamSafetyInspect, FiltersExternalDataAndXrefStreams) {
  Fixture f;
  f.add_stream(1, dict({{"Filter", PdfObject::name("LZWDecode")}}), "abc");
  f.add_stream(
      2,
      dict({{"Filter", array({PdfObject::name("FlateDecode"), PdfObject::name("Crypt")})},
            {"DecodeParms", array({PdfObject::null(),
                                   dict_object(dict({{"Name", PdfObject::name("Identity")}}))})}}),
      "abc");
  f.add_stream(3,
               dict({{"Filter", PdfObject::name("Crypt")},
                     {"DecodeParms", dict_object(dict({{"Name", PdfObject::name("StdCF")}}))}}),
               "abc");
  f.add_stream(4,
               dict({{"F", PdfObject::string("x.bin")},
                     {"FDecodeParms", PdfObject::null()},
                     {"FFilter", PdfObject::name("FlateDecode")}}),
               "abc");
  f.add_stream(5, dict({{"Type", PdfObject::reference({9, 0})}}), "abc");
  f.add_stream(6, dict({{"Filter", PdfObject::reference({10, 0})}}), "abc");
  f.document.objects[{9, 0}] = PdfObject::name("XRef");
  f.document.objects[{10, 0}] = array({PdfObject::name("AHx"), PdfObject::name("DCTDecode")});
  f.document.xref_kind = pdf::XrefKind::Hybrid;
  f.finish();

  auto summary = inspect(f.document, f.syntax, span_of(f.file), SafetyLimits{});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->lzw_filters, (std::vector<PdfObjectId>{{1, 0}}));
  EXPECT_EQ(summary->invalid_filters_pdfa2, (std::vector<PdfObjectId>{{1, 0}, {3, 0}, {6, 0}}));
  ASSERT_EQ(summary->external_stream_entries.size(), 1u);
  EXPECT_EQ(summary->external_stream_entries[0].object_id, (PdfObjectId{4, 0}));
  EXPECT_EQ(summary->external_stream_entries[0].keys,
            (std::vector<std::string_view>{"F", "FFilter"}));
  EXPECT_EQ(summary->xref_streams, (std::vector<PdfObjectId>{{5, 0}}));
  EXPECT_TRUE(summary->has_xref_stream);
  // None declares a Length: every one is measured and found without a correct one.
  EXPECT_EQ(summary->invalid_lengths.size(), 6u);
  EXPECT_TRUE(summary->invalid_eol_markers.empty());
}

TEST(StreamSafetyInspect, DeclaredLengthAndMatching) {
  Fixture f;
  // Written length 3 (raw), correct.
  f.add_stream(1, {}, "abc", "\r\n", "\n", true, RawInt128{3});
  // An indirect /Length to a correct integer (no direct length written).
  f.add_stream(2, dict({{"Length", PdfObject::reference({20, 0})}}), "defg");
  f.document.objects[{20, 0}] = PdfObject::integer(4);
  // Indexed under another id (whose object is a bare reference): matched by its data start.
  f.add_stream(3, dict({{"Length", PdfObject::integer(2)}}), "hi", "\n", "\n", true, std::nullopt,
               13);
  f.document.objects[{13, 0}] = PdfObject::reference({3, 0});
  // Raw location under id 4 that the reader holds as a dictionary: measured as written.
  f.add_stream(4, {}, "jkl", "\r", "\n", true, RawInt128{3});
  f.document.objects[{4, 0}] = dict_object({});
  // The reader's data start points nowhere known: measured without an endstream.
  f.add_stream(5, dict({{"Length", PdfObject::integer(3)}}), "mno", "\n", "\n", false);
  f.finish();
  // Set after `finish` so object 5's data start matches no raw location.
  std::get<PdfStream>(f.document.objects[{5, 0}].value()).data_start = 1;

  auto summary = inspect(f.document, f.syntax, span_of(f.file), SafetyLimits{});
  ASSERT_TRUE(summary);
  // Object 5, with no endstream found, fails both checks. Object 4, measured from its raw
  // location, has a lone CR after the keyword, which the first flag catches.
  EXPECT_EQ(summary->invalid_eol_markers, (std::vector<PdfObjectId>{{5, 0}, {4, 0}}));
  EXPECT_EQ(summary->invalid_lengths, (std::vector<PdfObjectId>{{5, 0}}));
}

TEST(StreamSafetyInspect, MatchesByContentWhenIdAndStartFail) {
  Fixture f;
  // Both streams hold identical data, so only their contents can link them to reader objects.
  f.add_stream(1, dict({{"Length", PdfObject::integer(5)}}), "same!", "\n", "\n", true);
  f.add_stream(2, dict({{"Length", PdfObject::integer(5)}}), "same!", "\r", "\n", true);
  // The reader holds id 7 with the same data at an unknown position; the raw locations are
  // indexed under other ids whose reader objects are not streams.
  f.finish();
  auto first = f.syntax.raw_stream_locations.at({1, 0});
  auto second = f.syntax.raw_stream_locations.at({2, 0});
  f.syntax.raw_stream_locations.clear();
  f.syntax.raw_stream_locations[{11, 0}] = first;
  f.syntax.raw_stream_locations[{12, 0}] = second;
  // A data start of 3 matches neither raw location.
  for (uint32_t n : {1u, 2u})
    std::get<PdfStream>(f.document.objects[{n, 0}].value()).data_start = 3;
  // The raw ids 11 and 12 now name references, not streams, so lookup by id fails as well.
  f.document.objects[{11, 0}] = PdfObject::reference({1, 0});
  f.document.objects[{12, 0}] = PdfObject::reference({2, 0});

  auto summary = inspect(f.document, f.syntax, span_of(f.file), SafetyLimits{});
  ASSERT_TRUE(summary);
  // Object 1 claims the first location (well terminated); object 2 the second, whose keyword
  // ends with a lone CR.
  EXPECT_EQ(summary->invalid_eol_markers, (std::vector<PdfObjectId>{{2, 0}}));
  EXPECT_TRUE(summary->invalid_lengths.empty());
}

TEST(StreamSafetyInspect, ReferenceDepthIsTheOnlyError) {
  Fixture f;
  // Filter leads into the 2 ↔ 3 cycle, so `inspect` fails as a whole instead of recording a
  // finding.
  f.add_stream(1, dict({{"Filter", PdfObject::reference({2, 0})}}), "abc");
  f.document.objects[{2, 0}] = PdfObject::reference({3, 0});
  f.document.objects[{3, 0}] = PdfObject::reference({2, 0});
  f.finish();
  auto summary = inspect(f.document, f.syntax, span_of(f.file), SafetyLimits{});
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind, PdfError::Kind::ReferenceDepth);
}

// DER tag, length and content. Lengths below 0x80 use one byte; longer ones use 0x82 plus two
// big-endian bytes, so contents up to 65535 bytes fit.
std::string der(uint8_t tag, const std::string &content) {
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out += static_cast<char>(content.size());
  } else {
    out += static_cast<char>(0x82);
    out += static_cast<char>(content.size() >> 8);
    out += static_cast<char>(content.size() & 0xFF);
  }
  return out + content;
}

// Builds nested DER whose last SET holds `signers` entries, with an optional [0] certificates
// field just before it, followed by eight zero bytes of padding.
std::string pkcs7(int signers, bool certificates) {
  const std::string oid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
  std::string signer_set;
  for (int i = 0; i < signers; ++i)
    signer_set += der(0x30, der(0x02, "\x01"));
  // An INTEGER, an empty SET and a SEQUENCE come before the optional certificates.
  std::string fields = der(0x02, "\x01") + der(0x31, "") + der(0x30, der(0x06, "\x2A"));
  if (certificates)
    fields += der(0xA0, der(0x30, "cert"));
  fields += der(0x31, signer_set);
  return der(0x30, oid + der(0xA0, der(0x30, fields))) + std::string(8, '\0');
}

// A 300-byte file. Signature 1 covers 0–100 and 200–300 with one signer and certificates, so it
// has no findings. Signature 2 stops at 250 and has zero signers. Signature 3 gives only three
// numbers, lacks certificates and has two signers. Signature 4's contents are not DER, and it
// lands in none of these lists.
TEST(StreamSafetyInspect, Signatures) {
  Fixture f;
  f.file = std::string(300, ' ');
  auto signature = [&](uint32_t number, std::vector<int64_t> range, std::string contents) {
    std::vector<PdfObject> items;
    for (int64_t v : range)
      items.push_back(PdfObject::integer(v));
    f.document.objects[{number, 0}] =
        dict_object(dict({{"Type", PdfObject::name("Sig")},
                          {"ByteRange", array(std::move(items))},
                          {"Contents", PdfObject::string(contents)}}));
  };
  signature(1, {0, 100, 200, 100}, pkcs7(1, true));
  signature(2, {0, 100, 200, 50}, pkcs7(0, true));
  signature(3, {0, 100, 200}, pkcs7(2, false));
  signature(4, {0, 100, 200, 100}, "not DER at all");
  f.finish();

  auto summary = inspect(f.document, f.syntax, span_of(f.file), SafetyLimits{});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->invalid_signature_byte_ranges, (std::vector<PdfObjectId>{{2, 0}, {3, 0}}));
  EXPECT_EQ(summary->invalid_signature_certificates, (std::vector<PdfObjectId>{{3, 0}}));
  EXPECT_EQ(summary->invalid_signature_signer_counts, (std::vector<PdfObjectId>{{2, 0}, {3, 0}}));
}

// With no objects, `inspect` only copies the syntax flags: set ones stay true, unset ones stay
// false, and `has_xref_stream` is false.
TEST(StreamSafetyInspect, CopiesTheSyntaxFlags) {
  Fixture f;
  f.syntax.has_odd_hex_string = true;
  f.syntax.has_invalid_xref_eol = true;
  auto summary = inspect(f.document, f.syntax, span_of(f.file), SafetyLimits{});
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->has_odd_hex_string);
  EXPECT_FALSE(summary->has_non_hex_character);
  EXPECT_TRUE(summary->has_invalid_xref_eol);
  EXPECT_FALSE(summary->has_xref_stream);
}

} // namespace
} // namespace velt::stream_safety
