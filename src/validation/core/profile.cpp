/*
 * Maps the nine validation profiles to short codes, display names and rule-id prefixes through one
 * table indexed by enum value, and parses user text into a profile. The predicates that rules use
 * compare enum values directly, so they also depend on the enum order.
 */
#include "validation/core/profile.hpp"

#include "validation/core/unicode.hpp"

namespace velt {

namespace {

struct ProfileRow {
  ValidationProfile profile;
  std::string_view code;
  std::string_view prefix; // empty: ids stay as stored
  uint64_t implemented;
};

// Row order must match the enum values 0 to 8, because row() indexes the table by enum value.
constexpr ProfileRow kRows[] = {
    {ValidationProfile::PdfA1b, "1b", "", 134}, {ValidationProfile::PdfA1a, "1a", "", 140},
    {ValidationProfile::PdfA2b, "2b", "PDFA2B", 144}, {ValidationProfile::PdfA2a, "2a", "PDFA2A", 154},
    {ValidationProfile::PdfA2u, "2u", "PDFA2U", 146}, {ValidationProfile::PdfA3b, "3b", "PDFA3B", 146},
    {ValidationProfile::PdfA3a, "3a", "PDFA3A", 156}, {ValidationProfile::PdfA3u, "3u", "PDFA3U", 148},
    {ValidationProfile::PdfUa1, "ua1", "", 104},
};

const ProfileRow &row(ValidationProfile p) { return kRows[static_cast<uint8_t>(p)]; }

} // namespace

std::expected<ValidationProfile, ParseValidationProfileError> profile_from_str(std::string_view text) {
  // The text is trimmed of Unicode white space, then hyphens, slashes and underscores are dropped
  // and ASCII letters lowered: PDF/A-2u becomes pdfa2u.
  std::string trimmed = unicode::trim_white_space(text);
  std::string normalized;
  normalized.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c == '-' || c == '/' || c == '_')
      continue;
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    normalized.push_back(c);
  }
  std::string_view rest = normalized;
  std::string ua;
  // A pdfua prefix is rewritten to ua plus the rest, so pdfua1 becomes ua1. Other texts of four or
  // more characters must start with pdfa, which is removed; shorter texts such as 2b or ua1 are
  // matched as they are.
  if (rest.size() > 4 && rest.starts_with("pdfua")) {
    ua = "ua" + std::string(rest.substr(5));
    rest = ua;
  } else if (rest.size() >= 4) {
    if (!rest.starts_with("pdfa"))
      return std::unexpected(ParseValidationProfileError{std::string(text)});
    rest.remove_prefix(4);
  }
  for (const auto &r : kRows)
    if (r.code == rest)
      return r.profile;
  // The error keeps the caller's original text, not the normalised one.
  return std::unexpected(ParseValidationProfileError{std::string(text)});
}

std::string_view profile_code(ValidationProfile p) { return row(p).code; }

std::string profile_display(ValidationProfile p) {
  if (p == ValidationProfile::PdfUa1)
    return "PDF/UA-1";
  return "PDF/A-" + std::string(row(p).code);
}

std::optional<int> pdfa_part(ValidationProfile p) {
  if (p == ValidationProfile::PdfUa1)
    return std::nullopt;
  // The first character of the code is the part digit and the second is the conformance letter: 2u
  // gives 2 and 'u'.
  return row(p).code[0] - '0';
}

std::optional<char> pdfa_conformance(ValidationProfile p) {
  if (p == ValidationProfile::PdfUa1)
    return std::nullopt;
  return row(p).code[1];
}

bool is_pdfa(ValidationProfile p) { return p != ValidationProfile::PdfUa1; }

bool is_pdfa_2_or_3(ValidationProfile p) {
  // Relies on the enum placing the six part 2 and part 3 profiles in the contiguous range 2 to 7.
  return p >= ValidationProfile::PdfA2b && p <= ValidationProfile::PdfA3u;
}

bool requires_tagged_structure(ValidationProfile p) {
  return p == ValidationProfile::PdfA1a || p == ValidationProfile::PdfA2a ||
         p == ValidationProfile::PdfA3a;
}

bool permits_transparency(ValidationProfile p) {
  return p != ValidationProfile::PdfA1b && p != ValidationProfile::PdfA1a;
}

bool permits_xref_streams(ValidationProfile p) { return permits_transparency(p); }

uint64_t implemented_check_count(ValidationProfile p) { return row(p).implemented; }

// Ids starting PDFA1A- or PDFA1B- have their first six characters replaced by the profile's
// prefix: PDFA1B-6.1.2 under PdfA2u becomes PDFA2U-6.1.2. Profiles with an empty prefix, and ids
// of other forms, are returned unchanged.
std::string remap_local_rule_id(ValidationProfile p, std::string_view rule_id) {
  std::string_view prefix = row(p).prefix;
  if (prefix.empty())
    return std::string(rule_id);
  if (rule_id.size() > 6 && (rule_id.starts_with("PDFA1A-") || rule_id.starts_with("PDFA1B-"))) {
    std::string out(prefix);
    out.push_back('-');
    out.append(rule_id.substr(7));
    return out;
  }
  return std::string(rule_id);
}

} // namespace velt
