/*
 * Inspects a document's interactive forms and fills a FormSummary with rule failures.
 * inspect_forms runs two walks that share one WalkCounter. inspect_acro_form follows the catalog's
 * /AcroForm: it checks /NeedAppearances, dynamic XFA and, through for_each_form_field and
 * visit_form_field, the language behind each /TU. inspect_page_widgets goes over every page's
 * widget annotations through for_each_page_annotation, checking structure nesting, /TU or /Alt,
 * and appearances. XfaCache remembers per stream whether an XFA packet asks for dynamic rendering,
 * and widget_has_non_empty_tu looks up /TU through the /Parent chain.
 */
#include "validation/interactive/form_inspection.hpp"

#include "pdf/decode.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/xmp/xml_tree.hpp"

#include <cmath>
#include <string_view>
#include <vector>

namespace velt {

namespace {

// Looks up the key and resolves it; a missing key gives nullptr rather than an error, while errors
// from resolution propagate to the caller.
Result<const PdfObject *> resolved_entry(const LoadedDocument &document,
                                         const PdfDictionary &dictionary, std::string_view key,
                                         uint64_t depth) {
  const PdfObject *entry = dictionary.get(key);
  if (!entry)
    return nullptr;
  return resolve_optional(document.objects, *entry, depth);
}

} // namespace

// Walks one field and its /Kids tree depth first, calling visit for each field node. Each Pending
// carries its own depth and a context string that grows by one step per level, so the third kid of
// the second kid of top field 0 is described as "AcroForm field 0 child 1 child 2".
Result<void> visit_form_field(const LoadedDocument &document, const PdfObject &value,
                              std::string context, const SafetyLimits &limits,
                              WalkCounter &counter, SeenFields &seen_fields,
                              const FormFieldVisitor &visit) {
  const uint64_t max_depth = limits.max_reference_depth;
  struct Pending {
    const PdfObject *value;
    std::string context;
    uint64_t depth;
    bool top_level;
  };
  // Pre-order on an explicit stack: kids are pushed in reverse so they come off in order.
  std::vector<Pending> stack;
  // The starting field is top level, so it is visited even without /T.
  stack.push_back({&value, std::move(context), 0, true});
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    // Depth counts /Kids levels from 0; an item at max_depth + 1 ends the whole walk with
    // ReferenceDepth rather than being skipped.
    if (item.depth > max_depth)
      return std::unexpected(PdfError::reference_depth(max_depth));
    // Every popped item counts against the shared limit, including items skipped just below.
    VELT_TRY_VOID(counter.step());
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document.objects, *item.value, max_depth));
    const PdfDictionary *field = resolved ? dictionary_based(*resolved) : nullptr;
    if (!field)
      continue;
    // A kid without /T is a widget of its parent field, not a field of its own.
    if (!item.top_level && !contains_key(*field, "T"))
      continue;
    // Only items reached through a reference carry an id and are deduplicated; a direct kid
    // dictionary is never recorded.
    std::optional<PdfObjectId> id;
    if (const PdfObjectId *ref = item.value->as_reference()) {
      // seen_fields is shared by every top-level walk, so a field reachable from two parents or
      // listed twice in /Fields is visited once and its subtree is not walked again.
      if (!seen_fields.insert(*ref).second)
        continue;
      id = *ref;
    }
    // The visitor runs before /Kids is read, so an error from it stops the walk before any
    // descendant.
    VELT_TRY_VOID(visit(FormField{*field, item.context, item.depth, id}));
    VELT_TRY(const PdfObject *kids, resolved_entry(document, *field, "Kids", max_depth));
    const pdf::PdfArray *array = kids ? kids->as_array() : nullptr;
    if (!array)
      continue;
    // Counting j down pushes the last kid first, so the first kid is popped next; with kids [A B
    // C] the order is A, A's subtree, B, then C.
    for (std::size_t j = array->size(); j-- > 0;)
      stack.push_back({&(*array)[j], format("{} child {}", item.context, j), item.depth + 1,
                       false});
  }
  return {};
}

// Runs visit_form_field over each entry of /Fields in array order; a missing /Fields, or one that
// is not an array, is no error and visits nothing.
Result<void> for_each_form_field(const LoadedDocument &document, const PdfDictionary &acro_form,
                                 const SafetyLimits &limits, WalkCounter &counter,
                                 const FormFieldVisitor &visit) {
  VELT_TRY(const PdfObject *fields,
           resolved_entry(document, acro_form, "Fields", limits.max_reference_depth));
  const pdf::PdfArray *array = fields ? fields->as_array() : nullptr;
  if (!array)
    return {};
  // One set for all top-level entries, so duplicates across different /Fields entries are visited
  // once.
  SeenFields seen;
  for (std::size_t i = 0; i < array->size(); ++i)
    VELT_TRY_VOID(visit_form_field(document, (*array)[i], format("AcroForm field {}", i), limits,
                                   counter, seen, visit));
  return {};
}

