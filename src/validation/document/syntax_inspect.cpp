// The header summary and the syntax summary derived from the raw scan.
#include "validation/document/syntax.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace velt {

namespace {

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// End of the line starting at `from`: the first CR or LF, or the end of input.
std::size_t line_end(std::span<const uint8_t> bytes, std::size_t from) {
  std::size_t p = from;
  while (p < bytes.size() && !is_raw_eol(bytes[p]))
    ++p;
  return p;
}

bool has_binary_comment_after(std::span<const uint8_t> bytes, std::size_t header) {
  std::size_t p = line_end(bytes, header);
  if (p >= bytes.size())
    return false;
  if (bytes[p] == '\r' && p + 1 < bytes.size() && bytes[p + 1] == '\n')
    p += 2;
  else
    p += 1;
  if (p + 5 > bytes.size() || bytes[p] != '%')
    return false;
  for (std::size_t k = 1; k <= 4; ++k)
    if (bytes[p + k] < 128)
      return false;
  return true;
}

// The last "%%EOF", found backwards with memrchr (normally within the last bytes).
std::size_t last_eof_marker(std::span<const uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0) {
    const void *hit = ::memrchr(bytes.data(), '%', end);
    if (hit == nullptr)
      break;
    const std::size_t p = static_cast<const uint8_t *>(hit) - bytes.data();
    if (p >= 1 && bytes.size() - (p - 1) >= 5 && std::memcmp(bytes.data() + p - 1, "%%EOF", 5) == 0)
      return p - 1;
    end = p;
  }
  return std::string_view::npos;
}

bool has_post_eof_data(std::span<const uint8_t> bytes) {
  const std::size_t eof = last_eof_marker(bytes);
  if (eof == std::string_view::npos)
    return true;
  const std::string_view rest = as_text(bytes).substr(eof + 5);
  return !(rest.empty() || rest == "\r" || rest == "\n" || rest == "\r\n");
}

bool is_linearized(const RawScanIndex &raw_scan) {
  const RawObjectLocation *first = raw_scan.object_at_or_after(raw_scan.header_offset);
  if (first == nullptr || first->position >= 1024 || !first->value)
    return false;
  const RawDictionary *dictionary = first->value->as<RawDictionary>();
  if (dictionary == nullptr)
    return false;
  const RawValue *linearized = dictionary->get("Linearized");
  if (linearized == nullptr || linearized->is<RawNull>())
    return false;
  const RawValue *length = dictionary->get("L");
  const RawInteger *l = length ? length->as<RawInteger>() : nullptr;
  return l != nullptr && !l->saturated && l->value == static_cast<RawInt128>(raw_scan.file_length);
}

std::optional<std::string> revision_trailer_id(const Revision &revision) {
  if (!revision.trailer)
    return std::nullopt;
  return trailer_id(*revision.trailer);
}

// The end of each revision: the first `%%EOF` after its cross-reference section. The first-page
// section of a linearized file points forward (its Prev) to the section that completes the same
// revision, so it closes none.
std::vector<uint64_t> revision_ends(const RawScanIndex &raw_scan) {
  std::vector<uint64_t> ends;
  const std::vector<uint64_t> &eof = raw_scan.keyword_positions.eof;
  for (const Revision &revision : raw_scan.revisions) {
    if (revision.previous && *revision.previous > revision.offset)
      continue;
    auto it = std::lower_bound(eof.begin(), eof.end(), revision.offset);
    if (it != eof.end())
      ends.push_back(*it + 5);
  }
  std::ranges::sort(ends);
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

} // namespace

DocumentObjects::DocumentObjects(const RawScanIndex &raw_scan, const pdf::LoadedDocument &document)
    : document_(document) {
  for (const Revision &revision : raw_scan.revisions) {
    if (revision.is_stream)
      section_positions_.insert(revision.offset);
    if (revision.xref_stream)
      section_positions_.insert(*revision.xref_stream);
  }
}

bool DocumentObjects::contains(const RawObjectLocation &object) const {
  if (document_.xref_rebuilt || document_.xref_entries.empty() ||
      section_positions_.contains(object.position))
    return true;
  const pdf::XrefEntry *entry = document_.xref_entry(object.id.object_number);
  return entry && (entry->type != pdf::XrefEntryType::Free || entry->in_use_in_some_revision);
}

