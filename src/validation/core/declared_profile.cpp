#include "validation/document/preparation.hpp"

namespace velt {

ValidationResult<ValidationProfile> declared_profile(const PdfDocument &document) {
  // Until XMP packets are parsed, no document declares a profile.
  (void)document;
  return std::unexpected(ValidationError::missing_profile_declaration());
}

} // namespace velt
