#pragma once
// The structure tree's /ParentTree as a map from /StructParent keys to entries, built once per
// validation at the first lookup and shared by the annotation and form checks, so that 10^5
// widgets cost one walk of the tree and 10^5 map searches.
#include "pdf/try.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace velt {

class ParentTreeIndex {
public:
  ParentTreeIndex(const LoadedDocument &document, const PdfDictionary *catalog,
                  const SafetyLimits &limits)
      : document_(document), catalog_(catalog), limits_(limits) {}

  // The entry stored under `key` (unresolved), or nullptr. The first call walks the tree: a
  // node repeated on its own path or a path deeper than max_reference_depth gives
  // ReferenceDepth, more nodes than max_object_count TooManyObjects; both end every later
  // lookup with the same error.
  [[nodiscard]] Result<const PdfObject *> find(int64_t key);

private:
  [[nodiscard]] Result<void> build();

  const LoadedDocument &document_;
  const PdfDictionary *catalog_;
  const SafetyLimits &limits_;
  std::optional<Result<void>> built_;
  std::unordered_map<int64_t, const PdfObject *> entries_;
};

} // namespace velt