// Answers whether one XFA stream asks for dynamic rendering, memoised by the stream's address.
// Only successful answers are stored, so an error is recomputed and returned again on a later
// call.
Result<bool> XfaCache::xfa_stream_is_dynamic(const pdf::PdfStream &stream,
                                             const LoadedDocument &document,
                                             const SafetyLimits &limits) {
  if (auto it = answers_.find(&stream); it != answers_.end())
    return it->second;
  auto answer = [&]() -> Result<bool> {
    auto decoded = pdf::decode_stream(stream, limits.max_decoded_stream_size,
                                      [&document](PdfObjectId id) { return document.get(id); });
    // A decode that hits the size bound is an error, since the content was never seen; any other
    // decode failure counts as not dynamic.
    if (!decoded) {
      if (decoded.error().is_decode_bound())
        return std::unexpected(PdfError::with_limit(PdfError::Kind::XfaDecodeLimit,
                                                    limits.max_decoded_stream_size));
      return false;
    }
    const std::string_view text(reinterpret_cast<const char *>(decoded->data()),
                                decoded->size());
    // Text that is not UTF-8, or that nests deeper than the XML limit, is treated as static
    // without being parsed.
    if (!unicode::is_valid_utf8(text) || !xml::preflight_xml_depth(text, xml::kMaxXmlDepth))
      return false;
    auto tree = xml::parse_xml(text, {xml::kDefaultMaxXmlNodes, xml::kMaxXmlDepth});
    if (!tree || !xml::validate_xml_depth(*tree, xml::kMaxXmlDepth))
      return false;
    // Elements are matched by local name, so any namespace prefix passes; the first dynamicRender
    // whose first child is "required" makes the stream dynamic.
    for (const xml::XmlNode node : tree->document_node().descendants()) {
      if (!node.is_element() || node.local_name() != "dynamicRender")
        continue;
      // Only the first child counts, untrimmed: a comment before the text makes it static.
      const xml::XmlNode first = node.first_child();
      if (first && first.is_text() && first.text() == "required")
        return true;
    }
    return false;
  }();
  if (answer)
    answers_.emplace(&stream, *answer);
  return answer;
}

// Decides whether the /XFA entry describes a dynamic form. A single stream is checked directly. An
// array is read as name and packet pairs, with names at even indices and packets at odd ones. The
// packet after a "config" name takes precedence; otherwise every packet stream is checked in order
// and the first dynamic one answers true. No entry, or any other type, is static.
Result<bool> xfa_is_dynamic(const LoadedDocument &document, const PdfObject *xfa,
                            const SafetyLimits &limits, XfaCache &cache) {
  if (!xfa)
    return false;
  const uint64_t depth = limits.max_reference_depth;
  VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *xfa, depth));
  if (!resolved)
    return false;
  if (const pdf::PdfStream *stream = resolved->as_stream())
    return cache.xfa_stream_is_dynamic(*stream, document, limits);
  const pdf::PdfArray *array = resolved->as_array();
  if (!array)
    return false;
  std::vector<const pdf::PdfStream *> packets;
  std::optional<std::size_t> config;
  for (std::size_t i = 0; i < array->size(); ++i) {
    VELT_TRY(const PdfObject *item, resolve_optional(document.objects, (*array)[i], depth));
    if (!item)
      continue;
    // Each stream at an odd position is kept for the fallback scan, the config packet included.
    if (i % 2 == 1) {
      if (const pdf::PdfStream *stream = item->as_stream())
        packets.push_back(stream);
      continue;
    }
    const pdf::PdfString *name = item->as_string();
    // A later "config" name replaces an earlier one, and one in last position sets config back to
    // empty: in an array of length 3 with "config" at index 2, i + 1 = 3 is not below 3.
    if (name && name->bytes == "config")
      config = i + 1 < array->size() ? std::optional<std::size_t>(i + 1) : std::nullopt;
  }
  // When the config packet resolves to a stream its answer is final, even false; only if it is not
  // a stream are all packets scanned.
  if (config) {
    VELT_TRY(const PdfObject *packet, resolve_optional(document.objects, (*array)[*config], depth));
    if (packet && packet->as_stream())
      return cache.xfa_stream_is_dynamic(*packet->as_stream(), document, limits);
  }
  for (const pdf::PdfStream *stream : packets) {
    VELT_TRY(bool dynamic, cache.xfa_stream_is_dynamic(*stream, document, limits));
    if (dynamic)
      return true;
  }
  return false;
}

