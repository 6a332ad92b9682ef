#pragma once
// The nine validation profiles, their text forms and the predicates rules use to decide
// whether they apply.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velt {

enum class ValidationProfile : uint8_t {
  PdfA1b = 0,
  PdfA1a = 1,
  PdfA2b = 2,
  PdfA2a = 3,
  PdfA2u = 4,
  PdfA3b = 5,
  PdfA3a = 6,
  PdfA3u = 7,
  PdfUa1 = 8,
};

inline constexpr ValidationProfile kAllProfiles[] = {
    ValidationProfile::PdfA1b, ValidationProfile::PdfA1a, ValidationProfile::PdfA2b,
    ValidationProfile::PdfA2a, ValidationProfile::PdfA2u, ValidationProfile::PdfA3b,
    ValidationProfile::PdfA3a, ValidationProfile::PdfA3u, ValidationProfile::PdfUa1};

struct ParseValidationProfileError {
  std::string input; // the caller's text, untrimmed and unchanged
  [[nodiscard]] std::string message() const { return "unknown validation profile: " + input; }
};

[[nodiscard]] std::expected<ValidationProfile, ParseValidationProfileError>
profile_from_str(std::string_view text);

// "1b" ... "ua1".
[[nodiscard]] std::string_view profile_code(ValidationProfile p);
// "PDF/A-2u", "PDF/UA-1".
[[nodiscard]] std::string profile_display(ValidationProfile p);

[[nodiscard]] std::optional<int> pdfa_part(ValidationProfile p);
[[nodiscard]] std::optional<char> pdfa_conformance(ValidationProfile p);
[[nodiscard]] bool is_pdfa(ValidationProfile p);
[[nodiscard]] bool is_pdfa_2_or_3(ValidationProfile p);
[[nodiscard]] bool requires_tagged_structure(ValidationProfile p);
[[nodiscard]] bool permits_transparency(ValidationProfile p);
[[nodiscard]] bool permits_xref_streams(ValidationProfile p);
[[nodiscard]] uint64_t implemented_check_count(ValidationProfile p);

// The reported form of a stored rule id.
[[nodiscard]] std::string remap_local_rule_id(ValidationProfile p, std::string_view rule_id);

} // namespace velt
