/*
 * Checks scan_raw_index, which turns raw bytes into a RawScanIndex of object locations, stream
 * extents, keyword positions and the cross-reference revision chain. It also checks the index's
 * users: inspect, which combines the index with a reader's LoadedDocument into a syntax summary,
 * and inspect_header, which reports header, end-of-file, linearization and trailer ID facts. Pdf
 * writes a file with correct offsets so each test states only what it changes. Further tests cover
 * SafetyLimits bounds, the value findings gathered during parsing, and lookups by content in
 * RawStreamIndex.
 */
#include "validation/document/syntax.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velt {
namespace {

std::span<const uint8_t> span_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

std::string pad10(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%010llu", static_cast<unsigned long long>(v));
  return buffer;
}

// Writes a small PDF with correct offsets; each test states only what it changes.
struct Pdf {
  // The file so far. It begins with the header, so each offset taken from out.size() counts from
  // the header.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // Pairs of object number and position in call order. A number written twice appears twice, and
  // xref() takes its last position.
  std::vector<std::pair<uint32_t, uint64_t>> offsets;

  Pdf &object(uint32_t number, const std::string &body) {
    offsets.push_back({number, out.size()});
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return *this;
  }
  Pdf &stream(uint32_t number, const std::string &dictionary, const std::string &data) {
    return object(number, dictionary + "\nstream\n" + data + "\nendstream");
  }
  // Appends a cross-reference table and trailer; returns the table's offset.
  uint64_t xref(const std::string &trailer_extra = "", const std::string &after_xref = "\n",
                const std::string &subsection_separator = " ") {
    const uint64_t at = out.size();
    uint32_t size = 0;
    for (auto &[number, offset] : offsets)
      size = std::max(size, number + 1);
    out += "xref" + after_xref + "0" + subsection_separator + std::to_string(size) + "\n";
    out += "0000000000 65535 f \n";
    for (uint32_t n = 1; n < size; ++n) {
      uint64_t offset = 0;
      for (auto &[number, o] : offsets)
        if (number == n)
          offset = o;
      out += pad10(offset) + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailer_extra +
           " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }
  // Appends one table with the default layout. Further objects would need another xref() call to
  // be listed.
  std::string build(const std::string &trailer_extra = "") {
    xref(trailer_extra);
    return out;
  }
};

Pdf basic() {
  Pdf pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  return pdf;
}

// A failed scan is reported through EXPECT, and the test continues with an empty index.
RawScanIndex scan(const std::string &bytes, SafetyLimits limits = {}) {
  auto index = scan_raw_index(span_of(bytes), limits);
  EXPECT_TRUE(index.has_value());
  return index ? std::move(*index) : RawScanIndex{};
}

TEST(RawScan, IndexesObjectsStreamsAndTheXrefChain) {
  Pdf pdf = basic();
  pdf.stream(3, "<< /Length 10 >>", "0123456789");
  const std::string bytes = pdf.build(" /ID [<AB> <CD>]");
  RawScanIndex index = scan(bytes);

  ASSERT_EQ(index.objects.size(), 3u);
  // object_header_count matches the number of indexed objects when every header is well formed.
  EXPECT_EQ(index.object_header_count, 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(index.objects[i].position, pdf.offsets[i].second);
    EXPECT_EQ(index.objects[i].id, (pdf::PdfObjectId{pdf.offsets[i].first, 0}));
    EXPECT_TRUE(index.objects[i].header_valid);
    EXPECT_TRUE(index.objects[i].endobj_valid);
    ASSERT_TRUE(index.objects[i].endobj);
    EXPECT_EQ(bytes.substr(*index.objects[i].endobj, 6), "endobj");
    EXPECT_EQ(index.object_at(index.objects[i].position), &index.objects[i]);
  }
  // The catalog keeps Type, not Pages.
  const RawDictionary *catalog = index.objects[0].value->as<RawDictionary>();
  ASSERT_NE(catalog, nullptr);
  ASSERT_EQ(catalog->entries.size(), 1u);
  EXPECT_EQ(catalog->entries[0].key, "Type");

  const RawObjectLocation &stream_object = index.objects[2];
  ASSERT_TRUE(stream_object.stream);
  const RawStreamLocation &stream = *stream_object.stream;
  EXPECT_EQ(bytes.substr(stream.data_start, 10), "0123456789");
  ASSERT_TRUE(stream.endstream);
  // The ten data bytes plus the line feed before "endstream" give data_start + 11.
  EXPECT_EQ(*stream.endstream, stream.data_start + 11);
  EXPECT_EQ(stream.declared_length, RawInt128{10});
  ASSERT_EQ(index.streams.locations.size(), 1u);
  // The stream's range runs from data_start over the declared Length of 10 bytes, ending before
  // the end-of-line.
  EXPECT_EQ(index.streams.ranges[0], (RawStreamRange{stream.data_start, stream.data_start + 10}));
  EXPECT_EQ(index.keyword_positions.endstream, std::vector<uint64_t>{*stream.endstream});
  EXPECT_EQ(index.keyword_positions.endobj.size(), 3u);

  ASSERT_EQ(index.revisions.size(), 1u);
  const Revision &revision = index.revisions[0];
  EXPECT_EQ(bytes.substr(revision.offset, 4), "xref");
  EXPECT_FALSE(revision.is_stream);
  EXPECT_TRUE(revision.spacing_compliant);
  EXPECT_TRUE(revision.eol_compliant);
  // The table lists objects 0 to 3, so its object count is 4.
  EXPECT_EQ(revision.object_count, 4u);
  ASSERT_EQ(revision.entries.size(), 4u);
  EXPECT_EQ(revision.entries[3].offset, pdf.offsets[2].second);
  EXPECT_TRUE(revision.entries[3].in_use);
  EXPECT_FALSE(revision.entries[0].in_use);
  ASSERT_TRUE(revision.trailer);
  // trailer_id joins the bytes of both ID strings, <AB> and <CD>, in order.
  EXPECT_EQ(trailer_id(*revision.trailer), std::string("\xAB\xCD"));
  EXPECT_FALSE(revision.previous);
  // Default limits accept four xref entries and three objects.
  EXPECT_TRUE(index.enforce_object_limit({}).has_value());
}

TEST(RawScan, StreamExtentByLengthHidesHeadersInsideTheData) {
  // Stream data that holds an object header and an `endstream` keyword of its own (an embedded
  // file): with a correct Length neither is taken for the file's own.
  const std::string data = "junk\n9 0 obj\n<< >>\nendstream\nendobj\nmore";
  Pdf pdf = basic();
  pdf.stream(3, "<< /Length " + std::to_string(data.size()) + " >>", data);
  pdf.object(4, "(after)");
  const std::string bytes = pdf.build();
  RawScanIndex index = scan(bytes);
  ASSERT_EQ(index.objects.size(), 4u);
  EXPECT_EQ(index.objects[3].id.object_number, 4u);
  const RawStreamLocation &stream = *index.objects[2].stream;
  // A Length equal to the data size puts "endstream" one line feed after the data.
  EXPECT_EQ(*stream.endstream, stream.data_start + data.size() + 1);
  // Without a usable Length, the next `endstream` before the next header is used; when a header
  // comes first the end is unknown.
  for (std::string length : {"/Length 9999999", "/Length -1", "/Length 3 0 R", ""}) {
    Pdf broken = basic();
    broken.stream(3, "<< " + length + " >>", "abc");
    const std::string b = broken.build();
    RawScanIndex i = scan(b);
    ASSERT_TRUE(i.objects[2].stream) << length;
    ASSERT_TRUE(i.objects[2].stream->endstream) << length;
    EXPECT_EQ(b.substr(*i.objects[2].stream->endstream, 9), "endstream");
  }
  Pdf unknown = basic();
  // Here "9 0 obj" comes before any "endstream", so the stream's end stays unknown instead of
  // taking a later keyword.
  unknown.stream(3, "<< >>", "x\n9 0 obj\n<< >>\nendstream");
  RawScanIndex u = scan(unknown.build());
  ASSERT_TRUE(u.objects[2].stream);
  EXPECT_FALSE(u.objects[2].stream->endstream);
}

// A valid header needs single spaces and an end-of-line both before the number and after "obj". A
// valid endobj needs an end-of-line on both sides. Object numbers from 4294967296, generations
// from 65536 and a name in place of the number are not indexed. The flags never stop the value 5
// from parsing.
TEST(RawScan, ObjectHeaderSyntax) {
  struct Case {
    std::string text;
    bool indexed;
    bool header_valid;
    bool endobj_valid;
  } cases[] = {
      {"\n1 0 obj\n5\nendobj\n", true, true, true},
      {"\n1 0 obj\r\n5\r\nendobj\r\n", true, true, true},
      {"\n1  0 obj\n5\nendobj\n", true, false, true},
      {"\n1 0  obj\n5\nendobj\n", true, false, true},
      {"\n1 0 obj 5\nendobj\n", true, false, true},
      {" 1 0 obj\n5\nendobj\n", true, false, true},
      {"\n1 0 obj\n5 endobj\n", true, true, false},
      {"\n1 0 obj\n5\nendobj 2", true, true, false},
      {"\n4294967296 0 obj\n5\nendobj\n", false, false, false},
      {"\n1 65536 obj\n5\nendobj\n", false, false, false},
      {"\n/1 0 obj\n5\nendobj\n", false, false, false},
  };
  for (const Case &c : cases) {
    const std::string bytes = "%PDF-1.4" + c.text;
    RawScanIndex index = scan(bytes);
    ASSERT_EQ(index.objects.size(), c.indexed ? 1u : 0u) << c.text;
    if (!c.indexed)
      continue;
    EXPECT_EQ(index.objects[0].header_valid, c.header_valid) << c.text;
    EXPECT_EQ(index.objects[0].endobj_valid, c.endobj_valid) << c.text;
    EXPECT_EQ(index.objects[0].value, (RawValue{RawInteger{5, false}})) << c.text;
  }
}

// Cases: one end-of-line (LF, CRLF or CR) after "xref" is compliant, while two LFs or a space
// before LF are not. The separator between the first object number and the count must be a single
// space, so two spaces or a tab fail.
TEST(RawScan, XrefSyntaxFlags) {
  struct Case {
    std::string after_xref;
    std::string separator;
    bool eol;
    bool spacing;
  } cases[] = {
      {"\n", " ", true, true},     {"\r\n", " ", true, true},  {"\r", " ", true, true},
      {"\n\n", " ", false, true},  {" \n", " ", false, true},  {"\n", "  ", true, false},
      {"\n", "\t", true, false},
  };
  for (const Case &c : cases) {
    Pdf pdf = basic();
    pdf.xref("", c.after_xref, c.separator);
    RawScanIndex index = scan(pdf.out);
    ASSERT_EQ(index.revisions.size(), 1u) << c.after_xref << c.separator;
    EXPECT_EQ(index.revisions[0].eol_compliant, c.eol);
    EXPECT_EQ(index.revisions[0].spacing_compliant, c.spacing);
    EXPECT_EQ(index.revisions[0].object_count, 3u);
    pdf::LoadedDocument empty;
    // An empty LoadedDocument is enough, since these flags come from the raw revision alone.
    auto summary = inspect(span_of(pdf.out), index, empty, {});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->has_invalid_xref_eol, !c.eol);
    EXPECT_EQ(summary->has_invalid_xref_subsection_spacing, !c.spacing);
  }
}

// Prev pointing at its own table is kept in previous but not followed twice, so the chain stops at
// one revision.
TEST(RawScan, PrevChainCyclesAndRevisionBounds) {
  // A Prev pointing back at its own section yields one revision.
  Pdf self = basic();
  const uint64_t at = self.out.size();
  self.xref(" /Prev " + std::to_string(at));
  RawScanIndex index = scan(self.out);
  ASSERT_EQ(index.revisions.size(), 1u);
  EXPECT_EQ(index.revisions[0].previous, at);

  // Two sections: the update's Prev leads to the original; a bound of 1 keeps only the newest.
  Pdf two = basic();
  // The second table also starts at 0 and so lists objects 1 to 3, the update included.
  const uint64_t first = two.xref();
  two.object(3, "(update)");
  two.xref(" /Prev " + std::to_string(first));
  EXPECT_EQ(scan(two.out).revisions.size(), 2u);
  SafetyLimits one;
  one.max_xref_revisions = 1;
  // max_xref_revisions keeps the newest sections first: 1 keeps the update only, and 0 keeps none.
  EXPECT_EQ(scan(two.out, one).revisions.size(), 1u);
  one.max_xref_revisions = 0;
  EXPECT_EQ(scan(two.out, one).revisions.size(), 0u);

  // Offsets out of range are not followed.
  for (std::string prev : {"-5", "99999999999", "340282366920938463463374607431768211456"}) {
    Pdf p = basic();
    p.xref(" /Prev " + prev);
    RawScanIndex i = scan(p.out);
    ASSERT_EQ(i.revisions.size(), 1u) << prev;
    EXPECT_FALSE(i.revisions[0].previous) << prev;
  }
}

TEST(RawScan, StartxrefThatPointsNowhere) {
  // Cases: past the end, an empty value, no value, a negative value, and 12, which lands on the
  // space inside "1 0 obj" rather than on a section.
  for (std::string tail : {"startxref\n999999\n%%EOF", "startxref\n\n%%EOF", "startxref",
                           "startxref\n-1\n%%EOF", "startxref\n12\n%%EOF"}) {
    const std::string bytes = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n" + tail;
    RawScanIndex index = scan(bytes);
    EXPECT_TRUE(index.revisions.empty()) << tail;
    // Object scanning does not depend on the xref chain, so the object is still found.
    EXPECT_EQ(index.objects.size(), 1u);
  }
}

TEST(RawScan, ShiftedHeaderOffsetsAreFollowed) {
  // Junk before "%PDF-": the written offsets count from the header.
  Pdf pdf = basic();
  const std::string bytes = "JUNKJUNK" + pdf.build();
  RawScanIndex index = scan(bytes);
  // header_offset is the length of "JUNKJUNK", and the startxref value is resolved by adding it,
  // so the revision lands on "xref".
  EXPECT_EQ(index.header_offset, 8u);
  ASSERT_EQ(index.revisions.size(), 1u);
  EXPECT_EQ(bytes.substr(index.revisions[0].offset, 4), "xref");
}

TEST(RawScan, XrefStreamSection) {
  Pdf pdf = basic();
  const uint64_t at = pdf.out.size();
  // /Index [0 2 2 2] gives two subsections of two entries each, which makes the object count 4.
  pdf.stream(3, "<< /Type /XRef /Size 4 /Index [0 2 2 2] /ID [(a) (b)] /Root 1 0 R /Length 3 >>",
             "abc");
  pdf.out += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  RawScanIndex index = scan(pdf.out);
  ASSERT_EQ(index.revisions.size(), 1u);
  EXPECT_TRUE(index.revisions[0].is_stream);
  // The revision offset of an xref stream is its object header's position, since startxref points
  // there.
  EXPECT_EQ(index.revisions[0].offset, at);
  EXPECT_EQ(index.revisions[0].object_count, 4u);
  // Literal strings (a) and (b) join into "ab".
  EXPECT_EQ(trailer_id(*index.revisions[0].trailer), "ab");
}

TEST(RawScan, TooManyObjectsIsCountedBeforeValuesAreParsed) {
  // Each value is an unterminated "[", so parsing any of them would run on.
  std::string bytes = "%PDF-1.4\n";
  for (int i = 1; i <= 5; ++i)
    bytes += std::to_string(i) + " 0 obj\n[\n"; // unterminated values
  SafetyLimits limits;
  limits.max_object_count = 4;
  auto index = scan_raw_index(span_of(bytes), limits);
  ASSERT_FALSE(index);
  // The error carries the count found in a and the limit in b. With 5 headers and a limit of 4 it
  // fails before any value is parsed.
  EXPECT_EQ(index.error().kind, PdfError::Kind::TooManyObjects);
  EXPECT_EQ(index.error().a, 5u);
  EXPECT_EQ(index.error().b, 4u);
  limits.max_object_count = 5;
  auto ok = scan_raw_index(span_of(bytes), limits);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->objects.size(), 5u);
  // With a limit of 5 the scan succeeds, but every value runs into the next header and is dropped.
  for (const RawObjectLocation &o : ok->objects)
    EXPECT_FALSE(o.value); // each value stops at the next header
  // The raw limit also counts the entries of the cross-reference sections.
  Pdf pdf = basic();
  RawScanIndex two_objects = scan(pdf.build());
  limits.max_object_count = 2;
  // basic() writes objects 1 and 2, so the table has entries 0 to 2. Three entries exceed a limit
  // of 2 even though there are only two objects.
  auto limited = two_objects.enforce_object_limit(limits);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().a, 3u); // the xref has 3 entries
}

