/*
 * Checks each page's annotations against the PDF/A annotation rules and records failures in an
 * AnnotationSummary. inspect_tabs first reports pages that have annotations but no /Tabs /S; then
 * one walk over every page's annotations applies the subtype, structure and alternate-text,
 * language, opacity, flag, colour and appearance rules to each annotation. The walk keeps the
 * current page's crop box, a FieldTypeCache and one WalkCounter bounded by max_object_count, which
 * the walk and the field-type lookups share. Each finding carries the annotation's object id, its
 * page number, and its index and page in the text.
 */
#include "validation/interactive/annotation_inspection.hpp"

#include "validation/core/format.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velt {

namespace {

// Subtypes the PDF/A-1 rule accepts; the PDF/A-2 rule accepts these plus kPdfa2ExtraSubtypes.
constexpr std::array<std::string_view, 16> kPdfa1Subtypes = {
    "Text",      "Link",     "FreeText", "Line",  "Square", "Circle", "Highlight",   "Underline",
    "Squiggly",  "StrikeOut", "Stamp",   "Ink",   "Popup",  "Widget", "PrinterMark", "TrapNet"};
constexpr std::array<std::string_view, 6> kPdfa2ExtraSubtypes = {
    "Polygon", "PolyLine", "Caret", "FileAttachment", "Watermark", "Redact"};

bool in_pdfa1_set(std::string_view subtype) {
  return std::ranges::find(kPdfa1Subtypes, subtype) != kPdfa1Subtypes.end();
}
bool in_pdfa2_set(std::string_view subtype) {
  return in_pdfa1_set(subtype) ||
         std::ranges::find(kPdfa2ExtraSubtypes, subtype) != kPdfa2ExtraSubtypes.end();
}

// A valid flag word has Print set and every other masked bit clear. Example: /F 4 passes; /F 6
// adds Hidden and fails; /F 260 passes under kFlagMask but fails under kFlagMaskPdfa2.
constexpr int64_t kFlagMask = 1 | 2 | 4 | 32; // Invisible, Hidden, Print, NoView
// ISO 19005-2, 6.3.2 also forbids ToggleNoView (bit 9); ISO 19005-1 does not name it.
constexpr int64_t kFlagMaskPdfa2 = kFlagMask | 256;
constexpr int64_t kPrintOnly = 4;

// dictionary[key] resolved through references; a null pointer when the key is absent.
Result<const PdfObject *> resolved_entry(const LoadedDocument &document,
                                         const PdfDictionary &dictionary, std::string_view key,
                                         uint64_t depth) {
  const PdfObject *entry = dictionary.get(key);
  if (!entry)
    return nullptr;
  return resolve_optional(document.objects, *entry, depth);
}

// Reports each page whose resolved /Annots is a non-empty array unless /Tabs resolves to the name
// S; a missing /Tabs fails, an empty /Annots does not.
Result<void> inspect_tabs(const InteractiveContext &ctx, AnnotationSummary &out) {
  const uint64_t depth = ctx.limits.max_reference_depth;
  for (std::size_t p = 0; p < ctx.pages.size(); ++p) {
    const PdfDictionary &page = *ctx.pages[p].dictionary;
    VELT_TRY(const PdfObject *annots, resolved_entry(ctx.document, page, "Annots", depth));
    const pdf::PdfArray *array = annots ? annots->as_array() : nullptr;
    if (!array || array->empty())
      continue;
    VELT_TRY(std::optional<std::string_view> tabs,
             resolved_name(ctx.document.objects, page, "Tabs", depth));
    if (tabs != "S")
      out.pages_missing_tabs.push_back(
          {ctx.pages[p].id, format("page {} has annotations but no /Tabs /S entry", p + 1),
           static_cast<uint32_t>(p + 1)});
  }
  return {};
}

} // namespace

