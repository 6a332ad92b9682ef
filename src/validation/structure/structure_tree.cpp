#include "validation/structure/structure_tree.hpp"

#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/document/object_resolution.hpp"
#include "validation/structure/language.hpp"
#include "validation/structure/structure_walk.hpp"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace velt {

// Calls `visit` in K order for each direct kid that resolves to a dictionary with an /S name. Each
// call gets the kid's dictionary, its object id when K names it by reference, and its standard
// type under `role_map`. Integer kids (MCIDs), non-dictionaries and dictionaries without /S are
// skipped without a call. An absent K, or one that resolves to nothing, yields no calls.
Result<void> for_each_structure_kid(const LoadedDocument &document, const PdfDictionary &element,
                                    const ResolvedRoleMap &role_map, uint64_t max_reference_depth,
                                    const std::function<bool(const StructureKid &)> &visit) {
  const PdfObject *k = element.get("K");
  if (k == nullptr)
    return {};
  // K is resolved here only to tell an array of kids from a single kid. `add` resolves each entry
  // again by itself.
  VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *k, max_reference_depth));
  if (value == nullptr)
    return {};
  // False once `visit` wants no more.
  auto add = [&](const PdfObject &entry) -> Result<bool> {
    VELT_TRY(const PdfObject *kid, resolve_optional(document.objects, entry, max_reference_depth));
    // A null result or a non-dictionary value (for example an MCID integer) is skipped. Returning
    // true keeps the loop going.
    const PdfDictionary *dictionary = kid ? kid->as_dictionary() : nullptr;
    if (dictionary == nullptr)
      return true;
    VELT_TRY(auto s, resolved_name(document.objects, *dictionary, "S", max_reference_depth));
    if (!s)
      return true;
    std::optional<PdfObjectId> id;
    // Only an entry written as a reference gives an id. A dictionary written directly inside K
    // gets none.
    if (const PdfObjectId *ref = entry.as_reference())
      id = *ref;
    return visit(StructureKid{dictionary, id, role_map.standard_type(*s)});
  };
  // Each array entry is passed unresolved, so that `add` can read a reference id from it before
  // resolving it.
  if (const pdf::PdfArray *array = value->as_array()) {
    for (const PdfObject &entry : *array) {
      VELT_TRY(bool more, add(entry));
      if (!more)
        break;
    }
    return {};
  }
  // A single kid given by reference keeps its id.
  VELT_TRY(bool more, add(*k));
  (void)more;
  return {};
}

// Fills `out` with the direct kids from for_each_structure_kid and stops once `out` holds
// `max_entries` of them. For example, with max_entries 3 and five kids, the first three are kept.
Result<void> direct_structure_kids(const LoadedDocument &document, const PdfDictionary &element,
                                   const ResolvedRoleMap &role_map, uint64_t max_reference_depth,
                                   uint64_t max_entries, std::vector<StructureKid> &out) {
  // `out` is a reused buffer (the walk passes kids_), so the previous element's kids must not
  // remain.
  out.clear();
  return for_each_structure_kid(document, element, role_map, max_reference_depth,
                                [&](const StructureKid &kid) {
                                  out.push_back(kid);
                                  return out.size() < max_entries;
                                });
}

namespace {

using T = StandardType;

// The facts an element hands down to its kids. These are its standard type (empty when /S is
// missing or unmapped, and at the root), the page from the nearest /Pg that is a reference, and
// whether a /Lang is in force on it or on an ancestor.
struct WalkContext {
  std::optional<StandardType> parent_type;
  std::optional<PdfObjectId> parent_page;
  bool parent_has_lang = false;
};

// One entry of the explicit walk stack: a K value to inspect, or the end of an element whose id
// leaves the current path.
struct Pending {
  const PdfObject *value = nullptr; // nullptr: an exit entry
  // Count of K levels below the root's K. visit rejects an entry deeper than max_reference_depth.
  uint64_t depth = 0;
  // The context the kids in `value` inherit from the element whose K this is.
  WalkContext context;
  // For an exit entry, the id removed from ancestors_ when the entry is popped.
  PdfObjectId exit_id{};
  // `value` already resolved, when the element read it for its own checks.
  const PdfObject *resolved = nullptr;
};

// An empty type matches nothing. So a kid with no standard type fails every membership check, such
// as "L, LI or Caption".
bool is_one_of(std::optional<StandardType> type, std::initializer_list<StandardType> types) {
  if (!type)
    return false;
  for (StandardType t : types)
    if (*type == t)
      return true;
  return false;
}

// Maps H1 to H6 to levels 1 to 6. Every other type, H included, has no level.
std::optional<uint8_t> heading_level(StandardType type) {
  switch (type) {
  case T::H1: return 1;
  case T::H2: return 2;
  case T::H3: return 3;
  case T::H4: return 4;
  case T::H5: return 5;
  case T::H6: return 6;
  default: return std::nullopt;
  }
}

// Adapter that forwards to pdf::PdfObjectIdHash, so that object ids can key the ancestor set.
struct ObjectIdHash {
  std::size_t operator()(const PdfObjectId &id) const noexcept {
    return pdf::PdfObjectIdHash{}(id);
  }
};

// Depth-first walk of the structure tree. It holds the walk stack, the current path, the step
// count and the per-document caches, and it writes straight into the shared summary.
class StructureWalk {
public:
  // role_map_ refers to summary.role_map, so the role map must already be resolved when the walk
  // is built. inspect_structure_tree does this before it constructs the walk.
  StructureWalk(const LoadedDocument &document, const SafetyLimits &limits, FeatureDemand demand,
                DocumentFeatureSummary &summary, const PdfDictionary *class_map)
      : document_(document), objects_(document.objects), limits_(limits), demand_(demand),
        summary_(summary), role_map_(summary.role_map), class_map_(class_map),
        table_input_{document, limits, summary.role_map} {}