TEST(RawScan, UnterminatedValuesAfterManyHeadersStayLinear) {
  // 10^5 headers each followed by an unterminated string, hex string or array: every value stops
  // at the next header, so the scan costs one pass plus the values.
  std::string bytes = "%PDF-1.4\n";
  const char *openers[] = {"(", "<", "[", "<<"};
  for (int i = 1; i <= 100000; ++i)
    bytes += std::to_string(i) + " 0 obj\n" + openers[i % 4] + " a b c d\n";
  RawScanIndex index = scan(bytes);
  EXPECT_EQ(index.objects.size(), 100000u);
}

TEST(RawScan, ValueFindingsAreComputedWhileParsing) {
  struct Case {
    std::string value;
    RawValueFindings expected;
  };
  // Builds findings with only the given counters set, so each case spells out just its nonzero
  // counts.
  auto f = [](auto setter) {
    RawValueFindings r;
    setter(r);
    return r;
  };
  // 4096 distinct keys, each with value 1.
  const std::string dict4096 = [] {
    std::string d = "<<";
    for (int i = 0; i < 4096; ++i)
      d += " /K" + std::to_string(i) + " 1";
    return d + " >>";
  }();
  // 8192 elements, each written as "0 ".
  std::string array8192 = "[";
  for (int i = 0; i < 8192; ++i)
    array8192 += "0 ";
  array8192 += "]";
  // Drops the final ">>" and appends a second /K0 with a null value.
  const std::string dict4096_with_null = dict4096.substr(0, dict4096.size() - 2) + "/K0 null >>";
  // Limits in these cases: integers must fit 32-bit signed, and reals must be within 32767 in
  // magnitude. A nonzero real this small counts under PDF/A-2. A 32768-byte literal string counts
  // under PDF/A-2 only, while a hexadecimal string decoding to 65536 bytes counts under both.
  // Names count from 128 bytes, keys included, and "#41" is a 45-character spelling of a 43-byte
  // name that counts under neither. Arrays count from 8192 elements and dictionaries from 4096
  // keys.
  Case cases[] = {
      {"[2147483647 -2147483648 3]", {}},
      {"[2147483648 -2147483649]", f([](auto &r) { r.out_of_range_integers = 2; })},
      {"1234567890123456789012345678901234567890", f([](auto &r) { r.out_of_range_integers = 1; })},
      {"[32767.0 -32767.0]", {}},
      {"32767.5", f([](auto &r) { r.out_of_range_reals = 1; })},
      {"0.00000000000000000000000000000000000000001",
       f([](auto &r) { r.underflow_reals_pdfa_2 = 1; })},
      {"0.0", {}},
      {"(" + std::string(32768, 'a') + ")", f([](auto &r) { r.overlong_strings_pdfa_2 = 1; })},
      {"<" + std::string(2 * 65536, 'a') + ">", f([](auto &r) {
         r.overlong_strings = 1;
         r.overlong_strings_pdfa_2 = 1;
       })},
      {"/" + std::string(127, 'n'), {}},
      {"/" + std::string(128, 'n'), f([](auto &r) { r.overlong_names = 1; })},
      {"<< /" + std::string(128, 'k') + " 1 >>", f([](auto &r) { r.overlong_names = 1; })},
      {"/" + std::string(42, 'n') + std::string("#41"), {}},
      {array8192, f([](auto &r) { r.oversized_arrays = 1; })},
      {"[" + array8192.substr(3), {}}, // 8191 elements
      {dict4096, f([](auto &r) { r.oversized_dictionaries = 1; })},
      // A repeated key counts once, with its last value deciding: null drops it to 4095.
      {dict4096_with_null, {}},
  };
  SafetyLimits limits;
  limits.max_object_count = 100000;
  for (const Case &c : cases) {
    const std::string bytes = "%PDF-1.4\n1 0 obj\n" + c.value + "\nendobj\n";
    RawScanIndex index = scan(bytes, limits);
    ASSERT_EQ(index.objects.size(), 1u);
    ASSERT_TRUE(index.objects[0].value) << c.value.substr(0, 40);
    EXPECT_EQ(index.objects[0].findings, c.expected) << c.value.substr(0, 40);
  }
}

