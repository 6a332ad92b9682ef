// The operators: the table of PDF 1.4 operators and what each does to the graphics state, the
// marked content and the summary; and the recording operations shared with nested content.
#include "validation/content/content_executor.hpp"

#include "pdf/try.hpp"
#include "validation/content/content_run.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/structure/language.hpp"

#include <array>

namespace velt {

using namespace content_run;

// ---------------------------------------------------------------------------------------------
// The operator table

namespace {

// Classifies an operator name by its effect on what this executor tracks. Values from q onward
// name one operator each, except FillStroke, Fill, Stroke and ShowText, which each stand for a
// group of operators that act alike here.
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
  // The name's length goes in the top byte and up to three bytes go below it, so names of
  // different lengths never share a key. For example, "rg" gives 2 << 24 | 'r' << 16 | 'g' << 8,
  // which is 0x02726700.
  uint32_t key = static_cast<uint32_t>(name.size()) << 24;
  for (std::size_t i = 0; i < name.size() && i < 3; ++i)
    key |= static_cast<uint32_t>(static_cast<unsigned char>(name[i])) << (16 - 8 * i);
  return key;
}

// A constexpr function, used both to fill the one-byte table at compile time and at run time for
// longer names. Names longer than three bytes are rejected before keying. Otherwise two names
// sharing their first three bytes and their length would get the same key, and a length of 256 or
// more would wrap the length byte.
constexpr Op classify_key(std::string_view name) {
  if (name.empty() || name.size() > 3)
    return Op::Undefined;
  // The case labels are constant expressions, so two operators with equal keys would be a
  // duplicate-case compile error. That keeps the keys unique.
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
  // All four fill-and-stroke path operators, with and without closing and even-odd.
  case op_key("B"):
  case op_key("b"):
  case op_key("B*"):
  case op_key("b*"):
    return Op::FillStroke;
  // The fill-only path operators.
  case op_key("F"):
  case op_key("f"):
  case op_key("f*"):
    return Op::Fill;
  // The stroke-only path operators.
  case op_key("S"):
  case op_key("s"):
    return Op::Stroke;
  // The four text-showing operators. Each paints text whose colours and language are checked.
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
  // Operators of PDF 1.4 that change nothing tracked here. SC and sc are among them: only SCN and
  // scn can name a pattern, so only they get their own kinds.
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
  // Any other name of one to three bytes is not a PDF 1.4 operator.
  default:
    return Op::Undefined;
  }
}

// One-byte operators (the path operators, q, Q and the like) make most operations: by table.
constexpr std::array<Op, 256> kOneByteOps = [] {
  // One entry for each byte value, each classified as a one-byte name. Bytes that are not
  // operators get Undefined.
  std::array<Op, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    // A view over this local byte is enough, because classify_key reads it before the next
    // iteration.
    const char byte = static_cast<char>(c);
    table[c] = classify_key(std::string_view(&byte, 1));
  }
  return table;
}();

// An empty name falls through to classify_key, which returns Undefined.
Op classify(std::string_view name) {
  if (name.size() == 1)
    return kOneByteOps[static_cast<unsigned char>(name[0])];
  return classify_key(name);
}

} // namespace

// A finding whose message is built from (context, what, id, number) alone. Repeats of the first
// finding, and every finding once they differ, are only counted: a flood of equal findings
// formats one message.
template <class Build>
void ContentExecutor::push_finding(FailureTally &tally, std::string_view context,
                                   std::string_view what, std::optional<PdfObjectId> id,
                                   uint64_t number, Build &&build) {
  // A non-empty tally already holds a first finding, so first_findings_ has a key for it. The
  // empty case at the end stores that key.
  if (!tally.empty()) {
    // A tally that keeps more findings for a listing gets each one built.
    if (tally.keeps_more()) {
      tally.push(RuleFailure{id, build(), finding_page()});
      return;
    }
    if (!tally.all_equal()) {
      tally.count_more(false);
      return;
    }
    // All five parts must match, the current page included, for a repeat to be counted without a
    // message. The message text is never compared, since build runs only when a finding is kept.
    auto it = first_findings_.find(&tally);
    if (it != first_findings_.end() && it->second.context == context &&
        it->second.what == what && it->second.id == id && it->second.number == number &&
        it->second.page == current_page_) {
      tally.count_more(true);
      return;
    }
    // A finding that differs from the first one gets its message built and pushed.
    tally.push(RuleFailure{id, build(), finding_page()});
    return;
  }
  tally.push(RuleFailure{id, build(), finding_page()});
  // Keyed by the tally's address, so each tally remembers its own first finding. The context is
  // copied into an owned string because the view passed in may not outlive this call.
  first_findings_[&tally] = FindingKey{std::string(context), what, id, number, current_page_};
}

