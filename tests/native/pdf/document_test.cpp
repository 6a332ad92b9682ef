// Loading: cross-reference variants, strict and lenient recovery, bounds, raw positions.
#include "pdf/document.hpp"

#include "test_pdf.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace velt::pdf {
namespace {

using test::as_bytes;
using test::lenient_options;
using test::minimal_pdf;
using test::object_stream;
using test::stream_object;
using test::strict_options;
using test::TestPdf;

// Copies the stream's data view into a string so EXPECT_EQ can compare it and print it.
std::string data_of(const PdfStream &s) { return std::string(s.data.begin(), s.data.end()); }

TEST(Load, ClassicTable) {
  TestPdf pdf = minimal_pdf();
  // Objects 3 and 5 are added and 4 is left unused, so the table gets a free entry in the middle.
  // Object 5 is written with generation 2 and is referenced from /Info as 5 2 R.
  pdf.objects[3] = stream_object("", "BT ET");
  pdf.objects[5] = "(five)";
  pdf.generations[5] = 2;
  pdf.trailer += " /Info 5 2 R";
  std::string file = pdf.build();
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->version, "1.7");
  EXPECT_EQ(doc->xref_kind, XrefKind::Table);
  EXPECT_FALSE(doc->xref_rebuilt);
  // Object 4 is free: not in the table.
  EXPECT_EQ(doc->object_count(), 4u);
  EXPECT_EQ(doc->get({4, 0}), nullptr);
  // Lookups need both the number and the generation: {5, 2} is found, while {5, 0} is not,
  // although object 5 exists.
  ASSERT_NE(doc->get({5, 2}), nullptr);
  EXPECT_EQ(doc->get({5, 2})->as_string()->bytes, "five");
  EXPECT_EQ(doc->get({5, 0}), nullptr);
  EXPECT_EQ(*doc->trailer.get("Root")->as_reference(), (PdfObjectId{1, 0}));
  const PdfStream *s = doc->get({3, 0})->as_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(data_of(*s), "BT ET");
  // The data starts just after the seven characters of "stream\n". This is the only stream in the
  // file, so find locates it.
  EXPECT_EQ(s->data_start, file.find("stream\n") + 7);
  // The table has one entry for each of objects 0 to 5, free entries included, while object_count
  // counts only the four objects in use: 1, 2, 3 and 5.
  ASSERT_EQ(doc->xref_entries.size(), 6u);
  EXPECT_EQ(doc->xref_entries[4].type, XrefEntryType::Free);
  EXPECT_EQ(doc->xref_entries[5].generation_or_index, 2u);
}

TEST(Load, XrefStreamWithObjectStream) {
  TestPdf pdf = minimal_pdf();
  // Objects 4 and 5 exist only inside object stream 3. The xref stream lists them as compressed at
  // index 0 and index 1 of that stream.
  pdf.objects[3] = object_stream({{4, "<< /In (stream) >>"}, {5, "[1 2 3]"}});
  std::string file = pdf.build_xref_stream(6, {{4, {3, 0}}, {5, {3, 1}}});
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->xref_kind, XrefKind::Stream);
  ASSERT_NE(doc->get({4, 0}), nullptr);
  EXPECT_EQ(doc->get({4, 0})->as_dictionary()->get("In")->as_string()->bytes, "stream");
  EXPECT_EQ(doc->get({5, 0})->as_array()->size(), 3u);
  // When only an xref stream is present, its dictionary serves as the trailer, so its /Type is
  // XRef.
  EXPECT_EQ(doc->trailer.type_name(), "XRef");
  EXPECT_EQ(doc->xref_entries[4].type, XrefEntryType::Compressed);
}

TEST(Load, ObjectStreamIndexWrongFoundByNumber) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = object_stream({{4, "(four)"}, {5, "(five)"}});
  // Indexes swapped: some producers write wrong ones.
  std::string file = pdf.build_xref_stream(6, {{4, {3, 1}}, {5, {3, 0}}});
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->get({4, 0})->as_string()->bytes, "four");
  EXPECT_EQ(doc->get({5, 0})->as_string()->bytes, "five");
}

