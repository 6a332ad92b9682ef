#include "validation/core/rule_groups.hpp"
#include "validation/document/preparation.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_header(const RuleContext &, ValidationFailures &) {}
bool validate_trailer_and_catalog(const RuleContext &, ValidationFailures &) { return false; }
void validate_pdfua_header_and_encryption(const RuleContext &, ValidationFailures &) {}
void validate_stream_safety(const RuleContext &, ValidationFailures &) {}
void validate_object_limits(const RuleContext &, ValidationFailures &) {}

} // namespace velt

namespace velt {

bool structure_preflight_failure(const ValidationPreparation &preparation,
                                 ValidationProfile profile) {
  return is_pdfa(profile) && preparation.document.encrypted;
}

} // namespace velt
