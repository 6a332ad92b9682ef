/*
 * Checks that the names reachable from each page's resources read as UTF-8: font /BaseFont names,
 * and the Separation and DeviceN colourant names found in any array that starts with a name.
 * `inspect` resolves each page's dictionary and its inherited resources, then walks them with an
 * explicit stack. A `Visited` set shared across all pages means each indirect object is walked
 * only once. A resource dictionary already walked replays its direct findings under each later
 * page. The findings are then sorted and deduplicated, and `validate_unicode_names` merges them
 * with the structure-type findings under one rule id for PDF/A-2 and PDF/A-3 profiles.
 */
#include "validation/document/unicode_names.hpp"

#include "pdf/try.hpp"
#include "validation/content/content_executor.hpp"
#include "validation/core/format.hpp"
#include "validation/core/rule_groups.hpp"
#include "validation/core/unicode.hpp"
#include "validation/document/plan.hpp"

#include <algorithm>
#include <unordered_map>

namespace velt {

namespace unicode_names {

namespace {

// The description goes into `owner_findings` before it is moved into the failure, so both get the
// text. `inspect` uses the kept copy to repeat this finding for later pages that share the same
// resources.
void add_finding(std::vector<RuleFailure> &failures, std::optional<PdfObjectId> owner,
                 std::string description, std::vector<std::string> *owner_findings) {
  if (owner_findings)
    owner_findings->push_back(description);
  failures.push_back(RuleFailure{owner, std::move(description)});
}

// Only a value that resolves to a name is tested. A null pointer, an object that does not resolve,
// or a non-name adds nothing. Only errors from resolving references, such as passing
// `max_reference_depth`, come back as a failed result.
Result<void> inspect_name_into(const LoadedDocument &document, const PdfObject *value,
                               std::optional<PdfObjectId> owner, const SafetyLimits &limits,
                               std::vector<RuleFailure> &failures, std::string_view context,
                               std::vector<std::string> *owner_findings) {
  if (!value)
    return {};
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *value, limits.max_reference_depth));
  const pdf::PdfName *name = resolved ? resolved->as_name() : nullptr;
  if (name && !unicode::is_valid_utf8(name->bytes))
    add_finding(failures, owner, format("a {} name is not valid UTF-8", context), owner_findings);
  return {};
}

// `items` is one colour-space array. For Separation, the colourant name is the second element. For
// DeviceN, the second element is an array of names, possibly behind a reference, and each name is
// tested. For example, in `[/DeviceN [/A /B] ...]` both `/A` and `/B` are tested. Any other
// family, or an array whose first element is not a name, gives nothing.
Result<void> inspect_color_space_into(const LoadedDocument &document,
                                      std::span<const PdfObject> items,
                                      std::optional<PdfObjectId> owner,
                                      const SafetyLimits &limits,
                                      std::vector<RuleFailure> &failures,
                                      std::vector<std::string> *owner_findings) {
  const pdf::PdfName *family = items.empty() ? nullptr : items.front().as_name();
  if (!family)
    return {};
  // A Separation array with a single element passes a null value, which `inspect_name_into`
  // ignores.
  if (family->bytes == "Separation")
    return inspect_name_into(document, items.size() > 1 ? &items[1] : nullptr, owner, limits,
                             failures, "Separation colourant", owner_findings);
  if (family->bytes != "DeviceN" || items.size() < 2)
    return {};
  VELT_TRY(const PdfObject *names,
           resolve_optional(document.objects, items[1], limits.max_reference_depth));
  const pdf::PdfArray *array = names ? names->as_array() : nullptr;
  if (!array)
    return {};
  for (const PdfObject &name : *array)
    VELT_TRY_VOID(inspect_name_into(document, &name, owner, limits, failures,
                                    "DeviceN colourant", owner_findings));
  return {};
}

} // namespace

// Public entry points pass no `owner_findings`, so their findings are never replayed.
Result<void> inspect_name(const LoadedDocument &document, const PdfObject *value,
                          std::optional<PdfObjectId> owner, const SafetyLimits &limits,
                          std::vector<RuleFailure> &failures, std::string_view context) {
  return inspect_name_into(document, value, owner, limits, failures, context, nullptr);
}

