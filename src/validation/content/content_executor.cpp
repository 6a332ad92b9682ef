#include "validation/content/content_executor.hpp"

#include "pdf/try.hpp"
#include "validation/content/content_decode.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/structure/language.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace velt {

// ---------------------------------------------------------------------------------------------
// Stacks

void GraphicsStack::push(const GraphicsState &state) {
  if (!runs_.empty() && runs_.back().first == state)
    ++runs_.back().second;
  else
    runs_.emplace_back(state, 1);
  ++size_;
}

bool GraphicsStack::pop(GraphicsState &state) {
  if (runs_.empty())
    return false;
  state = runs_.back().first;
  if (--runs_.back().second == 0)
    runs_.pop_back();
  --size_;
  return true;
}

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

void MarkedContentStack::push(const MarkedContent &entry, bool language) {
  if (!runs_.empty() && runs_.back().entry == entry && runs_.back().language == language) {
    ++runs_.back().count;
  } else {
    runs_.push_back(Run{entry, language, 1});
  }
  count(runs_.back(), 1, true);
  if (entry.mcid) {
    if (!mcids_.empty() && mcids_.back().first == *entry.mcid)
      ++mcids_.back().second;
    else
      mcids_.emplace_back(*entry.mcid, 1);
  }
  ++size_;
}

void MarkedContentStack::pop() {
  if (runs_.empty())
    return;
  Run &top = runs_.back();
  count(top, 1, false);
  if (top.entry.mcid && !mcids_.empty() && --mcids_.back().second == 0)
    mcids_.pop_back();
  if (--top.count == 0)
    runs_.pop_back();
  --size_;
}

std::optional<int64_t> MarkedContentStack::innermost_mcid() const {
  if (mcids_.empty())
    return std::nullopt;
  return mcids_.back().first;
}

// ---------------------------------------------------------------------------------------------
// Resources

namespace {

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

bool exceeds_depth(uint64_t depth, const SafetyLimits &limits) {
  return depth > limits.max_reference_depth || depth > pdf::kMaxNestingCeiling;
}

PdfError depth_error(const SafetyLimits &limits) {
  return PdfError::reference_depth(limits.max_reference_depth);
}

} // namespace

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

Result<const PdfObject *> resource_once(const LoadedDocument &document,
                                        const SafetyLimits &limits,
                                        const PdfDictionary *resources, std::string_view category,
                                        std::string_view name) {
  return resource_at_depth(document, limits.max_reference_depth, resources, category, name);
}

ResourceKey resource_key(const PdfObject &object, std::string_view context) {
  if (const PdfObjectId *id = object.as_reference())
    return ResourceKey::Indirect(*id);
  return ResourceKey::Direct(std::string(context));
}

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
    if (const PdfObjectId *id = parent->as_reference())
      if (!visited.insert(*id))
        return std::unexpected(depth_error(limits));
    if (++steps > limits.max_reference_depth)
      return std::unexpected(depth_error(limits));
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document.objects, *parent, limits.max_reference_depth));
    node = resolved ? resolved->as_dictionary() : nullptr;
  }
  return nullptr;
}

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
// The operator table

