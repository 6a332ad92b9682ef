// Building the raw scan index: object headers and keywords first (one pass), the header count
// checked against the object limit, then each value parsed up to the next header, then the
// cross-reference chain.
#include "validation/document/syntax.hpp"
#include "validation/document/syntax_facts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace velt {

namespace {

using Bytes = std::span<const uint8_t>;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// A keyword occurrence followed by the end of input, white space or a delimiter. The byte before
// is not checked: stream data may run straight into `endstream`.
bool followed_by_boundary(Bytes bytes, std::size_t after) {
  return after >= bytes.size() || !is_raw_regular(bytes[after]);
}

struct HeaderCandidate {
  uint64_t start = 0;     // first digit of the object number
  uint64_t after_obj = 0; // position after `obj`
  pdf::PdfObjectId id;
  bool valid_syntax = false;
};

struct FirstPass {
  std::vector<HeaderCandidate> headers;
  // Every header found; past max_object_count they are counted but no longer kept, so that a
  // hostile file fails with TooManyObjects before it costs memory.
  uint64_t header_count = 0;
  RawKeywordPositions keywords;
  std::vector<uint64_t> startxrefs;
};

std::optional<uint64_t> digits_value(Bytes bytes, std::size_t from, std::size_t to,
                                     uint64_t limit) {
  uint64_t value = 0;
  for (std::size_t i = from; i < to; ++i) {
    value = value * 10 + (bytes[i] - '0');
    if (value > limit)
      return std::nullopt;
  }
  return value;
}

// `obj` at `p` (already known to be followed by a boundary and not part of `endobj`): walks back
// over `N <ws> G <ws>`. Each backward walk stops at the first byte that is neither white space nor
// a digit, and `obj` itself holds such bytes, so the walks never overlap: the pass stays linear.
std::optional<HeaderCandidate> header_before(Bytes bytes, std::size_t p) {
  std::size_t q = p;
  std::size_t ws = 0;
  while (q > 0 && is_raw_white_space(bytes[q - 1]))
    --q, ++ws;
  if (ws == 0)
    return std::nullopt;
  const std::size_t generation_end = q;
  while (q > 0 && is_digit(bytes[q - 1]))
    --q;
  const std::size_t generation_start = q;
  if (generation_start == generation_end)
    return std::nullopt;
  std::size_t ws2 = 0;
  while (q > 0 && is_raw_white_space(bytes[q - 1]))
    --q, ++ws2;
  if (ws2 == 0)
    return std::nullopt;
  const std::size_t number_end = q;
  while (q > 0 && is_digit(bytes[q - 1]))
    --q;
  const std::size_t number_start = q;
  if (number_start == number_end)
    return std::nullopt;
  if (q > 0 && !is_raw_white_space(bytes[q - 1]))
    return std::nullopt;
  // An object number above 2^32-1 or a generation above 65535 is not an object header.
  auto number = digits_value(bytes, number_start, number_end, 0xFFFFFFFFu);
  auto generation = digits_value(bytes, generation_start, generation_end, 0xFFFFu);
  if (!number || !generation)
    return std::nullopt;
  HeaderCandidate c;
  c.start = number_start;
  c.after_obj = p + 3;
  c.id = {static_cast<uint32_t>(*number), static_cast<uint16_t>(*generation)};
  c.valid_syntax = number_start > 0 && is_raw_eol(bytes[number_start - 1]) && ws == 1 &&
                   ws2 == 1 && c.after_obj < bytes.size() && is_raw_eol(bytes[c.after_obj]);
  return c;
}

// The next occurrence of `needle` at or after `from`. Looks for the needle's rarest letter with
// memchr (much faster than a general substring search) and compares around it.
std::size_t find_from(Bytes bytes, std::string_view needle, std::size_t rare_index,
                      std::size_t from) {
  const std::size_t n = bytes.size();
  const char rare = needle[rare_index];
  std::size_t p = from + rare_index;
  while (p < n) {
    const void *hit = std::memchr(bytes.data() + p, rare, n - p);
    if (hit == nullptr)
      return std::string_view::npos;
    const std::size_t at = static_cast<const uint8_t *>(hit) - bytes.data();
    const std::size_t start = at - rare_index;
    if (n - start >= needle.size() &&
        std::memcmp(bytes.data() + start, needle.data(), needle.size()) == 0)
      return start;
    p = at + 1;
  }
  return std::string_view::npos;
}

std::size_t find_startxref(Bytes bytes, std::size_t from) {
  return find_from(bytes, "startxref", 7, from); // 'e' is common, 'x' is not
}

FirstPass first_pass(Bytes bytes, uint64_t max_headers) {
  FirstPass out;
  for (std::size_t p = find_from(bytes, "obj", 2, 0); p != std::string_view::npos;
       p = find_from(bytes, "obj", 2, p + 3)) {
    if (!followed_by_boundary(bytes, p + 3))
      continue;
    if (p >= 3 && std::memcmp(bytes.data() + p - 3, "end", 3) == 0) {
      out.keywords.endobj.push_back(p - 3);
      continue;
    }
    if (auto candidate = header_before(bytes, p)) {
      if (++out.header_count <= max_headers)
        out.headers.push_back(*candidate);
    }
  }
  for (std::size_t p = find_from(bytes, "endstream", 8, 0); p != std::string_view::npos;
       p = find_from(bytes, "endstream", 8, p + 9))
    if (followed_by_boundary(bytes, p + 9))
      out.keywords.endstream.push_back(p);
  for (std::size_t p = find_from(bytes, "%%EOF", 3, 0); p != std::string_view::npos;
       p = find_from(bytes, "%%EOF", 3, p + 5))
    out.keywords.eof.push_back(p);
  for (std::size_t p = find_startxref(bytes, 0); p != std::string_view::npos;
       p = find_startxref(bytes, p + 9))
    if (bounded_keyword_at(bytes, p, "startxref"))
      out.startxrefs.push_back(p);
  return out;
}

std::optional<uint64_t> next_at_or_after(const std::vector<uint64_t> &sorted, uint64_t from) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
  if (it == sorted.end())
    return std::nullopt;
  return *it;
}

