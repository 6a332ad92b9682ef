/*
 * Builds a GraphicsSummary from what the content pass recorded and from the object table. inspect
 * sends each distinct used ExtGState, each used XObject and each page's /Group through one
 * Inspector. The Inspector resolves indirect values up to the reference-depth limit and appends a
 * RuleFailure to the matching summary list. Any error from a resolution returns at once through
 * VELT_TRY, and no summary is produced. A last pass over every plain dictionary of the table adds
 * /HTP, /HalftoneType and /HalftoneName findings whether or not the dictionary was used.
 */
#include "validation/graphics/graphics.hpp"

#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/document/object_resolution.hpp"

#include <cmath>
#include <set>
#include <string_view>
#include <utility>

namespace velt::graphics {

namespace {

using FindingList = std::vector<RuleFailure>;

// ISO 19005-1, 6.4: only these blend modes keep a page free of transparency.
bool is_pdfa1_blend_mode(std::string_view name) {
  return name == "Normal" || name == "Compatible";
}

// The separable and non-separable blend modes of ISO 32000-1, 11.3.5, and Compatible.
bool is_supported_blend_mode(std::string_view name) {
  // Seventeen names compared byte for byte, so a differently cased /multiply is unsupported.
  static constexpr std::string_view kModes[] = {
      "Normal",     "Compatible", "Multiply",   "Screen",    "Overlay",  "Darken",
      "Lighten",    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference",
      "Exclusion",  "Hue",        "Saturation", "Color",     "Luminosity"};
  for (std::string_view mode : kModes)
    if (mode == name)
      return true;
  return false;
}

// Exact byte comparison: any other name, including a differently cased standard one, is reported
// by inspect_rendering_intent.
bool is_standard_rendering_intent(std::string_view name) {
  return name == "Perceptual" || name == "Saturation" || name == "RelativeColorimetric" ||
         name == "AbsoluteColorimetric";
}

// Cyan, Magenta, Yellow and Black components of a type 5 halftone may not carry their own
// transfer function (ISO 19005-2, 6.2.5); spot components must.
bool is_primary_component(std::string_view name) {
  return name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black";
}

// A key without an object id gives findings with no location.
std::optional<PdfObjectId> location(const ResourceKey &key) {
  if (const PdfObjectId *id = key.id())
    return *id;
  return std::nullopt;
}

// Holds references to the object table and to the caller's summary, so both must outlive it. Each
// inspect_ method appends to one or more summary lists, and every resolution it makes is bounded
// by depth_.
class Inspector {
public:
  Inspector(const LoadedDocument &document, const SafetyLimits &limits, GraphicsSummary &summary)
      : objects_(document.objects), depth_(limits.max_reference_depth), summary_(summary) {}

  // Checks run in a fixed order (TR, TR2, SMask, BM, HTP, CA, ca, RI, HT), so findings from one
  // dictionary are appended in that order.
  Result<void> inspect_extgstate(const PdfDictionary &dictionary,
                                 std::optional<PdfObjectId> where) {
    if (contains_key(dictionary, "TR"))
      push(summary_.transfer_functions, where, "used ExtGState dictionary contains /TR");
    // /TR2 /Default passes; any other value, including a reference that resolves to nothing or to
    // a non-name, is reported.
    VELT_TRY(bool tr2, present_and_not_name(dictionary, "TR2", "Default"));
    if (tr2)
      push(summary_.transfer_functions_2, where,
           "used ExtGState dictionary has /TR2 other than /Default");
    VELT_TRY(bool soft_mask, present_and_not_name(dictionary, "SMask", "None"));
    if (soft_mask)
      push(summary_.extgstate_soft_masks, where,
           "used ExtGState dictionary has /SMask other than /None");
    // An absent /BM gives no finding.
    VELT_TRY(auto blend, resolved_name(objects_, dictionary, "BM", depth_));
    if (blend) {
      const std::string text = unicode::utf8_lossy(*blend);
      // The two lists differ: /Multiply lands only in blend_modes, /Foo in both, and /Normal in
      // neither; the rules pick one list by PDF/A part.
      if (!is_pdfa1_blend_mode(*blend))
        push(summary_.blend_modes, where,
             format("used ExtGState dictionary has /BM /{} outside PDF/A-1's allowed set", text));
      if (!is_supported_blend_mode(*blend))
        push(summary_.blend_modes_pdfa2, where,
             format("used ExtGState dictionary has unsupported blend mode /{}", text));
    }
    if (contains_key(dictionary, "HTP"))
      push(summary_.extgstate_htp, where, "a used ExtGState dictionary contains /HTP");
    // The key case separates the two: /CA is the stroke alpha and /ca the fill alpha.
    VELT_TRY_VOID(inspect_alpha(dictionary, "CA", "stroke", summary_.stroke_alpha, where));
    VELT_TRY_VOID(inspect_alpha(dictionary, "ca", "fill", summary_.fill_alpha, where));
    VELT_TRY_VOID(inspect_rendering_intent(dictionary, "RI", "used ExtGState", where));
    return inspect_extgstate_halftone(dictionary, where);
  }

