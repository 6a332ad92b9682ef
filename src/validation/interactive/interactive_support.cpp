/*
 * Implements the helpers that the annotation, action and form checks share.
 * for_each_page_annotation drives the page walks, deduplicating annotations by object id across
 * all pages and counting each array element against a WalkCounter. The other functions answer
 * questions about one annotation or page: its structure element through the parent tree and role
 * map, its /Rect against the page's inherited crop box, and its field type inherited through
 * /Parent and memoised in FieldTypeCache. Every lookup resolves references through
 * resolve_optional, bounded by max_reference_depth.
 */
#include "validation/interactive/interactive_support.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace velt {

Result<void>
for_each_page_annotation(const LoadedDocument &document, const std::vector<PageEntry> &pages,
                         const SafetyLimits &limits, WalkCounter &counter,
                         const std::function<Result<void>(const PageAnnotation &)> &visit) {
  const uint64_t depth = limits.max_reference_depth;
  // Shared by every page, so an annotation referenced from two pages' /Annots is visited only on
  // the first.
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> seen;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const PageEntry &page = pages[p];
    if (!page.dictionary)
      continue;
    const PdfObject *annots_entry = page.dictionary->get("Annots");
    if (!annots_entry)
      continue;
    VELT_TRY(const PdfObject *annots, resolve_optional(document.objects, *annots_entry, depth));
    const pdf::PdfArray *array = annots ? annots->as_array() : nullptr;
    if (!array)
      continue;
    for (std::size_t k = 0; k < array->size(); ++k) {
      // Counted before the duplicate and null checks, so skipped elements also use up the limit.
      VELT_TRY_VOID(counter.step());
      const PdfObject &element = (*array)[k];
      std::optional<PdfObjectId> id;
      // Direct annotation dictionaries carry no id and are never deduplicated.
      if (const PdfObjectId *ref = element.as_reference()) {
        if (!seen.insert(*ref).second)
          continue;
        id = *ref;
      }
      VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, element, depth));
      if (!resolved)
        continue;
      // The resolved value is passed whatever its type, so callers check for a dictionary;
      // page_number counts from 1 and k from 0.
      VELT_TRY_VOID(visit(PageAnnotation{page, p + 1, k, *resolved, id}));
    }
  }
  return {};
}

Result<const PdfDictionary *>
annotation_structure_element(const LoadedDocument &document, const PdfDictionary &annotation,
                             ParentTreeIndex &parent_tree, uint64_t max_reference_depth) {
  // /StructParent must resolve to an integer, which is the key looked up in the parent tree; the
  // entry found must resolve to a dictionary.
  VELT_TRY(std::optional<int64_t> key, resolved_integer(document.objects, annotation,
                                                        "StructParent", max_reference_depth));
  if (!key)
    return nullptr;
  VELT_TRY(const PdfObject *entry, parent_tree.find(*key));
  if (!entry)
    return nullptr;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *entry, max_reference_depth));
  return resolved ? resolved->as_dictionary() : nullptr;
}

Result<std::optional<StandardType>>
annotation_struct_parent_standard_type(const LoadedDocument &document,
                                       const PdfDictionary *element,
                                       const ResolvedRoleMap &role_map,
                                       uint64_t max_reference_depth) {
  if (!element)
    return std::nullopt;
  VELT_TRY(std::optional<std::string_view> type,
           resolved_name(document.objects, *element, "S", max_reference_depth));
  if (!type)
    return std::nullopt;
  return role_map.standard_type(*type);
}

Result<bool> annotation_has_language(const LoadedDocument &document, const PdfDictionary *element,
                                     uint64_t max_reference_depth) {
  const PdfObject *lang = element ? element->get("Lang") : nullptr;
  if (!lang)
    return false;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *lang, max_reference_depth));
  // A /Lang that resolves to null counts as absent; any other value, even a non-string, counts.
  return resolved && !resolved->is_null();
}

Result<std::optional<Rectangle>>
resolved_rectangle(const LoadedDocument &document, const PdfDictionary &dictionary,
                   std::string_view key, uint64_t max_reference_depth) {
  const PdfObject *entry = dictionary.get(key);
  if (!entry)
    return std::nullopt;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *entry, max_reference_depth));
  const pdf::PdfArray *array = resolved ? resolved->as_array() : nullptr;
  // Coordinates are kept as written, not normalised, and a single non-number element rejects the
  // whole array.
  if (!array || array->size() != 4)
    return std::nullopt;
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    VELT_TRY(const PdfObject *item,
             resolve_optional(document.objects, (*array)[i], max_reference_depth));
    std::optional<double> number = item ? object_number(*item) : std::nullopt;
    if (!number)
      return std::nullopt;
    v[i] = *number;
  }
  return Rectangle{v[0], v[1], v[2], v[3]};
}

Result<bool> zero_annotation_rect(const LoadedDocument &document, const PdfDictionary &annotation,
                                  uint64_t max_reference_depth) {
  VELT_TRY(std::optional<Rectangle> rect,
           resolved_rectangle(document, annotation, "Rect", max_reference_depth));
  // Exact equality, so [5 5 5 5] is zero while any non-zero width or height is not.
  return rect && rect->x1 - rect->x0 == 0 && rect->y1 - rect->y0 == 0;
}