namespace {

enum class Op : uint8_t {
  Undefined, // not an operator of PDF 1.4
  Other,     // defined, without effect here
  q,
  Q,
  g,
  G,
  rg,
  RG,
  k,
  K,
  CS,
  cs,
  SCN,
  scn,
  FillStroke,
  Fill,
  Stroke,
  ShowText,
  Tf,
  Tr,
  gs,
  ri,
  Do,
  sh,
  BI,
  BMC,
  BDC,
  DP,
  EMC,
};

// Every operator of PDF 1.4 has at most three bytes: one key per operator.
constexpr uint32_t op_key(std::string_view name) {
  uint32_t key = static_cast<uint32_t>(name.size()) << 24;
  for (std::size_t i = 0; i < name.size() && i < 3; ++i)
    key |= static_cast<uint32_t>(static_cast<unsigned char>(name[i])) << (16 - 8 * i);
  return key;
}

Op classify(std::string_view name) {
  if (name.empty() || name.size() > 3)
    return Op::Undefined;
  switch (op_key(name)) {
  case op_key("q"):
    return Op::q;
  case op_key("Q"):
    return Op::Q;
  case op_key("g"):
    return Op::g;
  case op_key("G"):
    return Op::G;
  case op_key("rg"):
    return Op::rg;
  case op_key("RG"):
    return Op::RG;
  case op_key("k"):
    return Op::k;
  case op_key("K"):
    return Op::K;
  case op_key("CS"):
    return Op::CS;
  case op_key("cs"):
    return Op::cs;
  case op_key("SCN"):
    return Op::SCN;
  case op_key("scn"):
    return Op::scn;
  case op_key("B"):
  case op_key("b"):
  case op_key("B*"):
  case op_key("b*"):
    return Op::FillStroke;
  case op_key("F"):
  case op_key("f"):
  case op_key("f*"):
    return Op::Fill;
  case op_key("S"):
  case op_key("s"):
    return Op::Stroke;
  case op_key("Tj"):
  case op_key("TJ"):
  case op_key("'"):
  case op_key("\""):
    return Op::ShowText;
  case op_key("Tf"):
    return Op::Tf;
  case op_key("Tr"):
    return Op::Tr;
  case op_key("gs"):
    return Op::gs;
  case op_key("ri"):
    return Op::ri;
  case op_key("Do"):
    return Op::Do;
  case op_key("sh"):
    return Op::sh;
  case op_key("BI"):
    return Op::BI;
  case op_key("BMC"):
    return Op::BMC;
  case op_key("BDC"):
    return Op::BDC;
  case op_key("DP"):
    return Op::DP;
  case op_key("EMC"):
    return Op::EMC;
  case op_key("BT"):
  case op_key("BX"):
  case op_key("c"):
  case op_key("cm"):
  case op_key("d"):
  case op_key("d0"):
  case op_key("d1"):
  case op_key("EI"):
  case op_key("ET"):
  case op_key("EX"):
  case op_key("h"):
  case op_key("i"):
  case op_key("ID"):
  case op_key("j"):
  case op_key("J"):
  case op_key("l"):
  case op_key("m"):
  case op_key("M"):
  case op_key("MP"):
  case op_key("n"):
  case op_key("re"):
  case op_key("SC"):
  case op_key("sc"):
  case op_key("T*"):
  case op_key("Tc"):
  case op_key("Td"):
  case op_key("TD"):
  case op_key("TL"):
  case op_key("Tm"):
  case op_key("Ts"):
  case op_key("Tw"):
  case op_key("Tz"):
  case op_key("v"):
  case op_key("w"):
  case op_key("W"):
  case op_key("W*"):
  case op_key("y"):
    return Op::Other;
  default:
    return Op::Undefined;
  }
}

bool is_standard_rendering_intent(std::string_view name) {
  return name == "Perceptual" || name == "Saturation" || name == "RelativeColorimetric" ||
         name == "AbsoluteColorimetric";
}

bool is_name(const PdfObject &object, std::string_view name) {
  const pdf::PdfName *n = object.as_name();
  return n && n->bytes == name;
}

// Tracks whether content bytes fed in pieces have closed every string, array and dictionary,
// and whether they can never do so (a closer without its opener). Used to find where content
// split across the streams of a /Contents array becomes whole again.
class BalanceScanner {
public:
  void feed(std::span<const uint8_t> bytes) {
    for (uint8_t c : bytes)
      step(c);
  }
  [[nodiscard]] bool balanced() const {
    return !broken_ && literal_depth_ == 0 && !hex_ && open_.empty() && !pending_lt_ &&
           !pending_gt_;
  }
  [[nodiscard]] bool broken() const { return broken_; }

private:
  void step(uint8_t c) {
    if (broken_)
      return;
    if (comment_) {
      if (c == '\n' || c == '\r')
        comment_ = false;
      return;
    }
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
    if (pending_lt_) {
      pending_lt_ = false;
      if (c == '<') {
        open_.push_back('<');
        return;
      }
      hex_ = true; // a hexadecimal string; this byte is inside it
    }
    if (hex_) {
      if (c == '>')
        hex_ = false;
      return;
    }
    if (pending_gt_) {
      pending_gt_ = false;
      if (c != '>' || open_.empty() || open_.back() != '<') {
        broken_ = true;
        return;
      }
      open_.pop_back();
      return;
    }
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

  void start(const pdf::PdfArray &array, uint64_t depth) { frames_.push_back({&array, 0, depth}); }

  struct Leaf {
    const pdf::PdfStream *stream = nullptr;
    std::optional<PdfObjectId> id;
  };

  // The next stream, or a leaf without stream at the end.
  [[nodiscard]] Result<Leaf> next() {
    while (!frames_.empty()) {
      Frame &frame = frames_.back();
      if (frame.index == frame.array->size()) {
        frames_.pop_back();
        continue;
      }
      const PdfObject &element = (*frame.array)[frame.index++];
      const uint64_t depth = frame.depth;
      if (exceeds_depth(depth, limits_))
        return std::unexpected(depth_error(limits_));
      VELT_TRY(const PdfObject *resolved,
               resolve_optional(document_.objects, element, limits_.max_reference_depth));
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
      if (resolved && resolved->as_array())
        frames_.push_back({resolved->as_array(), 0, depth + 1});
    }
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
  SharedBytes bytes;
  std::optional<PdfObjectId> id;
  InlineImageTokenization tokens;
  bool balanced = false;
};

namespace {

ContentExecutor::PreparedStream prepare_bytes(SharedBytes bytes, std::optional<PdfObjectId> id) {
  ContentExecutor::PreparedStream prepared;
  prepared.bytes = std::move(bytes);
  prepared.id = id;
  prepared.tokens = tokenize_inline_images(*prepared.bytes);
  prepared.balanced = content_syntax_is_balanced(prepared.tokens.ordinary_content.bytes);
  return prepared;
}

} // namespace

// The working state of one stream's execution, on the heap so that the native frame of a
// content level stays small (forms painted by forms nest these levels).
struct ContentExecutor::StreamRun {
  const ResourceContext &resources;
  GraphicsState &state;
  GraphicsStack &stack;
  MarkedContentStack &marked;
  ActiveIds &active_forms;
  std::string_view context;
  uint64_t depth;
  std::optional<PdfObjectId> content_id;
  InheritedResourceNames inherited_names;
  // Fonts selected in this stream, by resource name: a flood of Tf builds one SelectedFont.
  std::unordered_map<std::string, std::shared_ptr<const SelectedFont>> fonts;

  [[nodiscard]] std::string operator_context(std::string_view op) const {
    return format("{}/{}", context, op);
  }
};

// ---------------------------------------------------------------------------------------------
// The pass

// A finding whose message is built from (context, what, id, number) alone. Repeats of the first
// finding, and every finding once they differ, are only counted: a flood of equal findings
// formats one message.
template <class Build>
void ContentExecutor::push_finding(FailureTally &tally, std::string_view context,
                                   std::string_view what, std::optional<PdfObjectId> id,
                                   uint64_t number, Build &&build) {
  if (!tally.empty()) {
    if (!tally.all_equal()) {
      tally.count_more(false);
      return;
    }
    auto it = first_findings_.find(&tally);
    if (it != first_findings_.end() && it->second.context == context &&
        it->second.what == what && it->second.id == id && it->second.number == number) {
      tally.count_more(true);
      return;
    }
    tally.push(RuleFailure{id, build()});
    return;
  }
  tally.push(RuleFailure{id, build()});
  first_findings_[&tally] = FindingKey{std::string(context), what, id, number};
}

ContentExecutor::ContentExecutor(const LoadedDocument &document, const SafetyLimits &limits,
                                 ContentDecodeCache &cache,
                                 const TaggedTextLanguage &tagged_text_language,
                                 ContentDecodeTotals &totals)
    : document_(document), limits_(limits), cache_(cache),
      tagged_text_language_(tagged_text_language), totals_(totals) {}

Result<ContentExecutionSummary> ContentExecutor::run(const std::vector<PageEntry> &pages) && {
  for (std::size_t index = 0; index < pages.size(); ++index) {
    const PageEntry &entry = pages[index];
    if (!entry.dictionary)
      return std::unexpected(PdfError::unexpected_object("page is not a dictionary"));
    VELT_TRY_VOID(execute_page(*entry.dictionary, static_cast<uint32_t>(index + 1), entry.id));
  }
  summary_.decoded_content_bytes = totals_.decoded;
  return std::move(summary_);
}

Result<ContentExecutionSummary>
execute_content(const LoadedDocument &document, const std::vector<PageEntry> &pages,
                ContentDecodeCache &cache, const TaggedTextLanguage &tagged_text_language,
                const SafetyLimits &limits, ContentDecodeTotals &totals) {
  return ContentExecutor(document, limits, cache, tagged_text_language, totals).run(pages);
}

Result<void> ContentExecutor::execute_page(const PdfDictionary &page, uint32_t number,
                                           std::optional<PdfObjectId> page_id) {
  current_page_ = number;
  current_page_object_id_ = page_id;
  VELT_TRY(const PdfDictionary *resources, inherited_page_resources(document_, page, limits_));
  const bool inherited = !page.contains("Resources");
  if (contains_key(page, "AA"))
    summary_.has_page_or_annotation_actions = true;
  ActiveIds active_forms;
  VELT_TRY_VOID(
      record_group_color_space(page, resources, resources, format("page {}/Group", number)));
  if (const PdfObject *contents = page.get("Contents")) {
    GraphicsState graphics_state;
    GraphicsStack graphics_stack;
    MarkedContentStack marked_content;
    const ResourceContext resource_context{resources, resources, inherited, true, false};
    VELT_TRY_VOID(execute_contents(*contents, resource_context, graphics_state, graphics_stack,
                                   marked_content, active_forms, format("page {}", number), 0));
  }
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
  if (!array->empty())
    summary_.has_annotations = true;
  for (std::size_t index = 0; index < array->size(); ++index) {
    VELT_TRY(const PdfObject *annotation,
             resolve_optional(document_.objects, (*array)[index], limits_.max_reference_depth));
    const PdfDictionary *dictionary = annotation ? annotation->as_dictionary() : nullptr;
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
    for (std::string_view key : {"N", "R", "D"}) {
      if (const PdfObject *entry = appearances->get(key))
        VELT_TRY_VOID(execute_appearance_entry(
            *entry, page_resources, active_forms,
            format("page {}/annotation {}/appearance /{}", current_page_, index, key), 0));
    }
  }
  return {};
}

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
  auto run = [&](PreparedStream &prepared) -> Result<void> {
    return execute_prepared(prepared, resource_context, graphics_state, graphics_stack,
                            marked_content, active_forms, context, depth);
  };
  // A token may be split across the streams of an array (ISO 32000-1, 7.8.2), and some TeX
  // producers split a TJ array so. A stream that is unbalanced alone is joined, with one LF,
  // to the next streams up to the first boundary where the bytes balance, and runs as one
  // stream with the first stream's id; when no such boundary comes (a stray closer, the end of
  // the array), those streams run alone and the search resumes after them. Streams that
  // balance on their own run alone, so ordinary files keep their ids.
  ContentLeaves leaves(document_, limits_, totals_);
  leaves.start(array, depth + 1);
  std::vector<PreparedStream> pending;
  for (;;) {
    VELT_TRY(ContentLeaves::Leaf leaf, leaves.next());
    if (!leaf.stream)
      return {};
    VELT_TRY(PreparedStream first, prepare_stream(*leaf.stream, leaf.id));
    if (first.balanced) {
      VELT_TRY_VOID(run(first));
      continue;
    }
    BalanceScanner scanner;
    scanner.feed(first.tokens.ordinary_content.bytes);
    pending.clear();
    pending.push_back(std::move(first));
    bool joined = false;
    while (!scanner.broken() && !scanner.balanced()) {
      VELT_TRY(ContentLeaves::Leaf next, leaves.next());
      if (!next.stream)
        break;
      VELT_TRY(PreparedStream more, prepare_stream(*next.stream, next.id));
      static constexpr uint8_t kLineFeed[] = {'\n'};
      scanner.feed(kLineFeed);
      scanner.feed(more.tokens.ordinary_content.bytes);
      pending.push_back(std::move(more));
      joined = scanner.balanced();
    }
    if (joined) {
      auto bytes = std::make_shared<std::vector<uint8_t>>();
      for (const PreparedStream &part : pending) {
        if (!bytes->empty())
          bytes->push_back('\n');
        bytes->insert(bytes->end(), part.bytes->begin(), part.bytes->end());
      }
      PreparedStream whole = prepare_bytes(std::move(bytes), pending.front().id);
      pending.clear();
      VELT_TRY_VOID(run(whole));
    } else {
      for (PreparedStream &part : pending)
        VELT_TRY_VOID(run(part));
      pending.clear();
    }
  }
}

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
                                               uint64_t depth) {
  auto run = std::make_unique<StreamRun>(StreamRun{resource_context, graphics_state,
                                                   graphics_stack, marked_content, active_forms,
                                                   context, depth, prepared.id, {}, {}});
  const std::optional<PdfObjectId> content_id = prepared.id;

  // Inline images first: their dictionaries are gone from the ordinary content.
  VELT_TRY_VOID(record_inline_images(prepared, resource_context, run->inherited_names, context));

  const std::span<const uint8_t> ordinary = prepared.tokens.ordinary_content.bytes;
  // The limits are measured only where the syntax is whole; a broken stream still runs the
  // operations before its first syntax error (else a stray "(" at the end would hide what
  // the stream shows).
  if (prepared.balanced)
    inspect_content_syntax_limits(ordinary, context, content_id, summary_);
  const ContentBytes normalized = normalize_digit_suffixed_operators(ordinary);
  auto reader = std::make_unique<pdf::ContentReader>(
      normalized.bytes, std::min<uint64_t>(limits_.max_reference_depth, pdf::kMaxNestingCeiling));
  for (;;) {
    auto next = reader->next();
    if (!next || !*next)
      break; // a syntax error ends the stream silently
    const pdf::ContentOperation &operation = **next;
    for (const PdfObject &operand : operation.operands)
      collect_content_object_limit_findings(operand, context, operation.operator_name, content_id,
                                            summary_);
    VELT_TRY_VOID(apply_operation(*run, operation));
  }

  record_inherited_resources(*run);
  return {};
}

Result<void> ContentExecutor::record_inline_images(const PreparedStream &prepared,
                                                   const ResourceContext &resource_context,
                                                   InheritedResourceNames &inherited_names,
                                                   std::string_view context) {
  std::optional<std::string> image_context;
  auto inline_context = [&]() -> const std::string & {
    if (!image_context)
      image_context = format("{}/inline image", context);
    return *image_context;
  };
  for (const InlineImage &image : prepared.tokens.images) {
    if (!resource_context.uncolored_type3_glyph && image.color_space) {
      const PdfObject name = PdfObject::name(*image.color_space);
      VELT_TRY(ColorSpaceSelection ignored,
               record_color_space(name, resource_context.resources,
                                  resource_context.page_resources,
                                  resource_context.resources_are_inherited, inline_context(),
                                  &inherited_names));
      (void)ignored;
    }
    if (image.has_lzw && !summary_.inline_image_lzw_context)
      summary_.inline_image_lzw_context = inline_context();
    if (image.has_invalid_pdfa2_filter && !summary_.inline_image_invalid_filter_context)
      summary_.inline_image_invalid_filter_context = inline_context();
    if (image.has_interpolate && !summary_.inline_image_interpolate_context)
      summary_.inline_image_interpolate_context = inline_context();
    if (image.rendering_intent) {
      std::string intent = unicode::utf8_lossy(*image.rendering_intent);
      if (!is_standard_rendering_intent(intent) &&
          !summary_.invalid_rendering_intents.contains(intent))
        summary_.invalid_rendering_intents.emplace(std::move(intent), inline_context());
    }
  }

  return {};
}

void ContentExecutor::record_inherited_resources(const StreamRun &run) {
  if (!run.inherited_names.empty()) {
    std::string names;
    for (const std::string &name : run.inherited_names) {
      if (!names.empty())
        names += ", ";
      names += name;
    }
    summary_.inherited_resources.push(RuleFailure{
        run.content_id, format("{} refers to resources inherited from its page: {}", run.context, names)});
  }
}

// The operators that can start a nested execution get their own small frames; the rest share
// one.
Result<void> ContentExecutor::apply_operation(StreamRun &run, const pdf::ContentOperation &op) {
  switch (classify(op.operator_name)) {
  case Op::Do:
    return paint_xobject(run, op);
  case Op::SCN:
    return paint_pattern(run, op, true);
  case Op::scn:
    return paint_pattern(run, op, false);
  case Op::ShowText:
    return show_text(run, op);
  default:
    return apply_state_operation(run, op);
  }
}

Result<void> ContentExecutor::paint_xobject(StreamRun &run, const pdf::ContentOperation &op) {
  const pdf::PdfName *xobject = op.operands.size() == 1 ? op.operands.front().as_name() : nullptr;
  if (!xobject)
    return {};
  const ResourceContext &rc = run.resources;
  VELT_TRY(const PdfObject *found,
           resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                    rc.resources_are_inherited, "XObject", xobject->bytes, &run.inherited_names));
  if (!found)
    return {};
  return execute_xobject(
      *found, XObjectUseKind::Painted, rc, run.state, run.marked, run.active_forms,
      format("{}/XObject /{}", run.context, unicode::utf8_lossy(xobject->bytes)), run.depth);
}

