// The colour spaces selected by content: resolution and recording.
// (Placeholder bodies; the recording arrives with its own change.)
#include "validation/content/content_executor.hpp"

namespace velt {

Result<SharedObject> ContentExecutor::resolve_color_space(
    const PdfObject &color_space, const PdfDictionary *resources,
    const PdfDictionary *page_resources, bool resources_are_inherited,
    InheritedResourceNames *inherited_resource_names, uint64_t depth) {
  (void)resources, (void)page_resources, (void)resources_are_inherited,
      (void)inherited_resource_names, (void)depth;
  return borrowed_object(color_space);
}

Result<ColorSpaceSelection> ContentExecutor::record_color_space(
    const PdfObject &color_space, const PdfDictionary *resources,
    const PdfDictionary *page_resources, bool resources_are_inherited, std::string_view context,
    InheritedResourceNames *inherited_resource_names) {
  (void)color_space, (void)resources, (void)page_resources, (void)resources_are_inherited,
      (void)context, (void)inherited_resource_names;
  return ColorSpaceSelection{};
}

Result<void> ContentExecutor::record_default_color_space(std::string_view default_name,
                                                         std::string_view device_name,
                                                         const PdfDictionary *resources,
                                                         const PdfDictionary *page_resources,
                                                         std::string_view context) {
  (void)default_name, (void)device_name, (void)resources, (void)page_resources, (void)context;
  return {};
}

Result<void> ContentExecutor::record_group_color_space(const PdfDictionary &dictionary,
                                                       const PdfDictionary *resources,
                                                       const PdfDictionary *page_resources,
                                                       std::string_view context) {
  (void)dictionary, (void)resources, (void)page_resources, (void)context;
  return {};
}

Result<bool> ContentExecutor::resolves_to_device_color_space(const PdfObject &object) {
  (void)object;
  return false;
}

Result<bool> ContentExecutor::is_icc_cmyk(const PdfObject &resolved) {
  (void)resolved;
  return false;
}

} // namespace velt
