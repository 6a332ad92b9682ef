/*
 * Checks each XObject that content execution recorded against the PDF/A image, form and PostScript
 * rules, collecting findings into one XObjectSummary. inspect feeds every recorded use to a single
 * Inspector that writes into that summary. The Inspector resolves /Subtype and picks image, form
 * or PostScript checks from the subtype and the roles the use was seen in. Findings carry the id
 * of the use's key when it has one. The first resolution or decode error ends the whole inspection
 * with that error.
 */
#include "validation/graphics/xobject.hpp"

#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/document/plan.hpp"
#include "validation/graphics/jpeg2000.hpp"

#include <optional>
#include <string>

namespace velt::xobject {

namespace {

// Explicit masks are not ordinary images, so the JPEG 2000 and image bit-depth checks leave them
// out, while the mask bit-depth check covers them.
bool is_ordinary_image(const XObjectUse &use) {
  return use.painted || use.alternate || use.soft_mask;
}

// Every role except use as an annotation appearance only.
bool has_declared_xobject_role(const XObjectUse &use) {
  return is_ordinary_image(use) || use.explicit_mask;
}

class Inspector {
public:
  Inspector(const pdf::LoadedDocument &document, const SafetyLimits &limits,
            XObjectSummary &summary)
      : document_(document), limits_(limits), summary_(summary) {}

  Result<void> inspect_use(const XObjectUse &use) {
    if (use.object == nullptr)
      return {};
    const PdfDictionary *dictionary = dictionary_based(*use.object);
    if (dictionary == nullptr)
      return {};
    // Set before any check of this use, because record reads it; a use whose key has no id records
    // findings with no location.
    location_ = use.key.id() ? std::optional<PdfObjectId>(*use.key.id()) : std::nullopt;
    VELT_TRY(auto subtype, resolved_name(document_.objects, *dictionary, "Subtype", depth()));
    if (subtype == "Image" && has_declared_xobject_role(use))
      VELT_TRY_VOID(inspect_image(*use.object, *dictionary, use, is_ordinary_image(use)));
    // An annotation appearance is inspected as a form even without a declared role; images and PS
    // XObjects used only that way are not inspected.
    if ((subtype == "Form" && has_declared_xobject_role(use)) || use.appearance)
      VELT_TRY_VOID(inspect_form(*dictionary));
    if (subtype == "PS" && has_declared_xobject_role(use))
      record(summary_.postscript_xobject, "XObject has /Subtype /PS");
    return {};
  }

private:
  uint64_t depth() const { return limits_.max_reference_depth; }

  void record(std::vector<RuleFailure> &list, std::string description) {
    list.push_back(RuleFailure{location_, std::move(description)});
  }

  Result<void> inspect_image(const PdfObject &object, const PdfDictionary &dictionary,
                             const XObjectUse &use, bool ordinary) {
    const pdf::PdfStream *stream = object.as_stream();
    if (ordinary && stream != nullptr && jpeg2000::has_jpx_filter(dictionary))
      VELT_TRY_VOID(inspect_jpeg2000(*stream));
    if (contains_key(dictionary, "OPI"))
      record(summary_.image_opi, "image dictionary contains /OPI");
    if (contains_key(dictionary, "Alternates"))
      record(summary_.image_alternates, "image dictionary contains /Alternates");
    if (contains_key(dictionary, "Interpolate")) {
      VELT_TRY(auto interpolate,
               resolved_bool(document_.objects, dictionary, "Interpolate", depth()));
      if (interpolate == true)
        record(summary_.image_interpolate, "image dictionary /Interpolate is not false");
    }
    // A missing /BitsPerComponent gives no bit-depth findings at all.
    VELT_TRY(std::optional<int64_t> bpc,
             resolved_integer(document_.objects, dictionary, "BitsPerComponent", depth()));
    const PdfObject *image_mask = dictionary.get("ImageMask");
    // Only a boolean /ImageMask that is true counts as a mask; any other value is treated as not a
    // mask.
    const bool is_image_mask = image_mask && image_mask->as_bool() && *image_mask->as_bool();
    if (use.explicit_mask && bpc && *bpc != 1)
      record(summary_.mask_bits_per_component,
             format("image mask dictionary has /BitsPerComponent {}", debug_optional(bpc)));
    // Two lists come from one value, e.g. 16 is recorded only for PDF/A-1, 3 for both lists, and 8
    // for neither.
    if (ordinary && bpc && !is_image_mask) {
      const int64_t v = *bpc;
      const bool pdfa1 = v == 1 || v == 2 || v == 4 || v == 8;
      const std::string text =
          format("image dictionary has /BitsPerComponent {}", debug_optional(bpc));
      if (!pdfa1)
        record(summary_.image_bits_per_component, text);
      if (!pdfa1 && v != 16)
        record(summary_.image_bits_per_component_pdfa2, text);
    }
    return {};
  }

  // The bytes live only while their header fields are read.
  Result<void> inspect_jpeg2000(const pdf::PdfStream &stream) {
    VELT_TRY(jpeg2000::JpxBytes data,
             jpeg2000::jpx_stream_bytes(stream, limits_.max_decoded_stream_size, document_));
    const auto texts = jpeg2000::check_facts(jpeg2000::read_facts(data.bytes()));
    // Index i of the texts matches jpeg2000_failures[i], in check_facts order: channels, APPROX=1,
    // method, enumerated space, bit depth.
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i])
        record(summary_.jpeg2000_failures[i], *texts[i]);
    return {};
  }

  Result<void> inspect_form(const PdfDictionary &dictionary) {
    VELT_TRY(auto subtype2, resolved_name(document_.objects, dictionary, "Subtype2", depth()));
    // PostScript when /Subtype2 is PS or /PS resolves to a stream; a /PS that resolves to null or
    // to a non-stream does not count.
    bool postscript = subtype2 == "PS";
    if (const PdfObject *ps = dictionary.get("PS")) {
      VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, *ps, depth()));
      postscript = postscript || (value != nullptr && value->as_stream() != nullptr);
    }
    if (contains_key(dictionary, "OPI"))
      record(summary_.form_opi, "Form dictionary contains /OPI");
    if (postscript)
      record(summary_.form_postscript, "Form dictionary contains /PS or /Subtype2 /PS");
    if (contains_key(dictionary, "Ref"))
      record(summary_.form_reference, "Form dictionary contains /Ref");
    return {};
  }

  const pdf::LoadedDocument &document_;
  const SafetyLimits &limits_;
  XObjectSummary &summary_;
  std::optional<PdfObjectId> location_;
};

} // namespace

Result<XObjectSummary> inspect(const pdf::LoadedDocument &document,
                               const ContentExecutionSummary &execution,
                               const SafetyLimits &limits, InspectionNeed need) {
  XObjectSummary summary;
  // A NotApplicable need returns the empty summary without resolving anything.
  if (need == InspectionNeed::NotApplicable)
    return summary;
  Inspector inspector(document, limits, summary);
  // Uses are taken in the order of execution.xobjects; on an error the partly filled summary is
  // dropped and only the error is returned.
  for (const auto &[key, use] : execution.xobjects)
    VELT_TRY_VOID(inspector.inspect_use(use));
  return summary;
}

} // namespace velt::xobject
