// Content reached from other content: Form and image XObjects, patterns, Type 3 glyph
// procedures and annotation appearance streams. Their execution arrives with the nested-content
// rules; until then the executor reaches these entry points and they record nothing.
#include "validation/content/content_executor.hpp"

namespace velt {

Result<void> ContentExecutor::execute_xobject(const PdfObject &object, XObjectUseKind kind,
                                              const ResourceContext &resource_context,
                                              const GraphicsState &graphics_state,
                                              MarkedContentStack &marked_content,
                                              ActiveIds &active_forms, std::string_view context,
                                              uint64_t depth) {
  (void)object, (void)kind, (void)resource_context, (void)graphics_state, (void)marked_content,
      (void)active_forms, (void)context, (void)depth;
  return {};
}

Result<void> ContentExecutor::execute_pattern(const PdfObject &pattern,
                                              const ResourceContext &resource_context,
                                              const GraphicsState &graphics_state,
                                              MarkedContentStack &marked_content,
                                              ActiveIds &active_forms, std::string_view context,
                                              uint64_t depth) {
  (void)pattern, (void)resource_context, (void)graphics_state, (void)marked_content,
      (void)active_forms, (void)context, (void)depth;
  return {};
}

Result<void> ContentExecutor::execute_type3_glyphs(const SelectedFont &font, std::string_view shown,
                                                   const PdfDictionary *page_resources,
                                                   const GraphicsState &graphics_state,
                                                   bool uncolored,
                                                   MarkedContentStack &marked_content,
                                                   ActiveIds &active_forms, uint64_t depth) {
  (void)font, (void)shown, (void)page_resources, (void)graphics_state, (void)uncolored,
      (void)marked_content, (void)active_forms, (void)depth;
  return {};
}

Result<void> ContentExecutor::execute_appearance_entry(const PdfObject &entry,
                                                       const PdfDictionary *page_resources,
                                                       ActiveIds &active_forms,
                                                       std::string_view context, uint64_t depth) {
  (void)entry, (void)page_resources, (void)active_forms, (void)context, (void)depth;
  return {};
}

} // namespace velt