// An odd digit count sets has_odd_hex_string, and a non-hex digit sets has_non_hex_character.
// "<414>" inside a literal string is plain text, so it sets neither.
TEST(RawScan, HexFactsAndIndirectObjectSyntaxReachTheSummary) {
  struct Case {
    std::string value;
    bool odd;
    bool non_hex;
  } cases[] = {{"<4142>", false, false}, {"<414>", true, false}, {"<41 4G>", false, true},
               {"[<41> (odd<414>)]", false, false}};
  for (const Case &c : cases) {
    Pdf pdf = basic();
    pdf.object(3, c.value);
    const std::string bytes = pdf.build();
    RawScanIndex index = scan(bytes);
    auto summary = inspect(span_of(bytes), index, pdf::LoadedDocument{}, {});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->has_odd_hex_string, c.odd) << c.value;
    EXPECT_EQ(summary->has_non_hex_character, c.non_hex) << c.value;
    // Pdf writes well-formed headers and endobj lines, so this flag stays false.
    EXPECT_FALSE(summary->has_invalid_indirect_object_syntax);
  }
  // A hexadecimal string in the trailer counts too.
  Pdf pdf = basic();
  const std::string bytes = pdf.build(" /ID [<414> <41>]");
  auto summary = inspect(span_of(bytes), scan(bytes), pdf::LoadedDocument{}, {});
  EXPECT_TRUE(summary->has_odd_hex_string);
}

