#pragma once
// Loading a document from a byte buffer.
#include "pdf/error.hpp"
#include "pdf/object.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace velt::pdf {

// Where the cross-reference information of the newest revision was read: a table, a
// cross-reference stream, or a table with an /XRefStm stream (hybrid). A table rebuilt by
// scanning (lenient loading) reports Table, or Stream when its trailer came from an xref stream.
enum class XrefKind : uint8_t { Table, Stream, Hybrid };

enum class XrefEntryType : uint8_t { Free, InUse, Compressed };

// One cross-reference entry after merging the revisions (the newest wins).
struct XrefEntry {
  uint32_t object_number = 0;
  XrefEntryType type = XrefEntryType::Free;
  // InUse: the raw byte position of the object; Compressed: the object stream's number;
  // Free: the next free object number.
  uint64_t offset = 0;
  // InUse, Free: the generation; Compressed: the index in the object stream.
  uint32_t generation_or_index = 0;
  // Some revision lists the number in use (InUse or Compressed): this entry, or an older one
  // that a newer revision freed. A number no revision uses is a dead object that no viewer
  // reads, whatever bytes the file still holds for it.
  bool in_use_in_some_revision = false;
};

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
  // The merged cross-reference entries by object number, free entries included (rebuilt
  // entries when the cross-reference data was unusable in lenient mode).
  std::vector<XrefEntry> xref_entries;
  // True when lenient loading rebuilt the table by scanning for object headers.
  bool xref_rebuilt = false;

  // nullptr when the id is not in the table.
  [[nodiscard]] const PdfObject *get(PdfObjectId id) const {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
  }
  [[nodiscard]] std::size_t object_count() const { return objects.size(); }
  // The merged entry of an object number; nullptr when no revision lists it.
  [[nodiscard]] const XrefEntry *xref_entry(uint32_t number) const {
    auto it = std::ranges::lower_bound(xref_entries, number, {}, &XrefEntry::object_number);
    return it != xref_entries.end() && it->object_number == number ? &*it : nullptr;
  }
};

// The buffer must outlive the returned document: stream data points into it.
[[nodiscard]] Result<LoadedDocument> load_document(std::span<const uint8_t> bytes,
                                                   const LoadOptions &options);

// Decodes a stream's /Filter chain with the output bounded by max_output while decoding.
[[nodiscard]] Result<std::vector<uint8_t>> decode_stream(const PdfStream &stream,
                                                         uint64_t max_output);

} // namespace velt::pdf
