/*
 * Walks the objects the reader loaded and records stream and signature findings into a
 * StreamSafetySummary. Each stream is tied back to its bytes as written by a LocationMatcher (by
 * id, then data start, then content). measure_stream then compares the data before the line end
 * ahead of `endstream` with the declared Length and checks both line ends, and the dictionary's
 * external-data keys and filter chain are checked. Signature dictionaries have their ByteRange
 * checked against the file end, or the end of their own revision, and their Contents read as DER
 * signed data. A second pass measures raw stream locations whose ids the reader did not load as
 * streams or references.
 */
#include "validation/document/stream_safety.hpp"

#include "pdf/try.hpp"
#include "validation/document/der.hpp"
#include "validation/document/object_resolution.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace velt::stream_safety {

namespace {

using Bytes = std::span<const uint8_t>;

// The bounds test subtracts instead of adding, so position + text.size() cannot overflow; e.g.
// size 10, position 8 and "stream" (6 bytes) gives 10 - 8 = 2 < 6, so false.
bool bytes_at(Bytes bytes, uint64_t position, std::string_view text) {
  if (position > bytes.size() || bytes.size() - position < text.size())
    return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// ISO 32000-1, 7.3.8.1: `stream` is followed by CR LF or LF, never by a lone CR.
bool stream_keyword_well_terminated(Bytes bytes, uint64_t data_start) {
  // The byte before data_start must be LF; data_start 0 has no byte before it.
  if (data_start == 0 || data_start > bytes.size() || bytes[data_start - 1] != '\n')
    return false;
  // `stream` LF: the keyword's 6 bytes plus LF sit right before the data, e.g. `stream` at 100
  // gives data_start 107.
  if (data_start >= 7 && bytes_at(bytes, data_start - 7, "stream"))
    return true;
  // `stream` CR LF: the keyword begins one byte earlier, at data_start - 8.
  return data_start >= 8 && bytes[data_start - 2] == '\r' &&
         bytes_at(bytes, data_start - 8, "stream");
}

// Where the end-of-line marker right before `endstream` begins: CR LF, else one CR or LF.
std::optional<uint64_t> eol_before(Bytes bytes, uint64_t endstream) {
  if (endstream == 0 || endstream > bytes.size())
    return std::nullopt;
  // CR LF is tested first so the whole marker is excluded; e.g. CR LF at 48–49 before `endstream`
  // at 50 returns 48, while a lone LF at 49 returns 49.
  if (endstream >= 2 && bytes[endstream - 2] == '\r' && bytes[endstream - 1] == '\n')
    return endstream - 2;
  if (bytes[endstream - 1] == '\r' || bytes[endstream - 1] == '\n')
    return endstream - 1;
  return std::nullopt;
}

// The raw locations of the streams of the syntax summary, for matching the reader's streams
// back to the bytes as written: by id first, then by data start, then by content.
class LocationMatcher {
public:
  // Locations are pushed sorted by data start, so the index's first-unclaimed-in-index-order
  // search in locate() prefers the earliest copy in the file. stable_sort keeps id order for equal
  // starts, and push drops the later duplicates.
  LocationMatcher(const SyntaxSummary &syntax, Bytes raw) : syntax_(syntax), raw_(raw) {
    std::vector<const RawStreamLocation *> ordered;
    ordered.reserve(syntax.raw_stream_locations.size());
    for (const auto &[id, location] : syntax.raw_stream_locations)
      ordered.push_back(&location);
    // Index order is file order.
    std::ranges::stable_sort(ordered, {}, &RawStreamLocation::data_start);
    for (const RawStreamLocation *location : ordered) {
      std::optional<RawStreamRange> range;
      if (location->endstream && location->data_start <= raw.size()) {
        // The range ends where the line end before `endstream` begins, or at `endstream` itself
        // when there is none.
        const uint64_t end = eol_before(raw, *location->endstream).value_or(*location->endstream);
        // A range is kept only when that end is not before the data start.
        if (end >= location->data_start && end <= raw.size())
          range = RawStreamRange{location->data_start, end};
      }
      index_.push(*location, range);
    }
  }

  // A raw location under the same id wins. Otherwise the reader's data start is used, with 0 taken
  // as unknown. Every hit is claimed, so a later content search cannot hand the same location to
  // another stream.
  const RawStreamLocation *find(PdfObjectId id, const pdf::PdfStream &stream) {
    const RawStreamLocation *found = nullptr;
    if (auto it = syntax_.raw_stream_locations.find(id); it != syntax_.raw_stream_locations.end())
      found = &it->second;
    else if (stream.data_start != 0)
      found = index_.at_start(stream.data_start);
    if (found) {
      index_.claim(found->data_start);
      return found;
    }
    // Claims what it finds.
    return index_.locate(raw_, stream.data);
  }

private:
  const SyntaxSummary &syntax_;
  Bytes raw_;
  RawStreamIndex index_;
};

// LZWDecode and Crypt are absent from the list, so LZW always also counts as invalid for PDF/A-2,
// and Crypt is judged separately by its parameters.
bool is_pdfa2_filter_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kPermitted = {
      "ASCIIHexDecode", "ASCII85Decode", "FlateDecode", "RunLengthDecode",
      "CCITTFaxDecode", "JBIG2Decode",   "DCTDecode",   "JPXDecode"};
  return std::ranges::find(kPermitted, name) != kPermitted.end();
}

struct FilterFacts {
  bool lzw = false;
  bool invalid_pdfa2 = false;
};

// `Crypt` is permitted only as the Identity crypt filter (ISO 19005-2, 6.1.8).
Result<bool> is_identity_crypt(const ObjectTable &objects, const PdfObject *parms, uint64_t depth) {
  if (!parms)
    return false;
  VELT_TRY(const PdfObject *resolved, resolve_optional(objects, *parms, depth));
  const PdfDictionary *dictionary = resolved ? resolved->as_dictionary() : nullptr;
  if (!dictionary)
    return false;
  VELT_TRY(std::optional<std::string_view> name,
           resolved_name(objects, *dictionary, "Name", depth));
  return name == "Identity";
}

// Filter may be one object or an array; DecodeParms may be one object or an array matched to the
// filters by index.
Result<FilterFacts> inspect_filters(const ObjectTable &objects, const PdfDictionary &dictionary,
                                    uint64_t depth) {
  FilterFacts facts;
  const PdfObject *filter_entry = dictionary.get("Filter");
  // No Filter, or a null one, means no filters and no findings.
  if (!filter_entry || filter_entry->is_null())
    return facts;
  VELT_TRY(const PdfObject *filter, resolve_optional(objects, *filter_entry, depth));
  if (!filter)
    return facts;
  const PdfObject *parms_entry = dictionary.get("DecodeParms");
  const PdfObject *parms = nullptr;
  if (parms_entry) {
    VELT_TRY(parms, resolve_optional(objects, *parms_entry, depth));
  }
  const pdf::PdfArray *parms_array = parms ? parms->as_array() : nullptr;

  // One filter of the chain, with the parameters that go with it.
  auto check = [&](const PdfObject &element, const PdfObject *element_parms) -> Result<void> {
    VELT_TRY(const PdfObject *resolved, resolve_optional(objects, element, depth));
    std::optional<std::string_view> name = resolved ? resolved->name_bytes() : std::nullopt;
    if (!name) {
      // Not a filter name at all: nothing PDF/A-2 permits.
      facts.invalid_pdfa2 = true;
      return {};
    }
    if (*name == "LZWDecode")
      facts.lzw = true;
    if (*name == "Crypt") {
      VELT_TRY(bool identity, is_identity_crypt(objects, element_parms, depth));
      if (!identity)
        facts.invalid_pdfa2 = true;
    } else if (!is_pdfa2_filter_name(*name)) {
      facts.invalid_pdfa2 = true;
    }
    return {};
  };

  // Parameters for filter i: element i of a DecodeParms array (none when that array is shorter). A
  // single non-array DecodeParms goes to the filter only when the array holds exactly one filter;
  // with two or more filters each gets none.
  if (const pdf::PdfArray *filters = filter->as_array()) {
    for (std::size_t i = 0; i < filters->size(); ++i) {
      const PdfObject *element_parms = nullptr;
      if (parms_array)
        element_parms = i < parms_array->size() ? &(*parms_array)[i] : nullptr;
      else if (filters->size() == 1)
        element_parms = parms;
      VELT_TRY_VOID(check((*filters)[i], element_parms));
    }
  } else {
    // A single filter given a DecodeParms array takes that array's first element.
    const PdfObject *element_parms =
        parms_array ? (parms_array->empty() ? nullptr : &parms_array->front()) : parms;
    VELT_TRY_VOID(check(*filter, element_parms));
  }
  return facts;
}

// A non-negative integer, following references.
Result<std::optional<int64_t>> non_negative_integer(const ObjectTable &objects,
                                                    const PdfObject &value, uint64_t depth) {
  // A non-integer or negative value gives an empty result rather than an error; only resolution
  // errors propagate.
  VELT_TRY(const PdfObject *resolved, resolve_optional(objects, value, depth));
  const pdf::PdfInteger *integer = resolved ? resolved->as_integer() : nullptr;
  if (!integer || integer->value < 0)
    return std::optional<int64_t>{};
  return std::optional<int64_t>{integer->value};
}

// Where the reader read an object: its own position, or that of the object stream holding it.
std::optional<uint64_t> written_position(const pdf::LoadedDocument &document, uint32_t number) {
  // A compressed entry's offset holds the number of the object stream holding it, so that stream's
  // entry is looked up. Its position is returned only if it is in use; a free or again compressed
  // entry gives nullopt.
  const pdf::XrefEntry *entry = document.xref_entry(number);
  if (entry && entry->type == pdf::XrefEntryType::Compressed)
    entry = entry->offset <= UINT32_MAX ? document.xref_entry(static_cast<uint32_t>(entry->offset))
                                        : nullptr;
  if (!entry || entry->type != pdf::XrefEntryType::InUse)
    return std::nullopt;
  return entry->offset;
}

// The end of the revision an object was written in, when later revisions follow it; nullopt
// for the newest revision, or when the revisions are not known.
std::optional<uint64_t> end_of_earlier_revision(const pdf::LoadedDocument &document,
                                                const SyntaxSummary &syntax, PdfObjectId id) {
  const std::vector<uint64_t> &ends = syntax.revision_ends;
  const std::optional<uint64_t> position = written_position(document, id.object_number);
  if (!position || ends.empty())
    return std::nullopt;
  // upper_bound yields the first end strictly after the position, the end of the revision
  // containing it. E.g. ends {1000, 2500, 4000}: position 1200 gives 2500, while 3000 reaches the
  // last end and gives nullopt.
  auto it = std::ranges::upper_bound(ends, *position);
  if (it == ends.end() || *it == ends.back())
    return std::nullopt;
  return *it;
}

// A missing ByteRange, one not exactly four elements long, or any element not a non-negative
// integer makes it invalid.
Result<bool> has_valid_byte_range(const ObjectTable &objects, const PdfDictionary &signature,
                                  uint64_t file_length, std::optional<uint64_t> revision_end,
                                  uint64_t depth) {
  const PdfObject *entry = signature.get("ByteRange");
  if (!entry)
    return false;
  VELT_TRY(const PdfObject *resolved, resolve_optional(objects, *entry, depth));
  const pdf::PdfArray *array = resolved ? resolved->as_array() : nullptr;
  if (!array || array->size() != 4)
    return false;
  std::array<int64_t, 4> values{};
  for (std::size_t i = 0; i < 4; ++i) {
    VELT_TRY(std::optional<int64_t> value, non_negative_integer(objects, (*array)[i], depth));
    if (!value)
      return false;
    values[i] = *value;
  }
  return is_covering_byte_range(values[0], values[1], values[2], values[3], file_length,
                                revision_end);
}

Result<void> inspect_signature(const ObjectTable &objects, PdfObjectId id,
                               const PdfDictionary &signature, uint64_t file_length,
                               std::optional<uint64_t> revision_end, uint64_t depth,
                               StreamSafetySummary &summary) {
  // The ByteRange finding is recorded whether or not Contents can be read.
  VELT_TRY(bool byte_range_ok,
           has_valid_byte_range(objects, signature, file_length, revision_end, depth));
  if (!byte_range_ok)
    summary.invalid_signature_byte_ranges.push_back(id);
  const PdfObject *contents_entry = signature.get("Contents");
  if (!contents_entry)
    return {};
  VELT_TRY(const PdfObject *contents, resolve_optional(objects, *contents_entry, depth));
  const pdf::PdfString *string = contents ? contents->as_string() : nullptr;
  // Absent, non-string or too short Contents, or data that does not parse as signed data, gives no
  // certificate or signer-count finding.
  if (!string || string->bytes.size() < 2)
    return {};
  const auto *data = reinterpret_cast<const uint8_t *>(string->bytes.data());
  std::optional<der::SignedDataFacts> facts =
      der::inspect_signed_data(std::span(data, string->bytes.size()));
  if (!facts)
    return {};
  if (!facts->has_certificates)
    summary.invalid_signature_certificates.push_back(id);
  // Exactly one signer is required; zero or several are both recorded.
  if (facts->signer_count != 1)
    summary.invalid_signature_signer_counts.push_back(id);
  return {};
}

void record(PdfObjectId id, StreamMeasurement measurement, StreamSafetySummary &summary) {
  if (measurement.invalid_eol)
    summary.invalid_eol_markers.push_back(id);
  if (measurement.invalid_length)
    summary.invalid_lengths.push_back(id);
}

Result<void> inspect_stream(const ObjectTable &objects, PdfObjectId id,
                            const pdf::PdfStream &stream, Bytes raw, LocationMatcher &matcher,
                            uint64_t depth, StreamSafetySummary &summary) {
  const PdfDictionary &dictionary = stream.dictionary;
  VELT_TRY(std::optional<std::string_view> type, resolved_name(objects, dictionary, "Type", depth));
  if (type == "XRef")
    summary.xref_streams.push_back(id);

  const RawStreamLocation *location = matcher.find(id, stream);
  // The Length written as a direct integer at the raw location is preferred. Otherwise the
  // reader's resolved Length is used, possibly indirect, and a negative one is ignored.
  std::optional<RawInt128> declared;
  if (location && location->declared_length) {
    declared = location->declared_length;
  } else {
    VELT_TRY(std::optional<int64_t> length, resolved_integer(objects, dictionary, "Length", depth));
    if (length && *length >= 0)
      declared = *length;
  }
  // Without a location the reader's data start is measured with no `endstream`, so the line end is
  // flagged. With no location and data start 0, nothing is measured.
  if (location)
    record(id, measure_stream(raw, location->data_start, declared, location->endstream), summary);
  else if (stream.data_start != 0)
    record(id, measure_stream(raw, stream.data_start, declared, std::nullopt), summary);

  // ISO 19005-1, 6.1.7: no stream data in external files.
  StreamFailure external{{}, id};
  // Keys are checked in this fixed order, which StreamFailure::keys keeps.
  for (std::string_view key : {"F", "FFilter", "FDecodeParms"})
    if (contains_key(dictionary, key))
      external.keys.push_back(key);
  if (!external.keys.empty())
    summary.external_stream_entries.push_back(std::move(external));

  VELT_TRY(FilterFacts filters, inspect_filters(objects, dictionary, depth));
  if (filters.lzw)
    summary.lzw_filters.push_back(id);
  if (filters.invalid_pdfa2)
    summary.invalid_filters_pdfa2.push_back(id);
  return {};
}

} // namespace