// The first header candidate starting at or after `from` (its start), or the file length.
uint64_t next_header_start(const std::vector<HeaderCandidate> &headers, uint64_t from,
                           uint64_t file_length) {
  auto it = std::lower_bound(headers.begin(), headers.end(), from,
                             [](const HeaderCandidate &h, uint64_t v) { return h.start < v; });
  return it == headers.end() ? file_length : it->start;
}

// After the `stream` keyword: CR LF or LF (or, from some producers, a lone CR or blanks before
// the end-of-line) ends the keyword's line; the data starts after it.
uint64_t data_start_after(Bytes bytes, std::size_t p) {
  const std::size_t n = bytes.size();
  std::size_t q = p;
  while (q < n && q - p < 16 && (bytes[q] == ' ' || bytes[q] == '\t'))
    ++q;
  if (q < n && bytes[q] == '\r')
    return q + 1 < n && bytes[q + 1] == '\n' ? q + 2 : q + 1;
  if (q < n && bytes[q] == '\n')
    return q + 1;
  return p;
}

// `endstream` where the written Length says the data ends, after at most a few white-space bytes.
std::optional<uint64_t> endstream_by_length(Bytes bytes, uint64_t data_start, RawInt128 length) {
  const uint64_t n = bytes.size();
  if (length < 0 || length > static_cast<RawInt128>(n - data_start))
    return std::nullopt;
  std::size_t p = data_start + static_cast<uint64_t>(length);
  for (int skipped = 0; skipped <= 16 && p <= n; ++skipped, ++p) {
    if (n - p >= 9 && std::memcmp(bytes.data() + p, "endstream", 9) == 0 &&
        followed_by_boundary(bytes, p + 9))
      return p;
    if (p == n || !is_raw_white_space(bytes[p]))
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<RawStreamRange> data_range(Bytes bytes, uint64_t data_start,
                                         std::optional<uint64_t> endstream) {
  if (!endstream || *endstream < data_start)
    return std::nullopt;
  uint64_t end = *endstream;
  if (end >= data_start + 2 && bytes[end - 2] == '\r' && bytes[end - 1] == '\n')
    end -= 2;
  else if (end >= data_start + 1 && is_raw_eol(bytes[end - 1]))
    end -= 1;
  return RawStreamRange{data_start, end};
}

std::optional<RawInt128> direct_integer(const RawValue *value) {
  if (value == nullptr)
    return std::nullopt;
  if (const RawInteger *integer = value->as<RawInteger>())
    return integer->value;
  return std::nullopt;
}

// An offset from the file, usable only when 0 <= v <= length.
std::optional<uint64_t> checked_offset(const RawValue *value, uint64_t file_length) {
  const RawInteger *integer = value == nullptr ? nullptr : value->as<RawInteger>();
  if (integer == nullptr || integer->saturated || integer->value < 0 ||
      integer->value > static_cast<RawInt128>(file_length))
    return std::nullopt;
  return static_cast<uint64_t>(integer->value);
}

void index_objects(Bytes bytes, const FirstPass &pass, const SafetyLimits &limits,
                   RawScanIndex &index) {
  const uint64_t n = bytes.size();
  const std::size_t depth = static_cast<std::size_t>(
      std::min<uint64_t>(limits.max_reference_depth, pdf::kMaxNestingCeiling));
  const std::size_t nodes = static_cast<std::size_t>(std::max<uint64_t>(limits.max_object_count, 1024));
  const auto &headers = pass.headers;
  uint64_t resume = 0;
  RawFactsSink sink;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const HeaderCandidate &h = headers[i];
    if (h.start < resume)
      continue; // inside the data of a stream whose extent is known
    const uint64_t limit = i + 1 < headers.size() ? headers[i + 1].start : n;
    RawObjectLocation object;
    object.position = h.start;
    object.id = h.id;
    object.header_valid = h.valid_syntax;

    RawParser parser(bytes.first(limit), h.after_obj, depth, nodes);
    sink.reset();
    const bool parsed = parser.parse_events(sink);
    uint64_t after = h.after_obj;
    if (parsed) {
      after = parser.position;
      sink.finish();
      object.findings = sink.findings;
      object.has_odd_hex_string = sink.has_odd_hex_string;
      object.has_non_hex_character = sink.has_non_hex_character;
      object.value = std::move(sink.reduced);
      parser.skip_space_and_comments();
      if (parser.consume_keyword("stream")) {
        RawStreamLocation stream;
        stream.object = h.id;
        stream.data_start = data_start_after(bytes, parser.position);
        const RawDictionary *dictionary =
            object.value ? object.value->as<RawDictionary>() : nullptr;
        if (dictionary != nullptr)
          stream.declared_length = direct_integer(dictionary->get("Length"));
        if (stream.declared_length)
          stream.endstream = endstream_by_length(bytes, stream.data_start, *stream.declared_length);
        if (!stream.endstream) {
          // Without a usable Length: the next `endstream`, unless another object header comes
          // first (then this stream's end is unknown).
          auto candidate = index.keyword_positions.next_endstream(stream.data_start);
          if (candidate && *candidate < next_header_start(headers, stream.data_start, n))
            stream.endstream = candidate;
        }
        if (stream.endstream) {
          after = *stream.endstream + 9;
          resume = after;
        } else {
          after = stream.data_start;
        }
        index.streams.push(stream, data_range(bytes, stream.data_start, stream.endstream));
        object.stream = stream;
      }
    } else {
      object.has_odd_hex_string = sink.has_odd_hex_string;
      object.has_non_hex_character = sink.has_non_hex_character;
    }
    if (auto endobj = index.keyword_positions.next_endobj(after);
        endobj && *endobj < next_header_start(headers, after, n)) {
      object.endobj = endobj;
      const uint64_t e = *endobj;
      object.endobj_valid = e > 0 && is_raw_eol(bytes[e - 1]) && e + 6 < n && is_raw_eol(bytes[e + 6]);
    }
    index.objects.push_back(std::move(object));
  }
  index.object_header_count = index.objects.size();
}

// Reads an unsigned integer token at the cursor (after white space and comments).
std::optional<uint64_t> read_offset_after(Bytes bytes, std::size_t position) {
  RawParser parser(bytes, position, 1, 1);
  parser.skip_space_and_comments();
  const std::size_t start = parser.position;
  while (parser.position < bytes.size() && is_digit(bytes[parser.position]))
    ++parser.position;
  if (parser.position == start)
    return std::nullopt;
  RawValue value{RawInteger{}};
  if (auto number = parse_raw_number(as_text(bytes.subspan(start, parser.position - start))))
    value = std::move(*number);
  return checked_offset(&value, bytes.size());
}

class RevisionReader {
public:
  RevisionReader(Bytes bytes, const FirstPass &pass, const SafetyLimits &limits,
                 const RawScanIndex &index)
      : bytes_(bytes), pass_(pass), limits_(limits), index_(index) {}

  std::optional<Revision> read(uint64_t written_offset) {
    if (auto r = read_at(written_offset))
      return r;
    // Some producers count offsets from "%PDF-" when junk precedes it.
    const uint64_t shift = index_.header_offset;
    if (shift > 0 && written_offset <= bytes_.size() - shift)
      return read_at(written_offset + shift);
    return std::nullopt;
  }

private:
  std::optional<Revision> read_at(uint64_t offset) {
    std::size_t p = offset;
    // Tolerate an offset pointing at white space before the section.
    for (int k = 0; k < 64 && p < bytes_.size() && is_raw_white_space(bytes_[p]); ++k)
      ++p;
    if (bounded_keyword_at(bytes_, p, "xref"))
      return read_table(p);
    const RawObjectLocation *object = index_.object_at(p);
    if (object == nullptr || !object->value)
      return std::nullopt;
    const RawDictionary *dictionary = object->value->as<RawDictionary>();
    if (dictionary == nullptr)
      return std::nullopt;
    const RawValue *type = dictionary->get("Type");
    const RawName *type_name = type ? type->as<RawName>() : nullptr;
    if (type_name == nullptr || type_name->bytes != "XRef")
      return std::nullopt;
    Revision revision;
    revision.offset = p;
    revision.is_stream = true;
    revision.trailer = object->value;
    revision.object_count = declared_stream_entries(*dictionary);
    revision.has_odd_hex_string = object->has_odd_hex_string;
    revision.has_non_hex_character = object->has_non_hex_character;
    fill_links(revision);
    return revision;
  }

  static uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
  }
  static uint64_t clamp_count(RawInt128 v) {
    if (v <= 0)
      return 0;
    return v > static_cast<RawInt128>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(v);
  }

  // Declared, not decoded: the sum of the Index counts, or Size.
  static uint64_t declared_stream_entries(const RawDictionary &dictionary) {
    if (const RawValue *index = dictionary.get("Index"))
      if (const RawArray *array = index->as<RawArray>()) {
        uint64_t total = 0;
        for (std::size_t i = 1; i < array->values.size(); i += 2)
          if (auto count = direct_integer(&array->values[i]))
            total = saturating_add(total, clamp_count(*count));
        return total;
      }
    if (auto size = direct_integer(dictionary.get("Size")))
      return clamp_count(*size);
    return 0;
  }

  void fill_links(Revision &revision) const {
    const RawDictionary *dictionary =
        revision.trailer ? revision.trailer->as<RawDictionary>() : nullptr;
    if (dictionary == nullptr)
      return;
    revision.previous = checked_offset(dictionary->get("Prev"), bytes_.size());
    revision.xref_stream = checked_offset(dictionary->get("XRefStm"), bytes_.size());
  }

  // Digits at p; returns the end position.
  std::size_t digits_end(std::size_t p) const {
    while (p < bytes_.size() && is_digit(bytes_[p]))
      ++p;
    return p;
  }
  std::size_t blanks_end(std::size_t p) const {
    while (p < bytes_.size() && (bytes_[p] == ' ' || bytes_[p] == '\t'))
      ++p;
    return p;
  }

  Revision read_table(std::size_t xref) {
    const std::size_t n = bytes_.size();
    Revision revision;
    revision.offset = xref;
    std::size_t p = xref + 4;
    // Exactly one end-of-line after `xref`, then the first subsection header.
    std::size_t eol = p;
    if (eol < n && bytes_[eol] == '\r')
      ++eol;
    if (eol < n && bytes_[eol] == '\n')
      ++eol;
    revision.eol_compliant = eol > p && eol < n && !is_raw_white_space(bytes_[eol]);

    RawParser cursor(bytes_, p, 1, 1);
    for (;;) {
      cursor.skip_space_and_comments();
      p = cursor.position;
      if (p >= n || !is_digit(bytes_[p]))
        break;
      // Subsection header: first object number, separator, entry count.
      const std::size_t first_end = digits_end(p);
      const std::size_t count_start = blanks_end(first_end);
      const std::size_t count_end = digits_end(count_start);
      if (count_start == first_end || count_end == count_start ||
          (count_end < n && is_raw_regular(bytes_[count_end])))
        break;
      if (count_start - first_end != 1 || bytes_[first_end] != ' ')
        revision.spacing_compliant = false;
      auto first = digits_value(bytes_, p, first_end, 0xFFFFFFFFu);
      auto count = digits_value(bytes_, count_start, count_end, UINT64_MAX / 10);
      if (!first || !count)
        break;
      cursor.position = count_end;
      // Entries: only those actually present count (a declared count never preallocates).
      bool complete = true;
      for (uint64_t k = 0; k < *count; ++k) {
        cursor.skip_space_and_comments();
        const std::size_t e = cursor.position;
        const std::size_t offset_end = digits_end(e);
        const std::size_t generation_start = blanks_end(offset_end);
        const std::size_t generation_end = digits_end(generation_start);
        const std::size_t kind_at = blanks_end(generation_end);
        if (offset_end == e || generation_start == offset_end || generation_end == generation_start ||
            kind_at == generation_end || kind_at >= n ||
            (bytes_[kind_at] != 'n' && bytes_[kind_at] != 'f') ||
            !followed_by_boundary(bytes_, kind_at + 1)) {
          complete = false;
          break;
        }
        RawXrefEntry entry;
        const uint64_t number = *first + k;
        if (number > 0xFFFFFFFFu) {
          complete = false;
          break;
        }
        entry.object_number = static_cast<uint32_t>(number);
        entry.offset = digits_value(bytes_, e, offset_end, UINT64_MAX / 10).value_or(UINT64_MAX);
        entry.generation = static_cast<uint16_t>(
            digits_value(bytes_, generation_start, generation_end, 0xFFFFu).value_or(0xFFFFu));
        entry.in_use = bytes_[kind_at] == 'n';
        entry.position = e;
        // Past max_object_count the load fails anyway: count, but keep no more entries.
        if (stored_entries_ < limits_.max_object_count) {
          revision.entries.push_back(entry);
          ++stored_entries_;
        }
        revision.object_count = saturating_add(revision.object_count, 1);
        cursor.position = kind_at + 1;
      }
      if (!complete)
        break;
    }
    cursor.skip_space_and_comments();
    if (cursor.consume_keyword("trailer"))
      read_trailer(revision, cursor.position);
    fill_links(revision);
    return revision;
  }

  void read_trailer(Revision &revision, std::size_t position) {
    // The dictionary is parsed up to the next `startxref` or object header, so that an
    // unterminated trailer costs one bounded scan per section.
    uint64_t limit = bytes_.size();
    if (auto s = next_at_or_after(pass_.startxrefs, position))
      limit = std::min(limit, *s);
    if (const RawObjectLocation *next = index_.object_at_or_after(position))
      limit = std::min(limit, next->position);
    const std::size_t depth = static_cast<std::size_t>(
        std::min<uint64_t>(limits_.max_reference_depth, pdf::kMaxNestingCeiling));
    const std::size_t nodes =
        static_cast<std::size_t>(std::max<uint64_t>(limits_.max_object_count, 1024));
    RawParser parser(bytes_.first(limit), position, depth, nodes);
    RawFactsSink sink;
    const bool parsed = parser.parse_events(sink);
    revision.has_odd_hex_string = sink.has_odd_hex_string;
    revision.has_non_hex_character = sink.has_non_hex_character;
    if (!parsed)
      return;
    sink.finish();
    if (sink.reduced && sink.reduced->is<RawDictionary>())
      revision.trailer = std::move(sink.reduced);
  }

  Bytes bytes_;
  const FirstPass &pass_;
  const SafetyLimits &limits_;
  const RawScanIndex &index_;
  uint64_t stored_entries_ = 0;
};