  // Runs until the stack is empty. The first error from any visit stops the walk and is returned,
  // leaving any findings already recorded in the summary.
  Result<void> run(const PdfObject &root_kids) {
    stack_.push_back({&root_kids, 0, WalkContext{}, {}});
    while (!stack_.empty()) {
      // The entry is copied out before the pop, because visit pushes onto stack_ and a reference
      // into the vector would not survive that.
      Pending item = stack_.back();
      stack_.pop_back();
      if (item.value == nullptr) {
        // An exit entry means every descendant of the element has been visited. Its id leaves the
        // path, so a later sibling may reuse the same object without being taken for a cycle.
        ancestors_.erase(item.exit_id);
        continue;
      }
      VELT_TRY_VOID(visit(*item.value, item.resolved, item.depth, item.context));
    }
    return {};
  }

private:
  bool wants(FeatureDemand bit) const { return (demand_ & bit) != 0; }
  uint64_t depth_limit() const { return limits_.max_reference_depth; }

  // Handles one K value. Arrays are split onto the stack, MCR dictionaries feed language data,
  // OBJR dictionaries are ignored, and any other dictionary is treated as a structure element. An
  // element is inspected before its kids are queued.
  Result<void> visit(const PdfObject &value, const PdfObject *resolved, uint64_t depth,
                     const WalkContext &context) {
    if (depth > limits_.max_reference_depth)
      return std::unexpected(PdfError::reference_depth(limits_.max_reference_depth));
    // Saturating increment: the counter stops at UINT64_MAX instead of wrapping to 0.
    steps_ = steps_ == UINT64_MAX ? steps_ : steps_ + 1;
    // Every visited value counts toward this limit, including arrays and values that turn out not
    // to be dictionaries.
    if (steps_ > limits_.max_object_count)
      return std::unexpected(PdfError::too_many_objects(steps_, limits_.max_object_count));
    // `resolved` is already set when the parent element resolved its K for its own checks. This
    // saves a second resolution.
    if (resolved == nullptr) {
      VELT_TRY(resolved, resolve_optional(objects_, value, depth_limit()));
    }
    if (resolved == nullptr)
      return {};
    // Entries keep this value's depth plus one, so a chain of nested arrays also counts toward the
    // depth limit.
    if (const pdf::PdfArray *array = resolved->as_array()) {
      // Reversed, so that the entries come off the stack in order.
      for (auto it = array->rbegin(); it != array->rend(); ++it)
        stack_.push_back({&*it, depth + 1, context, {}});
      return {};
    }
    const PdfDictionary *dictionary = resolved->as_dictionary();
    if (dictionary == nullptr)
      return {};
    std::optional<PdfObjectId> id;
    // Only elements reached by reference can be on the current path. Meeting one of them again is
    // a cycle, and it is reported with the reference-depth error.
    if (const PdfObjectId *ref = value.as_reference()) {
      if (ancestors_.contains(*ref))
        return std::unexpected(PdfError::reference_depth(limits_.max_reference_depth));
      id = *ref;
    }
    // Marked-content and object references are content, not structure elements.
    VELT_TRY(auto type, resolved_name(objects_, *dictionary, "Type", depth_limit()));
    if (type == "MCR") {
      // An MCR's content only gets a language when some ancestor supplies one. Without the
      // role-map demand, MCRs are skipped entirely.
      if (wants(feature_demand::kRoleMap) && context.parent_has_lang)
        VELT_TRY_VOID(record_mcr(*dictionary, context));
      return {};
    }
    if (type == "OBJR")
      return {};
    // The exit entry is pushed before the K entry. The stack pops in reverse order, so the
    // element's whole subtree is processed before the id leaves ancestors_.
    if (id) {
      ancestors_.insert(*id);
      stack_.push_back({nullptr, 0, {}, *id});
    }
    const PdfObject *k = dictionary->get("K");
    const PdfObject *kids = nullptr;
    if (k != nullptr) {
      // K is resolved once here. The same pointer is used by inspect_element and then travels in
      // the Pending entry's `resolved` field.
      VELT_TRY(kids, resolve_optional(objects_, *k, depth_limit()));
    }
    VELT_TRY_VOID(inspect_element(*dictionary, id, kids, context));
    // next_context_ has just been set by inspect_children inside inspect_element. It is copied
    // into the entry now, before the next element visited overwrites it.
    if (k != nullptr)
      stack_.push_back({k, depth + 1, next_context_, {}, kids});
    return {};
  }

  // Records the pair (page, MCID) in tagged_text_language. The MCR's own /Pg overrides the
  // inherited page, but only when /Pg is a reference. Nothing is recorded unless both a page and
  // an integer MCID are known.
  Result<void> record_mcr(const PdfDictionary &mcr, const WalkContext &context) {
    std::optional<PdfObjectId> page = context.parent_page;
    if (const PdfObject *pg = mcr.get("Pg"); pg && pg->as_reference())
      page = *pg->as_reference();
    VELT_TRY(auto mcid, resolved_integer(objects_, mcr, "MCID", depth_limit()));
    if (page && mcid)
      summary_.tagged_text_language.emplace(*page, *mcid);
    return {};
  }