TEST(Load, Hybrid) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = object_stream({{4, "(hidden)"}});
  std::string file = pdf.body();
  // The xref stream lists object 4 as compressed; the table leaves it free.
  std::string rows;
  // Appends one xref-stream row in the widths that /W [1 4 2] declares: a type byte, then field 2
  // as four big-endian bytes, then field 3 as two. row(2, 3, 0) writes 02 00 00 00 03 00 00,
  // meaning compressed in object stream 3 at index 0.
  auto row = [&](int type, uint32_t f2, uint16_t f3) {
    rows.push_back(static_cast<char>(type));
    for (int s = 24; s >= 0; s -= 8)
      rows.push_back(static_cast<char>((f2 >> s) & 0xFF));
    rows.push_back(static_cast<char>(f3 >> 8));
    rows.push_back(static_cast<char>(f3 & 0xFF));
  };
  row(2, 3, 0);
  // The xref stream's offset is recorded before the stream is appended. It is used both for object
  // 5's table entry and for /XRefStm.
  std::size_t xrefstm = file.size();
  // /Index [4 1] makes the single row describe object 4 only.
  file += "5 0 obj\n" + stream_object(" /Type /XRef /W [1 4 2] /Size 6 /Index [4 1]", rows) +
          "\nendobj\n";
  std::size_t table = file.size();
  // Table rows: object 0 free, objects 1 to 3 at their body offsets, object 4 free, and object 5
  // at the xref stream.
  file += "xref\n0 6\n0000000000 65535 f\r\n";
  for (uint32_t n = 1; n <= 3; ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", pdf.offsets[n]);
    file += line;
  }
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", xrefstm);
  file += "0000000000 00000 f\r\n" + std::string(line);
  // startxref points at the table, so the loader can reach the stream only through /XRefStm.
  // Finding object 4 proves that both were read.
  file += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(xrefstm) +
          " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->xref_kind, XrefKind::Hybrid);
  ASSERT_NE(doc->get({4, 0}), nullptr);
  EXPECT_EQ(doc->get({4, 0})->as_string()->bytes, "hidden");
}

// An incremental update appended to `file`: new bodies for `objects`, a table, /Prev.
std::string append_update(const std::string &file, std::size_t prev,
                          const std::map<uint32_t, std::string> &objects,
                          std::optional<std::size_t> prev_override = std::nullopt) {
  // The update is appended to a copy of the file, so the offsets recorded below count from the
  // start of the original file.
  std::string out = file;
  std::map<uint32_t, std::size_t> offsets;
  for (const auto &[n, text] : objects) {
    offsets[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n";
  // Each object gets its own one-entry subsection "n 1", because the updated numbers need not be
  // contiguous.
  for (const auto &[n, off] : offsets) {
    char line[48];
    std::snprintf(line, sizeof line, "%u 1\n%010zu 00000 n\r\n", n, off);
    out += line;
  }
  // /Size is always 10. prev_override lets a test write a /Prev other than the real previous
  // table's offset.
  out += "trailer\n<< /Size 10 /Root 1 0 R /Prev " +
         std::to_string(prev_override ? *prev_override : prev) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(Load, PrevChainNewestWins) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = "(old)";
  pdf.objects[4] = "(kept)";
  std::string file = pdf.build();
  // Only object 3 is replaced. Object 4 is absent from the update, so its entry must come from the
  // older table reached through /Prev.
  std::string updated = append_update(file, pdf.xref_offset, {{3, "(new)"}});
  auto doc = load_document(as_bytes(updated), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->get({3, 0})->as_string()->bytes, "new");
  EXPECT_EQ(doc->get({4, 0})->as_string()->bytes, "kept");
}

TEST(Load, PrevCycleEnds) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = "(old)";
  std::string file = pdf.build();
  // The update's /Prev points at itself.
  std::size_t own_xref = file.size() + std::string("3 0 obj\n(new)\nendobj\n").size();
  std::string updated = append_update(file, pdf.xref_offset, {{3, "(new)"}}, own_xref);
  // Both modes must stop following the /Prev chain when it repeats, and still use the newest entry
  // for object 3.
  for (const LoadOptions &options : {strict_options(), lenient_options()}) {
    auto doc = load_document(as_bytes(updated), options);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->get({3, 0})->as_string()->bytes, "new");
  }
}

