#pragma once
// Cross-reference reading (ISO 32000-1, 7.5.4 to 7.5.8): tables, streams, hybrid files,
// /Prev chains, and the rebuild by scanning object headers used by lenient loading.
#include "pdf/document.hpp"
#include "pdf/error.hpp"
#include "pdf/load_context.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <map>

namespace velt::pdf {

struct XrefData {
  // Object number -> entry; the newest revision's entry wins.
  std::map<uint32_t, XrefEntry> entries;
  PdfDictionary trailer; // the newest revision's trailer (the xref stream's dictionary)
  XrefKind kind = XrefKind::Table;
  // Offsets of type-1 entries are read relative to the header (some producers count them
  // from "%PDF-" when junk precedes it); 0 when the offsets are absolute.
  std::size_t offset_shift = 0;
  std::size_t revisions = 0;
};

// Reads the cross-reference data from `startxref` through the /Prev chain. Errors are
// InvalidXref (or the decoded-output bound, or TooManyObjects).
[[nodiscard]] Result<XrefData> read_xref(LoadContext &ctx);

// Lenient fallback: entries from every `N G obj` header in the file (later definitions win),
// and a trailer from the last `trailer` dictionary that has /Root (or none).
[[nodiscard]] Result<XrefData> rebuild_xref(LoadContext &ctx);

} // namespace velt::pdf