// E.g. [0 100 200 800] in a 1000-byte file ends at 1000 and covers it. With revision_end 900 in a
// 1500-byte file it also passes, since 900 ≤ 1000 ≤ 1500. c < b rejects overlapping parts.
bool is_covering_byte_range(int64_t a, int64_t b, int64_t c, int64_t d, uint64_t file_length,
                            std::optional<uint64_t> revision_end) {
  if (a != 0 || b < 0 || c < 0 || d < 0 || c < b)
    return false;
  const uint64_t start = static_cast<uint64_t>(c);
  const uint64_t length = static_cast<uint64_t>(d);
  // The end saturates instead of wrapping. A saturated end passes the newest-revision test but
  // fails the file-length bound when revision_end is set.
  const uint64_t end = length > UINT64_MAX - start ? UINT64_MAX : start + length;
  if (revision_end)
    return end >= *revision_end && end <= file_length;
  return end >= file_length;
}

StreamMeasurement measure_stream(Bytes bytes, uint64_t data_start,
                                 std::optional<RawInt128> declared_length,
                                 std::optional<uint64_t> endstream) {
  StreamMeasurement out;
  const bool well_terminated = stream_keyword_well_terminated(bytes, data_start);
  // Without a usable `endstream` the line end is invalid, and the length is flagged only when one
  // was declared.
  if (!endstream || *endstream > bytes.size()) {
    out.invalid_eol = true;
    out.invalid_length = declared_length.has_value();
    return out;
  }
  const uint64_t end = *endstream;
  std::optional<uint64_t> eol = eol_before(bytes, end);
  if (!eol) {
    out.invalid_eol = true;
    out.invalid_length = declared_length.has_value();
    return out;
  }
  // Measured from data start to where the line end begins, clamped to 0. E.g. data_start 100, CR
  // LF at 110 and `endstream` at 112 give 10; a Length of 11 is accepted below, since 112 - 1 -
  // 100 = 11.
  const uint64_t measured = *eol > data_start ? *eol - data_start : 0;
  out.invalid_eol = !well_terminated;
  // A stream with no declared length is always flagged.
  out.invalid_length = !declared_length || *declared_length != static_cast<RawInt128>(measured);
  // Before CR LF `endstream` the CR may still be data: the last byte of Flate data, or the line
  // end of a font program or an XMP packet. A Length that counts it leaves the LF alone as the
  // end-of-line marker, which is all ISO 19005-1 and -2, 6.1.7, ask for (this also covers data
  // ending in NUL CR). The stream keyword's own line end is judged as before.
  if (out.invalid_length && declared_length && *eol + 2 == end && end - 1 >= data_start &&
      *declared_length == static_cast<RawInt128>(end - 1 - data_start))
    out.invalid_length = false;
  return out;
}