  // Appends one finding to the given list. `id` is empty for elements that were not reached by
  // reference.
  void add(std::vector<RuleFailure> &list, std::optional<PdfObjectId> id, std::string text) {
    list.push_back(RuleFailure{id, std::move(text)});
  }

  // `kids` is the element's K, resolved (nullptr when absent).
  Result<void> inspect_element(const PdfDictionary &element, std::optional<PdfObjectId> id,
                               const PdfObject *kids, const WalkContext &context) {
    // Language tags of the element.
    if (wants(feature_demand::kPdfaLanguage)) {
      // The element's language entries are checked once under each tag rule. Each failure goes to
      // that rule's own list.
      if (auto f = inspect_dictionary_with(document_, element, id, "structure element",
                                           is_language_tag, depth_limit()))
        summary_.language_failures.push_back(std::move(*f));
      if (auto f = inspect_dictionary_with(document_, element, id, "structure element",
                                           is_language_tag_pdfa23, depth_limit()))
        summary_.language_failures_pdfa23.push_back(std::move(*f));
    }
    if (wants(feature_demand::kPdfuaLanguage)) {
      if (auto f = inspect_dictionary_with(document_, element, id, "structure element",
                                           is_language_tag_pdfua1, depth_limit()))
        summary_.language_failures_pdfua1.push_back(std::move(*f));
    }

    // /S is read for every element, whatever the demand, because the unmapped-type check and the
    // standard type both depend on it.
    VELT_TRY(std::optional<std::string_view> s,
             resolved_name(objects_, element, "S", depth_limit()));
    if (s) {
      // Collects each distinct /S name once. inspect_structure_tree later checks them against the
      // role map.
      if (summary_.structure_types.find(*s) == summary_.structure_types.end())
        summary_.structure_types.emplace(*s);
      if (wants(feature_demand::kUnicodeTypes) && !unicode::is_valid_utf8(*s))
        add(summary_.invalid_unicode_structure_types, id,
            "a structure element /S name is not valid UTF-8");
    }

    // standard stays empty when /S is missing or the name does not map to a standard type.
    std::optional<StandardType> standard;
    if (s)
      standard = role_map_.standard_type(*s);
    // When kids_ is not cleared here, it keeps the previous element's kids. Only check_element
    // reads kids_.
    if (wants(feature_demand::kElementChecks))
      VELT_TRY_VOID(check_element(element, id, kids, s, standard, context));

    // This always runs, even when no checks are wanted, because it sets next_context_ for the
    // kids.
    return inspect_children(element, id, kids, context, standard);
  }

