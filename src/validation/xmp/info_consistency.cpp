/*
 * For the PDF/A-1 profiles, compares Info dictionary entries with their XMP counterparts and
 * pushes a metadata failure, tied to the Info object, for each entry that does not agree. A text
 * entry must equal the packet's single counterpart exactly. Author must equal the sole dc:creator
 * of a sole creator container. Dates go through dates_equivalent and are skipped when the packet's
 * predefined value-type check has already recorded that XMP date as malformed, so that set must be
 * filled before this runs.
 */
#include "validation/xmp/info_consistency.hpp"

#include "validation/core/format.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/xmp/dates.hpp"
#include "validation/xmp/namespaces.hpp"

#include <array>

namespace velt {

namespace {

// Lists every XMP value, so a failure caused by two counterparts shows both of them.
std::string mismatch_message(std::string_view key, std::string_view info_text,
                             std::string_view xmp_name, const std::vector<std::string> &values) {
  return format("Info {} {} is not equivalent to {} {}", key, debug_quote(info_text), xmp_name,
                debug_list(values));
}

void push_metadata_failure(std::string_view rule_id, std::string_view message,
                           std::optional<PdfObjectId> info_object, ValidationFailures &failures) {
  failures.push(failure(rule_id, message, info_object, FailureCategory::Metadata));
}

// An Info entry agrees when the packet gives exactly one counterpart that `agrees` accepts.
template <class Agrees>
void compare_entry(const std::map<std::string, std::string> &info_values, std::string_view key,
                   const std::vector<std::string> &xmp_values, Agrees agrees,
                   std::string_view rule_id, std::string_view xmp_name,
                   std::optional<PdfObjectId> info_object, ValidationFailures &failures) {
  // The map compares with the default std::less, so the key is copied into a std::string for the
  // lookup.
  const auto entry = info_values.find(std::string(key));
  // An absent Info entry is never reported, whatever the packet holds.
  if (entry == info_values.end())
    return;
  // Zero or several counterparts fail. For example, two xmp:CreatorTool values fail even when one
  // of them equals the Info text.
  if (xmp_values.size() == 1 && agrees(entry->second, xmp_values.front()))
    return;
  push_metadata_failure(rule_id, mismatch_message(key, entry->second, xmp_name, xmp_values),
                        info_object, failures);
}

// A text entry agrees when the counterpart has the same text.
void compare_text_field(const std::map<std::string, std::string> &info_values, std::string_view key,
                        const std::vector<std::string> &xmp_values, std::string_view rule_id,
                        std::string_view xmp_name, std::optional<PdfObjectId> info_object,
                        ValidationFailures &failures) {
  compare_entry(
      info_values, key, xmp_values,
      [](const std::string &info, const std::string &xmp) { return info == xmp; }, rule_id,
      xmp_name, info_object, failures);
}

// The entry that the predefined value-type check records for a malformed xmp date property;
// such a date is reported there once, and not compared here again.
std::string malformed_date_entry(std::string_view local_name) {
  // For example, "ModifyDate" gives "{", the xmp namespace, "}ModifyDate (date)". It must match
  // the text of the value-type finding exactly, or the date is compared a second time.
  std::string entry = "{";
  entry.append(xmp_ns::kXmp).append("}").append(local_name).append(" (date)");
  return entry;
}

void compare_date_field(const XmpMetadata &xmp, const std::map<std::string, std::string> &info,
                        std::string_view key, const std::vector<std::string> &xmp_values,
                        std::string_view rule_id, std::string_view xmp_local_name,
                        std::string_view xmp_name, std::optional<PdfObjectId> info_object,
                        ValidationFailures &failures) {
  // Unlike a text entry, a date with no XMP counterpart is not reported here.
  if (xmp_values.empty() ||
      xmp.invalid_predefined_xmp_value_types.contains(malformed_date_entry(xmp_local_name)))
    return;
  compare_field(info, key, xmp_values, rule_id, xmp_name, info_object, failures);
}

} // namespace

// Dates agree by dates_equivalent rather than by text, so differently written but equivalent dates
// pass.
void compare_field(const std::map<std::string, std::string> &info_values, std::string_view key,
                   const std::vector<std::string> &xmp_values, std::string_view rule_id,
                   std::string_view xmp_name, std::optional<PdfObjectId> info_object,
                   ValidationFailures &failures) {
  compare_entry(
      info_values, key, xmp_values,
      [](const std::string &info, const std::string &xmp) { return dates_equivalent(info, xmp); },
      rule_id, xmp_name, info_object, failures);
}

void validate_info_consistency(const RuleContext &ctx, ValidationFailures &failures) {
  // Only PDF/A-1 ties the Info dictionary to the packet.
  if (ctx.profile != ValidationProfile::PdfA1b && ctx.profile != ValidationProfile::PdfA1a)
    return;
  const PdfDocument &document = ctx.document;
  const std::map<std::string, std::string> &info = document.info.values;
  const std::optional<PdfObjectId> info_object = document.info_object;
  // Without a parsed packet every Info text entry lacks its counterpart.
  const XmpMetadata no_packet;
  // A default XmpMetadata has empty value lists, so every present Info text entry fails the size
  // test.
  const XmpMetadata &xmp = document.xmp ? *document.xmp : no_packet;

  compare_text_field(info, "Title", xmp.title_x_default, "PDFA1B-INFO-TITLE-001",
                     "dc:title['x-default']", info_object, failures);

  if (const auto author = info.find("Author"); author != info.end()) {
    // Needs a parsed packet, exactly one creator container and exactly one creator. With no
    // packet, the empty list is what the message shows.
    const bool agrees = document.xmp && xmp.creator_container_count == 1 &&
                        xmp.creators.size() == 1 && xmp.creators.front() == author->second;
    if (!agrees) {
      const std::string creators = debug_list(xmp.creators);
      push_metadata_failure("PDFA1B-INFO-AUTHOR-001",
                            format("Info Author {} does not equal the sole dc:creator entry {}",
                                   debug_quote(author->second), creators),
                            info_object, failures);
    }
  }

  compare_text_field(info, "Subject", xmp.description_x_default, "PDFA1B-INFO-SUBJECT-001",
                     "dc:description['x-default']", info_object, failures);
  compare_text_field(info, "Keywords", xmp.keywords, "PDFA1B-INFO-KEYWORDS-001", "pdf:Keywords",
                     info_object, failures);
  compare_text_field(info, "Creator", xmp.creator_tools, "PDFA1B-INFO-CREATOR-001",
                     "xmp:CreatorTool", info_object, failures);
  compare_text_field(info, "Producer", xmp.producers, "PDFA1B-INFO-PRODUCER-001", "pdf:Producer",
                     info_object, failures);

  // Dates are compared only when a packet was parsed.
  if (!document.xmp)
    return;
  compare_date_field(xmp, info, "CreationDate", xmp.create_dates, "PDFA1B-INFO-CREATIONDATE-001",
                     "CreateDate", "xmp:CreateDate", info_object, failures);
  compare_date_field(xmp, info, "ModDate", xmp.modify_dates, "PDFA1B-INFO-MODDATE-001",
                     "ModifyDate", "xmp:ModifyDate", info_object, failures);
}

} // namespace velt
