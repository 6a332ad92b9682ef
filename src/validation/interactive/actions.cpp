/*
 * Finds every action the document can trigger and records PDF/A findings about it in an
 * ActionSummary. run visits the catalog /AA and /OpenAction, each page's /AA, each annotation's /A
 * and /AA, the outline tree, then each form field's /AA. Every action found goes to
 * inspect_action, which follows its /Next chain and checks each action with inspect_one. All walks
 * share one WalkCounter bounded by max_object_count and one set of seen action references, so an
 * action reached twice is inspected only where it is first met. Finding paths live in a Contexts
 * tree and are spelled out only for a tally's first finding.
 */
#include "validation/interactive/action_inspection.hpp"

#include "validation/core/format.hpp"
#include "validation/interactive/file_spec.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

namespace velt {

namespace {

// Action types the PDF/A-1 rule accepts; the PDF/A-2 rule in inspect_one also accepts GoToE.
constexpr std::array<std::string_view, 6> kPdfa1Types = {"GoTo", "GoToR",      "Thread",
                                                         "URI",  "Named", "SubmitForm"};
// The only values of /N a Named action may carry.
constexpr std::array<std::string_view, 4> kNamedActions = {"NextPage", "PrevPage", "FirstPage",
                                                           "LastPage"};

bool contains(std::span<const std::string_view> set, std::string_view value) {
  return std::ranges::find(set, value) != set.end();
}

// A context is a node of a path: its parent and the word it adds. Texts are built only for
// the first finding of a list, so a path of 10^5 siblings costs 10^5 small nodes, not 10^10
// bytes.
class Contexts {
public:
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t root(std::string text) { return add(kNone, std::move(text)); }
  uint32_t extend(uint32_t parent, std::string word) { return add(parent, std::move(word)); }
  // Walks parent links from id up to the root, then joins the words root first. Example: root
  // "catalog /OpenAction" extended by " /Next" gives "catalog /OpenAction /Next". The cost is
  // linear in the depth of id.
  [[nodiscard]] std::string text(uint32_t id) const {
    std::vector<uint32_t> path;
    for (uint32_t at = id; at != kNone; at = nodes_[at].parent)
      path.push_back(at);
    std::string out;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
      out += nodes_[*it].word;
    return out;
  }

private:
  struct Node {
    uint32_t parent;
    std::string word;
  };
  // Ids are vector indices, so an id stays valid as the tree grows and a parent always has a
  // smaller id than its children.
  uint32_t add(uint32_t parent, std::string word) {
    nodes_.push_back({parent, std::move(word)});
    return static_cast<uint32_t>(nodes_.size() - 1);
  }
  std::vector<Node> nodes_;
};

// State of one action inspection: the summary it writes into, the shared walk counter, the context
// tree and the sets of references already handled.
class Inspector {
public:
  // depth_ caps both reference resolution and the number of /Next steps from a starting action.
  Inspector(const InteractiveContext &ctx, ActionSummary &summary)
      : ctx_(ctx), document_(ctx.document), depth_(ctx.limits.max_reference_depth),
        summary_(summary), counter_(ctx.limits.max_object_count) {}

  Result<void> run();

private:
  // Resolves d[key] through references; a null pointer when the key is absent.
  Result<const PdfObject *> entry(const PdfDictionary &d, std::string_view key) {
    const PdfObject *value = d.get(key);
    if (!value)
      return nullptr;
    return resolve_optional(document_.objects, *value, depth_);
  }
  // Distinct contexts give distinct texts, so a later finding never equals the first.
  void note(FailureTally &list, std::optional<PdfObjectId> id, uint32_t context,
            std::string_view detail) {
    // Only the first finding of a tally pays for building its path text; every later one only
    // raises the count.
    if (list.empty())
      list.push({id, contexts_.text(context) + std::string(detail)});
    else
      list.count_more(false);
  }
  Result<void> inspect_additional_actions(const PdfObject &value, uint32_t context);
  Result<void> inspect_action(const PdfObject &value, uint32_t context, bool dictionary_source);
  Result<void> inspect_one(const PdfDictionary &action, std::optional<PdfObjectId> id,
                           uint32_t context);
  Result<void> inspect_outlines();