Result<void> inspect_color_space(const LoadedDocument &document, std::span<const PdfObject> items,
                                 std::optional<PdfObjectId> owner, const SafetyLimits &limits,
                                 std::vector<RuleFailure> &failures) {
  return inspect_color_space_into(document, items, owner, limits, failures, nullptr);
}

namespace {

// One value still to walk: an object, or the resource dictionary a page walk starts from.
struct Pending {
  // Read only when `dictionary` is null.
  const PdfObject *object;
  // Set only for the resource dictionary a page walk starts from, which has no enclosing object
  // here.
  const PdfDictionary *dictionary;
  // The id of the last indirect object reached on this path, or the page id at the start. Every
  // finding on the path is filed under it.
  std::optional<PdfObjectId> owner;
  // Grows by one per dictionary entry, array element or reference followed, and is compared with
  // `max_reference_depth` before the item is used.
  uint64_t depth;
  bool first_owner; // no reference followed yet
};

// Takes values off the stack one at a time. A dictionary gets the font test and then pushes its
// entries. An array gets the colour-space test and then pushes its elements. A reference is
// followed once and takes over as owner. Other values need nothing. The first error ends the whole
// walk.
Result<void> walk(const LoadedDocument &document, Pending start, const SafetyLimits &limits,
                  Visited &visited, std::vector<RuleFailure> &failures,
                  std::vector<std::string> *owner_findings) {
  const uint64_t max_depth = limits.max_reference_depth;
  // Children are pushed in reverse, so that they are walked in entry order, as a recursive walk
  // would: the order decides at which depth a shared object is first met.
  std::vector<Pending> stack{start};
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    // For example, with a limit of 2, a resource dictionary at depth 0 whose entry holds an array
    // containing a reference resolves that reference's target at depth 3. That returns the depth
    // error instead of a finding.
    if (item.depth > max_depth)
      return std::unexpected(PdfError::reference_depth(max_depth));
    // Findings behind a reference carry that object's id and come out of the final deduplication
    // the same for every page. Only the direct findings, filed under the page, need replaying.
    std::vector<std::string> *replay = item.first_owner ? owner_findings : nullptr;
    const PdfDictionary *dictionary =
        item.dictionary ? item.dictionary : item.object->dictionary_like();
    if (dictionary) {
      // The /Type value is resolved through references; an error while doing so aborts the walk.
      VELT_TRY(auto type, resolved_name(document.objects, *dictionary, "Type", max_depth));
      if (type && *type == "Font") {
        VELT_TRY(auto base_font,
                 resolved_name(document.objects, *dictionary, "BaseFont", max_depth));
        if (base_font && !unicode::is_valid_utf8(*base_font))
          add_finding(failures, item.owner, "a font /BaseFont name is not valid UTF-8", replay);
      }
      const auto &entries = dictionary->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        stack.push_back({&it->value, nullptr, item.owner, item.depth + 1, item.first_owner});
      continue;
    }
    const PdfObject &value = *item.object;
    if (const pdf::PdfArray *array = value.as_array()) {
      // Every array whose first element is a name is tried as a colour space. Families other than
      // Separation and DeviceN return at once, so arrays of other names cost one comparison.
      if (!array->empty() && array->front().as_name())
        VELT_TRY_VOID(inspect_color_space_into(document, *array, item.owner, limits, failures,
                                               replay));
      for (auto it = array->rbegin(); it != array->rend(); ++it)
        stack.push_back({&*it, nullptr, item.owner, item.depth + 1, item.first_owner});
      continue;
    }
    if (const PdfObjectId *id = value.as_reference()) {
      // `insert` reports false for an id already walked, including one walked from an earlier
      // page. That keeps cycles and shared objects to a single visit.
      if (!visited.insert(*id))
        continue;
      VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, value, max_depth));
      // A reference that resolves to nothing is dropped without a finding.
      if (resolved)
        stack.push_back({resolved, nullptr, *id, item.depth + 1, false});
    }
  }
  return {};
}

} // namespace

