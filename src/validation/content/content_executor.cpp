/*
 * Executes page content to build a ContentExecutionSummary. ContentExecutor::run walks the pages
 * in order. For each page, execute_page finds the page's resources through /Parent, records the
 * group colour space, runs /Contents and then the annotation appearances. Contents go through
 * execute_contents to either execute_stream or execute_content_array. Every stream is decoded and
 * charged in prepare_stream and tokenised with its inline images cut out. execute_prepared then
 * reads operations one by one and hands each to apply_operation, with summary_ collecting the
 * findings. The graphics-state and marked-content stacks store runs of equal entries, so long runs
 * of identical pushes take one entry each. The array path joins streams whose syntax balances only
 * together, and carries leftover operands from one stream into the next.
 */
#include "validation/content/content_executor.hpp"

#include "validation/content/content_run.hpp"

#include "pdf/try.hpp"
#include "validation/content/content_decode.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace velt {

using namespace content_run;

// ---------------------------------------------------------------------------------------------
// Stacks

void GraphicsStack::push(const GraphicsState &state) {
  // Consecutive equal states share one run with a count, so pushing the same state n times takes
  // one entry; size_ still counts every push.
  if (!runs_.empty() && runs_.back().first == state)
    ++runs_.back().second;
  else
    runs_.emplace_back(state, 1);
  ++size_;
}

// On an empty stack this returns false and leaves `state` unchanged; otherwise it copies out the
// top state and removes one push from its run.
bool GraphicsStack::pop(GraphicsState &state) {
  if (runs_.empty())
    return false;
  state = runs_.back().first;
  if (--runs_.back().second == 0)
    runs_.pop_back();
  --size_;
  return true;
}

// Adds or subtracts n on each counter whose property the run's entry has. Each counter therefore
// equals the number of open entries with that property, for example how many enclosing entries are
// artifacts.
void MarkedContentStack::count(const Run &run, uint64_t n, bool add) {
  auto apply = [&](uint64_t &counter, bool applies) {
    if (applies)
      counter = add ? counter + n : counter - n;
  };
  apply(artifacts_, run.entry.is_artifact);
  apply(tagged_, run.entry.is_tagged_content);
  apply(lang_, run.entry.lang_present);
  apply(actual_text_, run.entry.actual_text_present);
  apply(language_mcids_, run.language);
}

// Runs merge only when both the entry and the language flag match. The counters are updated for a
// single push, whether the push started a new run or extended one.
void MarkedContentStack::push(const MarkedContent &entry, bool language) {
  if (!runs_.empty() && runs_.back().entry == entry && runs_.back().language == language) {
    ++runs_.back().count;
  } else {
    runs_.push_back(Run{entry, language, 1});
  }
  count(runs_.back(), 1, true);
  // Only entries with an MCID enter mcids_, which keeps its own runs of equal MCIDs so that
  // innermost_mcid is a lookup at the back.
  if (entry.mcid) {
    if (!mcids_.empty() && mcids_.back().first == *entry.mcid)
      ++mcids_.back().second;
    else
      mcids_.emplace_back(*entry.mcid, 1);
  }
  ++size_;
}

// Does nothing on an empty stack or when size_ is at or below floor_, so entries at or below that
// floor survive extra closing operators.
void MarkedContentStack::pop() {
  if (runs_.empty() || size_ <= floor_)
    return;
  Run &top = runs_.back();
  count(top, 1, false);
  // Mirrors push: an entry with an MCID added one count to the last MCID run, so closing it takes
  // one away and drops the run at zero.
  if (top.entry.mcid && !mcids_.empty() && --mcids_.back().second == 0)
    mcids_.pop_back();
  if (--top.count == 0)
    runs_.pop_back();
  --size_;
}

// Returns the MCID of the most recently opened entry that has one and is still open, or nothing
// when no open entry has an MCID.
std::optional<int64_t> MarkedContentStack::innermost_mcid() const {
  if (mcids_.empty())
    return std::nullopt;
  return mcids_.back().first;
}

// ---------------------------------------------------------------------------------------------
// Resources

