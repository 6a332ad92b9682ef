#pragma once
// What the two halves of the content executor share: the working state of one stream's
// execution and a few small tests. Internal to the executor.
#include "validation/content/content_executor.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velt {

// The working state of one stream's execution, on the heap so that the native frame of a
// content level stays small (forms painted by forms nest these levels).
struct ContentExecutor::StreamRun {
  const ResourceContext &resources;
  GraphicsState &state;
  GraphicsStack &stack;
  MarkedContentStack &marked;
  ActiveIds &active_forms;
  std::string_view context;
  uint64_t depth;
  std::optional<PdfObjectId> content_id;
  InheritedResourceNames inherited_names;
  // Fonts selected in this stream, by resource name: a flood of Tf builds one SelectedFont.
  std::unordered_map<std::string, std::shared_ptr<const SelectedFont>> fonts;
  // The inline images cut out of the stream, in order: the n-th bare BI operation is the n-th.
  std::span<const InlineImage> inline_images;
  std::size_t next_inline_image = 0;

  [[nodiscard]] std::string operator_context(std::string_view op) const {
    return format("{}/{}", context, op);
  }
};

namespace content_run {

// A recursive depth test: the limit, and the fixed ceiling whatever the limit.
[[nodiscard]] inline bool exceeds_depth(uint64_t depth, const SafetyLimits &limits) {
  return depth > limits.max_reference_depth || depth > pdf::kMaxNestingCeiling;
}

[[nodiscard]] inline PdfError depth_error(const SafetyLimits &limits) {
  return PdfError::reference_depth(limits.max_reference_depth);
}

[[nodiscard]] inline bool is_standard_rendering_intent(std::string_view name) {
  return name == "Perceptual" || name == "Saturation" || name == "RelativeColorimetric" ||
         name == "AbsoluteColorimetric";
}

[[nodiscard]] inline bool is_name(const PdfObject &object, std::string_view name) {
  const pdf::PdfName *n = object.as_name();
  return n && n->bytes == name;
}

} // namespace content_run

} // namespace velt
