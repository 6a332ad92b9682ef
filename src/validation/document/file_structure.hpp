#pragma once
// Shared pieces of the file-structure, stream and object-limit rules.
//
// Some of these rules also read what the content pass records about content streams (hexadecimal
// strings, inline-image filters, out-of-range operands). The accessors below read those fields of
// the content summary when it has them and see "nothing recorded" until then, so the rules need
// no change when the content executor arrives.
#include "validation/content/content_support.hpp"
#include "validation/core/report.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velt::content_findings {

inline const std::vector<RuleFailure> kNone{};
inline const std::optional<std::string> kNoContext{};

#define VELT_CONTENT_LIST(field)                                                                   \
  template <class Summary>                                                                         \
  [[nodiscard]] const std::vector<RuleFailure> &field(const Summary &summary) {                    \
    if constexpr (requires { summary.field; })                                                     \
      return summary.field;                                                                        \
    else                                                                                           \
      return kNone;                                                                                \
  }
VELT_CONTENT_LIST(out_of_range_integers)
VELT_CONTENT_LIST(out_of_range_reals)
VELT_CONTENT_LIST(underflow_reals_pdfa_2)
VELT_CONTENT_LIST(overlong_names)
VELT_CONTENT_LIST(overlong_strings)
VELT_CONTENT_LIST(overlong_strings_pdfa_2)
#undef VELT_CONTENT_LIST

template <class Summary> [[nodiscard]] bool has_odd_hex_string(const Summary &summary) {
  if constexpr (requires { summary.has_odd_hex_string; })
    return summary.has_odd_hex_string;
  else
    return false;
}

template <class Summary> [[nodiscard]] bool has_non_hex_character(const Summary &summary) {
  if constexpr (requires { summary.has_non_hex_character; })
    return summary.has_non_hex_character;
  else
    return false;
}

template <class Summary>
[[nodiscard]] const std::optional<std::string> &
inline_image_invalid_filter_context(const Summary &summary) {
  if constexpr (requires { summary.inline_image_invalid_filter_context; })
    return summary.inline_image_invalid_filter_context;
  else
    return kNoContext;
}

} // namespace velt::content_findings