TEST(SyntaxSummary, DeadObjectsGiveNoRawFindings) {
  Pdf pdf = basic();
  pdf.object(3, "<414>");
  // Length 9 but only four data bytes, so a finding depends on whether object 4 is looked at.
  pdf.stream(4, "<< /Length 9 >>", "0123");
  const std::string bytes = pdf.build();
  const RawScanIndex index = scan(bytes);
  using pdf::XrefEntryType;
  // Objects 1 and 2 are always in use. The optional third entry decides how object 3 is listed.
  auto document_with = [](std::optional<pdf::XrefEntry> third) {
    pdf::LoadedDocument document;
    document.xref_entries = {{1, XrefEntryType::InUse, 15, 0, true},
                             {2, XrefEntryType::InUse, 60, 0, true}};
    if (third)
      document.xref_entries.push_back(*third);
    return document;
  };
  struct Case {
    std::string name;
    pdf::LoadedDocument document;
    bool checked;
  };
  pdf::LoadedDocument rebuilt = document_with(std::nullopt);
  rebuilt.xref_rebuilt = true;
  // Object 3's odd hex string counts only when the document lists it as in use, compressed, freed
  // by a later revision, or rebuilt by scanning. A free entry or no entry at all skips it.
  const Case cases[] = {
      {"free in every revision", document_with(pdf::XrefEntry{3, XrefEntryType::Free}), false},
      {"listed by no section", document_with(std::nullopt), false},
      {"in use", document_with(pdf::XrefEntry{3, XrefEntryType::InUse, 1, 0, true}), true},
      {"freed by a later revision",
       document_with(pdf::XrefEntry{3, XrefEntryType::Free, 0, 1, true}), true},
      {"in an object stream", document_with(pdf::XrefEntry{3, XrefEntryType::Compressed, 9, 0, true}),
       true},
      {"table rebuilt by scanning", rebuilt, true},
  };
  for (const Case &c : cases) {
    auto summary = inspect(span_of(bytes), index, c.document, {});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->has_odd_hex_string, c.checked) << c.name;
    // Object 4 is listed by no section in any case but the rebuilt one.
    EXPECT_EQ(summary->raw_stream_locations.contains({4, 0}), c.document.xref_rebuilt) << c.name;
  }
}

