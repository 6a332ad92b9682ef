#pragma once
// Loading a document from a byte buffer.
#include "pdf/error.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>

namespace velt::pdf {

enum class XrefKind : uint8_t { Table, Stream, Hybrid };

struct LoadOptions {
  // Bound on the decoded size of one stream (object streams, xref streams).
  uint64_t max_decompressed_size = std::numeric_limits<uint64_t>::max();
  // Bound on the decoded bytes of all object and xref streams of one load.
  uint64_t max_total_decoded_size = std::numeric_limits<uint64_t>::max();
  // Bound on objects in the table (checked while loading).
  uint64_t max_object_count = std::numeric_limits<uint64_t>::max();
  // Bound on /Prev chains.
  uint64_t max_xref_revisions = 1024;
  // Nesting of arrays and dictionaries (also bounded by kMaxNestingCeiling).
  uint64_t max_depth = std::numeric_limits<uint64_t>::max();
  std::string password; // the user password; empty by default
  bool strict = true;
};

struct LoadedDocument {
  PdfDictionary trailer;
  std::string version; // the header's version text, e.g. "1.7"
  // Objects after loading, free entries excluded.
  std::map<PdfObjectId, PdfObject> objects;
  XrefKind xref_kind = XrefKind::Table;

  // nullptr when the id is not in the table.
  [[nodiscard]] const PdfObject *get(PdfObjectId id) const {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
  }
  [[nodiscard]] std::size_t object_count() const { return objects.size(); }
};

// The buffer must outlive the returned document: stream data points into it.
[[nodiscard]] Result<LoadedDocument> load_document(std::span<const uint8_t> bytes,
                                                   const LoadOptions &options);

// Decodes a stream's /Filter chain with the output bounded by max_output while decoding.
[[nodiscard]] Result<std::vector<uint8_t>> decode_stream(const PdfStream &stream,
                                                         uint64_t max_output);

} // namespace velt::pdf