// Reports whether a widget has a non-empty /TU, inherited through /Parent. The search starts at
// the widget, or at its parent when that parent carries /FT, and stops at the first node holding
// /TU. A /TU there that is not a non-empty string gives false without looking further up.
Result<bool> widget_has_non_empty_tu(const LoadedDocument &document, const PdfDictionary &widget,
                                     uint64_t max_reference_depth) {
  const PdfDictionary *node = &widget;
  VELT_TRY(const PdfObject *first_parent,
           resolved_entry(document, widget, "Parent", max_reference_depth));
  if (const PdfDictionary *parent = first_parent ? dictionary_based(*first_parent) : nullptr)
    if (contains_key(*parent, "FT"))
      node = parent;
  Visited visited;
  uint64_t steps = 0;
  while (true) {
    if (contains_key(*node, "TU")) {
      VELT_TRY(const PdfObject *tu, resolved_entry(document, *node, "TU", max_reference_depth));
      const pdf::PdfString *text = tu ? tu->as_string() : nullptr;
      return text && !text->bytes.empty();
    }
    const PdfObject *parent = node->get("Parent");
    if (!parent)
      return false;
    // Meeting a parent id twice is a cycle and, like a chain longer than max_reference_depth, is
    // reported as ReferenceDepth.
    if (const PdfObjectId *id = parent->as_reference())
      if (!visited.insert(*id))
        return std::unexpected(PdfError::reference_depth(max_reference_depth));
    if (++steps > max_reference_depth)
      return std::unexpected(PdfError::reference_depth(max_reference_depth));
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document.objects, *parent, max_reference_depth));
    // A parent that does not resolve to a dictionary ends the search with false.
    node = resolved ? resolved->as_dictionary() : nullptr;
    if (!node)
      return false;
  }
}