namespace {

// Resolves the category dictionary (such as /Font) and returns the entry under `name` unresolved.
// A missing or non-dictionary step gives nullptr rather than an error; only a failed resolution
// propagates.
Result<const PdfObject *> resource_at_depth(const LoadedDocument &document, uint64_t depth,
                                            const PdfDictionary *resources,
                                            std::string_view category, std::string_view name) {
  if (!resources)
    return nullptr;
  const PdfObject *entry = resources->get(category);
  if (!entry)
    return nullptr;
  VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *entry, depth));
  if (!resolved)
    return nullptr;
  const PdfDictionary *dictionary = resolved->as_dictionary();
  if (!dictionary)
    return nullptr;
  return dictionary->get(name);
}

} // namespace

// Looks in `resources` first and then in `page_resources`. A name counts as inherited when it is
// found in resources that are themselves inherited, or whenever it is found only through the page
// fallback. Names are stored as lossy UTF-8.
Result<const PdfObject *> resource(const LoadedDocument &document, uint64_t max_reference_depth,
                                   const PdfDictionary *resources,
                                   const PdfDictionary *page_resources,
                                   bool resources_are_inherited, std::string_view category,
                                   std::string_view name,
                                   InheritedResourceNames *inherited_resource_names) {
  VELT_TRY(const PdfObject *own,
           resource_at_depth(document, max_reference_depth, resources, category, name));
  if (own) {
    if (resources_are_inherited && inherited_resource_names)
      inherited_resource_names->insert(unicode::utf8_lossy(name));
    return own;
  }
  VELT_TRY(const PdfObject *fallback,
           resource_at_depth(document, max_reference_depth, page_resources, category, name));
  if (fallback && inherited_resource_names)
    inherited_resource_names->insert(unicode::utf8_lossy(name));
  return fallback;
}

// Searches one dictionary only, with no page fallback and no record of inherited names.
Result<const PdfObject *> resource_once(const LoadedDocument &document,
                                        const SafetyLimits &limits,
                                        const PdfDictionary *resources, std::string_view category,
                                        std::string_view name) {
  return resource_at_depth(document, limits.max_reference_depth, resources, category, name);
}

// A reference keys the resource by its object id. A direct object is keyed by the context text, so
// direct objects used in the same context share one key.
ResourceKey resource_key(const PdfObject &object, std::string_view context) {
  if (const PdfObjectId *id = object.as_reference())
    return ResourceKey::Indirect(*id);
  return ResourceKey::Direct(std::string(context));
}

// Walks the page, then its /Parent chain. The first /Resources that resolves to a dictionary wins;
// one that resolves to anything else is skipped and the search goes on upward. The result is
// nullptr when the chain ends without one.
Result<const PdfDictionary *> inherited_page_resources(const LoadedDocument &document,
                                                       const PdfDictionary &page,
                                                       const SafetyLimits &limits) {
  // A loop, not a recursion: the /Parent chain can be as long as the limit allows.
  Visited visited;
  const PdfDictionary *node = &page;
  uint64_t steps = 0;
  while (node) {
    if (const PdfObject *entry = node->get("Resources")) {
      VELT_TRY(const PdfObject *resolved,
               resolve_optional(document.objects, *entry, limits.max_reference_depth));
      if (resolved && resolved->as_dictionary())
        return resolved->as_dictionary();
    }
    const PdfObject *parent = node->get("Parent");
    if (!parent)
      break;
    // A parent reference met twice means a cycle and fails with the depth error. Direct parent
    // dictionaries are not tracked; the step count below bounds them.
    if (const PdfObjectId *id = parent->as_reference())
      if (!visited.insert(*id))
        return std::unexpected(depth_error(limits));
    // Caps the number of /Parent steps at max_reference_depth, whether the parents are references
    // or direct dictionaries.
    if (++steps > limits.max_reference_depth)
      return std::unexpected(depth_error(limits));
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document.objects, *parent, limits.max_reference_depth));
    // A parent that does not resolve to a dictionary ends the walk, and the result is nullptr.
    node = resolved ? resolved->as_dictionary() : nullptr;
  }
  return nullptr;
}