namespace {

// Records on one side whether the chosen space is Pattern or ICCBased CMYK, and that a space was
// chosen at all. paint_pattern reads the pattern flag, and check_painted_colors reads the other
// two.
void select_color_space(GraphicsState &gs, bool stroking, const ColorSpaceSelection &selection) {
  if (stroking) {
    gs.stroking_pattern = selection.is_pattern;
    gs.stroking_icc_cmyk = selection.is_icc_cmyk;
    gs.stroking_color_space_selected = true;
  } else {
    gs.nonstroking_pattern = selection.is_pattern;
    gs.nonstroking_icc_cmyk = selection.is_icc_cmyk;
    gs.nonstroking_color_space_selected = true;
  }
}

} // namespace

// The operators that can start a nested execution get their own small frames; the rest share
// one.
Result<void> ContentExecutor::apply_operation(StreamRun &run, const pdf::ContentOperation &op) {
  // Only Do, SCN, scn and the text-showing operators leave this switch. apply_state_operation
  // classifies the name again for everything else.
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

// Do needs exactly one name operand. Any other form is ignored without a finding.
Result<void> ContentExecutor::paint_xobject(StreamRun &run, const pdf::ContentOperation &op) {
  const pdf::PdfName *xobject = op.operands.size() == 1 ? op.operands.front().as_name() : nullptr;
  if (!xobject)
    return {};
  const ResourceContext &rc = run.resources;
  // The name is looked up in the XObject category of the run's resource context. A missing entry
  // gives null and paints nothing.
  VELT_TRY(const PdfObject *found,
           resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                    rc.resources_are_inherited, "XObject", xobject->bytes, &run.inherited_names));
  if (!found)
    return {};
  // Set just before the nested execution, so the member holds this stream's content id while
  // execute_xobject runs.
  painting_content_id_ = run.content_id;
  // The nested run inherits the current graphics state, the marked-content stack, the active forms
  // and the depth. Its context grows by "/XObject /" and the name: a name Im0 under context C
  // gives "C/XObject /Im0".
  return execute_xobject(
      *found, XObjectUseKind::Painted, rc, run.state, run.marked, run.active_forms,
      format("{}/XObject /{}", run.context, unicode::utf8_lossy(xobject->bytes)), run.depth);
}

// Pattern painting is followed only when that side's current space is Pattern and the stream is
// not inside an uncoloured Type 3 glyph. The pattern name is the last operand, after any colour
// components.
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