TEST(Load, BrokenOffsetStrictFailsLenientRecovers) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = "(three)";
  std::string file = pdf.build();
  // Point object 3's entry 5 bytes too far.
  char wrong[16], right[16];
  std::snprintf(right, sizeof right, "%010zu", pdf.offsets[3]);
  std::snprintf(wrong, sizeof wrong, "%010zu", pdf.offsets[3] + 5);
  // The search starts at xref_offset so that the matched ten digits are the table entry and not
  // some digits in the body.
  file.replace(file.find(right, pdf.xref_offset), 10, wrong);

  // Strict mode fails with the bad offset in its message. Lenient mode finds object 3 anyway by
  // its header.
  auto strict = load_document(as_bytes(file), strict_options());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().code, ReaderErrorCode::InvalidIndirectObject);
  EXPECT_EQ(strict.error().message(),
            "invalid indirect object at byte offset " + std::to_string(pdf.offsets[3] + 5));

  auto lenient = load_document(as_bytes(file), lenient_options());
  ASSERT_TRUE(lenient) << lenient.error().message();
  EXPECT_EQ(lenient->get({3, 0})->as_string()->bytes, "three");
}

TEST(Load, LenientLeavesOutObjectsItCannotFind) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = "(three)";
  std::string file = pdf.build();
  // Object 3's body is destroyed: no header anywhere.
  file.replace(pdf.offsets[3], 7, "garbage");
  auto lenient = load_document(as_bytes(file), lenient_options());
  ASSERT_TRUE(lenient) << lenient.error().message();
  EXPECT_EQ(lenient->get({3, 0}), nullptr);
  EXPECT_NE(lenient->get({1, 0}), nullptr);
}

TEST(Load, UnusableXrefStrictErrorLenientRebuilds) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = "(three)";
  std::string file = pdf.build();
  // Corrupting the last startxref keyword leaves no way to locate the table. Strict mode fails,
  // while lenient mode rebuilds the cross-reference data from a scan of the bytes: three objects,
  // with /Root recovered.
  file.replace(file.rfind("startxref"), 9, "startxxxx");
  auto strict = load_document(as_bytes(file), strict_options());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().code, ReaderErrorCode::InvalidXref);
  auto lenient = load_document(as_bytes(file), lenient_options());
  ASSERT_TRUE(lenient) << lenient.error().message();
  EXPECT_TRUE(lenient->xref_rebuilt);
  EXPECT_EQ(lenient->object_count(), 3u);
  EXPECT_EQ(*lenient->trailer.get("Root")->as_reference(), (PdfObjectId{1, 0}));
}

TEST(Load, RebuildFindsCatalogWithoutTrailer) {
  TestPdf pdf = minimal_pdf();
  std::string file = pdf.body(); // no xref, no trailer at all
  auto doc = load_document(as_bytes(file), lenient_options());
  ASSERT_TRUE(doc) << doc.error().message();
  // The rebuilt trailer gets /Root 1 0 R even though the file never had a trailer.
  EXPECT_EQ(*doc->trailer.get("Root")->as_reference(), (PdfObjectId{1, 0}));
}

