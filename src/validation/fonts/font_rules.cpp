#include "validation/core/rule_groups.hpp"

namespace velt {

// The rules of this area arrive with its inspection; until then the group reports nothing.
void validate_fonts_pdfa(const RuleContext &, ValidationFailures &) {}
void validate_fonts_pdfua(const RuleContext &, ValidationFailures &) {}

} // namespace velt