  Result<void> inspect_alpha(const PdfDictionary &dictionary, std::string_view key,
                             std::string_view label, FindingList &list,
                             std::optional<PdfObjectId> where) {
    const PdfObject *entry = dictionary.get(key);
    if (!entry)
      return {};
    // A reference that resolves to nothing is treated like an absent entry.
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, *entry, depth_));
    if (!value)
      return {};
    // The reader's value widened to double: a real is compared at the width the file gives it.
    // A value that is no number (a name /1.0, a string) is no alpha of 1 either.
    const std::optional<double> number = object_number(*value);
    // The 1e-6 tolerance lets a real read as 0.9999995 pass. /CA 1 and /CA 1.0 pass, while /CA 0.5
    // or /CA /1.0 is reported.
    if (value->is_null() || (number && std::fabs(*number - 1.0) < 1e-6))
      return {};
    push(list, where,
         format("used ExtGState dictionary has {} alpha {} instead of 1", label,
                alpha_text(*value)));
    return {};
  }

  // `context` only prefixes the message; the same check serves an ExtGState /RI and an image
  // /Intent.
  Result<void> inspect_rendering_intent(const PdfDictionary &dictionary, std::string_view key,
                                        std::string_view context,
                                        std::optional<PdfObjectId> where) {
    VELT_TRY(auto intent, resolved_name(objects_, dictionary, key, depth_));
    if (intent && !is_standard_rendering_intent(*intent))
      push(summary_.rendering_intents, where,
           format("{} uses rendering intent /{}", context, unicode::utf8_lossy(*intent)));
    return {};
  }

