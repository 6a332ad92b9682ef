/*
 * Flattens the /ParentTree number tree into a map from integer keys to their unresolved values,
 * built on the first find. The walk goes depth first with an explicit stack of frames. find caches
 * the build's outcome, so the walk runs once and a failed walk fails every later lookup alike.
 */
#include "validation/structure/parent_tree.hpp"

#include <unordered_set>
#include <vector>

namespace velt {

Result<const PdfObject *> ParentTreeIndex::find(int64_t key) {
  if (!built_)
    built_ = build();
  if (!*built_)
    return std::unexpected(built_->error());
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

Result<void> ParentTreeIndex::build() {
  // No catalog, no StructTreeRoot or no ParentTree each leave the map empty and succeed, so every
  // lookup then gives nullptr.
  if (!catalog_)
    return {};
  const ObjectTable &objects = document_.objects;
  const uint64_t depth = limits_.max_reference_depth;
  const PdfObject *root_entry = catalog_->get("StructTreeRoot");
  if (!root_entry)
    return {};
  VELT_TRY(const PdfObject *root, resolve_optional(objects, *root_entry, depth));
  const PdfDictionary *root_dictionary = root ? dictionary_based(*root) : nullptr;
  const PdfObject *tree_entry = root_dictionary ? root_dictionary->get("ParentTree") : nullptr;
  if (!tree_entry)
    return {};

  struct Frame {
    const pdf::PdfArray *kids = nullptr;
    std::size_t next = 0;
    std::optional<PdfObjectId> id;
  };
  std::vector<Frame> stack;
  // Holds only the references on the current path, so a node reached from two branches is walked
  // twice without error, but one that is its own ancestor fails.
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> on_path;
  uint64_t visited = 0;

  // Records a node's pairs and pushes its frame; a node that is not a dictionary ends its
  // branch.
  auto enter = [&](const PdfObject &value) -> Result<void> {
    std::optional<PdfObjectId> id;
    if (const PdfObjectId *ref = value.as_reference()) {
      if (!on_path.insert(*ref).second)
        return std::unexpected(PdfError::reference_depth(depth));
      id = *ref;
    }
    if (stack.size() > depth)
      return std::unexpected(PdfError::reference_depth(depth));
    if (++visited > limits_.max_object_count)
      return std::unexpected(PdfError::too_many_objects(visited, limits_.max_object_count));
    // A node that is not a dictionary pushes no frame, so no pop would remove its id; this erase
    // keeps on_path matching the stack.
    auto leave_unentered = [&] {
      if (id)
        on_path.erase(*id);
    };
    VELT_TRY(const PdfObject *resolved, resolve_optional(objects, value, depth));
    const PdfDictionary *node = resolved ? dictionary_based(*resolved) : nullptr;
    if (!node) {
      leave_unentered();
      return {};
    }
    if (const PdfObject *nums_entry = node->get("Nums")) {
      VELT_TRY(const PdfObject *nums, resolve_optional(objects, *nums_entry, depth));
      if (const pdf::PdfArray *pairs = nums ? nums->as_array() : nullptr) {
        // Pairs are read two at a time and a trailing odd key is dropped: Nums [0 a 1 b 2] stores
        // keys 0 and 1. A key that is not an integer is skipped, and a repeated key keeps its
        // first value.
        for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
          VELT_TRY(const PdfObject *key, resolve_optional(objects, (*pairs)[i], depth));
          const pdf::PdfInteger *number = key ? key->as_integer() : nullptr;
          if (number)
            entries_.emplace(number->value, &(*pairs)[i + 1]);
        }
      }
    }
    const pdf::PdfArray *kids = nullptr;
    if (const PdfObject *kids_entry = node->get("Kids")) {
      VELT_TRY(const PdfObject *resolved_kids, resolve_optional(objects, *kids_entry, depth));
      kids = resolved_kids ? resolved_kids->as_array() : nullptr;
    }
    // The frame is pushed even with no Kids so that the loop below pops it and erases its id.
    stack.push_back({kids, 0, id});
    return {};
  };

  VELT_TRY_VOID(enter(*tree_entry));
  while (!stack.empty()) {
    Frame &top = stack.back();
    if (top.kids && top.next < top.kids->size()) {
      const PdfObject &kid = (*top.kids)[top.next++];
      VELT_TRY_VOID(enter(kid));
      continue;
    }
    if (top.id)
      on_path.erase(*top.id);
    stack.pop_back();
  }
  return {};
}

} // namespace velt