void inspect_revisions(Bytes bytes, const FirstPass &pass, const SafetyLimits &limits,
                       RawScanIndex &index) {
  if (pass.startxrefs.empty() || limits.max_xref_revisions == 0)
    return;
  std::optional<uint64_t> next = read_offset_after(bytes, pass.startxrefs.back() + 9);
  RevisionReader reader(bytes, pass, limits, index);
  std::unordered_set<uint64_t> visited;
  while (next && index.revisions.size() < limits.max_xref_revisions) {
    if (*next >= bytes.size())
      break;
    std::optional<Revision> revision = reader.read(*next);
    // A section already read ends the chain (a Prev cycle).
    if (!revision || !visited.insert(revision->offset).second)
      break;
    next = revision->previous;
    index.revisions.push_back(std::move(*revision));
  }
}

} // namespace

std::optional<uint64_t> RawKeywordPositions::next_endobj(uint64_t from) const {
  return next_at_or_after(endobj, from);
}

std::optional<uint64_t> RawKeywordPositions::next_endstream(uint64_t from) const {
  return next_at_or_after(endstream, from);
}

Result<void> RawScanIndex::enforce_object_limit(const SafetyLimits &limits) const {
  uint64_t entries = 0;
  for (const Revision &revision : revisions)
    entries = entries > UINT64_MAX - revision.object_count ? UINT64_MAX
                                                           : entries + revision.object_count;
  const uint64_t actual = std::max(object_header_count, entries);
  if (actual > limits.max_object_count)
    return std::unexpected(PdfError::too_many_objects(actual, limits.max_object_count));
  return {};
}