  // Runs the element-level structure rules against the parent's type from `context`. Each rule
  // appends at most one finding for this element to its list.
  Result<void> check_element(const PdfDictionary &element, std::optional<PdfObjectId> id,
                             const PdfObject *kids, std::optional<std::string_view> s,
                             std::optional<StandardType> standard, const WalkContext &context) {
    StructureTreeSummary &sum = summary_;
    // Only the presence of /P is checked, not what it points to.
    if (!contains_key(element, "P"))
      add(sum.structure_elements_missing_parent, id,
          "a structure element dictionary does not contain the /P parent entry");
    // TOCI is matched on the raw /S name, while the parent is matched on its mapped standard type.
    if (s == "TOCI" && context.parent_type != T::TOC)
      add(sum.toci_elements_not_contained_in_toc, id,
          "a TOCI structure element is not contained in a TOC structure element");
    // A TOC's children are judged by their own type, an unmapped one included.
    if (context.parent_type == T::TOC && !is_one_of(standard, {T::TOC, T::TOCI, T::Caption}))
      add(sum.toc_elements_with_invalid_children, id,
          "a TOC structure element contains a child other than TOC, TOCI, or Caption");
    // All the rules below depend on a standard type. An unmapped element only gets the checks
    // above.
    if (!standard)
      return {};
    const StandardType type = *standard;

    if (type == T::Form)
      VELT_TRY_VOID(check_form(element, id));

    const std::optional<StandardType> parent = context.parent_type;
    // An empty parent type (a root kid, or an unmapped parent) fails every one of these
    // containment rules.
    switch (type) {
    case T::LI:
      if (parent != T::L)
        add(sum.li_elements_not_contained_in_list, id,
            "an LI structure element is not contained in an L structure element");
      break;
    case T::LBody:
      if (parent != T::LI)
        add(sum.lbody_elements_not_contained_in_li, id,
            "an LBody structure element is not contained in an LI structure element");
      break;
    case T::TR:
      if (!is_one_of(parent, {T::Table, T::THead, T::TBody, T::TFoot}))
        add(sum.tr_elements_not_contained_in_table_section, id,
            "a TR structure element is not contained in a Table, THead, TBody, or TFoot "
            "structure element");
      break;
    case T::TH:
      if (parent != T::TR)
        add(sum.th_elements_not_contained_in_tr, id,
            "a TH structure element is not contained in a TR structure element");
      break;
    case T::TD:
      if (parent != T::TR)
        add(sum.td_elements_not_contained_in_tr, id,
            "a TD structure element is not contained in a TR structure element");
      break;
    case T::THead:
    case T::TBody:
    case T::TFoot:
      if (parent != T::Table)
        add(type == T::THead   ? sum.thead_elements_not_contained_in_table
            : type == T::TBody ? sum.tbody_elements_not_contained_in_table
                               : sum.tfoot_elements_not_contained_in_table,
            id,
            format("a {} structure element is not contained in a Table structure element",
                   standard_type_name(type)));
      break;
    default:
      break;
    }

    // Every H is recorded here. It becomes a finding only if an H1 to H6 is also seen somewhere in
    // the document, which inspect_structure_tree checks after the walk.
    if (type == T::H) {
      add(sum.h_heading_elements, id,
          "an H structure element is present together with H1-H6 structure elements");
    } else if (auto level = heading_level(type)) {
      // Levels are compared in walk order across the whole document. The first heading must be H1.
      // After H2, an H4 skips (2 + 1 < 4), while H3 and any lower number such as H1 are accepted.
      const bool skips = sum.last_heading_level ? *sum.last_heading_level + 1 < *level
                                                : *level != 1;
      if (skips)
        add(sum.heading_elements_with_invalid_nesting, id,
            format("heading level H{} skips an intervening heading level", *level));
      sum.last_heading_level = *level;
      sum.uses_hn = true;
    }

    // Only lists, items, tables of contents and elements with two kids or more read their
    // kids here; the others would pay a second resolution of each kid for nothing.
    kids_.clear();
    // Only a K array counts as several kids. A single kid, or a K array of one entry, leaves kids_
    // empty unless the element is an L, LI or TOC.
    const bool several_kids = kids && kids->as_array() && kids->as_array()->size() > 1;
    if (several_kids || is_one_of(type, {T::L, T::LI, T::TOC}))
      VELT_TRY_VOID(direct_structure_kids(document_, element, role_map_, depth_limit(),
                                          limits_.max_object_count, kids_));
    // Only counted when kids_ was filled. An element outside L, LI and TOC with a single kid
    // always gives zero.
    uint64_t h_kids = 0;
    for (const StructureKid &kid : kids_)
      h_kids += kid.standard_type == T::H ? 1 : 0;
    if (h_kids > 1)
      add(sum.structure_elements_with_multiple_h_children, id,
          "a structure element contains more than one H child");

    // Figure and Formula need a non-empty /Alt, or else an /ActualText string. An empty
    // /ActualText still counts.
    if (type == T::Figure || type == T::Formula) {
      VELT_TRY(bool alt, has_non_empty_string_entry(objects_, element, "Alt", depth_limit()));
      bool actual_text = false;
      if (!alt) {
        // /ActualText is read only when /Alt does not already satisfy the rule.
        VELT_TRY(actual_text, is_string_entry(element, "ActualText"));
      }
      if (!alt && !actual_text)
        add(type == T::Figure ? sum.figure_elements_missing_alternative_text
                              : sum.formula_elements_missing_alternative_text,
            id,
            format("a {} structure element has neither a non-empty /Alt nor an /ActualText "
                   "string",
                   standard_type_name(type)));
    }

    // A Caption at index 0 is allowed. Any kid after it that is a Caption sets caption_late. Kids
    // with no standard type count as "other".
    if (type == T::L) {
      bool caption_late = false, other = false;
      for (std::size_t i = 0; i < kids_.size(); ++i) {
        caption_late |= i > 0 && kids_[i].standard_type == T::Caption;
        other |= !is_one_of(kids_[i].standard_type, {T::L, T::LI, T::Caption});
      }
      if (caption_late)
        add(sum.list_elements_with_caption_not_first, id,
            "an L structure element contains a Caption child after its first child");
      if (other)
        add(sum.list_elements_with_invalid_children, id,
            "an L structure element contains a child other than L, LI, or Caption");
    } else if (type == T::LI) {
      // One finding at most per LI: the loop stops at the first bad kid.
      for (const StructureKid &kid : kids_)
        if (!is_one_of(kid.standard_type, {T::Lbl, T::LBody})) {
          add(sum.list_items_with_invalid_children, id,
              "an LI structure element contains a child other than Lbl or LBody");
          break;
        }
    } else if (type == T::TOC) {
      // Index 0 is skipped, so only a Caption after the first kid is reported.
      for (std::size_t i = 1; i < kids_.size(); ++i)
        if (kids_[i].standard_type == T::Caption) {
          add(sum.toc_elements_with_caption_not_first, id,
              "a TOC structure element contains a Caption child after its first child");
          break;
        }
    }

    // These rules use their own kid list from table_structure_kids, not kids_.
    if (is_one_of(type, {T::TR, T::THead, T::TBody, T::TFoot}))
      VELT_TRY_VOID(check_table_section(element, id, type));
    if (type == T::Table)
      VELT_TRY_VOID(check_table(element, id));

    if (type == T::Note)
      VELT_TRY_VOID(check_note(element, id));
    return {};
  }

