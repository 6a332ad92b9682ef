/*
 * Works out which validation profiles a document declares in its XMP identification: PDF/A from
 * the pdfaid:part and conformance values, PDF/UA from the pdfuaid:part value. declared_profiles
 * checks first for an XMP parse error and then for missing XMP. It then validates each
 * identification schema that is present, and returns PDF/A before PDF/UA. declared_profile narrows
 * that list to one profile and reports several as an error. Every rejection is a ValidationError
 * whose text quotes the offending values through debug_quote, debug_list and debug_optional.
 */
#include "validation/core/format.hpp"
#include "validation/document/preparation.hpp"
#include "validation/xmp/identification.hpp"

namespace velt {

namespace {

// The conformance must be exactly one character and the match is case-sensitive, and part 1 has no
// U level. For example, part 2 with "U" gives PdfA2u, while part 1 with "U", part 2 with "b" and
// part 3 with "AB" all give nullopt.
std::optional<ValidationProfile> pdfa_profile_for(int32_t part, std::string_view conformance) {
  using P = ValidationProfile;
  if (conformance.size() != 1)
    return std::nullopt;
  const char letter = conformance.front();
  switch (part) {
  case 1:
    return letter == 'B'   ? std::optional(P::PdfA1b)
           : letter == 'A' ? std::optional(P::PdfA1a)
                           : std::nullopt;
  case 2:
    return letter == 'B'   ? std::optional(P::PdfA2b)
           : letter == 'A' ? std::optional(P::PdfA2a)
           : letter == 'U' ? std::optional(P::PdfA2u)
                           : std::nullopt;
  case 3:
    return letter == 'B'   ? std::optional(P::PdfA3b)
           : letter == 'A' ? std::optional(P::PdfA3a)
           : letter == 'U' ? std::optional(P::PdfA3u)
                           : std::nullopt;
  default:
    return std::nullopt;
  }
}

std::unexpected<ValidationError> invalid(std::string text) {
  return std::unexpected(ValidationError::invalid_profile_declaration(std::move(text)));
}

ValidationResult<ValidationProfile> declared_pdfa(const XmpMetadata &xmp) {
  // Both no part value and several part values are rejected; an empty list prints as "none" in the
  // message.
  if (xmp.pdfa_parts.size() != 1)
    return invalid(
        format("expected exactly one pdfaid:part value, found {}", debug_list(xmp.pdfa_parts)));
  const auto part = xmp_integer_value(xmp.pdfa_parts.front());
  if (!part)
    return invalid(
        format("pdfaid:part value {} is not an integer", debug_quote(xmp.pdfa_parts.front())));
  // Several conformance values are rejected here; an empty list passes this check, and the missing
  // value is then reported below.
  if (xmp.pdfa_conformances.size() > 1)
    return invalid(format("expected at most one pdfaid:conformance value, found {}",
                          debug_list(xmp.pdfa_conformances)));
  const std::optional<std::string> &conformance = xmp.pdfa_conformance;
  if (conformance)
    if (const auto profile = pdfa_profile_for(*part, *conformance))
      return *profile;
  // Reached when no conformance value is present or the pair names no supported profile, for
  // example part 4 with "B" or part 1 with "U".
  return invalid(format("pdfaid:part {} and pdfaid:conformance {} do not identify a supported "
                        "PDF/A profile",
                        *part, debug_optional(conformance)));
}

ValidationResult<ValidationProfile> declared_pdfua(const XmpMetadata &xmp) {
  if (xmp.pdfua_parts.size() != 1)
    return invalid(
        format("expected exactly one pdfuaid:part value, found {}", debug_list(xmp.pdfua_parts)));
  const auto part = xmp_integer_value(xmp.pdfua_parts.front());
  if (!part)
    return invalid(
        format("pdfuaid:part value {} is not an integer", debug_quote(xmp.pdfua_parts.front())));
  // Only part 1 is accepted; any other integer, such as 2, is an invalid declaration rather than a
  // missing one.
  if (*part == 1)
    return ValidationProfile::PdfUa1;
  return invalid(format("pdfuaid:part {} does not identify a supported PDF/UA profile", *part));
}

} // namespace

ValidationResult<std::vector<ValidationProfile>> declared_profiles(const PdfDocument &document) {
  // An XMP parse error is checked before XMP presence, so an unreadable packet counts as an
  // invalid declaration, not a missing one.
  if (document.xmp_parse_error)
    return invalid(format("XMP metadata could not be parsed: {}", *document.xmp_parse_error));
  if (!document.xmp)
    return std::unexpected(ValidationError::missing_profile_declaration());
  const XmpMetadata &xmp = *document.xmp;
  // Office suites write both schemas, and PDF/A and PDF/UA are made to be combined: a file may
  // declare one of each. Each declaration must be valid on its own.
  std::vector<ValidationProfile> profiles;
  // PDF/A is pushed before PDF/UA, which fixes the order of the result. An invalid declaration in
  // either schema ends the call, even when the other schema is valid.
  if (xmp.pdfa_identification_present) {
    auto profile = declared_pdfa(xmp);
    if (!profile)
      return std::unexpected(std::move(profile).error());
    profiles.push_back(*profile);
  }
  if (xmp.pdfua_identification_present) {
    auto profile = declared_pdfua(xmp);
    if (!profile)
      return std::unexpected(std::move(profile).error());
    profiles.push_back(*profile);
  }
  // XMP can be present and still carry neither identification schema; that case counts as missing,
  // not invalid.
  if (profiles.empty())
    return std::unexpected(ValidationError::missing_profile_declaration());
  return profiles;
}

ValidationResult<ValidationProfile> declared_profile(const PdfDocument &document) {
  auto profiles = declared_profiles(document);
  if (!profiles)
    return std::unexpected(std::move(profiles).error());
  // The error carries every declared profile so its message can name them all. front() below is
  // reached only with exactly one entry, because an empty result already returned an error.
  if (profiles->size() > 1)
    return std::unexpected(ValidationError::several_profile_declarations(std::move(*profiles)));
  return profiles->front();
}

} // namespace velt