Result<void> ContentExecutor::paint_pattern(StreamRun &run, const pdf::ContentOperation &op,
                                            bool stroking) {
  const ResourceContext &rc = run.resources;
  const GraphicsState &gs = run.state;
  const auto &operands = op.operands;
  const bool pattern = stroking ? gs.stroking_pattern : gs.nonstroking_pattern;
  if (rc.uncolored_type3_glyph || !pattern || operands.empty() || !operands.back().as_name())
    return {};
  const std::string &pattern_name = operands.back().as_name()->bytes;
  VELT_TRY(const PdfObject *found,
           resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                    rc.resources_are_inherited, "Pattern", pattern_name, &run.inherited_names));
  if (!found)
    return {};
  return execute_pattern(*found, rc, gs, run.marked, run.active_forms,
                         format("{}/Pattern /{}", run.context, unicode::utf8_lossy(pattern_name)),
                         run.depth);
}

Result<void> ContentExecutor::apply_state_operation(StreamRun &run,
                                                    const pdf::ContentOperation &op) {
  const std::string_view name = op.operator_name;
  const Op kind = classify(name);
  if (kind == Op::Undefined) {
    std::string text = unicode::utf8_lossy(name);
    if (!summary_.undefined_operators.contains(text))
      summary_.undefined_operators.emplace(std::move(text), std::string(run.context));
    return {};
  }
  const ResourceContext &rc = run.resources;
  GraphicsState &gs = run.state;
  const auto &operands = op.operands;
  const bool colored = !rc.uncolored_type3_glyph;
  auto one_name = [&]() -> const pdf::PdfName * {
    return operands.size() == 1 ? operands.front().as_name() : nullptr;
  };
  auto lookup = [&](std::string_view category, std::string_view key) {
    return resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                    rc.resources_are_inherited, category, key, &run.inherited_names);
  };
  switch (kind) {
  case Op::q: {
    if (!operands.empty())
      return {};
    if (run.stack.size() >= limits_.max_reference_depth)
      return std::unexpected(depth_error(limits_));
    run.stack.push(gs);
    if (run.stack.size() >= 29)
      push_finding(summary_.excessive_graphics_state_nesting, run.context, "", std::nullopt,
                   run.stack.size(), [&] {
                     return format("{} reaches graphics-state nesting depth {}", run.context,
                                   run.stack.size());
                   });
    return {};
  }
  case Op::Q:
    if (operands.empty())
      run.stack.pop(gs);
    return {};
  case Op::g:
  case Op::G:
  case Op::rg:
  case Op::RG:
  case Op::k:
  case Op::K: {
    if (!colored)
      return {};
    const bool gray = kind == Op::g || kind == Op::G;
    const bool rgb = kind == Op::rg || kind == Op::RG;
    VELT_TRY_VOID(record_default_color_space(
        gray ? "DefaultGray" : rgb ? "DefaultRGB" : "DefaultCMYK",
        gray ? "DeviceGray" : rgb ? "DeviceRGB" : "DeviceCMYK", rc.resources, rc.page_resources,
        run.context));
    if (kind == Op::G || kind == Op::RG || kind == Op::K) {
      gs.stroking_pattern = false;
      gs.stroking_color_space_selected = true;
    } else {
      gs.nonstroking_pattern = false;
      gs.nonstroking_color_space_selected = true;
    }
    return {};
  }
  case Op::CS:
  case Op::cs: {
    if (!colored || !one_name())
      return {};
    VELT_TRY(ColorSpaceSelection selection,
             record_color_space(operands.front(), rc.resources, rc.page_resources,
                                rc.resources_are_inherited, run.operator_context(name),
                                &run.inherited_names));
    if (kind == Op::CS) {
      gs.stroking_pattern = selection.is_pattern;
      gs.stroking_icc_cmyk = selection.is_icc_cmyk;
      gs.stroking_color_space_selected = true;
    } else {
      gs.nonstroking_pattern = selection.is_pattern;
      gs.nonstroking_icc_cmyk = selection.is_icc_cmyk;
      gs.nonstroking_color_space_selected = true;
    }
    return {};
  }
  case Op::FillStroke:
  case Op::Fill:
  case Op::Stroke:
    if (!operands.empty())
      return {};
    return paint(run, kind != Op::Stroke, kind != Op::Fill);
  case Op::Tf:
    return set_font(run, op);
  case Op::Tr:
    if (operands.size() == 1 && operands.front().as_integer())
      gs.rendering_mode = operands.front().as_integer()->value;
    return {};
  case Op::gs:
    return set_extgstate(run, op);
  case Op::ri: {
    const pdf::PdfName *intent = one_name();
    if (!intent)
      return {};
    std::string text = unicode::utf8_lossy(intent->bytes);
    if (!is_standard_rendering_intent(text) && !summary_.invalid_rendering_intents.contains(text))
      summary_.invalid_rendering_intents.emplace(std::move(text), std::string(run.context));
    return {};
  }
  case Op::sh: {
    const pdf::PdfName *shading = one_name();
    if (!colored || !shading)
      return {};
    VELT_TRY(const PdfObject *found, lookup("Shading", shading->bytes));
    if (!found)
      return {};
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document_.objects, *found, limits_.max_reference_depth));
    const PdfDictionary *dictionary = resolved ? resolved->as_dictionary() : nullptr;
    if (!dictionary)
      return {};
    if (rc.inspect_pdfua_content)
      record_untagged_content(run.content_id, run.marked, run.context, "shading");
    if (const PdfObject *space = dictionary->get("ColorSpace")) {
      VELT_TRY(ColorSpaceSelection ignored,
               record_color_space(
                   *space, rc.resources, rc.page_resources, rc.resources_are_inherited,
                   format("{}/Shading /{}", run.context, unicode::utf8_lossy(shading->bytes)),
                   &run.inherited_names));
      (void)ignored;
    }
    return {};
  }
  case Op::BI:
    if (operands.empty() && rc.inspect_pdfua_content)
      record_untagged_content(run.content_id, run.marked, run.context, "inline image");
    return {};
  case Op::BMC: {
    const bool is_artifact = !operands.empty() && is_name(operands.front(), "Artifact");
    record_artifact_if_nested(is_artifact, run.content_id, run.marked, run.context);
    run.marked.push(MarkedContent{false, false, std::nullopt, is_artifact, false}, false);
    return {};
  }
  case Op::BDC:
  case Op::DP:
    if (operands.empty())
      return {};
    return marked_content_with_properties(run, op, kind == Op::BDC);
  case Op::EMC:
    run.marked.pop();
    return {};
  default:
    return {};
  }
}