Result<void> inspect_object(const LoadedDocument &document, const PdfObject &object,
                            std::optional<PdfObjectId> owner, const SafetyLimits &limits,
                            uint64_t depth, Visited &visited, std::vector<RuleFailure> &failures,
                            std::vector<std::string> *owner_findings) {
  return walk(document, Pending{&object, nullptr, owner, depth, true}, limits, visited, failures,
              owner_findings);
}

// Pages are handled in list order, so the first page that reaches an object is the one whose
// number its findings carry.
Result<UnicodeNameSummary> inspect(const LoadedDocument &document,
                                   const std::vector<PageEntry> &pages,
                                   const SafetyLimits &limits, InspectionNeed need) {
  UnicodeNameSummary summary;
  // Any need other than Required returns the empty summary without reading a page.
  if (need != InspectionNeed::Required)
    return summary;
  Visited visited;
  // A resource dictionary reached by several pages (inherited from a Pages node, or shared) is
  // walked once: what it contains behind references is visited already, and the findings it
  // gave under the first page's owner are replayed under each later page's owner.
  std::unordered_map<const PdfDictionary *, std::vector<std::string>> walked;
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const PageEntry &page = pages[index];
    // One-based, so the first entry is page 1.
    const auto number = static_cast<uint32_t>(index + 1);
    const PdfDictionary *dictionary = page.dictionary;
    // When the page has an id, only the object under that id is used. A missing or non-dictionary
    // object skips the page even if `page.dictionary` is set.
    if (page.id) {
      const PdfObject *object = document.get(*page.id);
      dictionary = object ? object->as_dictionary() : nullptr;
    }
    if (!dictionary)
      continue;
    VELT_TRY(const PdfDictionary *resources,
             inherited_page_resources(document, *dictionary, limits));
    if (!resources)
      continue;
    // The lookup goes by pointer identity, so only the very same dictionary object counts as
    // already walked. Replayed findings take this page's id and number.
    if (auto known = walked.find(resources); known != walked.end()) {
      for (const std::string &description : known->second)
        summary.failures.push_back(RuleFailure{page.id, description, number});
      continue;
    }
    // The entry is created before the walk so the walk can append the direct findings to it.
    std::vector<std::string> &owner_findings = walked[resources];
    const std::size_t before = summary.failures.size();
    VELT_TRY_VOID(walk(document, Pending{nullptr, resources, page.id, 0, true}, limits, visited,
                       summary.failures, &owner_findings));
    // Everything the walk found is reached through this page's resources.
    for (std::size_t i = before; i < summary.failures.size(); ++i)
      summary.failures[i].page = number;
  }
  auto &failures = summary.failures;
  // `std::optional` ordering puts failures without an object id first. Being stable, the sort
  // keeps equal findings in page order, so `std::unique` below keeps the one from the earliest
  // page.
  std::stable_sort(failures.begin(), failures.end(),
                   [](const RuleFailure &a, const RuleFailure &b) {
                     if (a.object_id != b.object_id)
                       return a.object_id < b.object_id;
                     return a.description < b.description;
                   });
  // One finding per object and text, on the first page that reached it.
  failures.erase(std::unique(failures.begin(), failures.end(),
                             [](const RuleFailure &a, const RuleFailure &b) {
                               return a.object_id == b.object_id &&
                                      a.description == b.description;
                             }),
                 failures.end());
  return summary;
}

} // namespace unicode_names

void validate_unicode_names(const RuleContext &ctx, ValidationFailures &failures) {
  // Only PDF/A-2 and PDF/A-3 profiles are checked; every other profile adds no failure.
  if (!is_pdfa_2_or_3(ctx.profile))
    return;
  // Copied so that the structure-type findings can be appended without changing the shared
  // inspection results.
  std::vector<RuleFailure> findings = ctx.inspections.unicode_names.failures;
  const auto &structure_types = ctx.inspections.document_features.invalid_unicode_structure_types;
  findings.insert(findings.end(), structure_types.begin(), structure_types.end());
  aggregate_failures(findings, "PDFA1B-UNICODE-NAME-001", failures);
}

} // namespace velt
