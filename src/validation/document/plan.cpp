/*
 * Builds the inspection plan for a profile and refines it once the content pass has run:
 * for_profile sets the document-feature bits and, for PDF/A-2 or 3, requires Unicode-name checks;
 * after_content_discovery returns a copy whose Unknown needs are settled by the facts found.
 */
#include "validation/document/plan.hpp"

namespace velt {

namespace {

FeatureDemand feature_demand_for_profile(ValidationProfile p) {
  namespace fd = feature_demand;
  FeatureDemand bits = 0;
  if (requires_tagged_structure(p))
    bits |= fd::kLevelA;
  if (p == ValidationProfile::PdfUa1)
    return bits | fd::kPdfua1;
  // Every profile other than PDF/UA-1 reaches this switch, so pdfa_part must give a value for each
  // of them; any part other than 1 or 2 takes the part-3 bits.
  switch (*pdfa_part(p)) {
  case 1:
    bits |= fd::kPdfa1;
    break;
  case 2:
    bits |= fd::kPdfa2Or3 | fd::kPdfa2;
    break;
  default:
    bits |= fd::kPdfa2Or3 | fd::kPdfa3;
    break;
  }
  return bits;
}

// Only Unknown changes: a known fact of true gives Required and false gives NotApplicable; a need
// already decided, or a fact of nullopt, leaves the need as it is.
InspectionNeed settle(InspectionNeed need, std::optional<bool> fact) {
  if (need != InspectionNeed::Unknown || !fact)
    return need;
  return *fact ? InspectionNeed::Required : InspectionNeed::NotApplicable;
}

} // namespace

ContentDiscoveryFacts content_discovery_facts(const ContentExecutionSummary &content) {
  ContentDiscoveryFacts facts;
  facts.fonts_found = !content.fonts.empty();
  facts.xobjects_found = !content.xobjects.empty();
  facts.annotations_found = content.has_annotations;
  if (content.has_widget_annotations)
    facts.forms_present = true;
  if (content.has_page_or_annotation_actions)
    facts.actions_present = true;
  return facts;
}

InspectionPlan InspectionPlan::for_profile(ValidationProfile profile) {
  InspectionPlan plan;
  plan.document_features = feature_demand_for_profile(profile);
  if (is_pdfa_2_or_3(profile))
    plan.unicode_names = InspectionNeed::Required;
  return plan;
}

InspectionPlan InspectionPlan::after_content_discovery(const ContentDiscoveryFacts &facts) const {
  InspectionPlan plan = *this;
  plan.font_details = settle(font_details, facts.fonts_found);
  plan.xobjects = settle(xobjects, facts.xobjects_found);
  plan.annotations = settle(annotations, facts.annotations_found);
  plan.forms = settle(forms, facts.forms_present);
  plan.actions = settle(actions, facts.actions_present);
  return plan;
}

} // namespace velt