// Concatenates the bytes of every string operand in order, descending depth-first into nested
// arrays and skipping numbers and other objects. The operands (ab) and [(c) -120 [(d)]] give
// "abcd".
std::string collect_shown_text_bytes(std::span<const PdfObject> operands) {
  std::string shown;
  // Arrays inside arrays are walked on an explicit stack.
  std::vector<std::pair<const pdf::PdfArray *, std::size_t>> stack;
  for (const PdfObject &operand : operands) {
    if (const pdf::PdfString *s = operand.as_string()) {
      shown += s->bytes;
      continue;
    }
    const pdf::PdfArray *array = operand.as_array();
    if (!array)
      continue;
    stack.emplace_back(array, 0);
    while (!stack.empty()) {
      // The bound names refer into the top frame. The index moves past an item before a nested
      // array is pushed.
      auto &[items, index] = stack.back();
      if (index == items->size()) {
        stack.pop_back();
        continue;
      }
      const PdfObject &item = (*items)[index++];
      if (const pdf::PdfString *s = item.as_string())
        shown += s->bytes;
      else if (const pdf::PdfArray *inner = item.as_array())
        stack.emplace_back(inner, 0);
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------------------------
// Streams of a /Contents array

namespace {

// Tracks whether content bytes fed in pieces have closed every string, array and dictionary,
// and whether they can never do so (a closer without its opener). Used to find where content
// split across the streams of a /Contents array becomes whole again.
class BalanceScanner {
public:
  void feed(std::span<const uint8_t> bytes) {
    for (uint8_t c : bytes)
      step(c);
  }
  // Balanced means no open string, array or dictionary and no half-read "<" or ">". An
  // unterminated comment does not count against it.
  [[nodiscard]] bool balanced() const {
    return !broken_ && literal_depth_ == 0 && !hex_ && open_.empty() && !pending_lt_ &&
           !pending_gt_;
  }
  // Once broken, the scanner stays broken: step ignores every later byte.
  [[nodiscard]] bool broken() const { return broken_; }

private:
  void step(uint8_t c) {
    if (broken_)
      return;
    // A comment swallows everything up to the end of its line, delimiters included.
    if (comment_) {
      if (c == '\n' || c == '\r')
        comment_ = false;
      return;
    }
    // Inside a literal string, parentheses nest and a backslash escapes the next byte, so "(a\)b)"
    // closes once.
    if (literal_depth_ > 0) {
      if (escape_)
        escape_ = false;
      else if (c == '\\')
        escape_ = true;
      else if (c == '(')
        ++literal_depth_;
      else if (c == ')')
        --literal_depth_;
      return;
    }
    // The byte after "<" decides its meaning: a second "<" opens a dictionary, and anything else
    // starts a hexadecimal string, so "<>" is an empty hex string that opens and closes at once.
    if (pending_lt_) {
      pending_lt_ = false;
      if (c == '<') {
        open_.push_back('<');
        return;
      }
      hex_ = true; // a hexadecimal string; this byte is inside it
    }
    // A hexadecimal string ends at its first ">"; other bytes inside it are not checked.
    if (hex_) {
      if (c == '>')
        hex_ = false;
      return;
    }
    // ">" only makes sense as the first half of ">>" closing the innermost "<<"; a single ">" or a
    // mismatched closer breaks the scan.
    if (pending_gt_) {
      pending_gt_ = false;
      if (c != '>' || open_.empty() || open_.back() != '<') {
        broken_ = true;
        return;
      }
      open_.pop_back();
      return;
    }
    // Outside any string, ")" without an opener can never balance, so it breaks the scan at once,
    // like a mismatched "]".
    switch (c) {
    case '%':
      comment_ = true;
      break;
    case '(':
      literal_depth_ = 1;
      break;
    case ')':
      broken_ = true;
      break;
    case '[':
      open_.push_back('[');
      break;
    case ']':
      if (open_.empty() || open_.back() != '[')
        broken_ = true;
      else
        open_.pop_back();
      break;
    case '<':
      pending_lt_ = true;
      break;
    case '>':
      pending_gt_ = true;
      break;
    default:
      break;
    }
  }

  // The open arrays and dictionaries, innermost last: '[' for an array and '<' for a "<<"
  // dictionary.
  std::vector<char> open_;
  uint64_t literal_depth_ = 0;
  bool escape_ = false;
  bool hex_ = false;
  bool comment_ = false;
  bool pending_lt_ = false;
  bool pending_gt_ = false;
  bool broken_ = false;
};


// The leaves of a /Contents value in order: streams, with nested arrays walked on an explicit
// stack. Each element sits one level deeper than its array.
class ContentLeaves {
public:
  ContentLeaves(const LoadedDocument &document, const SafetyLimits &limits,
                ContentDecodeTotals &totals)
      : document_(document), limits_(limits), totals_(totals) {}

  // The array's elements are visited at `depth`, and each nested array's elements one level
  // deeper.
  void start(const pdf::PdfArray &array, uint64_t depth) { frames_.push_back({&array, 0, depth}); }

  struct Leaf {
    const pdf::PdfStream *stream = nullptr;
    std::optional<PdfObjectId> id;
  };

  // The next stream, or a leaf without stream at the end.
  [[nodiscard]] Result<Leaf> next() {
    // Frames stay on the stack between calls, so each call resumes where the last one stopped.
    while (!frames_.empty()) {
      Frame &frame = frames_.back();
      if (frame.index == frame.array->size()) {
        frames_.pop_back();
        continue;
      }
      const PdfObject &element = (*frame.array)[frame.index++];
      const uint64_t depth = frame.depth;
      // The element's depth is that of its frame, checked before it is resolved.
      if (exceeds_depth(depth, limits_))
        return std::unexpected(depth_error(limits_));
      VELT_TRY(const PdfObject *resolved,
               resolve_optional(document_.objects, element, limits_.max_reference_depth));
      // The leaf gets an id only when the element is itself a reference, which is what lets its
      // bytes be cached.
      if (resolved && resolved->as_stream()) {
        Leaf leaf{resolved->as_stream(), std::nullopt};
        if (const PdfObjectId *id = element.as_reference())
          leaf.id = *id;
        return leaf;
      }
      // Every other element is visited without effect, yet a shared array can be reached many
      // times over: each such visit is charged as an execution of empty content, so the walk
      // stays bounded like the streams it would run.
      VELT_TRY_VOID(charge_content_execution(0, limits_, totals_));
      // A nested array becomes a new frame after the charge, and its elements are visited before
      // the rest of the current array.
      if (resolved && resolved->as_array())
        frames_.push_back({resolved->as_array(), 0, depth + 1});
    }
    // An empty leaf marks the end of the walk; later calls keep returning one.
    return Leaf{};
  }

private:
  struct Frame {
    const pdf::PdfArray *array;
    std::size_t index;
    uint64_t depth;
  };
  const LoadedDocument &document_;
  const SafetyLimits &limits_;
  ContentDecodeTotals &totals_;
  std::vector<Frame> frames_;
};

} // namespace

// One content stream (or several joined) ready to run: its decoded bytes, kept alive, with the
// inline images cut out.
struct ContentExecutor::PreparedStream {
  // The bytes are shared with the decode cache, or built by joining several streams.
  SharedBytes bytes;
  std::optional<PdfObjectId> id;
  // The ordinary content with the inline images cut out, plus the images themselves.
  InlineImageTokenization tokens;
  // Computed on the ordinary content only, so image data cannot unbalance it.
  bool balanced = false;
};

namespace {

// Only tokenises and checks balance; nothing is decoded or charged here, so bytes joined from
// already charged streams are not charged again.
ContentExecutor::PreparedStream prepare_bytes(SharedBytes bytes, std::optional<PdfObjectId> id) {
  ContentExecutor::PreparedStream prepared;
  prepared.bytes = std::move(bytes);
  prepared.id = id;
  prepared.tokens = tokenize_inline_images(*prepared.bytes);
  prepared.balanced = content_syntax_is_balanced(prepared.tokens.ordinary_content.bytes);
  return prepared;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The pass

ContentExecutor::ContentExecutor(const LoadedDocument &document, const SafetyLimits &limits,
                                 ContentDecodeCache &cache,
                                 const TaggedTextLanguage &tagged_text_language,
                                 ContentDecodeTotals &totals)
    : document_(document), limits_(limits), cache_(cache),
      tagged_text_language_(tagged_text_language), totals_(totals) {}

// The executor can run only once, because the summary is moved out at the end. Pages are numbered
// from 1 by position, and a page entry without a dictionary aborts the whole pass.
Result<ContentExecutionSummary> ContentExecutor::run(const std::vector<PageEntry> &pages) && {
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const PageEntry &entry = pages[index];
    if (!entry.dictionary)
      return std::unexpected(PdfError::unexpected_object("page is not a dictionary"));
    VELT_TRY_VOID(execute_page(*entry.dictionary, static_cast<uint32_t>(index + 1), entry.id));
  }
  // The decoded total is read after all pages, so it also includes any decoding charged to the
  // same totals before this pass.
  summary_.decoded_content_bytes = totals_.decoded;
  return std::move(summary_);
}

// keep_findings is applied before the run.
Result<ContentExecutionSummary>
execute_content(const LoadedDocument &document, const std::vector<PageEntry> &pages,
                ContentDecodeCache &cache, const TaggedTextLanguage &tagged_text_language,
                const SafetyLimits &limits, ContentDecodeTotals &totals,
                uint64_t kept_findings) {
  ContentExecutor executor(document, limits, cache, tagged_text_language, totals);
  executor.keep_findings(kept_findings);
  return std::move(executor).run(pages);
}

// Each page starts from a fresh graphics state, graphics stack and marked-content stack. The set
// of active forms is shared between the page's contents and its annotations.
Result<void> ContentExecutor::execute_page(const PdfDictionary &page, uint32_t number,
                                           std::optional<PdfObjectId> page_id) {
  current_page_ = number;
  current_page_object_id_ = page_id;
  VELT_TRY(const PdfDictionary *resources, inherited_page_resources(document_, page, limits_));
  // Resources count as inherited when the page dictionary has no /Resources key of its own.
  const bool inherited = !page.contains("Resources");
  if (contains_key(page, "AA"))
    summary_.has_page_or_annotation_actions = true;
  ActiveIds active_forms;
  // The page's resources serve both as its own and as its page resources, so the page group colour
  // space is recorded with no separate page fallback.
  VELT_TRY_VOID(
      record_group_color_space(page, resources, resources, format("page {}/Group", number)));
  if (const PdfObject *contents = page.get("Contents")) {
    const GraphicsState initial_state;
    GraphicsState graphics_state;
    GraphicsStack graphics_stack;
    MarkedContentStack marked_content;
    const ResourceContext resource_context{resources, resources, inherited,
                                           true,      false,     &initial_state};
    VELT_TRY_VOID(execute_contents(*contents, resource_context, graphics_state, graphics_stack,
                                   marked_content, active_forms, format("page {}", number), 0));
  }
  // Annotation appearances are executed even when the page has no /Contents.
  return execute_annotation_appearances(page, resources, active_forms);
}

Result<void> ContentExecutor::execute_annotation_appearances(const PdfDictionary &page,
                                                             const PdfDictionary *page_resources,
                                                             ActiveIds &active_forms) {
  const PdfObject *annots = page.get("Annots");
  if (!annots)
    return {};
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document_.objects, *annots, limits_.max_reference_depth));
  const pdf::PdfArray *array = resolved ? resolved->as_array() : nullptr;
  if (!array)
    return {};
  // has_annotations is set for any non-empty /Annots array, even if none of its elements resolves
  // to a dictionary.
  if (!array->empty())
    summary_.has_annotations = true;
  for (std::size_t index = 0; index < array->size(); ++index) {
    VELT_TRY(const PdfObject *annotation,
             resolve_optional(document_.objects, (*array)[index], limits_.max_reference_depth));
    const PdfDictionary *dictionary = annotation ? annotation->as_dictionary() : nullptr;
    // Elements that do not resolve to a dictionary are skipped, not reported.
    if (!dictionary)
      continue;
    VELT_TRY(auto subtype, resolved_name(document_.objects, *dictionary, "Subtype",
                                         limits_.max_reference_depth));
    if (subtype && *subtype == "Widget")
      summary_.has_widget_annotations = true;
    if (contains_key(*dictionary, "A") || contains_key(*dictionary, "AA"))
      summary_.has_page_or_annotation_actions = true;
    const PdfObject *ap = dictionary->get("AP");
    if (!ap)
      continue;
    VELT_TRY(const PdfObject *appearance,
             resolve_optional(document_.objects, *ap, limits_.max_reference_depth));
    const PdfDictionary *appearances = appearance ? appearance->as_dictionary() : nullptr;
    if (!appearances)
      continue;
    // The normal, rollover and down appearances are run in that order, each starting at depth 0.
    // The context names the annotation by its index in /Annots.
    for (std::string_view key : {"N", "R", "D"}) {
      if (const PdfObject *entry = appearances->get(key))
        VELT_TRY_VOID(execute_appearance_entry(
            *entry, page_resources, active_forms,
            format("page {}/annotation {}/appearance /{}", current_page_, index, key), 0));
    }
  }
  return {};
}

// Depth is checked before anything is resolved. A cache id exists only when `contents` itself is a
// reference. A value that resolves to neither a stream nor an array is ignored.
Result<void> ContentExecutor::execute_contents(const PdfObject &contents,
                                               const ResourceContext &resource_context,
                                               GraphicsState &graphics_state,
                                               GraphicsStack &graphics_stack,
                                               MarkedContentStack &marked_content,
                                               ActiveIds &active_forms, std::string_view context,
                                               uint64_t depth) {
  if (exceeds_depth(depth, limits_))
    return std::unexpected(depth_error(limits_));
  std::optional<PdfObjectId> content_id;
  if (const PdfObjectId *id = contents.as_reference())
    content_id = *id;
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document_.objects, contents, limits_.max_reference_depth));
  if (!resolved)
    return {};
  if (const pdf::PdfStream *stream = resolved->as_stream())
    return execute_stream(*stream, content_id, resource_context, graphics_state, graphics_stack,
                          marked_content, active_forms, context, depth);
  if (const pdf::PdfArray *array = resolved->as_array())
    return execute_content_array(*array, resource_context, graphics_state, graphics_stack,
                                 marked_content, active_forms, context, depth);
  return {};
}