  // True only when the entry resolves to a string. An empty string counts, while a missing entry
  // or one that resolves to nothing does not.
  Result<bool> is_string_entry(const PdfDictionary &dictionary, std::string_view key) {
    const PdfObject *entry = dictionary.get(key);
    if (entry == nullptr)
      return false;
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, *entry, depth_limit()));
    return value != nullptr && value->as_string() != nullptr;
  }

  // A TR may only hold TH and TD. THead, TBody and TFoot may only hold TR. The first offending kid
  // produces a single finding and ends the loop.
  Result<void> check_table_section(const PdfDictionary &element, std::optional<PdfObjectId> id,
                                   StandardType type) {
    // table_kids_ is a reused buffer, filled fresh for this element.
    VELT_TRY_VOID(table_structure_kids(table_input_, element, type == T::TR, table_kids_));
    for (const StructureKid &kid : table_kids_) {
      if (type == T::TR ? !is_one_of(kid.standard_type, {T::TH, T::TD})
                        : kid.standard_type != T::TR) {
        StructureTreeSummary &sum = summary_;
        if (type == T::TR)
          add(sum.tr_elements_with_invalid_children, id,
              "a TR structure element contains a child other than TH or TD");
        else
          add(type == T::THead   ? sum.thead_elements_with_invalid_children
              : type == T::TBody ? sum.tbody_elements_with_invalid_children
                                 : sum.tfoot_elements_with_invalid_children,
              id,
              format("a {} structure element contains a child other than TR",
                     standard_type_name(type)));
        break;
      }
    }
    return {};
  }

  // A table's findings depend on its subtree alone: a table reached again (shared) gives the
  // same findings without a second grid.
  Result<void> check_table(const PdfDictionary &element, std::optional<PdfObjectId> id) {
    // The key is the dictionary's address. The same object reached from two parents hits the
    // cache, and its findings are appended to the summary again for each visit.
    auto it = table_cache_.find(&element);
    if (it == table_cache_.end()) {
      VELT_TRY(TableFindings findings, inspect_table(table_input_, element, id));
      it = table_cache_.emplace(&element, std::move(findings)).first;
    }
    const TableFindings &f = it->second;
    StructureTreeSummary &sum = summary_;
    // Copies the findings rather than moving them, because the cached entry must stay intact for
    // later visits.
    auto append = [](std::vector<RuleFailure> &to, const std::vector<RuleFailure> &from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    append(sum.table_elements_with_invalid_children, f.invalid_children);
    append(sum.table_elements_with_multiple_captions, f.multiple_captions);
    append(sum.table_elements_with_caption_not_first_or_last, f.caption_not_first_or_last);
    append(sum.table_elements_with_multiple_theads, f.multiple_theads);
    append(sum.table_elements_with_multiple_tfoots, f.multiple_tfoots);
    append(sum.table_elements_with_tfoot_without_tbody, f.tfoot_without_tbody);
    append(sum.table_elements_with_thead_without_tbody, f.thead_without_tbody);
    append(sum.table_elements_with_unequal_column_row_spans, f.unequal_column_row_spans);
    append(sum.table_elements_with_unequal_row_column_spans, f.unequal_row_column_spans);
    append(sum.table_cells_with_intersections, f.cell_intersections);
    append(sum.table_cells_with_undetermined_headers, f.undetermined_headers);
    append(sum.table_cells_with_undefined_headers, f.undefined_headers);
    return {};
  }

  // A Note needs a non-empty /ID string that no other Note uses. Ownership of each ID lives in the
  // summary, so it holds across the whole walk.
  Result<void> check_note(const PdfDictionary &element, std::optional<PdfObjectId> id) {
    StructureTreeSummary &sum = summary_;
    const PdfObject *entry = element.get("ID");
    const pdf::PdfString *text = nullptr;
    if (entry != nullptr) {
      VELT_TRY(const PdfObject *value, resolve_optional(objects_, *entry, depth_limit()));
      if (value != nullptr)
        text = value->as_string();
    }
    // A missing /ID, one that does not resolve to a string, and an empty string all give the same
    // finding.
    if (text == nullptr || text->bytes.empty()) {
      add(sum.note_elements_missing_id, id,
          "a Note structure element does not contain a non-empty /ID string");
      return {};
    }
    constexpr std::string_view kShared = "a Note structure element has an ID shared with another Note";
    // The first Note with a given ID becomes its owner, and a lone owner produces no finding.
    auto [owner, inserted] = sum.note_id_owners.emplace(text->bytes, id);
    if (inserted)
      return {};
    // The owner is reported only at the first duplicate. For three Notes A, B and C with one ID,
    // B's visit reports A and B, and C's visit reports only C.
    if (sum.duplicate_note_ids.insert(text->bytes).second)
      add(sum.note_elements_with_duplicate_id, owner->second, std::string(kShared));
    add(sum.note_elements_with_duplicate_id, id, std::string(kShared));
    return {};
  }

  // An attribute dictionary with /O /PrintField and a /Role name, among a dictionary or an
  // array of them; remembered per attribute object, since many elements can share one.
  Result<bool> has_print_field_role(const PdfObject &attributes) {
    // The cache is keyed by the resolved object, so different references to the same attribute
    // object share one result.
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, attributes, depth_limit()));
    if (value == nullptr)
      return false;
    if (auto it = role_attributes_.find(value); it != role_attributes_.end())
      return it->second;
    auto test = [&](const PdfObject &candidate) -> Result<bool> {
      VELT_TRY(const PdfObject *resolved, resolve_optional(objects_, candidate, depth_limit()));
      const PdfDictionary *dictionary = resolved ? resolved->dictionary_like() : nullptr;
      if (dictionary == nullptr)
        return false;
      VELT_TRY(auto owner, resolved_name(objects_, *dictionary, "O", depth_limit()));
      // /O must resolve to the name PrintField. Any /Role name is then enough.
      if (owner != "PrintField")
        return false;
      VELT_TRY(auto role, resolved_name(objects_, *dictionary, "Role", depth_limit()));
      return role.has_value();
    };
    bool found = false;
    if (const pdf::PdfArray *array = value->as_array()) {
      uint64_t read = 0;
      for (const PdfObject &entry : *array) {
        // At most max_object_count array entries are tested. Entries beyond that are treated as
        // not found.
        if (read++ >= limits_.max_object_count)
          break;
        VELT_TRY(found, test(entry));
        if (found)
          break;
      }
    } else {
      VELT_TRY(found, test(*value));
    }
    // Both true and false results are cached.
    role_attributes_.emplace(value, found);
    return found;
  }

  // Looks `class_name` up in the ClassMap and tests the attribute objects it maps to. The result
  // is cached by name, and a name missing from the map is cached as false.
  Result<bool> class_has_print_field_role(std::string_view class_name) {
    if (class_map_ == nullptr)
      return false;
    if (auto it = role_classes_.find(std::string(class_name)); it != role_classes_.end())
      return it->second;
    bool found = false;
    if (const PdfObject *entry = class_map_->get(class_name)) {
      VELT_TRY(found, has_print_field_role(*entry));
    }
    role_classes_.emplace(std::string(class_name), found);
    return found;
  }

  // A Form passes if its /A attributes, or any class named in /C, carry a PrintField /Role.
  // Otherwise it must have exactly one OBJR kid whose object is a Widget annotation.
  Result<void> check_form(const PdfDictionary &element, std::optional<PdfObjectId> id) {
    if (const PdfObject *a = element.get("A")) {
      VELT_TRY(bool role, has_print_field_role(*a));
      if (role)
        return {};
    }
    if (const PdfObject *c = element.get("C")) {
      VELT_TRY(const PdfObject *classes, resolve_optional(objects_, *c, depth_limit()));
      if (classes != nullptr) {
        // /C holds either a single class name or an array of them.
        if (auto name = classes->name_bytes()) {
          VELT_TRY(bool role, class_has_print_field_role(*name));
          if (role)
            return {};
        } else if (const pdf::PdfArray *array = classes->as_array()) {
          uint64_t read = 0;
          for (const PdfObject &entry : *array) {
            // Class names are read up to max_object_count entries. Non-name entries are skipped.
            if (read++ >= limits_.max_object_count)
              break;
            VELT_TRY(const PdfObject *resolved, resolve_optional(objects_, entry, depth_limit()));
            auto name = resolved ? resolved->name_bytes() : std::nullopt;
            if (!name)
              continue;
            VELT_TRY(bool role, class_has_print_field_role(*name));
            if (role)
              return {};
          }
        }
      }
    }
    VELT_TRY(bool widget_child, has_single_widget_child(element));
    if (!widget_child)
      add(summary_.form_elements_without_role_with_invalid_children, id,
          "a Form structure element without a /Role attribute does not have exactly one OBJR "
          "child identifying a Widget annotation");
    return {};
  }

  // K must be a single OBJR dictionary, or an array holding exactly one. The OBJR's /Type must
  // resolve to OBJR, its /Obj must be an indirect reference, and the object it refers to must have
  // /Subtype Widget.
  Result<bool> has_single_widget_child(const PdfDictionary &element) {
    const PdfObject *k = element.get("K");
    if (k == nullptr)
      return false;
    VELT_TRY(const PdfObject *value, resolve_optional(objects_, *k, depth_limit()));
    if (value == nullptr)
      return false;
    if (const pdf::PdfArray *array = value->as_array()) {
      // An array of any other length fails, even if one of its entries would qualify.
      if (array->size() != 1)
        return false;
      VELT_TRY(value, resolve_optional(objects_, array->front(), depth_limit()));
      if (value == nullptr)
        return false;
    }
    const PdfDictionary *objr = value->as_dictionary();
    if (objr == nullptr)
      return false;
    VELT_TRY(auto type, resolved_name(objects_, *objr, "Type", depth_limit()));
    const PdfObject *obj = objr->get("Obj");
    if (type != "OBJR" || obj == nullptr || obj->as_reference() == nullptr)
      return false;
    VELT_TRY(const PdfObject *annotation, resolve_optional(objects_, *obj, depth_limit()));
    const PdfDictionary *dictionary = annotation ? annotation->dictionary_like() : nullptr;
    if (dictionary == nullptr)
      return false;
    VELT_TRY(auto subtype, resolved_name(objects_, *dictionary, "Subtype", depth_limit()));
    return subtype == "Widget";
  }

  // Checks the texts' language and sets the context of the kids in `next_context_`.
  Result<void> inspect_children(const PdfDictionary &element, std::optional<PdfObjectId> id,
                                const PdfObject *kids, const WalkContext &context,
                                std::optional<StandardType> standard) {
    // Any /Lang that resolves to a non-null value counts. Its tag is not validated here, since
    // inspect_element does that.
    bool own_lang = false;
    if (const PdfObject *lang = element.get("Lang")) {
      VELT_TRY(const PdfObject *value, resolve_optional(objects_, *lang, depth_limit()));
      own_lang = value != nullptr && !value->is_null();
    }
    // The kids inherit a language as soon as this element or any ancestor has one.
    const bool has_lang = own_lang || context.parent_has_lang;
    std::optional<PdfObjectId> page = context.parent_page;
    if (const PdfObject *pg = element.get("Pg"); pg && pg->as_reference())
      page = *pg->as_reference();

    // Each of /ActualText, /Alt and /E that is a string needs a language in force. The comments
    // name the catalog /Lang as an allowed source.
    if (wants(feature_demand::kElementChecks) && !has_lang) {
      VELT_TRY(bool actual_text, is_string_entry(element, "ActualText"));
      if (actual_text)
        add(summary_.actual_text_language_failures, id,
            "a structure element /ActualText string has no local, inherited, or catalog /Lang");
      VELT_TRY(bool alt, is_string_entry(element, "Alt"));
      if (alt)
        add(summary_.alt_text_language_failures, id,
            "a structure element /Alt string has no local, inherited, or catalog /Lang");
      VELT_TRY(bool expansion, is_string_entry(element, "E"));
      if (expansion)
        add(summary_.expansion_text_language_failures, id,
            "a structure element /E string has no local, inherited, or catalog /Lang");
    }

    // Integer entries of K are marked-content ids on the inherited or own page. They are recorded
    // as language-covered text under that page.
    if (wants(feature_demand::kRoleMap) && has_lang && page && kids != nullptr) {
      if (const pdf::PdfInteger *mcid = kids->as_integer()) {
        summary_.tagged_text_language.emplace(*page, mcid->value);
      } else if (const pdf::PdfArray *array = kids->as_array()) {
        for (const PdfObject &entry : *array)
          if (const pdf::PdfInteger *mcid = entry.as_integer())
            summary_.tagged_text_language.emplace(*page, mcid->value);
      }
    }
    // Unmapped elements pass an empty type down, so their kids' containment checks treat them as
    // having no known parent.
    next_context_ = WalkContext{standard, page, has_lang};
    return {};
  }

  const LoadedDocument &document_;
  const ObjectTable &objects_;
  const SafetyLimits &limits_;
  FeatureDemand demand_;
  DocumentFeatureSummary &summary_;
  const ResolvedRoleMap &role_map_;
  const PdfDictionary *class_map_;
  TableCheckInput table_input_;
  // Entries still to visit, popped from the back. It holds element K values, array entries and
  // exit markers.
  std::vector<Pending> stack_;
  // Set by inspect_children for the element being visited, then copied into its K entry by visit.
  WalkContext next_context_;
  // Ids of the referenced elements on the current path from the root, used to catch cycles.
  std::unordered_set<PdfObjectId, ObjectIdHash> ancestors_;
  // Values visited so far, bounded by max_object_count.
  uint64_t steps_ = 0;
  // Reused buffer of the current element's direct kids. It is only valid during check_element.
  std::vector<StructureKid> kids_;
  std::vector<StructureKid> table_kids_;
  // Attribute-object results keyed by the resolved object's address.
  std::unordered_map<const PdfObject *, bool> role_attributes_;
  // ClassMap results keyed by class name.
  std::unordered_map<std::string, bool> role_classes_;
  // Table findings keyed by the table dictionary's address, so that shared tables are checked
  // once.
  std::unordered_map<const PdfDictionary *, TableFindings> table_cache_;
};

