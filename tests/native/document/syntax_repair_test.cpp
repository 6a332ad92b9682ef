/*
 * Checks repair_for_reader, which takes a file's bytes and the index from scan_raw_index and
 * returns RepairedBytes. The result is either a view of the input or a same-size copy whose
 * cross-reference offset fields point at the real object headers. Parts writes a four-object file
 * with one xref table, and each case alters one piece. The tests expect no copy for defects the
 * reader tolerates and an in-place rewrite of a wrong ten-digit offset. They also expect unfixable
 * fields to be left alone, and a strict load by the reader with stream positions equal to the raw
 * ones.
 */
#include "validation/document/syntax.hpp"

#include "pdf/document.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velt {
namespace {

std::span<const uint8_t> span_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// Zero-pads to ten digits, the width of an xref offset field: 42 becomes "0000000042".
std::string pad10(uint64_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%010llu", static_cast<unsigned long long>(v));
  return buffer;
}

// A small file written piece by piece so that each case can damage one piece. Offsets are
// counted from the start of `body` (the header), as writers do.
struct Parts {
  // Anything here shifts every real position by its length, while the written offsets still count
  // from the header.
  std::string junk;                        // before "%PDF-"
  std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::string stream_object_body = "<< /Length 8 >>\nstream\nABCDEFGH\nendstream";
  std::string hex_object_body = "<< /Type /Test /S <41424> >>";
  std::string after_xref = "\n";
  std::string separator = " ";
  std::string entry_end = " \n";
  std::string after_startxref = "\n";
  // Applied to index 2 of the offsets, which is object 3. 7 lands inside that object, and -1 lands
  // on the line feed ending the previous "endobj" line.
  int64_t offset_error = 0; // added to object 3's entry
  std::string build() const {
    std::string body = header;
    std::vector<uint64_t> offsets;
    auto object = [&](int number, const std::string &content) {
      // Recorded before the object is appended, relative to body, so junk is never included.
      offsets.push_back(body.size());
      body += std::to_string(number) + " 0 obj\n" + content + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    object(3, stream_object_body);
    object(4, hex_object_body);
    const uint64_t xref = body.size();
    // One subsection "0 5" lists the free entry 0 and objects 1 to 4. With the default entry_end
    // of " \n" each entry is 20 bytes.
    body += "xref" + after_xref + "0" + separator + "5\n0000000000 65535 f" + entry_end;
    for (std::size_t i = 0; i < offsets.size(); ++i)
      body += pad10(offsets[i] + (i == 2 ? offset_error : 0)) + " 00000 n" + entry_end;
    body += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref" + after_startxref +
            std::to_string(xref) + "\n%%EOF\n";
    return junk + body;
  }
};

// Scans with default SafetyLimits and repairs against that index. Callers need scan_raw_index to
// succeed, since the index is dereferenced right after the check.
RepairedBytes repair(const std::string &bytes) {
  auto index = scan_raw_index(span_of(bytes), {});
  EXPECT_TRUE(index);
  return repair_for_reader(span_of(bytes), *index);
}

TEST(RepairForReader, DefectsTheReaderToleratesCostNoCopy) {
  struct Case {
    const char *name;
    Parts parts;
  };
  std::vector<Case> cases;
  cases.push_back({"clean", Parts{}});
  Parts shifted;
  shifted.junk = "garbage before the header\n";
  cases.push_back({"shifted header", shifted});
  Parts startxref;
  startxref.after_startxref = "   \r\n\r\n";
  cases.push_back({"startxref white space", startxref});
  Parts no_space;
  no_space.after_startxref = " ";
  cases.push_back({"startxref on one line", no_space});
  Parts line_ends;
  line_ends.entry_end = "\n";
  cases.push_back({"19-byte xref entries", line_ends});
  Parts crlf;
  crlf.entry_end = "\r\n";
  cases.push_back({"CR LF entries", crlf});
  Parts spacing;
  spacing.separator = "   ";
  spacing.after_xref = "\r\n\n";
  cases.push_back({"xref table syntax", spacing});
  Parts hex;
  hex.hex_object_body = "<< /S <4G 1 z> /T <414> >>";
  cases.push_back({"malformed hexadecimal strings", hex});
  Parts whitespace_offset;
  // This offset points one byte before "3 0 obj", and the reader still finds the object there, so
  // no copy is needed.
  whitespace_offset.offset_error = -1; // points at the end-of-line before the header
  cases.push_back({"offset on the white space before the header", whitespace_offset});
  for (const Case &c : cases) {
    const std::string bytes = c.parts.build();
    RepairedBytes repaired = repair(bytes);
    EXPECT_FALSE(repaired.copied()) << c.name;
    // Equal data pointers show the result is a view onto the input, not a copy with the same
    // content.
    EXPECT_EQ(repaired.bytes.data(), span_of(bytes).data()) << c.name;
    EXPECT_EQ(repaired.bytes.size(), bytes.size()) << c.name;
  }
}

TEST(RepairForReader, WrongXrefOffsetIsCorrectedInPlaceInACopy) {
  // Run with and without junk to show the rewrite holds when raw and header-relative positions
  // differ.
  for (const std::string junk : {"", "junk\n"}) {
    Parts parts;
    parts.junk = junk;
    // Seven bytes past the true header, so the entry lands inside object 3 and must be rewritten.
    parts.offset_error = 7;
    const std::string bytes = parts.build();
    const std::string original = bytes;
    auto index = scan_raw_index(span_of(bytes), {});
    ASSERT_TRUE(index);
    RepairedBytes repaired = repair_for_reader(span_of(bytes), *index);
    ASSERT_TRUE(repaired.copied()) << junk;
    EXPECT_EQ(bytes, original); // the raw bytes stay untouched
    ASSERT_EQ(repaired.bytes.size(), bytes.size());
    const std::string copy(reinterpret_cast<const char *>(repaired.bytes.data()),
                           repaired.bytes.size());
    // Only the entry's offset field differs, and it now holds the header's raw position.
    const uint64_t header = bytes.find("3 0 obj");
    // The entry's position is where its ten-digit offset field starts in the raw bytes, and that
    // is where the copy is changed.
    const RawXrefEntry &entry = index->revisions.at(0).entries.at(3);
    // With "junk\n" the written value is five larger than the writer's own offset, because
    // bytes.find counts from the file's first byte.
    EXPECT_EQ(copy.substr(entry.position, 10), pad10(header));
    EXPECT_EQ(copy.substr(0, entry.position), bytes.substr(0, entry.position));
    EXPECT_EQ(copy.substr(entry.position + 10), bytes.substr(entry.position + 10));
  }
}

TEST(RepairForReader, EntriesThatCannotBeFixedInPlaceAreLeftToTheReader) {
  // An offset field that is not ten digits, an object without a header, and an in-use entry at
  // offset 0 (which the reader reads as free) stay as written.
  Parts short_field;
  short_field.offset_error = 7;
  std::string bytes = short_field.build();
  // Finds the field by its wrong padded value. The replacement below is still ten characters,
  // seven spaces and three digits, but not ten digits.
  const std::size_t field = bytes.find(pad10(bytes.find("3 0 obj") + 7));
  ASSERT_NE(field, std::string::npos);
  bytes.replace(field, 10, "       " + std::to_string(bytes.find("3 0 obj") + 7).substr(0, 3));
  EXPECT_FALSE(repair(bytes).copied());

  Parts zero;
  // Subtracting the whole offset makes the entry read 0000000000.
  zero.offset_error = -static_cast<int64_t>(zero.build().find("3 0 obj"));
  EXPECT_FALSE(repair(zero.build()).copied());
}

// The reader's load as the preparation runs it: strict first, lenient after an invalid object.
pdf::Result<pdf::LoadedDocument> load(std::span<const uint8_t> bytes, bool &needed_lenient) {
  pdf::LoadOptions options;
  auto strict = pdf::load_document(bytes, options);
  needed_lenient = false;
  if (strict || strict.error().code != pdf::ReaderErrorCode::InvalidIndirectObject)
    return strict;
  needed_lenient = true;
  options.strict = false;
  return pdf::load_document(bytes, options);
}

TEST(RepairForReader, TheReaderLoadsEveryCaseStrictlyAtRawPositions) {
  struct Case {
    const char *name;
    Parts parts;
  };
  std::vector<Case> cases;
  cases.push_back({"clean", Parts{}});
  Parts shifted;
  shifted.junk = "junk before the header\n";
  cases.push_back({"shifted header", shifted});
  Parts startxref;
  startxref.after_startxref = "   \r\n\r\n";
  cases.push_back({"startxref white space", startxref});
  Parts line_ends;
  line_ends.entry_end = "\n";
  cases.push_back({"19-byte xref entries", line_ends});
  Parts spacing;
  spacing.separator = "   ";
  spacing.after_xref = "\r\n\n";
  cases.push_back({"xref table syntax", spacing});
  Parts hex;
  hex.hex_object_body = "<< /S <4G 1 z> /T <414> >>";
  cases.push_back({"malformed hexadecimal strings", hex});
  Parts wrong;
  wrong.offset_error = 7;
  cases.push_back({"wrong xref offset", wrong});
  Parts shifted_wrong;
  shifted_wrong.junk = "junk\n";
  // Junk of five bytes plus an error of -5 gives a wrong offset that differs from the tolerated -1
  // case, so a copy is expected.
  shifted_wrong.offset_error = -5;
  cases.push_back({"shifted header and wrong xref offset", shifted_wrong});
  // Junk plus a malformed hexadecimal string before a stream: the stream data position the
  // reader reports is the raw one.
  Parts junk_hex;
  junk_hex.junk = "%junk%\n";
  junk_hex.hex_object_body = "<< /S <4G1> >>";
  // The extra hexadecimal string in the stream dictionary means a reader that re-encoded earlier
  // strings would report a shifted data_start.
  junk_hex.stream_object_body = "<< /Length 8 /X <ABC> >>\nstream\nABCDEFGH\nendstream";
  cases.push_back({"junk and hexadecimal string before a stream", junk_hex});

  for (const Case &c : cases) {
    const std::string bytes = c.parts.build();
    auto index = scan_raw_index(span_of(bytes), {});
    ASSERT_TRUE(index) << c.name;
    RepairedBytes repaired = repair_for_reader(span_of(bytes), *index);
    bool lenient = false;
    auto document = load(repaired.bytes, lenient);
    ASSERT_TRUE(document) << c.name << ": " << document.error().message();
    // The strict load must succeed on its first try for every case, the rewritten ones included.
    EXPECT_FALSE(lenient) << c.name;
    const pdf::PdfObject *stream_object = document->get({3, 0});
    ASSERT_NE(stream_object, nullptr) << c.name;
    ASSERT_NE(stream_object->as_stream(), nullptr) << c.name;
    const uint64_t raw_start = bytes.find("ABCDEFGH");
    // Both the reader and the raw index must place object 3's data at the raw position of
    // "ABCDEFGH", junk included.
    EXPECT_EQ(stream_object->as_stream()->data_start, raw_start) << c.name;
    EXPECT_EQ(index->object_at(bytes.find("3 0 obj"))->stream->data_start, raw_start) << c.name;
    EXPECT_NE(document->get({4, 0}), nullptr) << c.name;
    // Only the wrong offsets are a copy; without it, the strict load fails on them.
    if (repaired.copied()) {
      // Loading the unrepaired bytes for a copied case must fall back to lenient mode, which shows
      // the copy is what made the strict load succeed.
      bool raw_lenient = false;
      (void)load(span_of(bytes), raw_lenient);
      EXPECT_TRUE(raw_lenient) << c.name;
    }
    // A copy is expected exactly for errors other than 0 and -1. Here that means 7 and -5, while
    // -1 falls on the end-of-line the reader tolerates.
    EXPECT_EQ(repaired.copied(), c.parts.offset_error > 0 || c.parts.offset_error < -1) << c.name;
  }
}

} // namespace
} // namespace velt