// A single stream runs without carried operands, so operands left at its end are dropped.
Result<void> ContentExecutor::execute_stream(const pdf::PdfStream &stream,
                                             std::optional<PdfObjectId> content_id,
                                             const ResourceContext &resource_context,
                                             GraphicsState &graphics_state,
                                             GraphicsStack &graphics_stack,
                                             MarkedContentStack &marked_content,
                                             ActiveIds &active_forms, std::string_view context,
                                             uint64_t depth) {
  VELT_TRY(PreparedStream prepared, prepare_stream(stream, content_id));
  return execute_prepared(prepared, resource_context, graphics_state, graphics_stack,
                          marked_content, active_forms, context, depth);
}

Result<void> ContentExecutor::execute_content_array(const pdf::PdfArray &array,
                                                    const ResourceContext &resource_context,
                                                    GraphicsState &graphics_state,
                                                    GraphicsStack &graphics_stack,
                                                    MarkedContentStack &marked_content,
                                                    ActiveIds &active_forms,
                                                    std::string_view context, uint64_t depth) {
  // The streams behave as one (ISO 32000-1, 7.8.2): operands at the end of one stream belong
  // to the first operator of the next. Decoding, charging and the ids of findings stay per
  // stream.
  CarriedOperands carried;
  auto run = [&](PreparedStream &prepared) -> Result<void> {
    return execute_prepared(prepared, resource_context, graphics_state, graphics_stack,
                            marked_content, active_forms, context, depth, &carried);
  };
  // A token may be split across the streams of an array (ISO 32000-1, 7.8.2), and some TeX
  // producers split a TJ array so. A stream that is unbalanced alone is joined, with one LF,
  // to the next streams up to the first boundary where the bytes balance, and runs as one
  // stream with the first stream's id; when no such boundary comes (a stray closer, the end of
  // the array), those streams run alone and the search resumes after them. Streams that
  // balance on their own run alone, so ordinary files keep their ids.
  ContentLeaves leaves(document_, limits_, totals_);
  // The array's elements sit one level below the array itself.
  leaves.start(array, depth + 1);
  std::vector<PreparedStream> pending;
  for (;;) {
    VELT_TRY(ContentLeaves::Leaf leaf, leaves.next());
    if (!leaf.stream)
      return {};
    VELT_TRY(PreparedStream first, prepare_stream(*leaf.stream, leaf.id));
    // A stream that balances alone runs at once under its own id.
    if (first.balanced) {
      VELT_TRY_VOID(run(first));
      continue;
    }
    // The scanner sees the same ordinary content that decided `balanced`, with a line feed between
    // streams as in the joined bytes.
    BalanceScanner scanner;
    scanner.feed(first.tokens.ordinary_content.bytes);
    pending.clear();
    pending.push_back(std::move(first));
    bool joined = false;
    // Stops at the first stream after which the bytes balance, at a stray closer, or at the end of
    // the array.
    while (!scanner.broken() && !scanner.balanced()) {
      VELT_TRY(ContentLeaves::Leaf next, leaves.next());
      if (!next.stream)
        break;
      VELT_TRY(PreparedStream more, prepare_stream(*next.stream, next.id));
      static constexpr uint8_t kLineFeed[] = {'\n'};
      scanner.feed(kLineFeed);
      scanner.feed(more.tokens.ordinary_content.bytes);
      pending.push_back(std::move(more));
      // Only a balance reached on the last stream read counts; a scan that broke leaves `joined`
      // false.
      joined = scanner.balanced();
    }
    if (joined) {
      // The joined bytes are the decoded streams with one line feed between them, inline images
      // included; prepare_bytes tokenises them again as one stream.
      auto bytes = std::make_shared<std::vector<uint8_t>>();
      for (const PreparedStream &part : pending) {
        if (!bytes->empty())
          bytes->push_back('\n');
        bytes->insert(bytes->end(), part.bytes->begin(), part.bytes->end());
      }
      // The whole runs under the first stream's id. Each part was already charged in
      // prepare_stream and prepare_bytes charges nothing, so the join adds no charge.
      PreparedStream whole = prepare_bytes(std::move(bytes), pending.front().id);
      pending.clear();
      VELT_TRY_VOID(run(whole));
    } else {
      // Without a balance point, each collected stream runs alone in order, with operands still
      // carried from one to the next.
      for (PreparedStream &part : pending)
        VELT_TRY_VOID(run(part));
      pending.clear();
    }
  }
}