const RawObjectLocation *RawScanIndex::object_at(uint64_t position) const {
  const RawObjectLocation *found = object_at_or_after(position);
  return found != nullptr && found->position == position ? found : nullptr;
}

const RawObjectLocation *RawScanIndex::object_at_or_after(uint64_t position) const {
  auto it = std::lower_bound(objects.begin(), objects.end(), position,
                             [](const RawObjectLocation &o, uint64_t v) { return o.position < v; });
  return it == objects.end() ? nullptr : &*it;
}

Result<RawScanIndex> scan_raw_index(std::span<const uint8_t> bytes, const SafetyLimits &limits) {
  RawScanIndex index;
  index.file_length = bytes.size();
  const std::string_view text = as_text(bytes);
  if (std::size_t h = text.find("%PDF-"); h != std::string_view::npos)
    index.header_offset = h;

  FirstPass pass = first_pass(bytes, limits.max_object_count);
  // Memory before limits: the headers are counted before any value is parsed or kept.
  if (pass.header_count > limits.max_object_count)
    return std::unexpected(PdfError::too_many_objects(pass.header_count, limits.max_object_count));
  index.keyword_positions = std::move(pass.keywords);
  index.objects.reserve(pass.headers.size());
  index_objects(bytes, pass, limits, index);
  inspect_revisions(bytes, pass, limits, index);
  return index;
}

} // namespace velt