TEST(Load, RebuildReadsObjectStreamsExtendingStreamsWin) {
  TestPdf pdf = minimal_pdf();
  // Object 7 extends object 3 and also holds object 4, so its "(new)" wins over object 3's
  // "(old)". A direct object 5 wins over the copy in stream 3. Object 6 exists only in stream 3
  // and must still be found.
  pdf.objects[3] = object_stream({{4, "(old)"}, {5, "(in stream)"}, {6, "(only here)"}});
  pdf.objects[7] = object_stream({{4, "(new)"}}, " /Extends 3 0 R");
  pdf.objects[5] = "(direct)";
  std::string file = pdf.body(); // no cross-reference data
  auto doc = load_document(as_bytes(file), lenient_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE(doc->xref_rebuilt);
  EXPECT_EQ(doc->get({4, 0})->as_string()->bytes, "new");
  EXPECT_EQ(doc->get({5, 0})->as_string()->bytes, "direct");
  EXPECT_EQ(doc->get({6, 0})->as_string()->bytes, "only here");
}

TEST(Load, JunkPrefixWithOffsetsFromTheHeader) {
  TestPdf pdf = minimal_pdf();
  pdf.prefix = "junk before the header\r\n";
  // A malformed hex string before the stream (odd digits and a stray letter), which the
  // validator would otherwise have to repair in a copy: positions must stay raw.
  pdf.objects[3] = "<< /Odd <41424z> >>";
  pdf.objects[4] = stream_object("", "raw data");
  // The junk sits before the header, and both modes must load the file. data_start is checked
  // against find on the whole file, so it has to count the prefix.
  std::string file = pdf.build(pdf.prefix.size());
  for (const LoadOptions &options : {strict_options(), lenient_options()}) {
    auto doc = load_document(as_bytes(file), options);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->version, "1.7");
    // The malformed hex string is expected to read as three bytes despite its stray letter and odd
    // number of digits.
    EXPECT_EQ(doc->get({3, 0})->as_dictionary()->get("Odd")->as_string()->bytes, "AB@");
    const PdfStream *s = doc->get({4, 0})->as_stream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data_start, file.find("stream\n") + 7); // the position in the raw file
    EXPECT_EQ(data_of(*s), "raw data");
  }
}

TEST(Load, StartxrefOffByAFewBytes) {
  TestPdf pdf = minimal_pdf();
  std::string file = pdf.build();
  std::string written = "startxref\n" + std::to_string(pdf.xref_offset);
  file.replace(file.find(written), written.size(),
               "startxref\n" + std::to_string(pdf.xref_offset - 2));
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->object_count(), 2u);
}

// Defects of the cross-reference syntax that the reader tolerates in strict mode, so that the
// validator needs no repaired copy for them (it reports them from the raw bytes).
struct XrefDefect {
  // The label of the defect, used in failure messages and turned into the test name.
  const char *name;
  // Every occurrence of from in the built file is replaced by to.
  const char *from;
  const char *to;
};

class XrefSyntaxTolerance : public ::testing::TestWithParam<XrefDefect> {};

TEST_P(XrefSyntaxTolerance, StrictLoadSucceeds) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = "(three)";
  std::string file = pdf.build();
  std::string from = GetParam().from, to = GetParam().to;
  std::size_t at;
  // find starts from the beginning each time. The loop ends only because none of the to strings
  // below contains its from string.
  while ((at = file.find(from)) != std::string::npos)
    file.replace(at, from.size(), to);
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << GetParam().name << ": " << doc.error().message();
  EXPECT_EQ(doc->get({3, 0})->as_string()->bytes, "three") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Load, XrefSyntaxTolerance,
    ::testing::Values(XrefDefect{"entries ending in LF only", " n\r\n", " n\n"},
                      XrefDefect{"entries ending in CR only", " n\r\n", " n\r"},
                      XrefDefect{"entries ending in space LF", " n\r\n", " n \n"},
                      XrefDefect{"first subsection numbered from 1", "xref\n0 4\n", "xref\n1 4\n"},
                      XrefDefect{"spaces after startxref", "startxref\n", "startxref   "},
                      XrefDefect{"no end of line after startxref", "startxref\n", "startxref"}),
    [](const auto &info) {
      // GoogleTest parameter names may hold only letters, digits and underscores, so every other
      // character becomes '_'.
      std::string name = info.param.name;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST(Load, WrongAndIndirectLengths) {
  TestPdf pdf = minimal_pdf();
  // The declared /Length is too long for object 3, indirect for object 4 (it refers to object 6,
  // whose value 8 fits "indirect"), and too short for object 5. Strict mode must still end each
  // stream's data at endstream.
  pdf.objects[3] = "<< /Length 999 >>\nstream\nwrong length\nendstream";
  pdf.objects[4] = "<< /Length 6 0 R >>\nstream\nindirect\r\nendstream";
  pdf.objects[5] = "<< /Length 2 >>\nstream\nshort length\nendstream";
  pdf.objects[6] = "8";
  std::string file = pdf.build();
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(data_of(*doc->get({3, 0})->as_stream()), "wrong length");
  EXPECT_EQ(data_of(*doc->get({4, 0})->as_stream()), "indirect");
  EXPECT_EQ(data_of(*doc->get({5, 0})->as_stream()), "short length");
}

TEST(Load, HugeDeclaredSubsectionIsBoundedByTheBytes) {
  TestPdf pdf = minimal_pdf();
  std::string file = pdf.build();
  // The subsection claims 4000000000 entries while the bytes hold only three. The loader must stop
  // at the real rows instead of trusting the count, and it finds the same two objects.
  file.replace(file.find("xref\n0 3"), 8, "xref\n0 4000000000");
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->object_count(), 2u);
}