// Every call charges one execution, even when the bytes come from the cache, so a shared stream
// reused by many pages or forms stays bounded.
Result<ContentExecutor::PreparedStream> ContentExecutor::prepare_stream(const pdf::PdfStream &stream,
                                                                std::optional<PdfObjectId> id) {
  VELT_TRY(SharedBytes bytes,
           decode_content_stream_cached(document_, stream, id, cache_, limits_, totals_));
  VELT_TRY_VOID(charge_content_execution(bytes->size(), limits_, totals_));
  return prepare_bytes(std::move(bytes), id);
}

Result<void> ContentExecutor::execute_prepared(PreparedStream &prepared,
                                               const ResourceContext &resource_context,
                                               GraphicsState &graphics_state,
                                               GraphicsStack &graphics_stack,
                                               MarkedContentStack &marked_content,
                                               ActiveIds &active_forms, std::string_view context,
                                               uint64_t depth, CarriedOperands *carried) {
  auto run = std::make_unique<StreamRun>(StreamRun{resource_context, graphics_state,
                                                   graphics_stack, marked_content, active_forms,
                                                   context, depth, prepared.id, {}, {}});
  const std::optional<PdfObjectId> content_id = prepared.id;
  // The run gets its own copy of the stream's inline images.
  run->inline_images = prepared.tokens.images;

  // Inline images first: their dictionaries are gone from the ordinary content.
  VELT_TRY_VOID(record_inline_images(prepared, resource_context, run->inherited_names, context));

  const std::span<const uint8_t> ordinary = prepared.tokens.ordinary_content.bytes;
  // The limits are measured only where the syntax is whole; a broken stream still runs the
  // operations before its first syntax error (else a stray "(" at the end would hide what
  // the stream shows).
  if (prepared.balanced)
    inspect_content_syntax_limits(ordinary, context, content_id, summary_, finding_page());
  const ContentBytes normalized = normalize_digit_suffixed_operators(ordinary);
  // The reader's nesting bound is the same one used for /Contents arrays.
  auto reader = std::make_unique<pdf::ContentReader>(
      normalized.bytes, std::min<uint64_t>(limits_.max_reference_depth, pdf::kMaxNestingCeiling));
  pdf::ContentOperation operation; // one record reused by every operation of the stream
  // Operands carried in from the previous stream are checked under that stream's id.
  std::size_t carried_count = 0;
  std::optional<PdfObjectId> carried_id;
  // Carried operands are moved into the reader ahead of this stream's bytes and cleared from
  // `carried`, so none is used twice.
  if (carried && !carried->operands.empty()) {
    carried_count = carried->operands.size();
    carried_id = carried->id;
    reader->carry_operands(std::move(carried->operands));
    carried->operands.clear();
  }
  for (;;) {
    auto next = reader->next(operation);
    // A failed read is not returned as an error; the stream simply stops there.
    if (!next || !*next)
      break; // a syntax error ends the stream silently
    // The first carried_count operands of the first operation came from the previous stream and
    // are checked under its id. All other operands are checked under this stream's id.
    for (std::size_t index = 0; index < operation.operands.size(); ++index)
      collect_content_object_limit_findings(operation.operands[index], context,
                                            operation.operator_name,
                                            index < carried_count ? carried_id : content_id,
                                            summary_, finding_page());
    // Only the first operation can hold carried operands, so later operations use this stream's
    // id.
    carried_count = 0;
    VELT_TRY_VOID(apply_operation(*run, operation));
  }
  // At the end of the bytes the operands no operator took are in `operation` (after a syntax
  // error there are none): they go on to the next stream of the array.
  if (carried) {
    carried->operands = std::move(operation.operands);
    // When no operation consumed the carried operands, they keep the earlier stream's id. A stream
    // ending with "1 0 0" followed by an empty stream passes those operands on under the first
    // stream's id.
    carried->id = carried_count > 0 ? carried_id : content_id;
  }

  // Inherited names are reported once per run, after the whole stream.
  record_inherited_resources(*run);
  return {};
}