TEST(SyntaxSummary, RevisionEndsFollowTheCrossReferenceChain) {
  // An incremental update: each revision ends after its own %%EOF.
  Pdf two = basic();
  two.xref();
  // out ends with "%%EOF\n", so size - 1 is the position just past "%%EOF".
  const uint64_t first_end = two.out.size() - 1; // before the final line feed
  two.object(3, "(update)");
  // find("xref") returns the first table, which the update's Prev must name.
  two.xref(" /Prev " + std::to_string(two.out.find("xref")));
  auto summary = inspect(span_of(two.out), scan(two.out), pdf::LoadedDocument{}, {});
  EXPECT_EQ(summary->revision_ends, (std::vector<uint64_t>{first_end, two.out.size() - 1}));

  // A linearized file: the first-page section comes first and its Prev points forward to the
  // main section, which completes the same revision.
  Pdf linearized = basic();
  // Ten zeros keep the width of pad10, so the later replacement does not move any offset.
  const uint64_t first_page = linearized.xref(" /Prev 0000000000");
  linearized.object(3, "(rest)");
  const uint64_t main = linearized.xref();
  std::string bytes = linearized.out;
  bytes.replace(bytes.find("/Prev 0000000000"), 16, "/Prev " + pad10(main));
  // The startxref value is the last number in the file, so changing its width shifts nothing that
  // an offset points at.
  bytes.replace(bytes.rfind("startxref\n") + 10, std::to_string(main).size(),
                std::to_string(first_page));
  const RawScanIndex index = scan(bytes);
  ASSERT_EQ(index.revisions.size(), 2u);
  summary = inspect(span_of(bytes), index, pdf::LoadedDocument{}, {});
  // Both sections belong to one revision, ending after the final "%%EOF".
  EXPECT_EQ(summary->revision_ends, (std::vector<uint64_t>{bytes.rfind("%%EOF") + 5}));
}