std::optional<std::string> trailer_id(const RawValue &trailer) {
  const RawDictionary *dictionary = trailer.as<RawDictionary>();
  if (dictionary == nullptr)
    return std::nullopt;
  const RawValue *id = dictionary->get("ID");
  const RawArray *array = id ? id->as<RawArray>() : nullptr;
  if (array == nullptr)
    return std::nullopt;
  std::string bytes;
  for (const RawValue &element : array->values)
    if (const RawString *string = element.as<RawString>())
      bytes += string->bytes;
  return bytes;
}

HeaderSummary inspect_header(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan) {
  HeaderSummary summary;
  const std::string_view text = as_text(bytes);
  const std::size_t header = text.find("%PDF-");
  summary.offset = header == std::string_view::npos ? 0 : header;
  if (header == 0) {
    const std::size_t end = line_end(bytes, 0);
    summary.has_valid_header = end == 8 && is_digit(bytes[5]) && bytes[6] == '.' && is_digit(bytes[7]);
    summary.has_valid_pdfa23_header =
        summary.has_valid_header && bytes[5] == '1' && bytes[7] >= '0' && bytes[7] <= '7';
  }
  if (header != std::string_view::npos)
    summary.has_binary_comment = has_binary_comment_after(bytes, header);
  summary.has_post_eof_data = has_post_eof_data(bytes);
  summary.is_linearized = is_linearized(raw_scan);

  const Revision *lowest = nullptr;
  const Revision *highest = nullptr;
  for (const Revision &revision : raw_scan.revisions) {
    if (lowest == nullptr || revision.offset < lowest->offset)
      lowest = &revision;
    if (highest == nullptr || revision.offset > highest->offset)
      highest = &revision;
  }
  if (highest != nullptr)
    summary.last_trailer_id = revision_trailer_id(*highest);
  if (summary.is_linearized && lowest != nullptr) {
    summary.first_linearized_trailer_id = revision_trailer_id(*lowest);
    summary.has_first_linearized_trailer_id = summary.first_linearized_trailer_id.has_value();
  }
  return summary;
}

Result<SyntaxSummary> inspect(std::span<const uint8_t> bytes, const RawScanIndex &raw_scan,
                              const pdf::LoadedDocument &document, const SafetyLimits &limits) {
  (void)limits;
  SyntaxSummary summary;
  summary.header = inspect_header(bytes, raw_scan);

  // Stream locations by id. An id written more than once (incremental updates) takes the
  // occurrence whose data the reader loaded; without such a match, the last one in the file, as
  // a later revision appends its objects after the earlier ones.
  struct Choice {
    const RawStreamLocation *location;
    bool loaded_by_reader;
  };
  std::map<pdf::PdfObjectId, Choice> chosen;
  const DocumentObjects in_document(raw_scan, document);
  for (const RawObjectLocation &object : raw_scan.objects) {
    if (!object.stream || !in_document.contains(object))
      continue;
    const pdf::PdfObject *loaded = document.get(object.id);
    const pdf::PdfStream *stream = loaded ? loaded->as_stream() : nullptr;
    const bool matches = stream != nullptr && stream->data_start == object.stream->data_start;
    auto [it, inserted] = chosen.try_emplace(object.id, Choice{&*object.stream, matches});
    if (!inserted && (matches || !it->second.loaded_by_reader))
      it->second = Choice{&*object.stream, matches};
  }
  for (const auto &[id, choice] : chosen)
    summary.raw_stream_locations.emplace(id, *choice.location);

  for (const RawObjectLocation &object : raw_scan.objects) {
    if (!in_document.contains(object))
      continue;
    summary.has_odd_hex_string |= object.has_odd_hex_string;
    summary.has_non_hex_character |= object.has_non_hex_character;
    if (!object.header_valid || !object.endobj_valid)
      summary.has_invalid_indirect_object_syntax = true;
  }
  for (const Revision &revision : raw_scan.revisions) {
    summary.has_odd_hex_string |= revision.has_odd_hex_string;
    summary.has_non_hex_character |= revision.has_non_hex_character;
    summary.has_invalid_xref_subsection_spacing |= !revision.spacing_compliant;
    summary.has_invalid_xref_eol |= !revision.eol_compliant;
  }
  summary.revision_ends = revision_ends(raw_scan);

  // VALUE FINDINGS (object limits): computed per object while parsing (`findings` of each
  // RawObjectLocation) and turned into the ObjectLimitsSummary by `collect_value_findings`, with
  // `collect_reader_value_findings` for the reader's objects that have no raw value (objects
  // inside object streams); see object_limits.hpp.
  return summary;
}

} // namespace velt