Result<void> ContentExecutor::record_inline_images(const PreparedStream &prepared,
                                                   const ResourceContext &resource_context,
                                                   InheritedResourceNames &inherited_names,
                                                   std::string_view context) {
  // The context text is built only when an image needs it, and at most once per stream.
  std::optional<std::string> image_context;
  auto inline_context = [&]() -> const std::string & {
    if (!image_context)
      image_context = format("{}/inline image", context);
    return *image_context;
  };
  for (const InlineImage &image : prepared.tokens.images) {
    // A stencil mask has no colour space of its own: it paints with the fill colour.
    if (!resource_context.uncolored_type3_glyph && image.color_space && !image.is_stencil_mask) {
      const PdfObject name = PdfObject::name(*image.color_space);
      VELT_TRY(ColorSpaceSelection ignored,
               record_color_space(name, resource_context.resources,
                                  resource_context.page_resources,
                                  resource_context.resources_are_inherited, inline_context(),
                                  &inherited_names));
      (void)ignored;
    }
    // Each of these flags keeps only the first context where it occurs in the whole pass.
    if (image.has_lzw && !summary_.inline_image_lzw_context)
      summary_.inline_image_lzw_context = inline_context();
    if (image.has_invalid_pdfa2_filter && !summary_.inline_image_invalid_filter_context)
      summary_.inline_image_invalid_filter_context = inline_context();
    if (image.has_interpolate && !summary_.inline_image_interpolate_context)
      summary_.inline_image_interpolate_context = inline_context();
    if (image.rendering_intent) {
      std::string intent = unicode::utf8_lossy(*image.rendering_intent);
      // Each non-standard intent is recorded once, with the context where it first appears.
      if (!is_standard_rendering_intent(intent) &&
          !summary_.invalid_rendering_intents.contains(intent))
        summary_.invalid_rendering_intents.emplace(std::move(intent), inline_context());
    }
  }

  return {};
}

