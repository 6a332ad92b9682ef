// The colour spaces selected by content: each selection is resolved through the named
// resources and the Default colour spaces in scope, and recorded with the place it was made.
//
// Values are shared, not copied per selection: an object of the loaded document is recorded
// as a handle to it, and the few values resolution builds (a device name reached through an
// abbreviation or an operand, a name no resource defines, an array whose alternate or base
// space resolved to something else) are built once per pass and shared by every selection.
#include "validation/content/content_executor.hpp"

#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace velt {
namespace {

// The Default colour space that stands in for a device family name, and the device space.
struct DeviceFamily {
  std::string_view default_name;
  std::string_view device_name;
};

std::optional<DeviceFamily> device_family(std::string_view name) {
  if (name == "G" || name == "DeviceGray")
    return DeviceFamily{"DefaultGray", "DeviceGray"};
  if (name == "RGB" || name == "DeviceRGB")
    return DeviceFamily{"DefaultRGB", "DeviceRGB"};
  if (name == "CMYK" || name == "DeviceCMYK")
    return DeviceFamily{"DefaultCMYK", "DeviceCMYK"};
  return std::nullopt;
}

// The element of a colour-space array that names another colour space: the alternate of a
// Separation or DeviceN space, the base of an Indexed one.
std::optional<std::size_t> nested_space_index(std::string_view family) {
  if (family == "Separation" || family == "DeviceN")
    return 2;
  if (family == "Indexed")
    return 1;
  return std::nullopt;
}

// The memory a copy of `object` takes, roughly: its nodes and the bytes of its names, strings
// and keys. Stream data is shared, not copied. An explicit stack: direct nesting can be deep.
uint64_t copied_size(const PdfObject &object) {
  uint64_t size = 0;
  std::vector<const PdfObject *> pending{&object};
  while (!pending.empty()) {
    const PdfObject *next = pending.back();
    pending.pop_back();
    size += sizeof(PdfObject);
    if (auto *name = next->as_name())
      size += name->bytes.size();
    else if (auto *string = next->as_string())
      size += string->bytes.size();
    else if (auto *array = next->as_array())
      for (const PdfObject &element : *array)
        pending.push_back(&element);
    else if (const PdfDictionary *dictionary = next->dictionary_like())
      for (const auto &entry : *dictionary) {
        size += entry.key.size();
        pending.push_back(&entry.value);
      }
  }
  return size;
}

bool is_name(const PdfObject &object, std::string_view name) {
  auto bytes = object.name_bytes();
  return bytes && *bytes == name;
}

// A value that is a colour space (ISO 32000-1, 8.6.3): a family name that stands alone, or an
// array led by a family name (CalCMYK, obsolete, included). `pattern` tells whether a Pattern
// space counts: a Default colour space cannot be one (8.6.5.6).
bool is_color_space_value(const PdfObject &value, bool pattern) {
  if (auto name = value.name_bytes())
    return device_family(*name).has_value() || (pattern && *name == "Pattern");
  const pdf::PdfArray *array = value.as_array();
  auto family = array && !array->empty() ? array->front().name_bytes() : std::nullopt;
  if (!family)
    return false;
  static constexpr std::string_view kFamilies[] = {
      "DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray",  "CalRGB", "CalCMYK",
      "Lab",        "ICCBased",  "Indexed",    "Separation", "DeviceN"};
  return std::find(std::begin(kFamilies), std::end(kFamilies), *family) !=
             std::end(kFamilies) ||
         (pattern && *family == "Pattern");
}

} // namespace

Result<bool> ContentExecutor::is_default_color_space(const PdfObject &entry) {
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document_.objects, entry, limits_.max_reference_depth));
  return resolved && is_color_space_value(*resolved, false);
}

SharedObject ContentExecutor::color_space_name(std::string_view name) {
  if (auto it = color_space_names_.find(name); it != color_space_names_.end())
    return it->second;
  auto value = std::make_shared<const PdfObject>(PdfObject::name(std::string(name)));
  color_space_names_.emplace(std::string(name), value);
  return value;
}