  Result<void> inspect_extgstate_halftone(const PdfDictionary &dictionary,
                                          std::optional<PdfObjectId> where) {
    const PdfObject *entry = dictionary.get("HT");
    if (!entry)
      return {};
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, *entry, depth_));
    // A value that dictionary_based yields no dictionary for is skipped without a finding.
    const PdfDictionary *halftone = value ? dictionary_based(*value) : nullptr;
    if (!halftone)
      return {};
    return inspect_halftone_dictionary(*halftone, where);
  }

  Result<void> inspect_halftone_dictionary(const PdfDictionary &halftone,
                                           std::optional<PdfObjectId> where) {
    // Read without resolving: an indirect or real /HalftoneType gives nullopt, so it is neither
    // reported nor treated as type 5.
    const std::optional<int64_t> type = direct_integer(halftone, "HalftoneType");
    if (type && *type != 1 && *type != 5)
      push(summary_.halftone_types, where,
           format("a halftone dictionary has /HalftoneType {} instead of 1 or 5", *type));
    if (contains_key(halftone, "HalftoneName"))
      push(summary_.halftone_names, where, "a halftone dictionary contains /HalftoneName");
    // The halftone itself is checked first; it must not carry a /TransferFunction.
    inspect_halftone_transfer_function(halftone, std::nullopt, where);
    if (type != 5)
      return {};
    // Components are read one level deep: a component that names its halftone again is only
    // examined as a component, so no cycle can form.
    for (const pdf::DictionaryEntry &component : halftone) {
      // Every entry of a type 5 halftone is resolved, /Type and /HalftoneType included. Only
      // entries that give a dictionary are checked, but an error from any resolution ends the
      // inspection.
      VELT_TRY(const PdfObject *value, resolve_optional(objects_, component.value, depth_));
      const PdfDictionary *dictionary = value ? dictionary_based(*value) : nullptr;
      if (dictionary)
        inspect_halftone_transfer_function(*dictionary, component.key, where);
    }
    return {};
  }

  // `component` is nothing for the halftone itself.
  void inspect_halftone_transfer_function(const PdfDictionary &halftone,
                                          std::optional<std::string_view> component,
                                          std::optional<PdfObjectId> where) {
    // Halftone itself or a Cyan, Magenta, Yellow or Black component: invalid when
    // /TransferFunction is present. A Default component is never invalid. Any other component,
    // such as /Spot1, is invalid when /TransferFunction is absent.
    bool invalid = false;
    if (!component || is_primary_component(*component))
      invalid = contains_key(halftone, "TransferFunction");
    else if (*component != "Default")
      invalid = !contains_key(halftone, "TransferFunction");
    if (!invalid)
      return;
    // The leading space yields "a /Spot1 halftone" or "a root halftone" in the message.
    const std::string which =
        component ? format(" /{}", unicode::utf8_lossy(*component)) : std::string(" root");
    push(summary_.halftone_transfer_functions, where,
         format("a{} halftone has an invalid /TransferFunction entry", which));
  }

  Result<void> inspect_xobject(const XObjectUse &use) {
    const PdfDictionary *dictionary = use.object ? dictionary_based(*use.object) : nullptr;
    if (!dictionary)
      return {};
    const std::optional<PdfObjectId> where = location(use.key);
    // /SMask is reported for every invoked XObject dictionary, whatever its subtype or role.
    if (contains_key(*dictionary, "SMask"))
      push(summary_.xobject_soft_masks, where, "invoked XObject dictionary contains /SMask");
    VELT_TRY(auto subtype, resolved_name(objects_, *dictionary, "Subtype", depth_));
    // explicit_mask counts as a role for a form, but it is not among the roles that trigger the
    // image intent check below.
    const bool declared_role = use.painted || use.alternate || use.soft_mask || use.explicit_mask;
    // An appearance stream is a form whatever its /Subtype says.
    if ((subtype == "Form" && declared_role) || use.appearance)
      VELT_TRY_VOID(inspect_group(*dictionary, "invoked Form", where));
    if (subtype == "Image" && (use.painted || use.alternate || use.soft_mask))
      VELT_TRY_VOID(inspect_rendering_intent(*dictionary, "Intent", "invoked image", where));
    return {};
  }

  Result<void> inspect_group(const PdfDictionary &dictionary, std::string_view context,
                             std::optional<PdfObjectId> where) {
    VELT_TRY(const PdfDictionary *group, transparency_group(dictionary));
    // These findings become failures only under PDF/A-1.
    if (group)
      push(summary_.transparency_groups, where,
           format("{} contains a transparency group", context));
    return {};
  }

  Result<bool> page_has_group_cs(const PdfDictionary &page) {
    VELT_TRY(const PdfDictionary *group, transparency_group(page));
    // True only for a transparency group with a /CS key; a group whose /S is anything else counts
    // as having none.
    return group && contains_key(*group, "CS");
  }

  // The /Group dictionary when its /S is Transparency; nullptr otherwise.
  Result<const PdfDictionary *> transparency_group(const PdfDictionary &dictionary) {
    const PdfObject *entry = dictionary.get("Group");
    if (!entry)
      return nullptr;
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, *entry, depth_));
    // Only a plain dictionary is accepted here; a value that is no dictionary gives nullptr.
    const PdfDictionary *group = value ? value->as_dictionary() : nullptr;
    if (!group)
      return nullptr;
    VELT_TRY(auto subtype, resolved_name(objects_, *group, "S", depth_));
    // An absent or non-matching /S gives nullptr.
    return subtype == "Transparency" ? group : nullptr;
  }

private:
  static void push(FindingList &list, std::optional<PdfObjectId> where, std::string description) {
    // The page-number field of RuleFailure is left at its default.
    list.push_back(RuleFailure{where, std::move(description)});
  }

  static std::optional<int64_t> direct_integer(const PdfDictionary &dictionary,
                                               std::string_view key) {
    const PdfObject *value = dictionary.get(key);
    // No resolution: an indirect reference or a real gives nullopt.
    const pdf::PdfInteger *integer = value ? value->as_integer() : nullptr;
    return integer ? std::optional<int64_t>(integer->value) : std::nullopt;
  }

  // Present (a null value is an absent one, ISO 32000-1, 7.3.9) and not resolving to the
  // name `allowed`.
  Result<bool> present_and_not_name(const PdfDictionary &dictionary, std::string_view key,
                                    std::string_view allowed) {
    // With the key absent the answer is false, and nothing is resolved.
    if (!contains_key(dictionary, key))
      return false;
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, *dictionary.get(key), depth_));
    const pdf::PdfName *name = value ? value->as_name() : nullptr;
    // Only the allowed name gives false. /SMask /None is false; a reference to a dictionary, or
    // one resolving to nothing, is true.
    return !(name && name->bytes == allowed);
  }

  const ObjectTable &objects_;
  // Copied from limits.max_reference_depth and passed to every resolution.
  uint64_t depth_;
  GraphicsSummary &summary_;
};

} // namespace