// Handles every operator that cannot start a nested execution. Malformed operand lists make an
// operator a no-op rather than an error.
Result<void> ContentExecutor::apply_state_operation(StreamRun &run,
                                                    const pdf::ContentOperation &op) {
  const std::string_view name = op.operator_name;
  const Op kind = classify(name);
  // Each distinct undefined operator is recorded once, with the context of its first use. Later
  // uses return before copying the context.
  if (kind == Op::Undefined) {
    std::string text = unicode::utf8_lossy(name);
    if (!summary_.undefined_operators.contains(text))
      summary_.undefined_operators.emplace(std::move(text), std::string(run.context));
    return {};
  }
  const ResourceContext &rc = run.resources;
  GraphicsState &gs = run.state;
  const auto &operands = op.operands;
  // False inside an uncoloured Type 3 glyph. There the colour operators and sh are skipped, so
  // they neither change the state nor record colour spaces.
  const bool colored = !rc.uncolored_type3_glyph;
  // Gives the operand only when the list is exactly one name, else null.
  auto one_name = [&]() -> const pdf::PdfName * {
    return operands.size() == 1 ? operands.front().as_name() : nullptr;
  };
  // A shortcut for resource lookups in this run's resource context, which also records inherited
  // names in the run.
  auto lookup = [&](std::string_view category, std::string_view key) {
    return resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                    rc.resources_are_inherited, category, key, &run.inherited_names);
  };
  switch (kind) {
  // A q with operands is ignored and saves nothing.
  case Op::q: {
    if (!operands.empty())
      return {};
    // The save stack is bounded by the reference-depth limit. Reaching it ends the run with an
    // error rather than growing without bound.
    if (run.stack.size() >= limits_.max_reference_depth)
      return std::unexpected(depth_error(limits_));
    run.stack.push(gs);
    // Checked after the push, so the q that brings the stack to 29 saved states is the first to
    // give a finding. The depth goes in as the number, so repeats at one depth in one context are
    // only counted, while each new depth is a new finding.
    if (run.stack.size() >= 29)
      push_finding(summary_.excessive_graphics_state_nesting, run.context, "", std::nullopt,
                   run.stack.size(), [&] {
                     return format("{} reaches graphics-state nesting depth {}", run.context,
                                   run.stack.size());
                   });
    return {};
  }
  // A Q with operands restores nothing.
  case Op::Q:
    if (operands.empty())
      run.stack.pop(gs);
    return {};
  case Op::g:
  case Op::G:
  case Op::rg:
  case Op::RG:
  case Op::k:
  // Uppercase forms set the stroking colour, lowercase the nonstroking.
  case Op::K: {
    if (!colored)
      return {};
    // Picks the Default and device space names. For k, both flags are false, so it looks up
    // DefaultCMYK in place of DeviceCMYK.
    const bool gray = kind == Op::g || kind == Op::G;
    const bool rgb = kind == Op::rg || kind == Op::RG;
    // The device space, or the Default space that replaces it: an ICCBased CMYK DefaultCMYK
    // makes `k` paint ICCBased CMYK.
    VELT_TRY(ColorSpaceSelection selection,
             record_default_color_space(gray ? "DefaultGray" : rgb ? "DefaultRGB" : "DefaultCMYK",
                                        gray ? "DeviceGray" : rgb ? "DeviceRGB" : "DeviceCMYK",
                                        rc.resources, rc.page_resources, run.context));
    select_color_space(gs, kind == Op::G || kind == Op::RG || kind == Op::K, selection);
    return {};
  }
  case Op::CS:
  case Op::cs: {
    // CS and cs need exactly one name operand.
    if (!colored || !one_name())
      return {};
    VELT_TRY(ColorSpaceSelection selection,
             record_color_space(operands.front(), rc.resources, rc.page_resources,
                                rc.resources_are_inherited, run.operator_context(name),
                                &run.inherited_names));
    // An operand that names no colour space changes nothing: later painting uses the space
    // that was current (initially DeviceGray).
    if (selection.is_color_space)
      select_color_space(gs, kind == Op::CS, selection);
    return {};
  }
  // Path painting takes no operands. Fill gives fill only, Stroke gives stroke only, and
  // FillStroke passes both inequalities and so gives both.
  case Op::FillStroke:
  case Op::Fill:
  case Op::Stroke:
    if (!operands.empty())
      return {};
    return paint(run, kind != Op::Stroke, kind != Op::Fill);
  case Op::Tf:
    return set_font(run, op);
  case Op::Tr:
    // Only an integer operand is taken, and it is stored without a range check. show_text decides
    // how out-of-range values paint, and a real operand leaves the mode unchanged.
    if (operands.size() == 1 && operands.front().as_integer())
      gs.rendering_mode = operands.front().as_integer()->value;
    return {};
  case Op::gs:
    return set_extgstate(run, op);
  // Each non-standard intent name is recorded once, with its first context.
  case Op::ri: {
    const pdf::PdfName *intent = one_name();
    if (!intent)
      return {};
    std::string text = unicode::utf8_lossy(intent->bytes);
    if (!is_standard_rendering_intent(text) && !summary_.invalid_rendering_intents.contains(text))
      summary_.invalid_rendering_intents.emplace(std::move(text), std::string(run.context));
    return {};
  }
  // The shading must resolve to a dictionary. Its colour space is recorded for its own findings,
  // but the result is dropped because sh does not change the current colour.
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
    // The untagged check runs before the colour space is recorded. An error from the colour space
    // therefore comes after the finding.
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
  // Inline images come from the run's list in stream order, so the nth BI matches the nth entry. A
  // BI beyond the list's end is still checked for tagging but not for colour.
  case Op::BI: {
    if (!operands.empty())
      return {};
    if (rc.inspect_pdfua_content)
      record_untagged_content(run.content_id, run.marked, run.context, "inline image");
    if (run.next_inline_image >= run.inline_images.size())
      return {};
    // A stencil mask paints with the fill colour (ISO 32000-1, 8.9.6.2).
    if (run.inline_images[run.next_inline_image++].is_stencil_mask)
      return check_painted_colors(run.content_id, rc, gs, format("{}/inline image", run.context),
                                  true, false);
    return {};
  }
  // BMC has no property list. Its only meaningful input is whether the tag is Artifact, and the
  // entry is pushed with no MCID and without language.
  case Op::BMC: {
    const bool is_artifact = !operands.empty() && is_name(operands.front(), "Artifact");
    record_artifact_if_nested(is_artifact, run.content_id, run.marked, run.context);
    run.marked.push(MarkedContent{false, false, std::nullopt, is_artifact, false}, false);
    return {};
  }
  // BDC and DP need at least a tag. DP pushes nothing but still gets the artifact-nesting and
  // /Lang checks.
  case Op::BDC:
  case Op::DP:
    if (operands.empty())
      return {};
    return marked_content_with_properties(run, op, kind == Op::BDC);
  // Every EMC pops, whatever opened the sequence.
  case Op::EMC:
    run.marked.pop();
    return {};
  // Other and the kinds already dispatched elsewhere reach here and change nothing.
  default:
    return {};
  }
}