// Resolution is a chain: a name leads to its resource or Default space, an array to its one
// nested space. So it runs as a loop over the chain, remembering the arrays passed, and builds
// the result from the innermost value outwards; no native recursion, whatever the depth. Each
// step counts one level, bounded by the reference depth and the fixed ceiling: only a real
// chain of references or of nested arrays can reach it. Names cannot loop (ISO 32000-1, 8.6.3
// and 8.6.5.6): a family name (DeviceGray, DeviceRGB, DeviceCMYK, Pattern) is never looked up
// in /ColorSpace; a Default space replaces a device space once, and device spaces met inside it
// (itself, its base or alternate) stay device spaces; and a resource name met twice on one
// chain ends it on that name, which is no colour space.
Result<SharedObject> ContentExecutor::resolve_color_space(
    const PdfObject &color_space, const PdfDictionary *resources,
    const PdfDictionary *page_resources, bool resources_are_inherited,
    InheritedResourceNames *inherited_resource_names, uint64_t depth) {
  const uint64_t max_depth = limits_.max_reference_depth;
  struct Enclosing {
    const PdfObject *array;
    std::size_t index;
  };
  std::vector<Enclosing> enclosing;
  std::vector<std::string_view> looked_up; // resource names followed on this chain
  bool inside_default = false;
  const PdfObject *current = &color_space;
  SharedObject value;
  for (;; ++depth) {
    if (depth > max_depth || depth > pdf::kMaxNestingCeiling)
      return std::unexpected(PdfError::reference_depth(max_depth));
    VELT_TRY(const PdfObject *found, resolve_optional(document_.objects, *current, max_depth));
    const PdfObject &resolved = found ? *found : *current;
    const pdf::PdfArray *array = resolved.as_array();
    auto name = resolved.name_bytes();
    // CalCMYK is obsolete; readers treat it as DeviceCMYK (ISO 32000-1, 8.6.5.1).
    if (array && !array->empty() && is_name(array->front(), "CalCMYK"))
      name = "DeviceCMYK";

    if (name) {
      if (*name == "Pattern") {
        value = color_space_name(*name);
        break;
      }
      if (auto family = device_family(*name)) {
        if (!inside_default) {
          VELT_TRY(const PdfObject *replacement,
                   resource(document_, max_depth, resources, page_resources,
                            resources_are_inherited, "ColorSpace", family->default_name,
                            nullptr));
          VELT_TRY(bool usable, replacement ? is_default_color_space(*replacement) : false);
          if (usable) {
            inside_default = true;
            current = replacement;
            continue;
          }
        }
        value = color_space_name(family->device_name);
        break;
      }
      if (std::find(looked_up.begin(), looked_up.end(), *name) != looked_up.end()) {
        value = color_space_name(*name);
        break;
      }
      looked_up.push_back(*name);
      VELT_TRY(const PdfObject *entry,
               resource(document_, max_depth, resources, page_resources,
                        resources_are_inherited, "ColorSpace", *name, inherited_resource_names));
      if (!entry) {
        value = color_space_name(*name);
        break;
      }
      VELT_TRY(bool device, resolves_to_device_color_space(*entry));
      // A device space under another name uses nothing the content did not declare itself.
      if (device && inherited_resource_names)
        inherited_resource_names->erase(unicode::utf8_lossy(*name));
      current = entry;
      continue;
    }

    // A name is the only temporary a caller passes; everything else here is the document's.
    auto family = array && !array->empty() ? array->front().name_bytes() : std::nullopt;
    auto index = family ? nested_space_index(*family) : std::nullopt;
    if (!index || *index >= array->size()) {
      value = borrowed_object(resolved);
      break;
    }
    enclosing.push_back(Enclosing{&resolved, *index});
    current = &(*array)[*index];
  }

  // Innermost first: each array takes the value its nested space resolved to.
  for (auto it = enclosing.rbegin(); it != enclosing.rend(); ++it) {
    const pdf::PdfArray &array = *it->array->as_array();
    if (value.get() == &array[it->index]) {
      value = borrowed_object(*it->array);
      continue;
    }
    VELT_TRY(value, rebuilt_color_space(*it->array, it->index, std::move(value)));
  }
  return value;
}

Result<SharedObject> ContentExecutor::rebuilt_color_space(const PdfObject &array,
                                                          std::size_t index,
                                                          SharedObject nested) {
  auto key = std::make_pair(&array, nested.get());
  if (auto it = color_space_arrays_.find(key); it != color_space_arrays_.end())
    return it->second;
  // Each distinct (array, replacement) pair is built once, but a hostile file can pair one
  // large array with many Default spaces; the copies are bounded like decoded content.
  const uint64_t total_limit = limits_.max_total_decoded_content_size;
  built_color_space_bytes_ +=
      std::min(copied_size(array), UINT64_MAX - built_color_space_bytes_);
  if (built_color_space_bytes_ > total_limit)
    return std::unexpected(
        PdfError::with_limit(PdfError::Kind::TotalContentDecodeLimit, total_limit));
  pdf::PdfArray rebuilt = *array.as_array();
  rebuilt[index] = *nested;
  auto built = std::make_shared<const PdfObject>(PdfObject(std::move(rebuilt)));
  // The key's second pointer stays valid: `nested` is the document's or a value kept here.
  color_space_arrays_.emplace(key, built);
  return built;
}

