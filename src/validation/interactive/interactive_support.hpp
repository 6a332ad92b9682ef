#pragma once
// The pieces the annotation, action and form checks share: the page walk over /Annots, the
// structure element of an annotation, rectangles and the crop box, and the field type.
#include "pdf/try.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/structure/parent_tree.hpp"
#include "validation/structure/role_map.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace velt {

// One counter per inspection: every node a walk visits adds one, and more than
// max_object_count end the validation with TooManyObjects.
class WalkCounter {
public:
  explicit WalkCounter(uint64_t limit) : limit_(limit) {}
  [[nodiscard]] Result<void> step() {
    if (++count_ > limit_)
      return std::unexpected(PdfError::too_many_objects(count_, limit_));
    return {};
  }

private:
  uint64_t count_ = 0;
  uint64_t limit_;
};

struct PageAnnotation {
  const PageEntry &page;
  std::size_t page_number = 0; // from 1
  std::size_t index = 0;       // position in /Annots, from 0
  const PdfObject &value;      // resolved, never null
  std::optional<PdfObjectId> object_id;
};

// Calls `visit` once per distinct annotation of every page, in page and array order: an
// element whose reference was already met (on any page) is passed over; one that resolves to
// nothing is skipped.
[[nodiscard]] Result<void>
for_each_page_annotation(const LoadedDocument &document, const std::vector<PageEntry> &pages,
                         const SafetyLimits &limits, WalkCounter &counter,
                         const std::function<Result<void>(const PageAnnotation &)> &visit);

// The structure element that the annotation's /StructParent names in the /ParentTree.
[[nodiscard]] Result<const PdfDictionary *>
annotation_structure_element(const LoadedDocument &document, const PdfDictionary &annotation,
                             ParentTreeIndex &parent_tree, uint64_t max_reference_depth);
// The element's /S taken through the role map to a standard type.
[[nodiscard]] Result<std::optional<StandardType>>
annotation_struct_parent_standard_type(const LoadedDocument &document,
                                       const PdfDictionary *element,
                                       const ResolvedRoleMap &role_map,
                                       uint64_t max_reference_depth);
// The element exists and its /Lang resolves to a non-null value.
[[nodiscard]] Result<bool> annotation_has_language(const LoadedDocument &document,
                                                   const PdfDictionary *element,
                                                   uint64_t max_reference_depth);

struct Rectangle {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The key resolves to an array of exactly four numbers (each element resolved).
[[nodiscard]] Result<std::optional<Rectangle>>
resolved_rectangle(const LoadedDocument &document, const PdfDictionary &dictionary,
                   std::string_view key, uint64_t max_reference_depth);
// /Rect of four numbers whose width and height are both zero.
[[nodiscard]] Result<bool> zero_annotation_rect(const LoadedDocument &document,
                                                const PdfDictionary &annotation,
                                                uint64_t max_reference_depth);
// The first inherited /CropBox of four numbers, else the first inherited /MediaBox; the
// page's /Parent chain is walked once (a cycle or a chain deeper than max_reference_depth
// gives ReferenceDepth).
[[nodiscard]] Result<std::optional<Rectangle>>
page_crop_box(const LoadedDocument &document, const PdfDictionary &page,
              const SafetyLimits &limits);
// The closed, normalised /Rect and crop box do not meet; no rectangle or no box: not outside.
[[nodiscard]] Result<bool>
annotation_is_outside_crop_box(const LoadedDocument &document, const PdfDictionary &annotation,
                               const std::optional<Rectangle> &crop_box,
                               uint64_t max_reference_depth);

// /FT of the annotation or of its nearest /Parent ancestor that has one, memoised per field
// id: every id on the chain gets the answer. A /Parent cycle ends the walk with no type.
class FieldTypeCache {
public:
  [[nodiscard]] Result<std::optional<std::string>>
  inherited_field_type(const LoadedDocument &document, const PdfDictionary &annotation,
                       const SafetyLimits &limits, WalkCounter &counter);

private:
  std::unordered_map<PdfObjectId, std::optional<std::string>, pdf::PdfObjectIdHash> known_;
};

// The key resolves to an array.
[[nodiscard]] Result<bool> contains_array(const LoadedDocument &document,
                                          const PdfDictionary &dictionary, std::string_view key,
                                          uint64_t max_reference_depth);
// The value resolves to a dictionary of which at least one entry resolves to a stream.
[[nodiscard]] Result<bool> contains_appearance_stream(const LoadedDocument &document,
                                                      const PdfObject &value,
                                                      uint64_t max_reference_depth);

} // namespace velt
