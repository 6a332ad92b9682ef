/*
 * Checks that the `feature_demand` constants are distinct single bits and that
 * `InspectionPlan::for_profile` gives each profile a fixed document feature mask.
 */
#include "validation/document/plan.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace velt {
namespace {

TEST(InspectionPlan, FeatureDemandPerProfile) {
  namespace fd = feature_demand;
  // The named bits are distinct single bits.
  const FeatureDemand bits[] = {
      fd::kStructureRoleMap,     fd::kStructureElements,  fd::kStructureTypeUtf8,
      fd::kPdfaLanguageTags,     fd::kPdfuaLanguageTags,  fd::kOptionalContentNames,
      fd::kOptionalContentOrder, fd::kEmbeddedFilesTree,  fd::kNonEmptyFileNames,
      fd::kEmbeddedFileScan,     fd::kEmbeddedFileStreams, fd::kEmbeddedPdfValidation,
      fd::kAssociatedFiles,      fd::kMetadataStreams};
  FeatureDemand seen = 0;
  for (FeatureDemand bit : bits) {
    // `bit & (bit - 1)` clears the lowest set bit, so a zero result means at most one bit is set;
    // for example 0x0040 & 0x003F is 0.
    EXPECT_EQ(bit & (bit - 1), 0u) << bit;
    // No earlier constant may share this bit.
    EXPECT_EQ(seen & bit, 0u) << bit;
    seen |= bit;
  }
  // Expected masks for each profile; b and u levels of the same part get equal masks here.
  const std::pair<ValidationProfile, FeatureDemand> cases[] = {
      {ValidationProfile::PdfA1b, 0x0080}, {ValidationProfile::PdfA1a, 0x008B},
      {ValidationProfile::PdfA2b, 0x2E64}, {ValidationProfile::PdfA2u, 0x2E64},
      {ValidationProfile::PdfA2a, 0x2E6F}, {ValidationProfile::PdfA3b, 0x3664},
      {ValidationProfile::PdfA3u, 0x3664}, {ValidationProfile::PdfA3a, 0x366F},
      {ValidationProfile::PdfUa1, 0x0333},
  };
  for (const auto &[profile, expected] : cases)
    EXPECT_EQ(InspectionPlan::for_profile(profile).document_features, expected)
        << profile_code(profile);
}

} // namespace
} // namespace velt