Result<void> ContentExecutor::paint(StreamRun &run, bool fill, bool stroke) {
  const GraphicsState &gs = run.state;
  if ((fill && !gs.nonstroking_color_space_selected) ||
      (stroke && !gs.stroking_color_space_selected))
    summary_.uses_default_gray = true;
  bool due = false;
  if (stroke && gs.stroking_icc_cmyk && gs.stroking_overprint)
    due = gs.overprint_mode != 0;
  else
    due = fill && gs.nonstroking_icc_cmyk && gs.nonstroking_overprint && gs.overprint_mode != 0;
  if (due)
    summary_.icc_cmyk_overprint.push(
        RuleFailure{std::nullopt, format("{} paints ICCBased CMYK with overprint mode {} and "
                                         "enabled overprinting",
                                         run.context, gs.overprint_mode)});
  if (run.resources.inspect_pdfua_content)
    record_untagged_content(run.content_id, run.marked, run.context, "path painting");
  return {};
}

Result<void> ContentExecutor::show_text(StreamRun &run, const pdf::ContentOperation &op) {
  const GraphicsState &gs = run.state;
  if (!gs.nonstroking_color_space_selected)
    summary_.uses_default_gray = true;
  const std::string shown = collect_shown_text_bytes(op.operands);
  if (shown.empty())
    return {};
  if (run.resources.inspect_pdfua_content) {
    const bool language = run.marked.has_lang() ||
                          (current_page_object_id_ && run.marked.has_language_mcid());
    if (!language)
      push_finding(summary_.text_language_failures, run.context, "", run.content_id, 0, [&] {
        return format("{} text has no local, inherited, or catalog /Lang", run.context);
      });
    record_untagged_content(run.content_id, run.marked, run.context, "text");
  }
  if (!gs.font)
    return {};
  // The font stays alive even if a glyph procedure changes the state it came from.
  const std::shared_ptr<const SelectedFont> font = gs.font;
  record_font_use(*font, gs.rendering_mode, shown, run.marked);
  return execute_type3_glyphs(*font, shown, run.resources.page_resources, gs,
                              run.resources.uncolored_type3_glyph, run.marked, run.active_forms,
                              run.depth);
}