// One finding per run, listing the names in the set's order and joined with ", ", for example
// "page 1 refers to resources inherited from its page: F1, Im2".
void ContentExecutor::record_inherited_resources(const StreamRun &run) {
  if (!run.inherited_names.empty()) {
    std::string names;
    for (const std::string &name : run.inherited_names) {
      if (!names.empty())
        names += ", ";
      names += name;
    }
    summary_.inherited_resources.push(RuleFailure{
        run.content_id,
        format("{} refers to resources inherited from its page: {}", run.context, names),
        finding_page()});
  }
}

Result<void> ContentExecutor::execute_glyph_stream(const pdf::PdfStream &stream,
                                                   std::optional<PdfObjectId> id,
                                                   ResourceContext &resource_context,
                                                   GraphicsState &graphics_state,
                                                   GraphicsStack &graphics_stack,
                                                   MarkedContentStack &marked_content,
                                                   ActiveIds &active_forms,
                                                   std::string_view context, uint64_t depth) {
  VELT_TRY(PreparedStream prepared, prepare_stream(stream, id));
  // Once the context is marked as an uncoloured glyph it stays marked. The flag is set on the
  // caller's context, so it also holds for whatever the caller runs with that context afterwards.
  if (!resource_context.uncolored_type3_glyph)
    resource_context.uncolored_type3_glyph = is_uncolored_type3_glyph(*prepared.bytes);
  // A glyph stream runs without carried operands.
  return execute_prepared(prepared, resource_context, graphics_state, graphics_stack,
                          marked_content, active_forms, context, depth);
}

} // namespace velt