namespace {

// Checks the catalog's /AcroForm: /NeedAppearances set to anything but false or null, dynamic
// /XFA, and, per field, whether a /TU has a language from its structure element or the catalog. A
// missing or non-dictionary /AcroForm reports nothing. Findings carry the /AcroForm object id only
// when the catalog refers to it by reference.
Result<void> inspect_acro_form(const InteractiveContext &ctx, WalkCounter &counter,
                               FormSummary &out) {
  const LoadedDocument &document = ctx.document;
  const uint64_t depth = ctx.limits.max_reference_depth;
  const PdfDictionary *catalog = ctx.catalog ? ctx.catalog->dictionary : nullptr;
  const PdfObject *form_entry = catalog ? catalog->get("AcroForm") : nullptr;
  if (!form_entry)
    return {};
  VELT_TRY(const PdfObject *form_value, resolve_optional(document.objects, *form_entry, depth));
  const PdfDictionary *form = form_value ? dictionary_based(*form_value) : nullptr;
  if (!form)
    return {};
  std::optional<PdfObjectId> form_id;
  if (const PdfObjectId *ref = form_entry->as_reference())
    form_id = *ref;
  if (form->get("NeedAppearances")) {
    VELT_TRY(const PdfObject *need, resolved_entry(document, *form, "NeedAppearances", depth));
    // Harmless means it resolves to nothing, to null, or to boolean false; true, a number or a
    // name are all reported.
    const bool harmless = !need || need->is_null() || (need->as_bool() && !*need->as_bool());
    if (!harmless)
      out.invalid_need_appearances.push_back(
          {form_id, "the catalog AcroForm has /NeedAppearances true or a non-boolean value"});
  }
  // A fresh cache per inspection, so stream addresses are only compared within this document.
  XfaCache xfa_cache;
  VELT_TRY(bool dynamic, xfa_is_dynamic(document, form->get("XFA"), ctx.limits, xfa_cache));
  if (dynamic)
    out.dynamic_xfa_forms.push_back({form_id, "the catalog AcroForm contains dynamic XFA"});
  // Presence only: a /Lang null still counts here, unlike the annotations' language check.
  const bool catalog_has_lang = catalog->get("Lang") != nullptr;
  return for_each_form_field(
      document, *form, ctx.limits, counter, [&](const FormField &field) -> Result<void> {
        // The structure element and its language are resolved before the /TU test, so an error
        // there ends the inspection even for a field with no /TU.
        VELT_TRY(const PdfDictionary *element,
                 annotation_structure_element(document, field.dictionary, ctx.parent_tree, depth));
        VELT_TRY(bool element_lang, annotation_has_language(document, element, depth));
        if (!contains_key(field.dictionary, "TU"))
          return {};
        VELT_TRY(const PdfObject *tu, resolved_entry(document, field.dictionary, "TU", depth));
        // A /TU that resolves to null or nothing is not reported; any other value, even an empty
        // string, needs a language.
        if (tu && !tu->is_null() && !element_lang && !catalog_has_lang)
          out.tu_language_failures.push_back(
              {field.object_id,
               format("{} has /TU without an associated structure or catalog /Lang",
                      field.description)});
        return {};
      });
}

// Checks every widget annotation on the pages: nesting under a Form structure element, a non-empty
// /TU or /Alt, and an appearance dictionary. The first two checks apply only to widgets that are
// not exempt.
Result<void> inspect_page_widgets(const InteractiveContext &ctx, WalkCounter &counter,
                                  FormSummary &out) {
  const LoadedDocument &document = ctx.document;
  const uint64_t depth = ctx.limits.max_reference_depth;
  // The crop box is kept for the page it was computed for; annotations arrive page by page, so it
  // is recomputed only when the page changes.
  const PdfDictionary *box_page = nullptr;
  std::optional<Rectangle> crop_box;
  return for_each_page_annotation(
      document, ctx.pages, ctx.limits, counter, [&](const PageAnnotation &a) -> Result<void> {
        const PdfDictionary *widget = a.value.as_dictionary();
        if (!widget)
          return {};
        VELT_TRY(std::optional<std::string_view> subtype,
                 resolved_name(document.objects, *widget, "Subtype", depth));
        // A missing /Subtype gives an empty optional, which never equals "Widget".
        if (subtype != "Widget")
          return {};
        if (box_page != a.page.dictionary) {
          box_page = a.page.dictionary;
          VELT_TRY(crop_box, page_crop_box(document, *a.page.dictionary, ctx.limits));
        }
        VELT_TRY(std::optional<int64_t> flags,
                 resolved_integer(document.objects, *widget, "F", depth));
        VELT_TRY(bool outside, annotation_is_outside_crop_box(document, *widget, crop_box, depth));
        VELT_TRY(const PdfDictionary *element,
                 annotation_structure_element(document, *widget, ctx.parent_tree, depth));
        // A widget with value 2 set in /F, or whose /Rect lies wholly outside the crop box, skips
        // the structure and /TU or /Alt checks but still needs an appearance.
        const bool exempt = (flags && (*flags & 2)) || outside;
        const std::string where = format("Widget annotation {} on page {}", a.index, a.page_number);
        if (!exempt) {
          VELT_TRY(std::optional<StandardType> type,
                   annotation_struct_parent_standard_type(document, element, ctx.role_map, depth));
          if (type != StandardType::Form)
            out.widgets_not_nested_in_form.push_back(
                {a.object_id,
                 format("{} is not nested within a Form structure element", where),
                 static_cast<uint32_t>(a.page_number)});
          // /Alt on the enclosing structure element is tried first; /TU is only looked up when
          // there is none.
          bool alt = false;
          if (element) {
            VELT_TRY(alt, has_non_empty_string_entry(document.objects, *element, "Alt", depth));
          }
          bool tu = false;
          if (!alt) {
            VELT_TRY(tu, widget_has_non_empty_tu(document, *widget, depth));
          }
          if (!alt && !tu)
            out.widgets_missing_tu_or_alt.push_back(
                {a.object_id, format("{} has neither a non-empty inherited /TU entry nor a "
                                     "non-empty /Alt entry in its enclosing structure element",
                                     where),
                 static_cast<uint32_t>(a.page_number)});
        }
        VELT_TRY(std::optional<Rectangle> rect,
                 resolved_rectangle(document, *widget, "Rect", depth));
        constexpr double kEpsilon = 2.220446049250313e-16;
        // Width and height both within kEpsilon make an empty rectangle, which needs no
        // appearance; a missing or malformed /Rect is not empty, so /AP is then required.
        const bool empty_rect = rect && std::fabs(rect->x0 - rect->x1) <= kEpsilon &&
                                std::fabs(rect->y0 - rect->y1) <= kEpsilon;
        VELT_TRY(const PdfObject *ap, resolved_entry(document, *widget, "AP", depth));
        // /AP must resolve to a dictionary; a stream or any other value counts as missing.
        if (!empty_rect && !(ap && ap->as_dictionary()))
          out.widgets_without_appearances.push_back(
              {a.object_id, format("{} has no appearance dictionary", where),
                 static_cast<uint32_t>(a.page_number)});
        return {};
      });
}

} // namespace

// Returns an empty summary when forms are not applicable. Otherwise both walks share one counter,
// so max_object_count bounds their total, and an error in the /AcroForm walk returns before any
// widget is checked.
Result<FormSummary> inspect_forms(const InteractiveContext &context, InspectionNeed need) {
  FormSummary out;
  if (need == InspectionNeed::NotApplicable)
    return out;
  WalkCounter counter(context.limits.max_object_count);
  VELT_TRY_VOID(inspect_acro_form(context, counter, out));
  VELT_TRY_VOID(inspect_page_widgets(context, counter, out));
  return out;
}

} // namespace velt