  const InteractiveContext &ctx_;
  const LoadedDocument &document_;
  uint64_t depth_;
  ActionSummary &summary_;
  WalkCounter counter_;
  Contexts contexts_;
  // References already handled for the whole run: actions across every source, outline items so
  // repeats and cycles end, and media clips so each is checked once.
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> seen_actions_, seen_outlines_,
      seen_media_clips_;
};

// Inspects the action under each key of an additional-actions dictionary, the key appended to the
// path; a value that does not resolve to a dictionary adds nothing.
Result<void> Inspector::inspect_additional_actions(const PdfObject &value, uint32_t context) {
  VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, value, depth_));
  const PdfDictionary *triggers = resolved ? resolved->as_dictionary() : nullptr;
  if (!triggers)
    return {};
  for (const auto &trigger : triggers->entries())
    VELT_TRY_VOID(inspect_action(trigger.value, contexts_.extend(context, " /" + trigger.key),
                                 false));
  return {};
}

// Inspects one action and every action its /Next reaches. dictionary_source lets only the starting
// action be read through dictionary_based; /Next actions, and actions from any source passing
// false, must be plain dictionaries.
Result<void> Inspector::inspect_action(const PdfObject &value, uint32_t context,
                                       bool dictionary_source) {
  struct Pending {
    const PdfObject *value;
    uint32_t context;
    // Number of /Next steps from the starting action; above depth_ the walk fails with
    // ReferenceDepth.
    uint64_t depth;
  };
  // Pre-order on an explicit stack: an action, then its /Next actions in order.
  std::vector<Pending> stack{{&value, context, 0}};
  bool first = true;
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    const bool accept_stream = first && dictionary_source;
    first = false;
    if (item.depth > depth_)
      return std::unexpected(PdfError::reference_depth(depth_));
    // Every popped action counts against max_object_count, including one then skipped as already
    // seen.
    VELT_TRY_VOID(counter_.step());
    std::optional<PdfObjectId> id;
    if (const PdfObjectId *ref = item.value->as_reference()) {
      // A reference seen before, from any source, is skipped together with its /Next chain; direct
      // actions carry no id and are never deduplicated.
      if (!seen_actions_.insert(*ref).second)
        continue;
      id = *ref;
    }
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *item.value, depth_));
    const PdfDictionary *action =
        !resolved ? nullptr
                  : (accept_stream ? dictionary_based(*resolved) : resolved->as_dictionary());
    if (!action)
      continue;
    VELT_TRY_VOID(inspect_one(*action, id, item.context));
    VELT_TRY(const PdfObject *next, entry(*action, "Next"));
    if (!next)
      continue;
    if (const pdf::PdfArray *chain = next->as_array()) {
      // Pushed last index first so the stack pops them in array order. Example: /Next [B C] pushes
      // C then B, so B and all of B's /Next chain are inspected before C.
      for (std::size_t i = chain->size(); i-- > 0;)
        stack.push_back({&(*chain)[i], contexts_.extend(item.context, format(" /Next[{}]", i)),
                         item.depth + 1});
    } else {
      // The raw entry is pushed rather than the resolved one, so a reference keeps its id for
      // deduplication and for locating findings.
      stack.push_back({action->get("Next"), contexts_.extend(item.context, " /Next"),
                       item.depth + 1});
    }
  }
  return {};
}

