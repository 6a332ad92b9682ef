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

// The bits of document features demanded by a profile: which parts of the document-feature
// inspection run.
using FeatureDemand = uint32_t;

namespace feature_demand {
// Role map, tagged-text recording and the unmapped-type check of the structure tree.
inline constexpr FeatureDemand kStructureRoleMap = 0x0001;
// The per-element structure checks and the structure-element language-text checks.
inline constexpr FeatureDemand kStructureElements = 0x0002;
// The UTF-8 check of structure type names.
inline constexpr FeatureDemand kStructureTypeUtf8 = 0x0004;
// Language-tag syntax of PDF/A, and of PDF/UA.
inline constexpr FeatureDemand kPdfaLanguageTags = 0x0008;
inline constexpr FeatureDemand kPdfuaLanguageTags = 0x0010;
// Optional content: the Name and AS checks, then the duplicate-name and Order checks.
inline constexpr FeatureDemand kOptionalContentNames = 0x0020;
inline constexpr FeatureDemand kOptionalContentOrder = 0x0040;
// The file-specification inspection of EmbeddedFiles values (PDF/A-1 forbids embedded files).
inline constexpr FeatureDemand kEmbeddedFilesTree = 0x0080;
// Non-empty F and UF entries of file specifications.
inline constexpr FeatureDemand kNonEmptyFileNames = 0x0100;
// The scan for embedded-file specifications.
inline constexpr FeatureDemand kEmbeddedFileScan = 0x0200;
// F/UF presence and the embedded-file stream checks.
inline constexpr FeatureDemand kEmbeddedFileStreams = 0x0400;
// Validation of embedded PDF files as PDF/A-1 or PDF/A-2.
inline constexpr FeatureDemand kEmbeddedPdfValidation = 0x0800;
// Associated files and the MIME subtypes of embedded files.
inline constexpr FeatureDemand kAssociatedFiles = 0x1000;
// The schema checks of every metadata stream besides the catalog's.
inline constexpr FeatureDemand kMetadataStreams = 0x2000;

// What each family of profiles demands; a profile demands the union of its families.
inline constexpr FeatureDemand kLevelA = kStructureRoleMap | kStructureElements | kPdfaLanguageTags;
inline constexpr FeatureDemand kPdfa1 = kEmbeddedFilesTree;
inline constexpr FeatureDemand kPdfa2Or3 = kStructureTypeUtf8 | kOptionalContentNames |
                                          kOptionalContentOrder | kEmbeddedFileScan |
                                          kEmbeddedFileStreams | kMetadataStreams;
inline constexpr FeatureDemand kPdfa2 = kEmbeddedPdfValidation;
inline constexpr FeatureDemand kPdfa3 = kAssociatedFiles;
inline constexpr FeatureDemand kPdfua1 = kStructureRoleMap | kStructureElements |
                                        kPdfuaLanguageTags | kOptionalContentNames |
                                        kNonEmptyFileNames | kEmbeddedFileScan;
} // namespace feature_demand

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
  // How many findings of one kind the inspections keep for a report that lists them (0: all);
  // one by default, since a report gives one failure per rule.
  uint64_t kept_findings = 1;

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