// Colours are checked before tagging, and an error in the colour check skips the tagging finding.
Result<void> ContentExecutor::paint(StreamRun &run, bool fill, bool stroke) {
  VELT_TRY_VOID(check_painted_colors(run.content_id, run.resources, run.state, run.context, fill,
                                     stroke));
  if (run.resources.inspect_pdfua_content)
    record_untagged_content(run.content_id, run.marked, run.context, "path painting");
  return {};
}

Result<void> ContentExecutor::check_painted_colors(std::optional<PdfObjectId> content_id,
                                                   const ResourceContext &rc,
                                                   const GraphicsState &gs,
                                                   std::string_view context, bool fill,
                                                   bool stroke) {
  // A side whose colour space was never set paints in the initial DeviceGray, which its
  // DefaultGray replaces exactly as for `g` (ISO 32000-1, 8.6.5.6).
  if ((fill && !gs.nonstroking_color_space_selected) ||
      (stroke && !gs.stroking_color_space_selected)) {
    // Cached per pair of resource and page-resource dictionaries. DefaultGray is looked up and
    // judged once per pair, not once per painting operation.
    auto [known, inserted] =
        default_gray_usable_.try_emplace({rc.resources, rc.page_resources}, false);
    if (inserted) {
      VELT_TRY(const PdfObject *entry,
               resource(document_, limits_.max_reference_depth, rc.resources, rc.page_resources,
                        false, "ColorSpace", "DefaultGray", nullptr));
      // Only an entry that is a usable default space counts. A missing DefaultGray leaves false.
      VELT_TRY(known->second, entry ? is_default_color_space(*entry) : false);
    }
    // A usable DefaultGray is recorded like any Default space. Otherwise the summary notes that
    // plain DeviceGray was painted.
    if (known->second) {
      VELT_TRY(ColorSpaceSelection ignored,
               record_default_color_space("DefaultGray", "DeviceGray", rc.resources,
                                          rc.page_resources, context));
      (void)ignored;
    } else {
      summary_.uses_default_gray = true;
    }
  }
  // The stroking side is checked first. If it does not qualify, the fill side is checked. For
  // example, a fill with nonstroking ICCBased CMYK, op true and OPM 1 is due. Every due painting
  // pushes its own finding, not through push_finding.
  bool due = false;
  if (stroke && gs.stroking_icc_cmyk && gs.stroking_overprint)
    due = gs.overprint_mode != 0;
  else
    due = fill && gs.nonstroking_icc_cmyk && gs.nonstroking_overprint && gs.overprint_mode != 0;
  if (due)
    summary_.icc_cmyk_overprint.push(
        RuleFailure{content_id,
                    format("{} paints ICCBased CMYK with overprint mode {} and enabled overprinting",
                           context, gs.overprint_mode),
                    finding_page()});
  return {};
}