// Applies every per-action rule to one resolved action; id, when set, locates its findings, and
// context names the path for each tally's first finding.
Result<void> Inspector::inspect_one(const PdfDictionary &action, std::optional<PdfObjectId> id,
                                    uint32_t context) {
  VELT_TRY(std::optional<std::string_view> type,
           resolved_name(document_.objects, action, "S", depth_));
  // A missing /S fails both rules; GoToE passes only the PDF/A-2 rule.
  if (!type || !contains(kPdfa1Types, *type))
    note(summary_.invalid_action_types, id, context, " has a missing or forbidden /S");
  if (!type || (!contains(kPdfa1Types, *type) && *type != "GoToE"))
    note(summary_.invalid_action_types_pdfa2, id, context, " has a missing or forbidden /S");
  // Comparing the optional with a string is false when /S is missing, so no /N check runs.
  if (type == "Named") {
    VELT_TRY(std::optional<std::string_view> named,
             resolved_name(document_.objects, action, "N", depth_));
    if (!named || !contains(kNamedActions, *named))
      note(summary_.invalid_named_actions, id, context,
           " has a missing or forbidden named action /N");
  }
  VELT_TRY(const PdfObject *file, entry(action, "F"));
  // Only a /F that resolves to a dictionary is examined; any other /F adds no finding here.
  if (const PdfDictionary *spec = file ? file->as_dictionary() : nullptr) {
    const uint32_t spec_context = contexts_.extend(context, " /F");
    // file_spec::inspect builds the finding text, so it runs only while the tally is empty;
    // afterwards an /EF key only raises the count. It gets the raw /F so a reference keeps its id.
    if (summary_.file_specs_with_embedded_files.empty()) {
      VELT_TRY(std::optional<RuleFailure> embedded,
               file_spec::inspect(document_, *action.get("F"), ctx_.limits,
                                  contexts_.text(spec_context)));
      if (embedded)
        summary_.file_specs_with_embedded_files.push(std::move(*embedded));
    } else if (contains_key(*spec, "EF")) {
      summary_.file_specs_with_embedded_files.count_more(false);
    }
    // An embedded-file specification needs /F and /UF, first as keys, then as resolved strings of
    // at least one byte; each failure goes to its own tally.
    if (contains_key(*spec, "EF")) {
      if (!contains_key(*spec, "F") || !contains_key(*spec, "UF"))
        note(summary_.file_specs_missing_f_or_uf, id, spec_context,
             " embedded-file specification is missing /F or /UF");
      VELT_TRY(bool f, has_non_empty_string_entry(document_.objects, *spec, "F", depth_));
      VELT_TRY(bool uf, has_non_empty_string_entry(document_.objects, *spec, "UF", depth_));
      if (!f || !uf)
        note(summary_.file_specs_missing_or_empty_f_or_uf, id, spec_context,
             " embedded-file specification is missing or has an empty /F or /UF");
    }
  }
  // Only a media rendition (/S MR) with a /C entry is checked; any other shape returns with no
  // finding.
  if (type == "Rendition") {
    VELT_TRY(const PdfObject *rendition_value, entry(action, "R"));
    const PdfDictionary *rendition =
        rendition_value ? dictionary_based(*rendition_value) : nullptr;
    if (!rendition)
      return {};
    VELT_TRY(std::optional<std::string_view> kind,
             resolved_name(document_.objects, *rendition, "S", depth_));
    const PdfObject *clip_entry = rendition->get("C");
    if (kind != "MR" || !clip_entry)
      return {};
    // A clip reached by reference is checked once across all actions.
    if (const PdfObjectId *ref = clip_entry->as_reference())
      if (!seen_media_clips_.insert(*ref).second)
        return {};
    VELT_TRY(const PdfObject *clip_value, resolve_optional(document_.objects, *clip_entry, depth_));
    const PdfDictionary *clip = clip_value ? dictionary_based(*clip_value) : nullptr;
    if (!clip)
      return {};
    if (!contains_key(*clip, "CT"))
      note(summary_.media_clips_missing_ct, id, context, " media clip is missing /CT");
    VELT_TRY(const PdfObject *alt_value, entry(*clip, "Alt"));
    const pdf::PdfArray *alt = alt_value ? alt_value->as_array() : nullptr;
    // /Alt must be a non-empty, even-length array whose odd-indexed members resolve to non-empty
    // strings. Example: [(en) (Intro)] passes; [(en)] fails on length; [(en) ()] fails at index 1.
    bool correct = alt && !alt->empty() && alt->size() % 2 == 0;
    for (std::size_t i = 1; correct && alt && i < alt->size(); i += 2) {
      VELT_TRY(const PdfObject *text, resolve_optional(document_.objects, (*alt)[i], depth_));
      const pdf::PdfString *s = text ? text->as_string() : nullptr;
      correct = s && !s->bytes.empty();
    }
    if (!correct)
      note(summary_.media_clips_missing_alt, id, context,
           " media clip is missing /Alt or /Alt has an incorrect value");
  }
  return {};
}