Result<void> ContentExecutor::set_font(StreamRun &run, const pdf::ContentOperation &op) {
  GraphicsState &gs = run.state;
  const auto &operands = op.operands;
  const pdf::PdfName *name = operands.size() == 2 ? operands.front().as_name() : nullptr;
  if (!name) {
    gs.font.reset();
    return {};
  }
  if (auto it = run.fonts.find(name->bytes); it != run.fonts.end()) {
    gs.font = it->second;
    return {};
  }
  const ResourceContext &rc = run.resources;
  VELT_TRY(const PdfObject *found,
           resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                    rc.resources_are_inherited, "Font", name->bytes, &run.inherited_names));
  std::shared_ptr<const SelectedFont> font;
  if (found) {
    if (const PdfObjectId *id = found->as_reference())
      font = std::make_shared<const SelectedFont>(
          SelectedFont{ResourceKey::Indirect(*id), found,
                       format("font object {} {}", id->object_number, id->generation)});
    else
      font = std::make_shared<const SelectedFont>(SelectedFont{
          ResourceKey::Direct(format("{}/Font", run.context)), found,
          format("direct font /{} in {}", unicode::utf8_lossy(name->bytes), run.context)});
  }
  run.fonts.emplace(name->bytes, font);
  gs.font = std::move(font);
  return {};
}