// Expected results for one header prefix: valid, valid for PDF/A-2 and 3, and a binary comment
// present.
struct HeaderCase {
  std::string prefix;
  bool valid;
  bool valid_pdfa23;
  bool binary_comment;
};

TEST(HeaderSummary, HeaderVariants) {
  // The header must start at byte 0, have a one-digit major and minor version, and end the line at
  // once. Versions 1.8 and 2.0 are valid but not for PDF/A-2 and 3. The binary comment must
  // directly follow and hold four bytes of the kind shown; three bytes, a 0x7F byte or a blank
  // line before it clears the flag.
  const HeaderCase cases[] = {
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", true, true, true},
      {"%PDF-1.4\r\n%\x80\x80\x80\x80\r\n", true, true, true},
      {"%PDF-1.4\r%\xE2\xE3\xCF\xD3\r", true, true, true},
      {"%PDF-2.0\n%\xE2\xE3\xCF\xD3\n", true, false, true},
      {"%PDF-1.8\n%\xE2\xE3\xCF\xD3\n", true, false, true},
      {"\n%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", false, false, true},
      {"%PDF-1.7 \n%\xE2\xE3\xCF\xD3\n", false, false, true},
      {"%PDF-1.10\n%\xE2\xE3\xCF\xD3\n", false, false, true},
      {"%PDF-a.7\n%\xE2\xE3\xCF\xD3\n", false, false, true},
      {"%PDF-1.7\n%\xE2\xE3\xCF\n", true, true, false},
      {"%PDF-1.7\n%\xE2\xE3\x7F\xD3\n", true, true, false},
      {"%PDF-1.7\n\n%\xE2\xE3\xCF\xD3\n", true, true, false},
      {"%PDF-1.7\n", true, true, false},
  };
  for (const HeaderCase &c : cases) {
    const std::string bytes = c.prefix + "1 0 obj\n<<>>\nendobj\n%%EOF\n";
    HeaderSummary h = inspect_header(span_of(bytes), scan(bytes));
    EXPECT_EQ(h.has_valid_header, c.valid) << c.prefix;
    EXPECT_EQ(h.has_valid_pdfa23_header, c.valid_pdfa23) << c.prefix;
    EXPECT_EQ(h.has_binary_comment, c.binary_comment) << c.prefix;
    // offset is where "%PDF-" starts, even when a leading line feed makes the header invalid.
    EXPECT_EQ(h.offset, c.prefix.find("%PDF-"));
  }
}

