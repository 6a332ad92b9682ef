// libFuzzer target: the whole validation. The last input byte picks one of the nine profiles; the
// bytes before it are validated exhaustively and then lazily (the compliance-only answer), with
// small limits. The two modes must agree: a lazy verdict that differs from the exhaustive one
// aborts, as does an error in one mode that the other does not share. The one allowed
// difference: exhaustive mode may reach a safety limit after lazy mode has already answered
// "not compliant" and stopped.
#include "validation/core/validation.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace {

// Small bounds keep each run fast; a bomb still has to stop at them.
constexpr velt::SafetyLimits kLimits{
    .max_input_size = 1 << 20,
    .max_decoded_stream_size = 1 << 20,
    .max_total_decoded_content_size = 8 << 20,
    .max_form_invocations = 1000,
    .max_object_count = 100000,
    .max_reference_depth = 64,
    .max_xref_revisions = 64,
    .max_table_span = 64,
    .max_table_grid_rows = 256,
    .max_table_grid_columns = 256,
    .max_table_grid_cells = 16384,
    .max_unicode_cmap_mappings = 100000,
};

[[noreturn]] void disagree(velt::ValidationProfile profile, const std::string &what) {
  std::fprintf(stderr, "lazy/exhaustive disagreement under %s: %s\n",
               velt::profile_display(profile).c_str(), what.c_str());
  std::abort();
}

std::string verdict(bool compliant) { return compliant ? "compliant" : "not compliant"; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const velt::ValidationProfile profile =
      velt::kAllProfiles[data[size - 1] % std::size(velt::kAllProfiles)];
  const std::span<const uint8_t> bytes(data, size - 1);

  auto exhaustive = velt::validate_bytes_with_mode(bytes, profile, kLimits,
                                                   velt::ValidationMode::Exhaustive);
  auto lazy = velt::validate_bytes_lazy(bytes, profile, kLimits);

  if (exhaustive && lazy) {
    if (exhaustive->profile != lazy->profile)
      disagree(profile, "the two modes validated different profiles");
    if (exhaustive->is_compliant != lazy->is_compliant)
      disagree(profile, "exhaustive " + verdict(exhaustive->is_compliant) + ", lazy " +
                            verdict(lazy->is_compliant));
    return 0;
  }
  if (!exhaustive && !lazy) {
    if (exhaustive.error().kind() != lazy.error().kind())
      disagree(profile, "exhaustive raised \"" + exhaustive.error().message() +
                            "\", lazy raised \"" + lazy.error().message() + "\"");
    return 0;
  }
  if (!exhaustive) {
    const std::string message = exhaustive.error().message();
    if (exhaustive.error().kind() == velt::ValidationErrorKind::SafetyLimit && !lazy->is_compliant)
      return 0;
    disagree(profile, "exhaustive raised \"" + message + "\", lazy answered " +
                          verdict(lazy->is_compliant));
  }
  disagree(profile, "lazy raised \"" + lazy.error().message() + "\", exhaustive answered " +
                        verdict(exhaustive->is_compliant));
}