Result<ColorSpaceSelection> ContentExecutor::record_color_space(
    const PdfObject &color_space, const PdfDictionary *resources,
    const PdfDictionary *page_resources, bool resources_are_inherited, std::string_view context,
    InheritedResourceNames *inherited_resource_names) {
  VELT_TRY(SharedObject resolved,
           resolve_color_space(color_space, resources, page_resources, resources_are_inherited,
                               inherited_resource_names, 0));
  ColorSpaceSelection selection;
  // An undefined name or a value that is no colour space selects nothing (the caller keeps the
  // colour space it had) and has nothing to check.
  selection.is_color_space = is_color_space_value(*resolved, true);
  if (!selection.is_color_space)
    return selection;
  SharedText text = intern_context(context);
  auto &selected = summary_.selected_color_spaces;
  // A run of the same selection (a colour operator in a loop) is recorded once: the
  // inspection's findings depend only on the order of distinct selections.
  if (selected.empty() || selected.back().value != resolved || selected.back().context != text)
    selected.push_back(SelectedColorSpace{resolved, std::move(text), current_page_});

  if (const pdf::PdfArray *array = resolved->as_array())
    selection.is_pattern = !array->empty() && is_name(array->front(), "Pattern");
  else
    selection.is_pattern = is_name(*resolved, "Pattern");
  VELT_TRY(selection.is_icc_cmyk, is_icc_cmyk(*resolved));
  return selection;
}

Result<ColorSpaceSelection> ContentExecutor::record_default_color_space(
    std::string_view default_name, std::string_view device_name, const PdfDictionary *resources,
    const PdfDictionary *page_resources, std::string_view context) {
  // The device space as a colour operator selects it: resolution puts its Default space in.
  const SharedObject device = color_space_name(device_name);
  return record_color_space(*device, resources, page_resources, false,
                            format("{}/{}", context, default_name), nullptr);
}

Result<void> ContentExecutor::record_group_color_space(const PdfDictionary &dictionary,
                                                       const PdfDictionary *resources,
                                                       const PdfDictionary *page_resources,
                                                       std::string_view context) {
  const PdfObject *entry = dictionary.get("Group");
  if (!entry)
    return {};
  const uint64_t max_depth = limits_.max_reference_depth;
  VELT_TRY(const PdfObject *group, resolve_optional(document_.objects, *entry, max_depth));
  const PdfDictionary *group_dictionary = group ? group->as_dictionary() : nullptr;
  if (!group_dictionary)
    return {};
  VELT_TRY(auto subtype, resolved_name(document_.objects, *group_dictionary, "S", max_depth));
  if (subtype && *subtype == "Transparency")
    summary_.pages_with_transparency.insert(current_page_);
  if (const PdfObject *color_space = group_dictionary->get("CS")) {
    VELT_TRY(ColorSpaceSelection ignored,
             record_color_space(*color_space, resources, page_resources, false, context,
                                nullptr));
    (void)ignored;
  }
  return {};
}

Result<bool> ContentExecutor::resolves_to_device_color_space(const PdfObject &object) {
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document_.objects, object, limits_.max_reference_depth));
  if (!resolved)
    return false;
  auto name = resolved->name_bytes();
  return name && device_family(*name).has_value();
}

Result<bool> ContentExecutor::is_icc_cmyk(const PdfObject &resolved) {
  const uint64_t max_depth = limits_.max_reference_depth;
  VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, resolved, max_depth));
  const pdf::PdfArray *array = value ? value->as_array() : nullptr;
  if (!array || array->size() < 2 || !is_name(array->front(), "ICCBased"))
    return false;
  VELT_TRY(const PdfObject *profile, resolve_optional(document_.objects, (*array)[1], max_depth));
  const pdf::PdfStream *stream = profile ? profile->as_stream() : nullptr;
  if (!stream)
    return false;
  VELT_TRY(auto components,
           resolved_integer(document_.objects, stream->dictionary, "N", max_depth));
  return components == 4;
}

} // namespace velt