TEST(HeaderSummary, PostEofVariants) {
  struct Case {
    std::string tail;
    bool post_eof;
  } cases[] = {
      {"%%EOF", false},     {"%%EOF\n", false},   {"%%EOF\r", false},  {"%%EOF\r\n", false},
      {"%%EOF\n\n", true},  {"%%EOF ", true},     {"%%EOF\n\r", true}, {"", true},
      {"%%EOF\n%%EOF\n", false}, {"%%EOF\nx", true},
  };
  for (const Case &c : cases) {
    const std::string bytes = "%PDF-1.4\n" + c.tail;
    EXPECT_EQ(inspect_header(span_of(bytes), scan(bytes)).has_post_eof_data, c.post_eof)
        << c.tail;
  }
}

TEST(HeaderSummary, LinearizationAndTrailerIds) {
  // A linearized file: its first object declares the file length; the first-page section sits at
  // the lowest offset, the main section at the highest.
  auto build = [](const std::string &l_value, const std::string &first_id) {
    Pdf pdf;
    // The linearization dictionary comes first, and its /L must equal the file's byte length.
    pdf.object(9, "<< /Linearized 1 /L " + l_value + " >>");
    const uint64_t first = pdf.xref(first_id);
    pdf.object(1, "<< /Type /Catalog >>");
    const uint64_t main = pdf.xref(" /ID [<01> <02>]");
    (void)main;
    // Point the final startxref at the first-page section, whose Prev leads to the main one.
    std::string &out = pdf.out;
    // Rewrites the final startxref to name the first-page table, whose Prev written by first_id is
    // empty here.
    const std::size_t s = out.rfind("startxref\n");
    out = out.substr(0, s) + "startxref\n" + std::to_string(first) + "\n%%EOF\n";
    return out;
  };
  std::string bytes = build("0000000000", " /ID [<0A> <0B>]");
  // Fix the declared length to the real one (same width).
  const std::string length = pad10(bytes.size());
  bytes.replace(bytes.find("0000000000 >>"), 10, length);
  RawScanIndex index = scan(bytes);
  HeaderSummary h = inspect_header(span_of(bytes), index);
  EXPECT_TRUE(h.is_linearized);
  EXPECT_TRUE(h.has_first_linearized_trailer_id);
  EXPECT_EQ(h.first_linearized_trailer_id, std::string("\x0A\x0B"));
  // The first-page section has no Prev here, so the chain holds it only.
  EXPECT_EQ(h.last_trailer_id, std::string("\x0A\x0B"));

  // A wrong L is not linearized.
  std::string wrong = build("12", "");
  // L of 12 does not match the file size, so the file is not treated as linearized.
  EXPECT_FALSE(inspect_header(span_of(wrong), scan(wrong)).is_linearized);
  // A trailer ID that is not an array gives no id; an empty array gives empty bytes.
  Pdf pdf = basic();
  std::string not_array = pdf.build(" /ID (x)");
  EXPECT_EQ(inspect_header(span_of(not_array), scan(not_array)).last_trailer_id, std::nullopt);
  Pdf pdf2 = basic();
  // The later /ID wins. Its two empty strings give empty bytes, unlike the nullopt for a non-array
  // ID.
  std::string empty = pdf2.build(" /ID [] /ID [() ()]");
  EXPECT_EQ(inspect_header(span_of(empty), scan(empty)).last_trailer_id, std::string());
}

