#pragma once
// Findings about stream data, filters and signatures: the stream-safety inspection, which reads
// the reader's objects and measures each stream against the raw bytes as written.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/syntax.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velt {

// A stream whose data lives in an external file.
struct StreamFailure {
  // The external-data keys present, in the order F, FFilter, FDecodeParms.
  std::vector<std::string_view> keys;
  PdfObjectId object_id;
  friend bool operator==(const StreamFailure &, const StreamFailure &) = default;
};

// Filled by its inspection; every list empty, every flag false and every count zero by default.
struct StreamSafetySummary {
  std::vector<StreamFailure> external_stream_entries;
  std::vector<PdfObjectId> lzw_filters;
  std::vector<PdfObjectId> invalid_filters_pdfa2;
  std::vector<PdfObjectId> xref_streams;
  bool has_xref_stream = false;
  std::vector<PdfObjectId> invalid_lengths;
  std::vector<PdfObjectId> invalid_eol_markers;
  // Copied from the syntax summary.
  bool has_odd_hex_string = false;
  bool has_non_hex_character = false;
  bool has_invalid_xref_subsection_spacing = false;
  bool has_invalid_xref_eol = false;
  bool has_invalid_indirect_object_syntax = false;
  std::vector<PdfObjectId> invalid_signature_byte_ranges;
  std::vector<PdfObjectId> invalid_signature_certificates;
  std::vector<PdfObjectId> invalid_signature_signer_counts;
};

namespace stream_safety {

// Visits every object of the reader's table in id order. Only a reference-depth error while
// resolving entries is an error; everything else is a finding or is skipped.
[[nodiscard]] Result<StreamSafetySummary> inspect(const pdf::LoadedDocument &document,
                                                  const SyntaxSummary &syntax,
                                                  std::span<const uint8_t> raw_bytes,
                                                  const SafetyLimits &limits);

// The five syntax flags, as the inspection copies them (also used where no inspection runs).
void copy_syntax_flags(const SyntaxSummary &syntax, StreamSafetySummary &summary);

struct StreamMeasurement {
  bool invalid_eol = false;
  bool invalid_length = false;
  friend bool operator==(const StreamMeasurement &, const StreamMeasurement &) = default;
};

// Measures one stream's data between `data_start` and the `endstream` keyword (when known)
// against its declared length, and checks the line ends around it.
[[nodiscard]] StreamMeasurement measure_stream(std::span<const uint8_t> bytes, uint64_t data_start,
                                               std::optional<RawInt128> declared_length,
                                               std::optional<uint64_t> endstream);

// True when the ByteRange [a b c d] covers the whole file except one gap: a = 0, c >= b, and
// c + d reaches at least `file_length`. A signature covers the revision it was written in, and
// later incremental updates are allowed (ISO 32000-1, 12.8): when later revisions follow,
// `revision_end` is the position after the `%%EOF` marker of the signature's own revision, and
// c + d must reach at least that far (its trailing end-of-line may be covered or not) without
// passing the end of the file.
[[nodiscard]] bool is_covering_byte_range(int64_t a, int64_t b, int64_t c, int64_t d,
                                          uint64_t file_length,
                                          std::optional<uint64_t> revision_end = std::nullopt);

} // namespace stream_safety

} // namespace velt