Result<void> ContentExecutor::set_extgstate(StreamRun &run, const pdf::ContentOperation &op) {
  const auto &operands = op.operands;
  const pdf::PdfName *name = operands.size() == 1 ? operands.front().as_name() : nullptr;
  if (!name)
    return {};
  const ResourceContext &rc = run.resources;
  const uint64_t depth = limits_.max_reference_depth;
  VELT_TRY(const PdfObject *found,
           resource(document_, depth, rc.resources, rc.page_resources, rc.resources_are_inherited,
                    "ExtGState", name->bytes, &run.inherited_names));
  if (!found)
    return {};
  VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *found, depth));
  const PdfDictionary *dictionary = resolved ? resolved->as_dictionary() : nullptr;
  if (!dictionary)
    return {};
  ResourceKey key = resource_key(*found, format("{}/ExtGState", run.context));
  if (extgstate_seen_.emplace(key, dictionary).second)
    summary_.extgstates.push_back(ExtGStateUse{std::move(key), dictionary});
  VELT_TRY(bool transparency, extgstate_has_transparency(*dictionary));
  if (transparency)
    summary_.pages_with_transparency.insert(current_page_);
  GraphicsState &gs = run.state;
  VELT_TRY(auto op_stroke, resolved_bool(document_.objects, *dictionary, "OP", depth));
  if (op_stroke)
    gs.stroking_overprint = *op_stroke;
  VELT_TRY(auto op_fill, resolved_bool(document_.objects, *dictionary, "op", depth));
  if (op_fill)
    gs.nonstroking_overprint = *op_fill;
  VELT_TRY(auto mode, resolved_integer(document_.objects, *dictionary, "OPM", depth));
  if (mode)
    gs.overprint_mode = *mode;
  return {};
}