std::string alpha_text(const PdfObject &value) {
  // An integer prints as a decimal, a real through canonical_real, and any other object, such as a
  // name, through canonical_object_string.
  if (const pdf::PdfInteger *integer = value.as_integer())
    return format("{}", integer->value);
  if (const float *real = value.as_real())
    return canonical_real(*real);
  return canonical_object_string(value);
}

void inspect_all_halftones_and_extgstates(const LoadedDocument &document,
                                          GraphicsSummary &summary) {
  for (const auto &[id, object] : document.objects) {
    const PdfDictionary *dictionary = object.as_dictionary();
    if (!dictionary)
      continue;
    // Any dictionary with /HTP is reported under its own id, whether or not it is an ExtGState.
    if (contains_key(*dictionary, "HTP"))
      summary.extgstate_htp.push_back(
          RuleFailure{id, "an ExtGState dictionary contains /HTP"});
    const PdfObject *type = dictionary->get("HalftoneType");
    // Like direct_integer, this reads only a direct integer and uses the same message as the
    // Inspector's check.
    if (const pdf::PdfInteger *integer = type ? type->as_integer() : nullptr;
        integer && integer->value != 1 && integer->value != 5)
      summary.halftone_types.push_back(RuleFailure{
          id, format("a halftone dictionary has /HalftoneType {} instead of 1 or 5",
                     integer->value)});
    if (contains_key(*dictionary, "HalftoneName"))
      summary.halftone_names.push_back(
          RuleFailure{id, "a halftone dictionary contains /HalftoneName"});
  }
}

Result<GraphicsSummary> inspect(const LoadedDocument &document,
                                const ContentExecutionSummary &content,
                                const std::vector<PageEntry> &pages, const SafetyLimits &limits) {
  GraphicsSummary summary;
  Inspector inspector(document, limits, summary);
  // Rendering intents met in content streams carry no object location; the name goes into the
  // message as the content pass stored it.
  for (const auto &[name, context] : content.invalid_rendering_intents)
    summary.rendering_intents.push_back(RuleFailure{
        std::nullopt, format("content in {} uses rendering intent /{}", context, name)});
  // Direct ExtGStates of one stream share a key, so a use is a repeat only when both its key
  // and its dictionary were seen: a second direct one with /SMask is still examined.
  std::set<std::pair<ResourceKey, const PdfDictionary *>> seen;
  for (const ExtGStateUse &use : content.extgstates) {
    // A null dictionary is skipped. emplace reports false for a pair already present, so two uses
    // of one indirect ExtGState are examined once.
    if (use.dictionary && seen.emplace(use.key, use.dictionary).second)
      VELT_TRY_VOID(inspector.inspect_extgstate(*use.dictionary, location(use.key)));
  }
  for (const auto &[key, use] : content.xobjects)
    VELT_TRY_VOID(inspector.inspect_xobject(use));
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const PageEntry &page = pages[index];
    // Every page's /Group is checked, whether or not the page drew with transparency.
    VELT_TRY_VOID(inspector.inspect_group(*page.dictionary, "page", page.id));
    // The content pass numbers pages from 1: index 0 is page 1.
    const auto number = static_cast<uint32_t>(index + 1);
    if (!content.pages_with_transparency.contains(number))
      continue;
    VELT_TRY(bool has_cs, inspector.page_has_group_cs(*page.dictionary));
    // The page number travels with the finding as its third field.
    if (!has_cs)
      summary.pages_with_transparency_missing_cs.push_back(RuleFailure{
          page.id, "page contains transparency without a /Group /CS blending colour space",
          number});
  }
  // Runs last, so in each shared list the file-wide findings follow those from used objects.
  inspect_all_halftones_and_extgstates(document, summary);
  return summary;
}

} // namespace velt::graphics