Result<std::optional<Rectangle>> page_crop_box(const LoadedDocument &document,
                                               const PdfDictionary &page,
                                               const SafetyLimits &limits) {
  const uint64_t depth = limits.max_reference_depth;
  std::optional<Rectangle> crop, media;
  Visited visited;
  const PdfDictionary *node = &page;
  uint64_t steps = 0;
  // Each level contributes its /CropBox and its /MediaBox if none has been found yet. A /CropBox
  // anywhere up the chain beats a nearer /MediaBox: a page with /MediaBox whose parent has
  // /CropBox yields the parent's /CropBox.
  while (node && !crop) {
    if (!crop) {
      VELT_TRY(crop, resolved_rectangle(document, *node, "CropBox", depth));
    }
    if (!media) {
      VELT_TRY(media, resolved_rectangle(document, *node, "MediaBox", depth));
    }
    const PdfObject *parent = node->get("Parent");
    if (!parent)
      break;
    if (const PdfObjectId *id = parent->as_reference())
      if (!visited.insert(*id))
        return std::unexpected(PdfError::reference_depth(depth));
    if (++steps > depth)
      return std::unexpected(PdfError::reference_depth(depth));
    VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *parent, depth));
    // A parent that is not a dictionary ends the walk with whatever was found so far.
    node = resolved ? resolved->as_dictionary() : nullptr;
  }
  return crop ? crop : media;
}

Result<bool> annotation_is_outside_crop_box(const LoadedDocument &document,
                                            const PdfDictionary &annotation,
                                            const std::optional<Rectangle> &crop_box,
                                            uint64_t max_reference_depth) {
  if (!crop_box)
    return false;
  VELT_TRY(std::optional<Rectangle> rect,
           resolved_rectangle(document, annotation, "Rect", max_reference_depth));
  if (!rect)
    return false;
  // Each rectangle is normalised with min and max, so reversed corners compare the same.
  auto low = [](double a, double b) { return std::min(a, b); };
  auto high = [](double a, double b) { return std::max(a, b); };
  // Closed rectangles: touching edges still meet.
  const bool meet_x = low(rect->x0, rect->x1) <= high(crop_box->x0, crop_box->x1) &&
                      low(crop_box->x0, crop_box->x1) <= high(rect->x0, rect->x1);
  const bool meet_y = low(rect->y0, rect->y1) <= high(crop_box->y0, crop_box->y1) &&
                      low(crop_box->y0, crop_box->y1) <= high(rect->y0, rect->y1);
  // A /Rect of [10 10 20 20] against a crop box of [20 0 100 100] touches at x = 20, so the two
  // meet and the annotation is not outside.
  return !(meet_x && meet_y);
}

// Walks from the annotation up /Parent until it reaches a node with /FT, a parent already in
// known_, a cycle, or a parent that is not a dictionary. Every referenced parent passed on the way
// is then stored with the answer, so a cycle or a missing type stores an empty answer for them;
// the annotation itself is not stored.
Result<std::optional<std::string>>
FieldTypeCache::inherited_field_type(const LoadedDocument &document,
                                     const PdfDictionary &annotation, const SafetyLimits &limits,
                                     WalkCounter &counter) {
  const uint64_t depth = limits.max_reference_depth;
  std::vector<PdfObjectId> chain;
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> on_chain;
  std::optional<std::string> answer;
  const PdfDictionary *node = &annotation;
  while (node) {
    VELT_TRY(std::optional<std::string_view> type, resolved_name(document.objects, *node, "FT", depth));
    if (type) {
      answer = std::string(*type);
      break;
    }
    const PdfObject *parent = node->get("Parent");
    if (!parent)
      break;
    // Each hop to a parent counts against the shared limit, cache hits included.
    VELT_TRY_VOID(counter.step());
    if (const PdfObjectId *id = parent->as_reference()) {
      if (auto it = known_.find(*id); it != known_.end()) {
        answer = it->second;
        break;
      }
      // A cycle ends the walk with no type.
      if (!on_chain.insert(*id).second)
        break;
      // Only referenced parents are recorded; a direct parent dictionary is walked but never
      // cached.
      chain.push_back(*id);
    }
    VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *parent, depth));
    node = resolved ? dictionary_based(*resolved) : nullptr;
  }
  for (const PdfObjectId &id : chain)
    known_.insert_or_assign(id, answer);
  return answer;
}

Result<bool> contains_array(const LoadedDocument &document, const PdfDictionary &dictionary,
                            std::string_view key, uint64_t max_reference_depth) {
  const PdfObject *entry = dictionary.get(key);
  if (!entry)
    return false;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *entry, max_reference_depth));
  return resolved && resolved->as_array();
}

Result<bool> contains_appearance_stream(const LoadedDocument &document, const PdfObject &value,
                                        uint64_t max_reference_depth) {
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, value, max_reference_depth));
  const PdfDictionary *states = resolved ? resolved->as_dictionary() : nullptr;
  if (!states)
    return false;
  // Entries are tried in the dictionary's order, and the first that resolves to a stream answers
  // true.
  for (const auto &entry : states->entries()) {
    VELT_TRY(const PdfObject *state,
             resolve_optional(document.objects, entry.value, max_reference_depth));
    if (state && state->as_stream())
      return true;
  }
  return false;
}

} // namespace velt
