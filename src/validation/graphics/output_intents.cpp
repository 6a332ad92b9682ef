/*
 * Checks the PDF/A output-intent rules and finds the output colour space, working only from the
 * output-intent summary built at load time. validate_output_intents runs, for PDF/A profiles only,
 * three checks in a fixed order: destination-profile acceptance, then that all indirect
 * destination profiles are one object, then, for parts 2 and 3, the forbidden PDF/X profile
 * reference. Each check adds at most one failure. pdfa_output_color_space reads only the header of
 * the last PDF/A intent that has a profile stream.
 */
#include "validation/graphics/output_intents.hpp"

#include "validation/core/format.hpp"

#include <string_view>

namespace velt {
namespace {

bool names_pdfa_intent(const OutputIntentSummary &entry) {
  return entry.subtype == "GTS_PDFA1" || entry.subtype == "GTS_PDFA2" ||
         entry.subtype == "GTS_PDFA3";
}

bool has_profile_stream(const OutputIntentSummary &entry) {
  return entry.is_dictionary_based && entry.dest_output_profile_is_stream;
}

// An output profile must describe a printer or a monitor in a colour space that can stand for
// device colour; input-only classes and Lab are not accepted as destinations.
bool accepts_output_profile(const IccHeader &header, ValidationProfile profile) {
  const bool device = header.device_class == "prtr" || header.device_class == "mntr";
  const bool space = header.color_space == "RGB " || header.color_space == "CMYK" ||
                     header.color_space == "GRAY";
  // The major-version bound is exclusive: part 1 accepts major versions 0 to 2 and later parts 0
  // to 4, so a version 4.2 printer profile passes for PDF/A-2 but fails for PDF/A-1.
  const uint8_t below_major = pdfa_part(profile) == 1 ? 3 : 5;
  return device && space && header.version_major < below_major;
}

std::string id_text(PdfObjectId id) { return format("{} {}", id.object_number, id.generation); }

// Gathers one finding per failing intent that has a stream profile, then joins them into one
// failure. Intents whose profile is not a stream are skipped here.
void validate_destination_profiles(ValidationProfile profile, const PdfDocument &document,
                                   ValidationFailures &failures) {
  std::vector<RuleFailure> findings;
  for (const OutputIntentSummary &entry : document.output_intents_summary.entries) {
    if (!has_profile_stream(entry))
      continue;
    std::string text;
    // A readable header decides; only when there is none is the decode error reported, and the
    // short-prefix text is used when neither exists.
    if (const auto &header = entry.dest_output_profile_header) {
      if (accepts_output_profile(*header, profile))
        continue;
      text = format("ICC output profile has class {}, colour space {}, and version {}.{}",
                    debug_quote(header->device_class), debug_quote(header->color_space),
                    header->version_major, header->version_minor);
    } else if (entry.dest_output_profile_decode_error) {
      text = *entry.dest_output_profile_decode_error;
    } else {
      text = "ICC output profile is shorter than the 20-byte header prefix required by this "
             "check";
    }
    findings.push_back(RuleFailure{entry.dest_output_profile_id, std::move(text)});
  }
  if (findings.empty())
    return;
  std::string message;
  // Findings are joined with "; " and prefixed by their id, e.g. "7 0: ICC output profile has
  // class ...; direct profile: ...".
  for (const RuleFailure &finding : findings) {
    if (!message.empty())
      message += "; ";
    if (finding.object_id)
      message += format("{}: {}", id_text(*finding.object_id), finding.description);
    else
      message += format("direct profile: {}", finding.description);
  }
  std::optional<PdfObjectId> object_id;
  // An object id is attached only when exactly one profile failed; with several, the failure has
  // no single location.
  if (findings.size() == 1)
    object_id = findings.front().object_id;
  failures.push(failure("PDFA1B-OUTPUTINTENT-001", message, object_id,
                        FailureCategory::Conformance));
}

// Compares the indirect destination profiles of dictionary-based intents against the first one
// found. Intents without a profile id, such as direct profiles, are skipped. The first mismatch
// yields one failure located at the catalog, and the loop stops.
void validate_single_destination_profile(const PdfDocument &document,
                                         ValidationFailures &failures) {
  std::optional<PdfObjectId> first;
  for (const OutputIntentSummary &entry : document.output_intents_summary.entries) {
    if (!entry.is_dictionary_based || !entry.dest_output_profile_id)
      continue;
    if (!first) {
      first = entry.dest_output_profile_id;
      continue;
    }
    if (*entry.dest_output_profile_id != *first) {
      failures.push(failure(
          "PDFA1B-OUTPUTINTENT-IDENTITY-001",
          format("output intents reference different indirect destination profiles: {} and {}",
                 id_text(*first), id_text(*entry.dest_output_profile_id)),
          document.catalog_reference, FailureCategory::Conformance));
      return;
    }
  }
}

// At most one failure, for the first GTS_PDFX intent that carries /DestOutputProfileRef, located
// at the catalog.
void validate_pdfx_profile_reference(const PdfDocument &document, ValidationFailures &failures) {
  for (const OutputIntentSummary &entry : document.output_intents_summary.entries) {
    if (entry.subtype == "GTS_PDFX" && entry.dest_output_profile_ref_present) {
      failures.push(failure("PDFA1B-OUTPUTINTENT-PROFILE-REF-001",
                            "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef "
                            "entry",
                            document.catalog_reference, FailureCategory::Conformance));
      return;
    }
  }
}

} // namespace

std::optional<std::string>
pdfa_output_color_space(const std::vector<OutputIntentSummary> &entries) {
  const OutputIntentSummary *last = nullptr;
  // Each match overwrites the pointer, so the last matching intent wins even when an earlier one
  // had a readable header.
  for (const OutputIntentSummary &entry : entries)
    if (has_profile_stream(entry) && names_pdfa_intent(entry))
      last = &entry;
  if (!last || !last->dest_output_profile_header)
    return std::nullopt;
  return last->dest_output_profile_header->color_space;
}

void validate_output_intents(ValidationProfile profile, const PdfDocument &document,
                             ValidationFailures &failures) {
  // Non-PDF/A profiles get no output-intent failures.
  if (!is_pdfa(profile))
    return;
  validate_destination_profiles(profile, document, failures);
  validate_single_destination_profile(document, failures);
  if (is_pdfa_2_or_3(profile))
    validate_pdfx_profile_reference(document, failures);
}

} // namespace velt