Result<void> ContentExecutor::show_text(StreamRun &run, const pdf::ContentOperation &op) {
  const GraphicsState &gs = run.state;
  const std::string shown = collect_shown_text_bytes(op.operands);
  // Text paints as its rendering mode says (ISO 32000-1, Table 106): modes 0 and 4 fill, 1 and
  // 5 stroke, 2 and 6 do both, 3 and 7 paint nothing. Other values are errors; they are read as
  // the default fill.
  const int64_t mode = gs.rendering_mode;
  const bool known_mode = mode >= 0 && mode <= 7;
  // For mode 6, 6 % 4 is 2, so it both fills and strokes. Mode 3 does neither, and mode 9 is
  // unknown, so it fills only.
  const bool fill = !known_mode || mode % 4 == 0 || mode % 4 == 2;
  const bool stroke = known_mode && (mode % 4 == 1 || mode % 4 == 2);
  // Colours are checked even for an empty string, which returns just after.
  VELT_TRY_VOID(check_painted_colors(run.content_id, run.resources, gs, run.context, fill, stroke));
  if (shown.empty())
    return {};
  if (run.resources.inspect_pdfua_content) {
    // Language counts when an enclosing entry has /Lang, or, while a page object is current, an
    // enclosing MCID was pushed with language from the structure tree.
    const bool language = run.marked.has_lang() ||
                          (current_page_object_id_ && run.marked.has_language_mcid());
    if (!language)
      push_finding(summary_.text_language_failures, run.context, "", run.content_id, 0, [&] {
        return format("{} text has no local, inherited, or catalog /Lang", run.context);
      });
    record_untagged_content(run.content_id, run.marked, run.context, "text");
  }
  // Without a selected font, no font use is recorded and no Type 3 glyph runs.
  if (!gs.font)
    return {};
  // The font stays alive even if a glyph procedure changes the state it came from.
  const std::shared_ptr<const SelectedFont> font = gs.font;
  // Recorded before the glyph procedures run, so nested text is recorded after this run's text.
  record_font_use(*font, gs.rendering_mode, shown, run.marked);
  return execute_type3_glyphs(*font, shown, run.resources.page_resources, gs,
                              run.resources.uncolored_type3_glyph, run.marked, run.active_forms,
                              run.depth);
}

// Tf must be a name and a size. Any other operand list clears the font, so later text records no
// font use.
Result<void> ContentExecutor::set_font(StreamRun &run, const pdf::ContentOperation &op) {
  GraphicsState &gs = run.state;
  const auto &operands = op.operands;
  const pdf::PdfName *name = operands.size() == 2 ? operands.front().as_name() : nullptr;
  if (!name) {
    gs.font.reset();
    return {};
  }
  // A per-run cache by resource name. It also holds null for names that were not found, so a
  // missing font is looked up once per run.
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
    // An indirect font is keyed by its object id, so uses from different streams share one
    // FontUse. A direct font is keyed by the stream's context.
    if (const PdfObjectId *id = found->as_reference())
      font = std::make_shared<const SelectedFont>(
          SelectedFont{ResourceKey::Indirect(*id), found,
                       format("font object {} {}", id->object_number, id->generation)});
    else
      font = std::make_shared<const SelectedFont>(SelectedFont{
          ResourceKey::Direct(format("{}/Font", run.context)), found,
          format("direct font /{} in {}", unicode::utf8_lossy(name->bytes), run.context)});
  }
  // Cached even when null, with the state taking the same pointer.
  run.fonts.emplace(name->bytes, font);
  gs.font = std::move(font);
  return {};
}