// The RoleMap entries whose value is a name. With `utf8_failures`, every key and value that is
// not UTF-8 is reported there too: both are structure type names, which PDF/A-2 and 3 read as
// UTF-8 text like /S (ISO 32000-1, 7.3.5).
Result<std::map<std::string, std::string, std::less<>>>
read_role_map(const ObjectTable &objects, const PdfDictionary &root,
              std::optional<PdfObjectId> root_id, uint64_t depth,
              std::vector<RuleFailure> *utf8_failures) {
  // Resolved map from structure type name to the name it is mapped to. A missing or non-dictionary
  // RoleMap gives an empty map.
  std::map<std::string, std::string, std::less<>> mappings;
  const PdfObject *entry = root.get("RoleMap");
  if (entry == nullptr)
    return mappings;
  VELT_TRY(const PdfObject *value, resolve_optional(objects, *entry, depth));
  const PdfDictionary *role_map = value ? value->as_dictionary() : nullptr;
  if (role_map == nullptr)
    return mappings;
  // Encoding failures are attributed to the RoleMap object when it is indirect, and to the tree
  // root otherwise.
  const std::optional<PdfObjectId> owner =
      entry->as_reference() ? std::optional<PdfObjectId>(*entry->as_reference()) : root_id;
  auto check = [&](std::string_view name, std::string_view what) {
    if (utf8_failures != nullptr && !unicode::is_valid_utf8(name))
      utf8_failures->push_back(
          RuleFailure{owner, format("a StructTreeRoot /RoleMap {} is not valid UTF-8", what)});
  };
  for (const auto &[key, mapped] : *role_map) {
    check(key, "key");
    VELT_TRY(const PdfObject *target, resolve_optional(objects, mapped, depth));
    if (target == nullptr)
      continue;
    // Entries whose value is not a name are left out of the map, but their key has already been
    // checked above.
    if (auto name = target->name_bytes()) {
      check(*name, "value");
      mappings.insert_or_assign(key, std::string(*name));
    }
  }
  return mappings;
}

} // namespace