TEST(RawStreamIndex, LocateByContentClaimsEachLocationOnce) {
  Pdf pdf = basic();
  pdf.stream(3, "<< /Length 3 >>", "abc");
  pdf.stream(4, "<< /Length 3 >>", "abc");
  pdf.stream(5, "<< /Length 3 >>", "xyz");
  const std::string bytes = pdf.build();
  RawScanIndex index = scan(bytes);
  RawStreamIndex &streams = index.streams;
  ASSERT_EQ(streams.locations.size(), 3u);
  const std::string abc = "abc";
  // Stream 3 was matched by its id: its start is claimed, so content matching skips it.
  streams.claim(index.objects[2].stream->data_start);
  // The first "abc" lookup finds object 4 and claims it, so the same lookup then finds nothing.
  const RawStreamLocation *first = streams.locate(span_of(bytes), span_of(abc));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->object.object_number, 4u);
  EXPECT_EQ(streams.locate(span_of(bytes), span_of(abc)), nullptr);
  const std::string ab = "ab";
  // Content must match a whole stream, so "ab" matches no three-byte data.
  EXPECT_EQ(streams.locate(span_of(bytes), span_of(ab)), nullptr);
  // at_start looks up by data start and finds stream 5 whether or not content matching has claimed
  // it.
  EXPECT_NE(streams.at_start(index.objects[4].stream->data_start), nullptr);
  EXPECT_NE(RawStreamIndex::content_hash(span_of(abc)), RawStreamIndex::content_hash(span_of(ab)));
}

TEST(SyntaxSummary, RepeatedIdTakesTheOccurrenceTheReaderLoaded) {
  Pdf pdf = basic();
  pdf.stream(3, "<< /Length 3 >>", "old");
  const uint64_t first = pdf.xref();
  // Object 3 is written again with Length 4 over five data bytes. The second table takes its last
  // offset.
  pdf.stream(3, "<< /Length 4 >>", "newer");
  pdf.xref(" /Prev " + std::to_string(first));
  const std::string bytes = pdf.out;
  RawScanIndex index = scan(bytes);
  ASSERT_EQ(index.objects.size(), 4u);
  const uint64_t old_start = index.objects[2].stream->data_start;
  const uint64_t new_start = index.objects[3].stream->data_start;

  // Without a reader stream to match: the last occurrence in the file.
  auto summary = inspect(span_of(bytes), index, pdf::LoadedDocument{}, {});
  // With no loaded stream the last occurrence wins, and its declared Length is reported as
  // written, 4.
  EXPECT_EQ(summary->raw_stream_locations.at({3, 0}).data_start, new_start);
  EXPECT_EQ(summary->raw_stream_locations.at({3, 0}).declared_length, RawInt128{4});

  // The reader loaded the first one: its location is used.
  for (uint64_t loaded_start : {old_start, new_start}) {
    pdf::LoadedDocument document;
    pdf::PdfStream stream;
    stream.data_start = loaded_start;
    // A reader stream whose data_start equals one occurrence selects that occurrence, old or new.
    document.objects[{3, 0}] = pdf::PdfObject(pdf::PdfObject::Value(std::move(stream)));
    auto s = inspect(span_of(bytes), index, document, {});
    EXPECT_EQ(s->raw_stream_locations.at({3, 0}).data_start, loaded_start);
  }
}

TEST(RawScan, GarbageAndNulBytesNeverFail) {
  std::string garbage;
  // 131 is odd and so coprime with 256, which means every run of 256 values of i yields each byte
  // once.
  for (int i = 0; i < 5000; ++i)
    garbage.push_back(static_cast<char>((i * 131) % 256));
  // The inputs are empty bytes, NULs, mixed bytes, and a stream cut off in NULs (43 bytes given
  // explicitly so the NULs are kept). They also include unterminated values with a subsection
  // count of 4000000000, and bare keywords out of place.
  const std::string inputs[] = {
      "",
      std::string(100, '\0'),
      garbage,
      std::string("%PDF-1.4\n1 0 obj\n<< /Length 5 >>\nstream\n\0\0\0", 43),
      "%PDF-1.4\n1 0 obj\n<< /A (\n2 0 obj\n[[[\n3 0 obj\n<4\nxref\n0 4000000000\ntrailer <<",
      "xref trailer startxref 0 %%EOF obj endobj endstream stream",
  };
  for (const std::string &input : inputs) {
    auto index = scan_raw_index(span_of(input), {});
    // The scan must succeed on every input, and inspect must return a summary with an empty
    // document.
    ASSERT_TRUE(index);
    (void)inspect_header(span_of(input), *index);
    EXPECT_TRUE(inspect(span_of(input), *index, pdf::LoadedDocument{}, {}));
  }
}

} // namespace
} // namespace velt
