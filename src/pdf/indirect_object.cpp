#include "pdf/indirect_object.hpp"

#include "pdf/lexer.hpp"
#include "pdf/parser.hpp"

#include <string>
#include <utility>

namespace velt::pdf {

namespace {

// Some producers write white space other than an EOL after `stream`, or before it
// ("stream \r\n"); at most this many spaces or tabs are skipped.
constexpr std::size_t kMaxSpacesAfterStreamKeyword = 16;

bool keyword_at(std::span<const uint8_t> b, std::size_t pos, std::string_view word) {
  if (pos + word.size() > b.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (b[pos + i] != static_cast<uint8_t>(word[i]))
      return false;
  return true;
}

// The end of stream data ending before the `endstream` at `es`: the EOL before the keyword is
// not part of the data (7.3.8.1).
std::size_t data_end_before(std::span<const uint8_t> b, std::size_t data_start, std::size_t es) {
  std::size_t end = es;
  if (end > data_start && b[end - 1] == '\n')
    --end;
  if (end > data_start && b[end - 1] == '\r')
    --end;
  return end;
}

} // namespace

Result<IndirectObject> read_indirect_object(std::span<const uint8_t> bytes, std::size_t offset,
                                            uint64_t max_depth,
                                            const LengthResolver &resolve_length,
                                            ScanIndex &index) {
  auto fail = [offset](std::string detail) {
    return std::unexpected(
        ReaderError{ReaderErrorCode::InvalidIndirectObject, offset, std::move(detail)});
  };
  if (offset >= bytes.size())
    return fail("offset beyond the end of the file");
  auto header = read_object_header(bytes, offset);
  if (!header)
    return fail("no object header");
  Lexer lexer(bytes, header->end);
  Parser parser(lexer, max_depth);
  IndirectObject out;
  out.id = PdfObjectId{header->object_number, header->generation};
  out.start = header->start;

  Token first = lexer.next();
  if (lexer.is_keyword(first, "endobj")) {
    // Some producers write empty objects ("1 0 obj endobj"): read as null.
    return out;
  }
  auto value = parser.parse_object_from(first);
  if (!value) {
    if (value.error().code == ReaderErrorCode::NestingTooDeep)
      return std::unexpected(value.error());
    return fail("unparsable value");
  }
  out.object = std::move(*value);

  const std::size_t after_value = lexer.position();
  Token next = lexer.next();
  if (!lexer.is_keyword(next, "stream")) {
    // A missing `endobj` is tolerated: some producers omit it, and the value is complete.
    (void)after_value;
    return out;
  }
  auto *dict = std::get_if<PdfDictionary>(&out.object.value());
  if (dict == nullptr)
    return fail("stream keyword after a value that is not a dictionary");

  // The data starts after `stream` and its EOL: CRLF or LF (7.3.8.1). Some producers write a
  // lone CR, or spaces before the EOL; both are tolerated.
  std::size_t p = next.end;
  for (std::size_t n = 0; n < kMaxSpacesAfterStreamKeyword && p < bytes.size() &&
                          (bytes[p] == ' ' || bytes[p] == '\t');
       ++n)
    ++p;
  if (p < bytes.size() && bytes[p] == '\r') {
    ++p;
    if (p < bytes.size() && bytes[p] == '\n')
      ++p;
  } else if (p < bytes.size() && bytes[p] == '\n') {
    ++p;
  } else {
    p = next.end; // no EOL at all: the data starts right after the keyword
  }
  const std::size_t data_start = p;

  // The declared length, direct or indirect, range-checked against the bytes present.
  std::optional<std::size_t> length;
  if (const PdfObject *l = dict->get("Length")) {
    std::optional<int64_t> v;
    if (auto *i = l->as_integer(); i && !i->saturated)
      v = i->value;
    else if (auto *r = l->as_reference(); r && resolve_length)
      v = resolve_length(*r);
    if (v && *v >= 0 && static_cast<uint64_t>(*v) <= bytes.size() - data_start)
      length = static_cast<std::size_t>(*v);
  }
  std::optional<std::size_t> data_end;
  std::size_t after_data = 0;
  if (length) {
    // Accept the length when `endstream` follows the data after optional white space.
    std::size_t q = data_start + *length;
    Lexer after(bytes, q);
    after.skip_whitespace();
    if (keyword_at(bytes, after.position(), "endstream")) {
      data_end = q;
      after_data = after.position() + 9;
    }
  }
  if (!data_end) {
    // Some producers write a wrong /Length (or none, or an unresolvable one): the data then
    // ends at the first `endstream` after its start, less the EOL before it. The keyword
    // positions come from one scan of the file (ScanIndex), so this costs no rescan.
    auto es = index.endstream_after(data_start);
    if (!es)
      return fail("stream without endstream");
    data_end = data_end_before(bytes, data_start, *es);
    after_data = *es + 9;
  }
  PdfStream stream;
  stream.dictionary = std::move(*dict);
  stream.data = bytes.subspan(data_start, *data_end - data_start);
  stream.data_start = data_start;
  out.object = PdfObject(PdfObject::Value(std::move(stream)));
  (void)after_data; // a missing `endobj` after `endstream` is tolerated, as above
  return out;
}

} // namespace velt::pdf