// Runs only when role-map, element or Unicode checks are wanted. It sets present when a
// StructTreeRoot entry exists and valid only when it resolves to a dictionary. It then resolves
// the role map, walks the tree from the root's K, and draws document-wide conclusions from what
// the walk collected.
Result<void> inspect_structure_tree(const LoadedDocument &document, const PdfDictionary &catalog,
                                    const SafetyLimits &limits, FeatureDemand demand,
                                    DocumentFeatureSummary &summary) {
  using namespace feature_demand;
  const uint64_t depth = limits.max_reference_depth;
  // None of the demanded features needs the tree, so even its presence is not recorded.
  if ((demand & (kRoleMap | kElementChecks | kUnicodeTypes)) == 0)
    return {};
  const PdfObject *entry = catalog.get("StructTreeRoot");
  if (entry == nullptr || entry->is_null())
    return {};
  // The root id is recorded before resolution, so it is available even if the root turns out not
  // to be a dictionary.
  if (const PdfObjectId *ref = entry->as_reference())
    summary.root_object_id = *ref;
  VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *entry, depth));
  // present is set as soon as a non-null entry resolves without error, whatever its type.
  summary.present = true;
  const PdfDictionary *root = value ? value->as_dictionary() : nullptr;
  if (root == nullptr)
    return {};
  summary.valid = true;

  std::map<std::string, std::string, std::less<>> mappings;
  // Unicode checks need the role map names as well, but only for their encoding.
  if (demand & (kRoleMap | kUnicodeTypes)) {
    VELT_TRY(mappings,
             read_role_map(document.objects, *root, summary.root_object_id, depth,
                           (demand & kUnicodeTypes) ? &summary.invalid_unicode_structure_types
                                                    : nullptr));
    // Without the role-map checks the names were read for their encoding alone.
    if (!(demand & kRoleMap))
      mappings.clear();
  }
  // This runs even with an empty mapping, so summary.role_map is ready before the walk uses it.
  summary.role_map = ResolvedRoleMap::resolve(std::move(mappings), limits.max_object_count);
  summary.role_map_has_cycle = summary.role_map.has_cycle;
  summary.role_map_has_standard_remap = summary.role_map.has_standard_remap;

  const PdfDictionary *class_map = nullptr;
  // A ClassMap that is not a dictionary is treated as absent, so only /A can then supply a Form's
  // /Role.
  if (const PdfObject *classes = root->get("ClassMap")) {
    VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *classes, depth));
    class_map = resolved ? resolved->as_dictionary() : nullptr;
  }
  // Without a root K there is nothing to walk, and only the role-map results remain.
  if (const PdfObject *kids = root->get("K")) {
    StructureWalk walk(document, limits, demand, summary, class_map);
    VELT_TRY_VOID(walk.run(*kids));
  }

  // Uses the distinct /S names collected by the walk. One name without a standard type is enough.
  if (demand & kRoleMap)
    for (const std::string &name : summary.structure_types)
      if (!summary.role_map.standard_type(name)) {
        summary.has_unmapped_type = true;
        break;
      }
  // The H findings are moved into this list only when H1 to H6 were also used. Otherwise they stay
  // where the walk put them.
  if ((demand & kElementChecks) && summary.uses_hn)
    summary.heading_elements_with_h_in_presence_of_hn = std::move(summary.h_heading_elements);
  return {};
}