// gs needs exactly one name operand. A missing or non-dictionary entry changes nothing.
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
  // Each distinct ExtGState key enters the summary once, in first-use order.
  if (extgstate_seen_.emplace(key, dictionary).second)
    summary_.extgstates.push_back(ExtGStateUse{std::move(key), dictionary});
  // Any transparent ExtGState marks the current page, even if no later operation paints with it.
  VELT_TRY(bool transparency, extgstate_has_transparency(*dictionary));
  if (transparency)
    summary_.pages_with_transparency.insert(current_page_);
  GraphicsState &gs = run.state;
  // For example, /OP true alone sets both sides true, while /OP true with /op false leaves stroke
  // true and fill false. An entry that is absent or not boolean keeps the previous value.
  VELT_TRY(auto op_stroke, resolved_bool(document_.objects, *dictionary, "OP", depth));
  // /OP sets both parameters unless /op is in the same dictionary (ISO 32000-1, Table 58).
  if (op_stroke) {
    gs.stroking_overprint = *op_stroke;
    if (!contains_key(*dictionary, "op"))
      gs.nonstroking_overprint = *op_stroke;
  }
  VELT_TRY(auto op_fill, resolved_bool(document_.objects, *dictionary, "op", depth));
  if (op_fill)
    gs.nonstroking_overprint = *op_fill;
  VELT_TRY(auto mode, resolved_integer(document_.objects, *dictionary, "OPM", depth));
  if (mode)
    gs.overprint_mode = *mode;
  return {};
}

// The caller ensures at least one operand. The first is the tag, and the last is either a
// Properties resource name or an inline property list.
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
      // A failed resolution here is dropped, leaving no property list rather than ending the run.
      auto resolved = resolve_optional(document_.objects, *found, depth);
      if (resolved && *resolved)
        properties = (*resolved)->as_dictionary();
    }
  } else {
    auto resolved = resolve_optional(document_.objects, last, depth);
    if (resolved && *resolved)
      properties = (*resolved)->as_dictionary();
  }
  // The tag is checked against Artifact for both BDC and DP.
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
      // has_actual_text counts an /ActualText of any type for the Span language check.
      // actual_text_present, which is kept on the stack, needs a direct string.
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
    // Language through an MCID counts only while a page object is current.
    const bool inherited = current_page_object_id_ && run.marked.has_language_mcid();
    const bool enclosing = run.marked.has_lang();
    // A Span whose text entries have no /Lang of its own, from an enclosing entry or through an
    // MCID gives one finding per kind of text present. Each is pushed directly, without collapsing
    // repeats.
    if (is_span && !entry.lang_present && !enclosing && !inherited) {
      if (has_actual_text)
        summary_.span_actual_text_language_failures.push(RuleFailure{
            run.content_id,
            format("{} Span marked content /ActualText has no local, inherited, or catalog /Lang",
                   run.context),
            finding_page()});
      if (alt_text)
        summary_.span_alt_text_language_failures.push(RuleFailure{
            run.content_id,
            format("{} Span marked content /Alt has no local, inherited, or catalog /Lang",
                   run.context),
            finding_page()});
      if (expansion_text)
        summary_.span_expansion_text_language_failures.push(RuleFailure{
            run.content_id,
            format("{} Span marked content /E has no local, inherited, or catalog /Lang",
                   run.context),
            finding_page()});
    }
    // Marks only the innermost form. pop_form passes the mark outwards.
    if (entry.mcid)
      record_form_mcid();
    record_tagged_content_if_nested_in_artifact(entry.mcid.has_value(), run.content_id,
                                                run.marked, run.context);
    entry.is_tagged_content = entry.mcid.has_value();
    // The language is known only when the structure tree recorded language for this page object
    // and MCID. The flag is then carried by the pushed entry.
    const bool language = entry.mcid && current_page_object_id_ &&
                          tagged_text_language_.contains({*current_page_object_id_, *entry.mcid});
    run.marked.push(entry, language);
  }
  // Only a /Lang can give a finding here: without one the label is never built.
  if (properties && properties->get("Lang")) {
    const std::string label = format("{} marked-content property list", run.context);
    // The same property list is judged under three language-tag rules. Each failing rule gives a
    // finding in its own list.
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
  // Each font key gets one FontUse, indexed by its position. The rendering mode stored is that of
  // the first use.
  auto [it, inserted] = font_indices_.try_emplace(font.key, summary_.fonts.size());
  if (inserted)
    summary_.fonts.push_back(
        FontUse{font.key, font.object, font.description, rendering_mode, {}, {}});
  FontUse &use = summary_.fonts[it->second];
  // Mode 3 text is invisible, so its bytes are kept out of shown_bytes but still recorded as a
  // text run.
  if (rendering_mode != 3)
    use.shown_bytes.append(shown);
  use.text_runs.push_back(FontTextRun{std::string(shown), marked_content.has_actual_text(),
                                      current_page_object_id_, marked_content.innermost_mcid()});
}