Result<void> ContentExecutor::marked_content_with_properties(StreamRun &run,
                                                             const pdf::ContentOperation &op,
                                                             bool is_bdc) {
  const auto &operands = op.operands;
  const uint64_t depth = limits_.max_reference_depth;
  const PdfDictionary *properties = nullptr;
  const PdfObject &last = operands.back();
  if (const pdf::PdfName *name = last.as_name()) {
    const ResourceContext &rc = run.resources;
    VELT_TRY(const PdfObject *found,
             resource(document_, depth, rc.resources, rc.page_resources,
                      rc.resources_are_inherited, "Properties", name->bytes,
                      &run.inherited_names));
    if (found) {
      auto resolved = resolve_optional(document_.objects, *found, depth);
      if (resolved && *resolved)
        properties = (*resolved)->as_dictionary();
    }
  } else {
    auto resolved = resolve_optional(document_.objects, last, depth);
    if (resolved && *resolved)
      properties = (*resolved)->as_dictionary();
  }
  const bool is_artifact = is_name(operands.front(), "Artifact");
  record_artifact_if_nested(is_artifact, run.content_id, run.marked, run.context);
  if (is_bdc) {
    const bool is_span = is_name(operands.front(), "Span");
    MarkedContent entry;
    entry.is_artifact = is_artifact;
    bool has_actual_text = false;
    bool alt_text = false;
    bool expansion_text = false;
    if (properties) {
      has_actual_text = contains_key(*properties, "ActualText");
      auto is_string_entry = [&](std::string_view key) {
        const PdfObject *value = properties->get(key);
        if (!value)
          return false;
        auto resolved = resolve_optional(document_.objects, *value, depth);
        return resolved && *resolved && (*resolved)->as_string() != nullptr;
      };
      alt_text = is_string_entry("Alt");
      expansion_text = is_string_entry("E");
      const PdfObject *actual = properties->get("ActualText");
      entry.actual_text_present = actual && actual->as_string();
      entry.lang_present = contains_key(*properties, "Lang");
      const PdfObject *mcid = properties->get("MCID");
      if (mcid && mcid->as_integer())
        entry.mcid = mcid->as_integer()->value;
    }
    const bool inherited = current_page_object_id_ && run.marked.has_language_mcid();
    const bool enclosing = run.marked.has_lang();
    if (is_span && !entry.lang_present && !enclosing && !inherited) {
      if (has_actual_text)
        summary_.span_actual_text_language_failures.push(RuleFailure{
            run.content_id,
            format("{} Span marked content /ActualText has no local, inherited, or catalog /Lang",
                   run.context)});
      if (alt_text)
        summary_.span_alt_text_language_failures.push(RuleFailure{
            run.content_id, format("{} Span marked content /Alt has no local, inherited, or "
                                   "catalog /Lang",
                                   run.context)});
      if (expansion_text)
        summary_.span_expansion_text_language_failures.push(RuleFailure{
            run.content_id, format("{} Span marked content /E has no local, inherited, or "
                                   "catalog /Lang",
                                   run.context)});
    }
    if (entry.mcid)
      record_form_mcid();
    record_tagged_content_if_nested_in_artifact(entry.mcid.has_value(), run.content_id,
                                                run.marked, run.context);
    entry.is_tagged_content = entry.mcid.has_value();
    const bool language = entry.mcid && current_page_object_id_ &&
                          tagged_text_language_.contains({*current_page_object_id_, *entry.mcid});
    run.marked.push(entry, language);
  }
  if (properties) {
    const std::string label = format("{} marked-content property list", run.context);
    if (auto f = inspect_dictionary_with(document_, *properties, run.content_id, label,
                                         is_language_tag, depth))
      summary_.language_failures.push(std::move(*f));
    if (auto f = inspect_dictionary_with(document_, *properties, run.content_id, label,
                                         is_language_tag_pdfa23, depth))
      summary_.language_failures_pdfa23.push(std::move(*f));
    if (auto f = inspect_dictionary_with(document_, *properties, run.content_id, label,
                                         is_language_tag_pdfua1, depth))
      summary_.language_failures_pdfua1.push(std::move(*f));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Recording

void ContentExecutor::record_font_use(const SelectedFont &font, int64_t rendering_mode,
                                      std::string_view shown,
                                      const MarkedContentStack &marked_content) {
  auto [it, inserted] = font_indices_.try_emplace(font.key, summary_.fonts.size());
  if (inserted)
    summary_.fonts.push_back(
        FontUse{font.key, font.object, font.description, rendering_mode, {}, {}});
  FontUse &use = summary_.fonts[it->second];
  if (rendering_mode != 3)
    use.shown_bytes.append(shown);
  use.text_runs.push_back(FontTextRun{std::string(shown), marked_content.has_actual_text(),
                                      current_page_object_id_, marked_content.innermost_mcid()});
}

void ContentExecutor::record_untagged_content(std::optional<PdfObjectId> content_id,
                                              const MarkedContentStack &marked_content,
                                              std::string_view context, std::string_view what) {
  if (marked_content.has_artifact() || marked_content.has_tagged_content())
    return;
  push_finding(summary_.untagged_content, context, what, content_id, 0, [&] {
    return format("{} contains {} that is neither /Artifact nor tagged real content", context,
                  what);
  });
}

void ContentExecutor::record_artifact_if_nested(bool is_artifact,
                                                std::optional<PdfObjectId> content_id,
                                                const MarkedContentStack &marked_content,
                                                std::string_view context) {
  if (is_artifact && marked_content.has_tagged_content())
    push_finding(summary_.artifacts_inside_tagged_content, context, "", content_id, 0, [&] {
      return format("{} contains /Artifact marked content inside tagged content", context);
    });
}

void ContentExecutor::record_tagged_content_if_nested_in_artifact(
    bool mcid_present, std::optional<PdfObjectId> content_id,
    const MarkedContentStack &marked_content, std::string_view context) {
  if (mcid_present && marked_content.has_artifact())
    push_finding(summary_.tagged_content_inside_artifacts, context, "", content_id, 0, [&] {
      return format("{} contains tagged content inside /Artifact marked content", context);
    });
}

// Only the innermost form is marked here; popping a marked frame passes the mark outwards, so
// every form on the stack ends up marked without a walk over the stack per MCID.
void ContentExecutor::record_form_mcid() {
  if (!form_stack_.empty())
    form_stack_.back().marked = true;
}

void ContentExecutor::push_form(PdfObjectId id) { form_stack_.push_back(FormFrame{id, false}); }

void ContentExecutor::pop_form() {
  if (form_stack_.empty())
    return;
  const FormFrame frame = form_stack_.back();
  form_stack_.pop_back();
  if (!frame.marked)
    return;
  if (auto it = summary_.form_xobjects.find(frame.id); it != summary_.form_xobjects.end())
    it->second.contains_mcid = true;
  if (!form_stack_.empty())
    form_stack_.back().marked = true;
}

Result<bool> ContentExecutor::extgstate_has_transparency(const PdfDictionary &dictionary) {
  const uint64_t depth = limits_.max_reference_depth;
  for (std::string_view key : {"CA", "ca"}) {
    if (const PdfObject *value = dictionary.get(key)) {
      VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *value, depth));
      if (resolved) {
        auto number = object_number(*resolved);
        if (number && *number < 1)
          return true;
      }
    }
  }
  if (const PdfObject *mask = dictionary.get("SMask")) {
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *mask, depth));
    if (resolved && !resolved->is_null() && !is_name(*resolved, "None"))
      return true;
  }
  VELT_TRY(auto blend, resolved_name(document_.objects, dictionary, "BM", depth));
  return blend && *blend != "Normal" && *blend != "Compatible";
}

Result<bool> ContentExecutor::transparency_group_present(const PdfDictionary &dictionary) {
  const uint64_t depth = limits_.max_reference_depth;
  const PdfObject *group = dictionary.get("Group");
  if (!group)
    return false;
  VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *group, depth));
  const PdfDictionary *group_dictionary = resolved ? resolved->as_dictionary() : nullptr;
  if (!group_dictionary)
    return false;
  VELT_TRY(auto subtype, resolved_name(document_.objects, *group_dictionary, "S", depth));
  return subtype && *subtype == "Transparency";
}

SharedText ContentExecutor::intern_context(std::string_view context) {
  if (auto it = contexts_.find(context); it != contexts_.end())
    return it->second;
  auto text = std::make_shared<const std::string>(context);
  contexts_.emplace(std::string(context), text);
  return text;
}

} // namespace velt