namespace document_features {

// Builds the feature summary for one document. A missing catalog, or one without a dictionary,
// gives a default summary. Catalog language, forms, actions and MarkInfo are read first, then the
// structure tree, then document-level features.
Result<DocumentFeatureSummary> inspect(const LoadedDocument &document,
                                       const std::optional<Catalog> &catalog,
                                       const std::vector<PageEntry> &pages,
                                       const SafetyLimits &limits, FeatureDemand demand,
                                       NestingContext &nesting) {
  DocumentFeatureSummary summary;
  if (!catalog || catalog->dictionary == nullptr)
    return summary;
  const PdfDictionary &dictionary = *catalog->dictionary;
  const uint64_t depth = limits.max_reference_depth;
  summary.catalog_id = catalog->object_id;

  constexpr std::string_view kCatalog = "document catalog";
  // The catalog's language is checked under all three tag rules whatever the demand, unlike
  // structure elements.
  if (auto f = inspect_dictionary_with(document, dictionary, catalog->object_id, kCatalog,
                                       is_language_tag, depth))
    summary.language_failures.push_back(std::move(*f));
  if (auto f = inspect_dictionary_with(document, dictionary, catalog->object_id, kCatalog,
                                       is_language_tag_pdfa23, depth))
    summary.language_failures_pdfa23.push_back(std::move(*f));
  if (auto f = inspect_dictionary_with(document, dictionary, catalog->object_id, kCatalog,
                                       is_language_tag_pdfua1, depth))
    summary.language_failures_pdfua1.push_back(std::move(*f));
  summary.catalog_contains_lang = contains_key(dictionary, "Lang");
  summary.catalog_has_acro_form = contains_key(dictionary, "AcroForm");
  // Any of these four catalog entries marks the document as possibly containing actions. Only the
  // keys' presence is checked.
  summary.catalog_has_action_candidates =
      contains_key(dictionary, "AA") || contains_key(dictionary, "OpenAction") ||
      contains_key(dictionary, "Outlines") || summary.catalog_has_acro_form;

  // The MarkInfo id is recorded even when its value is not a dictionary.
  if (const PdfObject *mark_info = dictionary.get("MarkInfo")) {
    if (const PdfObjectId *ref = mark_info->as_reference())
      summary.mark_info_object_id = *ref;
    VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *mark_info, depth));
    if (const PdfDictionary *info = value ? value->as_dictionary() : nullptr) {
      summary.mark_info_is_dictionary = true;
      // Marked and Suspects are read only when MarkInfo resolves to a dictionary.
      VELT_TRY(summary.marked, resolved_bool(document.objects, *info, "Marked", depth));
      VELT_TRY(summary.suspects, resolved_bool(document.objects, *info, "Suspects", depth));
    }
  }

  // The structure-tree results are copied into their struct_tree_ fields, so the later
  // document-level pass can read them.
  VELT_TRY_VOID(inspect_structure_tree(document, dictionary, limits, demand, summary));
  summary.struct_tree_root_object_id = summary.root_object_id;
  summary.struct_tree_root_present = summary.present;
  summary.struct_tree_root_valid = summary.valid;
  summary.struct_tree_role_map_has_cycle = summary.role_map_has_cycle;
  summary.struct_tree_has_unmapped_type = summary.has_unmapped_type;
  summary.struct_tree_role_map_has_standard_remap = summary.role_map_has_standard_remap;
  VELT_TRY_VOID(inspect_document_level_features(document, *catalog, pages, limits, demand,
                                                nesting, summary));
  return summary;
}

} // namespace document_features
} // namespace velt