Result<AnnotationSummary> inspect_annotations(const InteractiveContext &ctx,
                                              bool catalog_contains_lang, InspectionNeed need) {
  AnnotationSummary out;
  // NotApplicable returns the default summary without reading the document.
  if (need == InspectionNeed::NotApplicable)
    return out;
  const LoadedDocument &document = ctx.document;
  const uint64_t depth = ctx.limits.max_reference_depth;
  VELT_TRY_VOID(inspect_tabs(ctx, out));
  WalkCounter counter(ctx.limits.max_object_count);
  FieldTypeCache field_types;
  // Crop box of the page last seen; recomputed only when an annotation's page dictionary differs
  // from the previous annotation's.
  const PdfDictionary *box_page = nullptr;
  std::optional<Rectangle> crop_box;
  // An error from any step ends the inspection with that error and no summary.
  VELT_TRY_VOID(for_each_page_annotation(
      document, ctx.pages, ctx.limits, counter, [&](const PageAnnotation &a) -> Result<void> {
        const PdfDictionary *annotation = a.value.as_dictionary();
        if (!annotation)
          return {};
        const std::string where = format("annotation {} on page {}", a.index, a.page_number);
        auto record = [&](std::vector<RuleFailure> &list, std::string_view detail) {
          list.push_back({a.object_id, format("{} {}", where, detail),
                          static_cast<uint32_t>(a.page_number)});
        };
        VELT_TRY(std::optional<std::string_view> subtype,
                 resolved_name(document.objects, *annotation, "Subtype", depth));
        VELT_TRY(std::optional<int64_t> flags,
                 resolved_integer(document.objects, *annotation, "F", depth));
        constexpr std::string_view kSubtype = "has a missing or forbidden /Subtype";
        // A missing /Subtype fails both rules.
        if (!subtype || !in_pdfa1_set(*subtype))
          record(out.invalid_subtypes, kSubtype);
        if (!subtype || !in_pdfa2_set(*subtype))
          record(out.invalid_subtypes_pdfa2, kSubtype);

        if (box_page != a.page.dictionary) {
          box_page = a.page.dictionary;
          VELT_TRY(crop_box, page_crop_box(document, *a.page.dictionary, ctx.limits));
        }
        // Hidden (flag bit 2) or outside-crop-box annotations skip the structure and
        // alternate-text rules below, but not the rules after them.
        const bool hidden = flags && (*flags & 2);
        VELT_TRY(bool outside,
                 annotation_is_outside_crop_box(document, *annotation, crop_box, depth));
        VELT_TRY(const PdfDictionary *element,
                 annotation_structure_element(document, *annotation, ctx.parent_tree, depth));
        VELT_TRY(bool has_contents,
                 has_non_empty_string_entry(document.objects, *annotation, "Contents", depth));
        if (!hidden && !outside) {
          VELT_TRY(std::optional<StandardType> type,
                   annotation_struct_parent_standard_type(document, element, ctx.role_map, depth));
          // A PrinterMark fails only when it has a structure element at all; for other subtypes
          // the enclosing element's standard type decides the Link and Annot rules.
          if (subtype == "PrinterMark") {
            if (element)
              record(out.printer_mark_annotations,
                     "is a visible, in-crop-box PrinterMark annotation included in logical "
                     "structure");
          } else if (subtype == "Link") {
            if (type != StandardType::Link)
              record(out.links_not_nested_in_link, "is not nested within a Link structure element");
            if (!has_contents)
              record(out.links_missing_contents,
                     "does not include a non-empty /Contents alternate description");
          } else if (subtype != "Widget" && subtype != "Popup") {
            // A pop-up shows its parent's text and has no content of its own
            // (ISO 32000-1, 12.5.6.14): the parent carries the tag and the description.
            if (subtype == "TrapNet")
              record(out.trapnet_annotations, "is a visible, in-crop-box TrapNet annotation");
            // Annotations with no /Subtype reach this branch too, since a missing subtype compares
            // unequal to Widget and Popup.
            if (type != StandardType::Annot)
              record(out.annotations_not_nested_in_annot,
                     "is not nested within an Annot structure element");
            // /Alt is read from the enclosing structure element; without one, /Contents alone must
            // satisfy the rule.
            bool alt = false;
            if (element) {
              VELT_TRY(alt, has_non_empty_string_entry(document.objects, *element, "Alt", depth));
            }
            if (!has_contents && !alt)
              record(out.annotations_missing_contents_or_alt,
                     "has neither a non-empty /Contents entry nor a non-empty /Alt entry in its "
                     "enclosing structure element");
          }
        }

        // Only a /Contents that resolves to a non-null value needs a language, from its structure
        // element or the catalog.
        if (contains_key(*annotation, "Contents")) {
          VELT_TRY(const PdfObject *contents,
                   resolved_entry(document, *annotation, "Contents", depth));
          VELT_TRY(bool element_lang, annotation_has_language(document, element, depth));
          if (contents && !contents->is_null() && !element_lang && !catalog_contains_lang)
            record(out.contents_language_failures,
                   "has /Contents without a tagged-structure or catalog /Lang");
        }

        // Example: /CA 0.5 differs from 1 by far more than 2^-23 and is a finding; a missing /CA
        // adds none.
        VELT_TRY(const PdfObject *opacity, resolved_entry(document, *annotation, "CA", depth));
        // The reader keeps reals at 32 bits; one step of that precision from 1 still counts
        // as 1.
        if (std::optional<double> ca = opacity ? object_number(*opacity) : std::nullopt)
          if (std::fabs(*ca - 1.0) > 0x1p-23)
            record(out.invalid_opacities, "has /CA other than 1");

        // A missing /F fails the PDF/A-1 rule; PDF/A-2 reports it separately, exempting pop-ups,
        // and applies its mask only when /F exists.
        if (!flags || (*flags & kFlagMask) != kPrintOnly)
          record(out.invalid_flags, "is not printable or is hidden, invisible, or not viewable");
        if (!flags && subtype != "Popup")
          record(out.missing_flags_pdfa2, "has no required /F annotation flags");
        if (flags && (*flags & kFlagMaskPdfa2) != kPrintOnly)
          record(out.invalid_flags_pdfa2, "has invalid PDF/A-2/3 annotation flags");

        // /IC is looked up only when /C is not an array; either one gives a single finding.
        VELT_TRY(bool color, contains_array(document, *annotation, "C", depth));
        if (!color) {
          VELT_TRY(color, contains_array(document, *annotation, "IC", depth));
        }
        if (color)
          record(out.color_uses, "contains /C or /IC");

        VELT_TRY(const PdfObject *ap, resolved_entry(document, *annotation, "AP", depth));
        if (const PdfDictionary *appearances = ap ? ap->as_dictionary() : nullptr) {
          const PdfObject *normal = appearances->get("N");
          // An /AP other than exactly one /N entry is a finding, and its /N is then not examined.
          if (appearances->size() != 1 || !normal) {
            record(out.invalid_appearance_entries,
                   "has an /AP dictionary with entries other than only /N");
          } else {
            std::optional<std::string> field_type;
            // Only widgets look up a field type, through the shared FieldTypeCache and walk
            // counter.
            if (subtype == "Widget") {
              VELT_TRY(field_type, field_types.inherited_field_type(document, *annotation,
                                                                    ctx.limits, counter));
            }
            // Button widgets need /N to pass contains_appearance_stream; every other annotation,
            // including a widget with no field type found, needs /N to resolve to a stream.
            if (field_type == "Btn") {
              VELT_TRY(bool states, contains_appearance_stream(document, *normal, depth));
              if (!states)
                record(out.invalid_button_appearances,
                       "is a button Widget whose normal appearance is not a nonempty "
                       "subdictionary");
            } else {
              VELT_TRY(const PdfObject *stream,
                       resolve_optional(document.objects, *normal, depth));
              if (!stream || !stream->as_stream())
                record(out.invalid_other_appearances,
                       "has a normal appearance that is not a stream");
            }
          }
        } else if (!contains_key(*annotation, "AP")) {
          // Reached only when /AP is absent; Link, Popup and annotations for which
          // zero_annotation_rect holds need none under PDF/A-2.
          VELT_TRY(bool zero, zero_annotation_rect(document, *annotation, depth));
          if (subtype != "Link" && subtype != "Popup" && !zero)
            record(out.missing_appearances_pdfa2, "has no required /AP appearance dictionary");
        }
        return {};
      }));
  return out;
}

} // namespace velt