TEST(Load, ObjectCountBound) {
  TestPdf pdf = minimal_pdf();
  // Objects 1 to 9 make nine objects in all. The bound of 5 fails, and a bound of 9 passes, so the
  // limit is inclusive.
  for (uint32_t n = 3; n < 10; ++n)
    pdf.objects[n] = "null";
  std::string file = pdf.build();
  LoadOptions options;
  options.max_object_count = 5;
  auto doc = load_document(as_bytes(file), options);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().code, ReaderErrorCode::TooManyObjects);
  options.max_object_count = 9;
  EXPECT_TRUE(load_document(as_bytes(file), options));
}

TEST(Load, ObjectStreamsCountTowardTheTotalDecodedBound) {
  TestPdf pdf = minimal_pdf();
  pdf.objects[3] = object_stream({{4, "(a)"}});
  pdf.objects[5] = object_stream({{6, "(b)"}});
  std::string file = pdf.build_xref_stream(7, {{4, {3, 0}}, {6, {5, 0}}});
  auto full = load_document(as_bytes(file), strict_options());
  ASSERT_TRUE(full) << full.error().message();
  LoadOptions options;
  // Enough for the xref stream and one object stream, not for both.
  std::size_t xref_rows = 8 * 7;
  options.max_total_decoded_size = xref_rows + 10;
  auto doc = load_document(as_bytes(file), options);
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().is_decode_bound());
  EXPECT_EQ(doc.error().message(),
            "decoded output exceeded " + std::to_string(xref_rows + 10) + " bytes");
}

TEST(Load, NestingBoundAppliesToObjects) {
  TestPdf pdf = minimal_pdf();
  // Four nested arrays: max_depth 3 rejects them and 4 accepts them, so each array level counts as
  // one.
  pdf.objects[3] = "[[[[1]]]]";
  std::string file = pdf.build();
  LoadOptions options;
  options.max_depth = 3;
  auto doc = load_document(as_bytes(file), options);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().code, ReaderErrorCode::NestingTooDeep);
  options.max_depth = 4;
  EXPECT_TRUE(load_document(as_bytes(file), options));
}

TEST(Load, NoHeader) {
  std::string file = "not a pdf at all";
  auto doc = load_document(as_bytes(file), strict_options());
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().code, ReaderErrorCode::NoHeader);
}

TEST(Load, ObjectHeaderNumbersOutOfRangeAreNoHeaders) {
  TestPdf pdf = minimal_pdf();
  std::string file = pdf.body();
  // 4294967296 is one past the largest 32-bit number, and 65536 one past the largest 16-bit
  // number. Neither header may count, and "3 65536" must not create an object 3, so the count
  // stays 2.
  file += "4294967296 0 obj\n(too big)\nendobj\n3 65536 obj\n(bad gen)\nendobj\n";
  auto doc = load_document(as_bytes(file), lenient_options());
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->object_count(), 2u);
}

} // namespace
} // namespace velt::pdf