// Walks the outline tree from the catalog's /Outlines /First, recording every item reached as a
// finding and inspecting each item's /A.
Result<void> Inspector::inspect_outlines() {
  const PdfDictionary *catalog = ctx_.catalog ? ctx_.catalog->dictionary : nullptr;
  if (!catalog)
    return {};
  VELT_TRY(const PdfObject *outlines_value, entry(*catalog, "Outlines"));
  const PdfDictionary *outlines = outlines_value ? outlines_value->as_dictionary() : nullptr;
  const PdfObject *first = outlines ? outlines->get("First") : nullptr;
  if (!first)
    return {};
  // Children on an explicit stack, siblings in a loop: an item, its /A, its children, then
  // its next sibling.
  struct Pending {
    const PdfObject *value;
    uint32_t context;
  };
  // Paths grow as "outline item child sibling ...", one word per step, so a deep or wide outline
  // shares prefixes instead of copying them.
  std::vector<Pending> stack{{first, contexts_.root("outline item")}};
  while (!stack.empty()) {
    Pending item = stack.back();
    stack.pop_back();
    // Follows one sibling chain; it stops at the chain's end, at an item already seen, which also
    // ends cycles, or at a value that is not a dictionary.
    while (item.value) {
      VELT_TRY_VOID(counter_.step());
      std::optional<PdfObjectId> id;
      if (const PdfObjectId *ref = item.value->as_reference()) {
        if (!seen_outlines_.insert(*ref).second)
          break;
        id = *ref;
      }
      VELT_TRY(const PdfObject *resolved,
               resolve_optional(document_.objects, *item.value, depth_));
      const PdfDictionary *node = resolved ? resolved->as_dictionary() : nullptr;
      if (!node)
        break;
      note(summary_.outline_entries, id, item.context, " is an outline entry");
      if (const PdfObject *action = node->get("A"))
        VELT_TRY_VOID(inspect_action(*action, contexts_.extend(item.context, " /A"), true));
      const PdfObject *next = node->get("Next");
      const PdfObject *child = node->get("First");
      // With children, the next sibling waits on the stack while the loop descends; it resumes
      // once the child's chain and all its descendants are done.
      if (child) {
        if (next)
          stack.push_back({next, contexts_.extend(item.context, " sibling")});
        item = {child, contexts_.extend(item.context, " child")};
        continue;
      }
      // 0 is a placeholder used only when next is null, which ends the loop before the context is
      // read.
      item = {next, next ? contexts_.extend(item.context, " sibling") : 0};
    }
  }
  return {};
}

