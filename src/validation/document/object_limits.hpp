#pragma once
// Findings about implementation limits of PDF values (ISO 19005-1, 6.1.12; ISO 19005-2, 6.1.13):
// magnitudes of numbers, lengths of strings and names, sizes of arrays and dictionaries, and the
// number of indirect objects.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/core/report.hpp"
#include "validation/document/syntax.hpp"

#include <cstdint>
#include <vector>

namespace velt {

// Each list holds the id of the indirect object that contains an offending value, once per
// offending value.
struct ObjectLimitsSummary {
  std::vector<PdfObjectId> out_of_range_integers;
  std::vector<PdfObjectId> out_of_range_reals;
  std::vector<PdfObjectId> out_of_range_reals_pdfa_2;
  std::vector<PdfObjectId> underflow_reals_pdfa_2;
  std::vector<PdfObjectId> overlong_strings;
  std::vector<PdfObjectId> overlong_strings_pdfa_2;
  std::vector<PdfObjectId> overlong_names;
  std::vector<PdfObjectId> oversized_arrays;
  std::vector<PdfObjectId> oversized_dictionaries;
  bool too_many_indirect_objects = false;

  [[nodiscard]] ObjectLimitsSummary clone() const { return *this; }
  friend bool operator==(const ObjectLimitsSummary &, const ObjectLimitsSummary &) = default;
};

// The PDF/A-1 bound on indirect objects in use.
inline constexpr uint64_t kMaxIndirectObjects = 8388607;

// Adds the findings the raw scan computed while parsing one object's value as written.
void collect_value_findings(PdfObjectId id, const RawValueFindings &findings,
                            ObjectLimitsSummary &summary);
// Adds the findings of a reader value (for objects without a raw value, such as those inside
// object streams). Walks arrays, dictionaries and stream dictionaries with an explicit stack;
// references are not followed: each indirect object is examined on its own.
void collect_reader_value_findings(PdfObjectId id, const PdfObject &value,
                                   ObjectLimitsSummary &summary);

// Cross-reference entries in use (normal or compressed; free entries do not count).
[[nodiscard]] uint64_t in_use_xref_entries(const pdf::LoadedDocument &document);

// The raw findings of every indexed object whose value parsed, the reader's findings for every
// other object of the reader's table, and the indirect-object count.
[[nodiscard]] Result<ObjectLimitsSummary> inspect_object_limits(const RawScanIndex &raw,
                                                                const pdf::LoadedDocument &document,
                                                                const SafetyLimits &limits);

} // namespace velt