void ContentExecutor::record_untagged_content(std::optional<PdfObjectId> content_id,
                                              const MarkedContentStack &marked_content,
                                              std::string_view context, std::string_view what) {
  // Content anywhere inside an artifact or tagged content needs no finding.
  if (marked_content.has_artifact() || marked_content.has_tagged_content())
    return;
  // The kind of content is part of the repeat key. So text and path painting in one context are
  // not counted as equal findings.
  push_finding(summary_.untagged_content, context, what, content_id, 0, [&] {
    return format("{} contains {} that is neither /Artifact nor tagged real content", context,
                  what);
  });
}

void ContentExecutor::record_artifact_if_nested(bool is_artifact,
                                                std::optional<PdfObjectId> content_id,
                                                const MarkedContentStack &marked_content,
                                                std::string_view context) {
  // An artifact opened while tagged content is open on the stack gives a finding.
  if (is_artifact && marked_content.has_tagged_content())
    push_finding(summary_.artifacts_inside_tagged_content, context, "", content_id, 0, [&] {
      return format("{} contains /Artifact marked content inside tagged content", context);
    });
}

void ContentExecutor::record_tagged_content_if_nested_in_artifact(
    bool mcid_present, std::optional<PdfObjectId> content_id,
    const MarkedContentStack &marked_content, std::string_view context) {
  // An MCID opened while an artifact is open on the stack gives a finding.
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

// An unbalanced pop is ignored.
void ContentExecutor::pop_form() {
  if (form_stack_.empty())
    return;
  const FormFrame frame = form_stack_.back();
  form_stack_.pop_back();
  if (!frame.marked)
    return;
  // Only forms already in the summary are updated. The mark still passes to the enclosing form
  // either way.
  if (auto it = summary_.form_xobjects.find(frame.id); it != summary_.form_xobjects.end())
    it->second.contains_mcid = true;
  if (!form_stack_.empty())
    form_stack_.back().marked = true;
}

// Transparency means /CA or /ca below 1 (so ca 0.5 counts), an /SMask other than null or /None, or
// a blend mode other than Normal or Compatible. A non-numeric /CA or /ca is ignored.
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
  // A missing /BM gives false.
  return blend && *blend != "Normal" && *blend != "Compatible";
}

// True only when /Group resolves to a dictionary whose /S resolves to the name Transparency.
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

// One shared string per distinct context. Later calls with equal text return the same pointer, not
// a new copy.
SharedText ContentExecutor::intern_context(std::string_view context) {
  if (auto it = contexts_.find(context); it != contexts_.end())
    return it->second;
  auto text = std::make_shared<const std::string>(context);
  contexts_.emplace(std::string(context), text);
  return text;
}

} // namespace velt
