#include "validation/document/plan.hpp"

namespace velt {

namespace {

FeatureDemand feature_demand_for_profile(ValidationProfile p) {
  FeatureDemand bits = 0;
  if (requires_tagged_structure(p))
    bits |= 0x000B;
  if (p == ValidationProfile::PdfUa1)
    return bits | 0x0333;
  switch (*pdfa_part(p)) {
  case 1:
    bits |= 0x0080;
    break;
  case 2:
    bits |= 0x0664 | 0x0800;
    break;
  default:
    bits |= 0x0664 | 0x1000;
    break;
  }
  return bits;
}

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
