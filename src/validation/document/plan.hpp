#pragma once
// The inspections that run between loading and rule collection: their order, the plan that
// tells each one whether it is needed, and the container of their summaries.
#include "validation/content/content_support.hpp"
#include "validation/document/syntax.hpp"
#include "validation/document/object_limits.hpp"
#include "validation/document/stream_safety.hpp"
#include "validation/document/unicode_names.hpp"
#include "validation/fonts/font_embedding.hpp"
#include "validation/graphics/graphics.hpp"
#include "validation/graphics/icc_based.hpp"
#include "validation/graphics/xobject.hpp"
#include "validation/interactive/actions.hpp"
#include "validation/interactive/annotations.hpp"
#include "validation/interactive/forms.hpp"
#include "validation/structure/document_features.hpp"
#include "validation/core/profile.hpp"

#include <cstdint>
#include <functional>

namespace velt {

enum class InspectionNeed : uint8_t { Required = 0, NotApplicable = 1, Unknown = 2 };

enum class InspectionStage : uint8_t {
  DocumentFeatures = 0,
  Content = 1,
  IccBased = 2,
  XObjects = 3,
  Graphics = 4,
  Annotations = 5,
  Actions = 6,
  Forms = 7,
  DocumentFeaturesComplete = 8,
  StreamSafety = 9,
  UnicodeNames = 10,
  Complete = 11,
};

// The bits of document features demanded by a profile.
using FeatureDemand = uint32_t;

// Facts from the content pass that settle the Unknown needs. Forms and actions may be
// undecided (nullopt).
struct ContentDiscoveryFacts {
  bool fonts_found = false;
  bool xobjects_found = false;
  bool annotations_found = false;
  std::optional<bool> forms_present;
  std::optional<bool> actions_present;
};

// What the content pass found: fonts, XObjects and annotations as found; forms and actions
// settled only when seen.
[[nodiscard]] ContentDiscoveryFacts content_discovery_facts(const ContentExecutionSummary &content);

struct InspectionPlan {
  FeatureDemand document_features = 0;
  InspectionNeed font_details = InspectionNeed::Unknown;
  InspectionNeed xobjects = InspectionNeed::Unknown;
  InspectionNeed annotations = InspectionNeed::Unknown;
  InspectionNeed forms = InspectionNeed::Unknown;
  InspectionNeed actions = InspectionNeed::Unknown;
  InspectionNeed unicode_names = InspectionNeed::Unknown;

  [[nodiscard]] static InspectionPlan for_profile(ValidationProfile profile);
  [[nodiscard]] InspectionPlan after_content_discovery(const ContentDiscoveryFacts &facts) const;
};

struct InspectionSummary {
  HeaderSummary header;
  ContentExecutionSummary content;
  FontEmbeddingSummary font_embedding;
  IccBasedSummary icc_based;
  XObjectSummary xobjects;
  GraphicsSummary graphics;
  AnnotationSummary annotations;
  ActionSummary actions;
  FormSummary forms;
  DocumentFeatureSummary document_features;
  ObjectLimitsSummary object_limits;
  StreamSafetySummary stream_safety;
  UnicodeNameSummary unicode_names;
};

// Called after each stage of the staged sequence; answering false stops the sequence.
using StageCallback =
    std::function<bool(const PdfDocument &, const InspectionSummary &, InspectionStage)>;

} // namespace velt