void copy_syntax_flags(const SyntaxSummary &syntax, StreamSafetySummary &summary) {
  summary.has_odd_hex_string = syntax.has_odd_hex_string;
  summary.has_non_hex_character = syntax.has_non_hex_character;
  summary.has_invalid_xref_subsection_spacing = syntax.has_invalid_xref_subsection_spacing;
  summary.has_invalid_xref_eol = syntax.has_invalid_xref_eol;
  summary.has_invalid_indirect_object_syntax = syntax.has_invalid_indirect_object_syntax;
}

// The reference-depth limit is passed to every resolution. Any error aborts the whole inspection
// and no partial summary is returned.
Result<StreamSafetySummary> inspect(const pdf::LoadedDocument &document,
                                    const SyntaxSummary &syntax, std::span<const uint8_t> raw_bytes,
                                    const SafetyLimits &limits) {
  StreamSafetySummary summary;
  const ObjectTable &objects = document.objects;
  const uint64_t depth = limits.max_reference_depth;
  // One matcher serves every stream, so its claims carry over between objects.
  LocationMatcher matcher(syntax, raw_bytes);
  for (const auto &[id, object] : objects) {
    if (const PdfDictionary *dictionary = object.as_dictionary()) {
      VELT_TRY(std::optional<std::string_view> type,
               resolved_name(objects, *dictionary, "Type", depth));
      // Only plain dictionaries with Type Sig are inspected as signatures. The revision end is
      // looked up only for these.
      if (type == "Sig")
        VELT_TRY_VOID(inspect_signature(objects, id, *dictionary, raw_bytes.size(),
                                        end_of_earlier_revision(document, syntax, id), depth,
                                        summary));
    } else if (const pdf::PdfStream *stream = object.as_stream()) {
      VELT_TRY_VOID(inspect_stream(objects, id, *stream, raw_bytes, matcher, depth, summary));
    }
  }
  // Streams the reader did not load as streams (a broken dictionary, an object it replaced) are
  // still measured as written.
  for (const auto &[id, location] : syntax.raw_stream_locations) {
    const PdfObject *object = document.get(id);
    // Ids the reader holds as streams were measured above. Ids held as references are skipped, and
    // anything else, or a missing object, is measured raw.
    if (object && (object->as_stream() || object->as_reference()))
      continue;
    record(id,
           measure_stream(raw_bytes, location.data_start, location.declared_length,
                          location.endstream),
           summary);
  }
  // Any cross-reference kind other than a table counts as a cross-reference stream.
  summary.has_xref_stream = document.xref_kind != pdf::XrefKind::Table;
  copy_syntax_flags(syntax, summary);
  return summary;
}

} // namespace velt::stream_safety