// Source order decides which path owns a shared action's findings: catalog /AA, /OpenAction, page
// /AA, annotations, outlines, then form fields.
Result<void> Inspector::run() {
  const PdfDictionary *catalog = ctx_.catalog ? ctx_.catalog->dictionary : nullptr;
  if (catalog) {
    if (contains_key(*catalog, "AA")) {
      // The catalog /AA is a finding itself; its actions are then inspected as well.
      summary_.catalog_with_additional_actions.push_back(
          {ctx_.catalog->object_id, "document catalog contains /AA"});
      VELT_TRY_VOID(inspect_additional_actions(*catalog->get("AA"), contexts_.root("catalog /AA")));
    }
    if (contains_key(*catalog, "OpenAction"))
      VELT_TRY_VOID(inspect_action(*catalog->get("OpenAction"),
                                   contexts_.root("catalog /OpenAction"), false));
  }
  for (std::size_t p = 0; p < ctx_.pages.size(); ++p) {
    const PdfDictionary &page = *ctx_.pages[p].dictionary;
    if (!contains_key(page, "AA"))
      continue;
    summary_.pages_with_additional_actions.push_back(
        {ctx_.pages[p].id, format("page {} contains /AA", p + 1), static_cast<uint32_t>(p + 1)});
    VELT_TRY_VOID(inspect_additional_actions(*page.get("AA"),
                                             contexts_.root(format("page {} /AA", p + 1))));
  }
  VELT_TRY_VOID(for_each_page_annotation(
      document_, ctx_.pages, ctx_.limits, counter_,
      [&](const PageAnnotation &a) -> Result<void> {
        const PdfDictionary *annotation = a.value.as_dictionary();
        if (!annotation)
          return {};
        const std::string where = format("annotation {} on page {}", a.index, a.page_number);
        VELT_TRY(std::optional<std::string_view> subtype,
                 resolved_name(document_.objects, *annotation, "Subtype", depth_));
        // Widgets carrying /A or /AA are findings themselves; their actions are then inspected
        // like any annotation's.
        if (subtype == "Widget") {
          if (contains_key(*annotation, "A"))
            summary_.widgets_with_actions.push_back(
                {a.object_id, format("{} is a Widget containing /A", where),
                 static_cast<uint32_t>(a.page_number)});
          if (contains_key(*annotation, "AA"))
            summary_.widgets_with_additional_actions.push_back(
                {a.object_id, format("{} is a Widget containing /AA", where),
                 static_cast<uint32_t>(a.page_number)});
        }
        if (contains_key(*annotation, "A"))
          VELT_TRY_VOID(inspect_action(*annotation->get("A"), contexts_.root(where + " /A"),
                                       false));
        if (contains_key(*annotation, "AA"))
          VELT_TRY_VOID(inspect_additional_actions(*annotation->get("AA"),
                                                   contexts_.root(where + " /AA")));
        return {};
      }));
  // Runs even without a catalog; inspect_outlines then returns at once.
  VELT_TRY_VOID(inspect_outlines());
  if (!catalog)
    return {};
  VELT_TRY(const PdfObject *form_value, entry(*catalog, "AcroForm"));
  const PdfDictionary *form = form_value ? dictionary_based(*form_value) : nullptr;
  if (!form)
    return {};
  // The field walk's result is the run's result; each field with /AA is reported, then its
  // triggers are inspected.
  return for_each_form_field(
      document_, *form, ctx_.limits, counter_, [&](const FormField &field) -> Result<void> {
        if (!contains_key(field.dictionary, "AA"))
          return {};
        summary_.fields_with_additional_actions.push_back(
            {field.object_id, format("{} contains /AA", field.description)});
        return inspect_additional_actions(*field.dictionary.get("AA"),
                                          contexts_.root(field.description + " /AA"));
      });
}

} // namespace

// NotApplicable skips every walk and returns the default summary; an error from any walk, such as
// a counter or depth limit, is returned instead of the partial summary.
Result<ActionSummary> inspect_actions(const InteractiveContext &context, InspectionNeed need) {
  ActionSummary out;
  if (need == InspectionNeed::NotApplicable)
    return out;
  Inspector inspector(context, out);
  VELT_TRY_VOID(inspector.run());
  return out;
}

} // namespace velt
