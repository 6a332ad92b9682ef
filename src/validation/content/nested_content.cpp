// Content reached from other content: Form and image XObjects (with their masks and alternates),
// tiling and shading patterns, Type 3 glyph procedures and annotation appearance streams.
//
// Each runs with its own resource context and graphics stack and the caller's marked content.
// Three things bound the recursion: the active-id set cuts cycles silently; every nested level
// runs one level deeper, so a chain of distinct objects ends with the depth error; and every
// execution is charged to the executed-content budget, so fan-outs (a glyph showing ten glyphs
// that each show ten more) end with TotalContentDecodeLimit long before they explode.
#include "validation/content/content_executor.hpp"

#include "pdf/try.hpp"
#include "validation/content/content_decode.hpp"
#include "validation/content/content_run.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/fonts/font_encodings.hpp"

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace velt {

using namespace content_run;

namespace {

} // namespace

// What a Type 3 font needs for each show, looked up once per font.
struct ContentExecutor::Type3Font {
  const PdfDictionary *resources = nullptr;
  struct Glyph {
    std::string name;
    const PdfObject *procedure = nullptr; // the /CharProcs entry, unresolved
  };
  // By code; absent when the encoding names no glyph for it.
  std::array<std::optional<Glyph>, 256> glyphs;
  // "{font}/CharProc /{name}" by code, for the font description they were built with.
  std::string context_description;
  std::array<SharedText, 256> contexts;
};

namespace {

// Removes an id from the active-id set when the execution that inserted it returns, errors
// included.
class ActiveGuard {
public:
  ActiveGuard(ActiveIds &active, std::optional<PdfObjectId> id) : active_(active), id_(id) {}
  ActiveGuard(const ActiveGuard &) = delete;
  ActiveGuard &operator=(const ActiveGuard &) = delete;
  ~ActiveGuard() {
    if (id_)
      active_.erase(*id_);
  }

private:
  ActiveIds &active_;
  std::optional<PdfObjectId> id_;
};

} // namespace

bool is_uncolored_type3_glyph(std::span<const uint8_t> bytes) {
  std::size_t cursor = 0;
  for (int index = 0; index < 7; ++index) {
    auto token = next_content_token(bytes, cursor);
    if (!token || token->kind != ContentTokenKind::Bare)
      return false;
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()) + token->start,
                                token->end - token->start);
    if (index == 6)
      return text == "d1";
    if (!parse_number(text))
      return false;
  }
  return false;
}

namespace {

// The resource context and graphics state of one nested content level, on the heap: forms
// painting forms nest these levels up to the native ceiling, on small thread stacks too.
// `initial` is the state the level started from, which its tiling patterns start from too.
struct NestedLevel {
  ResourceContext context;
  GraphicsState state;
  GraphicsStack stack;
  GraphicsState initial;

  NestedLevel(const ResourceContext &resource_context, const GraphicsState &start)
      : context(resource_context), state(start), initial(start) {
    context.initial_state = &initial;
  }
  NestedLevel(const NestedLevel &) = delete;
  NestedLevel &operator=(const NestedLevel &) = delete;
};

// Marked content opened in a nested stream stays in it: closed at its end, and its EMC cannot
// close what the caller opened.
class MarkedContentScope {
public:
  explicit MarkedContentScope(MarkedContentStack &stack)
      : stack_(stack), outer_(stack.enter_stream()) {}
  MarkedContentScope(const MarkedContentScope &) = delete;
  MarkedContentScope &operator=(const MarkedContentScope &) = delete;
  ~MarkedContentScope() { stack_.leave_stream(outer_); }

private:
  MarkedContentStack &stack_;
  uint64_t outer_;
};

// Nested executions stop at this depth even under unlimited limits: a level of nesting (a
// form painting a form, a glyph showing a glyph) takes about 2 KiB of native stack, and the
// deepest chain must fit a 1 MiB thread stack. It equals the default max_reference_depth.
constexpr uint64_t kMaxNestedContentDepth = 256;

bool exceeds_nested_depth(uint64_t depth, const SafetyLimits &limits) {
  return exceeds_depth(depth, limits) || depth > kMaxNestedContentDepth;
}

std::optional<PdfObjectId> reference_id(const PdfObject &object) {
  if (const PdfObjectId *id = object.as_reference())
    return *id;
  return std::nullopt;
}

} // namespace

struct ContentExecutor::NestedState {
  // The page resources without /ColorSpace, by the page resources they were made from.
  std::unordered_map<const PdfDictionary *, const PdfDictionary *> pattern_views;
  // Type 3 fonts by their dictionary, and the font entries already resolved to them (nullptr:
  // not a Type 3 font with glyph procedures).
  std::unordered_map<const PdfDictionary *, std::unique_ptr<ContentExecutor::Type3Font>>
      type3_fonts;
  std::unordered_map<const PdfObject *, ContentExecutor::Type3Font *> type3_entries;
  // The images of `images_page` whose dependents were followed, and those being followed.
  uint32_t images_page = 0;
  std::unordered_set<const PdfObject *> followed_images;
  std::unordered_set<const PdfObject *> following_images;
};

ContentExecutor::NestedState &ContentExecutor::nested() {
  if (!nested_)
    nested_ = std::make_shared<NestedState>();
  return *nested_;
}

// ---------------------------------------------------------------------------------------------
// XObjects

Result<void> ContentExecutor::execute_xobject(const PdfObject &object, XObjectUseKind kind,
                                              const ResourceContext &resource_context,
                                              const GraphicsState &graphics_state,
                                              MarkedContentStack &marked_content,
                                              ActiveIds &active_forms, std::string_view context,
                                              uint64_t depth) {
  if (exceeds_nested_depth(depth, limits_))
    return std::unexpected(depth_error(limits_));
  VELT_TRY(const XObjectStep step, record_xobject_use(object, kind, context));
  if (step.image)
    return execute_image(*step.resolved, *step.dictionary, kind, resource_context,
                         graphics_state, marked_content, active_forms, context, depth);
  if (!step.form)
    return {};
  VELT_TRY(const FormStep form, enter_form(object, step, resource_context, active_forms, context));
  if (!form.run)
    return {};
  return run_form(object, *step.resolved->as_stream(), form.resources, resource_context,
                  graphics_state, marked_content, active_forms, context, depth);
}

Result<ContentExecutor::XObjectStep>
ContentExecutor::record_xobject_use(const PdfObject &object, XObjectUseKind kind,
                                    std::string_view context) {
  XObjectStep step;
  VELT_TRY(step.resolved,
           resolve_optional(document_.objects, object, limits_.max_reference_depth));
  if (!step.resolved)
    return step;
  ResourceKey key = resource_key(object, context);
  auto it = summary_.xobjects.find(key);
  if (it == summary_.xobjects.end())
    it = summary_.xobjects.emplace(key, XObjectUse{key, step.resolved}).first;
  XObjectUse &use = it->second;
  if (use.occurrences != UINT64_MAX)
    ++use.occurrences;
  switch (kind) {
  case XObjectUseKind::Painted:
    use.painted = true;
    break;
  case XObjectUseKind::Appearance:
    use.appearance = true;
    break;
  case XObjectUseKind::Alternate:
    use.alternate = true;
    break;
  case XObjectUseKind::ExplicitMask:
    use.explicit_mask = true;
    break;
  case XObjectUseKind::SoftMask:
    use.soft_mask = true;
    break;
  }
  step.dictionary = step.resolved->dictionary_like();
  if (!step.dictionary)
    return step;
  VELT_TRY(auto subtype, resolved_name(document_.objects, *step.dictionary, "Subtype",
                                       limits_.max_reference_depth));
  step.form = (kind == XObjectUseKind::Appearance && step.resolved->as_stream()) ||
              (subtype && *subtype == "Form");
  step.image = !step.form && subtype && *subtype == "Image";
  return step;
}

Result<ContentExecutor::FormStep>
ContentExecutor::enter_form(const PdfObject &object, const XObjectStep &step,
                            const ResourceContext &resource_context, ActiveIds &active_forms,
                            std::string_view context) {
  const uint64_t max_depth = limits_.max_reference_depth;
  const std::optional<PdfObjectId> id = reference_id(object);
  const bool stream = step.resolved->as_stream() != nullptr;
  const bool cut = id && active_forms.contains(*id);
  if (stream && !cut) {
    if (totals_.form_invocations >= limits_.max_form_invocations)
      return std::unexpected(
          PdfError::with_limit(PdfError::Kind::FormInvocationLimit, limits_.max_form_invocations));
    ++totals_.form_invocations;
  }
  // Counted before the cut, so a form that paints itself is referenced twice.
  if (id) {
    FormXObjectUse &use = summary_.form_xobjects[*id];
    if (use.references != UINT64_MAX)
      ++use.references;
  }
  VELT_TRY(bool group, transparency_group_present(*step.dictionary));
  if (group)
    summary_.pages_with_transparency.insert(current_page_);
  FormStep form;
  if (cut)
    return form;
  if (const PdfObject *entry = step.dictionary->get("Resources")) {
    VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, *entry, max_depth));
    form.resources = value ? value->as_dictionary() : nullptr;
  }
  VELT_TRY_VOID(record_group_color_space(*step.dictionary, form.resources,
                                         resource_context.page_resources,
                                         format("{}/Group", context)));
  form.run = stream;
  if (form.run && id)
    active_forms.insert(*id);
  return form;
}

Result<void> ContentExecutor::run_form(const PdfObject &object, const pdf::PdfStream &stream,
                                       const PdfDictionary *form_resources,
                                       const ResourceContext &resource_context,
                                       const GraphicsState &graphics_state,
                                       MarkedContentStack &marked_content,
                                       ActiveIds &active_forms, std::string_view context,
                                       uint64_t depth) {
  const std::optional<PdfObjectId> id = reference_id(object);
  const ActiveGuard active(active_forms, id);
  if (exceeds_nested_depth(depth + 1, limits_))
    return std::unexpected(depth_error(limits_));
  auto level = std::make_unique<NestedLevel>(
      ResourceContext{form_resources, resource_context.page_resources, false,
                      resource_context.inspect_pdfua_content,
                      resource_context.uncolored_type3_glyph},
      graphics_state);
  const MarkedContentScope marked(marked_content);
  if (id)
    push_form(*id);
  struct FormGuard {
    ContentExecutor &executor;
    bool pushed;
    ~FormGuard() {
      if (pushed)
        executor.pop_form();
    }
  } const popped{*this, id.has_value()};
  return execute_stream(stream, id, level->context, level->state, level->stack, marked_content,
                        active_forms, context, depth + 1);
}

Result<void> ContentExecutor::execute_image(const PdfObject &resolved,
                                            const PdfDictionary &dictionary, XObjectUseKind kind,
                                            const ResourceContext &resource_context,
                                            const GraphicsState &graphics_state,
                                            MarkedContentStack &marked_content,
                                            ActiveIds &active_forms, std::string_view context,
                                            uint64_t depth) {
  const uint64_t max_depth = limits_.max_reference_depth;
  if (kind == XObjectUseKind::Painted && resource_context.inspect_pdfua_content)
    record_untagged_content(painting_content_id_, marked_content, context, "image XObject");
  const PdfObject *soft_mask = dictionary.get("SMask");
  if (soft_mask) {
    VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, *soft_mask, max_depth));
    if (value && !value->is_null())
      summary_.pages_with_transparency.insert(current_page_);
  }
  VELT_TRY(auto stencil, resolved_bool(document_.objects, dictionary, "ImageMask", max_depth));
  // A stencil mask paints with the fill colour (ISO 32000-1, 8.9.6.2).
  if (kind == XObjectUseKind::Painted && stencil && *stencil)
    VELT_TRY_VOID(check_painted_colors(painting_content_id_, resource_context, graphics_state,
                                       context, true, false));
  const PdfObject *color_space = dictionary.get("ColorSpace");
  if ((kind == XObjectUseKind::Painted || kind == XObjectUseKind::Alternate) &&
      !(stencil && *stencil) && color_space) {
    InheritedResourceNames ignored_names;
    VELT_TRY(ColorSpaceSelection ignored,
             record_color_space(*color_space, resource_context.resources,
                                resource_context.page_resources,
                                resource_context.resources_are_inherited, context,
                                &ignored_names));
    (void)ignored;
  }

  // The dependents are followed once per page: a later use of the image records only itself,
  // so an image DAG costs one visit per image. Meeting the image again while its own dependents
  // are followed is a cycle.
  const PdfObject *mask = dictionary.get("Mask");
  const PdfObject *alternates = dictionary.get("Alternates");
  if (!mask && !soft_mask && !alternates)
    return {};
  NestedState &state = nested();
  if (state.images_page != current_page_) {
    state.images_page = current_page_;
    state.followed_images.clear();
    state.following_images.clear();
  }
  if (state.following_images.contains(&resolved))
    return std::unexpected(depth_error(limits_));
  if (!state.followed_images.insert(&resolved).second)
    return {};
  state.following_images.insert(&resolved);
  struct FollowGuard {
    NestedState &state;
    const PdfObject *image;
    ~FollowGuard() { state.following_images.erase(image); }
  } const following{state, &resolved};

  // Each dependent is charged as an empty execution: a long /Alternates array shared by many
  // images stays within the executed budget.
  auto dependent = [&](const PdfObject &entry, XObjectUseKind dependent_kind,
                       std::string_view dependent_context) -> Result<void> {
    VELT_TRY_VOID(charge_content_execution(0, limits_, totals_));
    return execute_xobject(entry, dependent_kind, resource_context, graphics_state,
                           marked_content, active_forms, dependent_context, depth + 1);
  };
  if (mask)
    VELT_TRY_VOID(dependent(*mask, XObjectUseKind::ExplicitMask, format("{}/Mask", context)));
  if (soft_mask)
    VELT_TRY_VOID(dependent(*soft_mask, XObjectUseKind::SoftMask, format("{}/SMask", context)));
  if (!alternates)
    return {};
  VELT_TRY(const PdfObject *list, resolve_optional(document_.objects, *alternates, max_depth));
  const pdf::PdfArray *array = list ? list->as_array() : nullptr;
  if (!array)
    return {};
  for (std::size_t index = 0; index < array->size(); ++index) {
    VELT_TRY(const PdfObject *element,
             resolve_optional(document_.objects, (*array)[index], max_depth));
    const PdfDictionary *alternate = element ? element->as_dictionary() : nullptr;
    const PdfObject *image = alternate ? alternate->get("Image") : nullptr;
    if (!image) {
      VELT_TRY_VOID(charge_content_execution(0, limits_, totals_));
      continue;
    }
    VELT_TRY_VOID(
        dependent(*image, XObjectUseKind::Alternate, format("{}/Alternate {}", context, index)));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Patterns

Result<void> ContentExecutor::execute_pattern(const PdfObject &pattern,
                                              const ResourceContext &resource_context,
                                              const GraphicsState &graphics_state,
                                              MarkedContentStack &marked_content,
                                              ActiveIds &active_forms, std::string_view context,
                                              uint64_t depth) {
  if (exceeds_nested_depth(depth, limits_))
    return std::unexpected(depth_error(limits_));
  const std::optional<PdfObjectId> id = reference_id(pattern);
  if (id && !active_forms.insert(*id).second)
    return {};
  const ActiveGuard active(active_forms, id);
  VELT_TRY(const PatternStep step, enter_pattern(pattern, resource_context, context));
  if (!step.tiling)
    return {};
  return run_pattern(pattern, step, resource_context, graphics_state, marked_content,
                     active_forms, context, depth);
}

Result<ContentExecutor::PatternStep>
ContentExecutor::enter_pattern(const PdfObject &pattern, const ResourceContext &resource_context,
                               std::string_view context) {
  const uint64_t max_depth = limits_.max_reference_depth;
  PatternStep step;
  VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, pattern, max_depth));
  const PdfDictionary *dictionary = resolved ? resolved->dictionary_like() : nullptr;
  if (!dictionary)
    return step;

  // The page's default colour spaces do not apply inside a pattern: it sees the page resources
  // without /ColorSpace. One view per page resource dictionary, kept by the summary because
  // records of the pattern's content may point into it.
  if (const PdfDictionary *page = resource_context.page_resources) {
    NestedState &state = nested();
    auto [it, inserted] = state.pattern_views.try_emplace(page, page);
    step.page_resources = it->second;
    if (inserted && page->contains("ColorSpace")) {
      auto view = std::make_shared<PdfDictionary>();
      for (const pdf::DictionaryEntry &entry : *page)
        if (entry.key != "ColorSpace")
          view->set(entry.key, entry.value);
      step.page_resources = view.get();
      it->second = view.get();
      // A pattern inside the pattern sees the same view.
      state.pattern_views.try_emplace(view.get(), view.get());
      summary_.built_resources.push_back(std::move(view));
    }
  }

  VELT_TRY(auto type, resolved_integer(document_.objects, *dictionary, "PatternType", max_depth));
  if (type && *type == 2) {
    VELT_TRY_VOID(execute_shading_pattern(*dictionary, resource_context.resources,
                                          step.page_resources,
                                          resource_context.resources_are_inherited, context));
    return step;
  }
  if (!type || *type != 1 || !resolved->as_stream())
    return step;
  if (const PdfObject *entry = dictionary->get("Resources")) {
    VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, *entry, max_depth));
    step.resources = value ? value->as_dictionary() : nullptr;
  }
  VELT_TRY(auto paint_type,
           resolved_integer(document_.objects, *dictionary, "PaintType", max_depth));
  step.uncolored = paint_type && *paint_type == 2;
  step.tiling = resolved->as_stream();
  return step;
}

Result<void> ContentExecutor::run_pattern(const PdfObject &pattern, const PatternStep &step,
                                          const ResourceContext &resource_context,
                                          const GraphicsState &graphics_state,
                                          MarkedContentStack &marked_content,
                                          ActiveIds &active_forms, std::string_view context,
                                          uint64_t depth) {
  if (exceeds_nested_depth(depth + 1, limits_))
    return std::unexpected(depth_error(limits_));
  // The cell starts from the state its parent content stream started from, not from the state
  // at `scn` (ISO 32000-1, 8.7.3.1). An uncoloured cell (PaintType 2) paints with the colour
  // given at `scn`, so it keeps the caller's colour and ignores colour operators (8.7.3.3).
  GraphicsState start = resource_context.initial_state ? *resource_context.initial_state
                                                       : GraphicsState{};
  if (step.uncolored) {
    start.stroking_pattern = graphics_state.stroking_pattern;
    start.nonstroking_pattern = graphics_state.nonstroking_pattern;
    start.stroking_icc_cmyk = graphics_state.stroking_icc_cmyk;
    start.nonstroking_icc_cmyk = graphics_state.nonstroking_icc_cmyk;
    start.stroking_color_space_selected = graphics_state.stroking_color_space_selected;
    start.nonstroking_color_space_selected = graphics_state.nonstroking_color_space_selected;
  }
  auto level = std::make_unique<NestedLevel>(
      ResourceContext{step.resources, step.page_resources, false, false,
                      resource_context.uncolored_type3_glyph || step.uncolored},
      start);
  const MarkedContentScope marked(marked_content);
  return execute_stream(*step.tiling, reference_id(pattern), level->context, level->state,
                        level->stack, marked_content, active_forms, context, depth + 1);
}

Result<void> ContentExecutor::execute_shading_pattern(const PdfDictionary &pattern,
                                                      const PdfDictionary *resources,
                                                      const PdfDictionary *page_resources,
                                                      bool resources_are_inherited,
                                                      std::string_view context) {
  const PdfObject *shading = pattern.get("Shading");
  if (!shading)
    return {};
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document_.objects, *shading, limits_.max_reference_depth));
  const PdfDictionary *dictionary = resolved ? resolved->dictionary_like() : nullptr;
  if (!dictionary)
    return {};
  const PdfObject *color_space = dictionary->get("ColorSpace");
  if (!color_space)
    return {};
  InheritedResourceNames ignored_names;
  VELT_TRY(ColorSpaceSelection ignored,
           record_color_space(*color_space, resources, page_resources, resources_are_inherited,
                              format("{}/Shading", context), &ignored_names));
  (void)ignored;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Type 3 glyphs

// The Type 3 view of a font dictionary: nullptr unless it is a Type 3 font with a /CharProcs
// dictionary.
Result<std::unique_ptr<ContentExecutor::Type3Font>>
ContentExecutor::load_type3_font(const PdfDictionary &font) {
  const LoadedDocument &document = document_;
  const SafetyLimits &limits = limits_;
  const uint64_t depth = limits.max_reference_depth;
  VELT_TRY(auto subtype, resolved_name(document.objects, font, "Subtype", depth));
  if (!subtype || *subtype != "Type3")
    return nullptr;
  const PdfObject *char_procs_entry = font.get("CharProcs");
  if (!char_procs_entry)
    return nullptr;
  VELT_TRY(const PdfObject *char_procs_value,
           resolve_optional(document.objects, *char_procs_entry, depth));
  const PdfDictionary *char_procs =
      char_procs_value ? char_procs_value->as_dictionary() : nullptr;
  if (!char_procs)
    return nullptr;
  auto loaded = std::make_unique<ContentExecutor::Type3Font>();
  if (const PdfObject *entry = font.get("Resources")) {
    VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *entry, depth));
    loaded->resources = value ? value->as_dictionary() : nullptr;
  }
  VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document, font, limits));
  for (unsigned code = 0; code < 256; ++code) {
    auto name = encoding.glyph_name(static_cast<uint8_t>(code));
    if (!name)
      continue;
    loaded->glyphs[code] = ContentExecutor::Type3Font::Glyph{std::string(*name), char_procs->get(*name)};
  }
  return loaded;
}


Result<ContentExecutor::Type3Font *> ContentExecutor::type3_font(const SelectedFont &font) {
  NestedState &state = nested();
  Type3Font *type3 = nullptr;
  if (auto known = state.type3_entries.find(font.object); known != state.type3_entries.end()) {
    type3 = known->second;
  } else {
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document_.objects, *font.object, limits_.max_reference_depth));
    const PdfDictionary *dictionary = resolved ? resolved->as_dictionary() : nullptr;
    if (dictionary) {
      auto loaded = state.type3_fonts.find(dictionary);
      if (loaded == state.type3_fonts.end()) {
        VELT_TRY(std::unique_ptr<Type3Font> view, load_type3_font(*dictionary));
        loaded = state.type3_fonts.emplace(dictionary, std::move(view)).first;
      }
      type3 = loaded->second.get();
    }
    state.type3_entries.emplace(font.object, type3);
  }
  // The contexts name the font as selected: a direct font's description names its context.
  if (type3 && type3->context_description != font.description) {
    type3->context_description = font.description;
    for (SharedText &context : type3->contexts)
      context.reset();
  }
  return type3;
}

Result<void> ContentExecutor::execute_type3_glyphs(const SelectedFont &font, std::string_view shown,
                                                   const PdfDictionary *page_resources,
                                                   const GraphicsState &graphics_state,
                                                   bool uncolored,
                                                   MarkedContentStack &marked_content,
                                                   ActiveIds &active_forms, uint64_t depth) {
  if (!font.object)
    return {};
  VELT_TRY(Type3Font *const type3, type3_font(font));
  if (!type3)
    return {};
  for (char byte : shown) {
    const auto code = static_cast<uint8_t>(byte);
    const std::optional<Type3Font::Glyph> &glyph = type3->glyphs[code];
    if (!glyph || !glyph->procedure)
      continue;
    const std::optional<PdfObjectId> id = reference_id(*glyph->procedure);
    if (id && !active_forms.insert(*id).second)
      continue;
    const ActiveGuard active(active_forms, id);
    // Held here: a glyph that selects this font under another description resets the table.
    SharedText context = type3->contexts[code];
    if (!context) {
      context = std::make_shared<const std::string>(
          format("{}/CharProc /{}", font.description, unicode::utf8_lossy(glyph->name)));
      type3->contexts[code] = context;
    }
    VELT_TRY_VOID(execute_standalone_stream(
        *glyph->procedure, ResourceContext{type3->resources, page_resources, false, false, uncolored},
        graphics_state, marked_content, active_forms, *context, depth + 1));
  }
  return {};
}

Result<std::pair<const pdf::PdfStream *, const PdfDictionary *>>
ContentExecutor::glyph_procedure(const PdfObject &object) {
  const uint64_t max_depth = limits_.max_reference_depth;
  std::pair<const pdf::PdfStream *, const PdfDictionary *> found{nullptr, nullptr};
  VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, object, max_depth));
  found.first = resolved ? resolved->as_stream() : nullptr;
  if (!found.first)
    return found;
  if (const PdfObject *entry = found.first->dictionary.get("Resources")) {
    VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, *entry, max_depth));
    found.second = value ? value->as_dictionary() : nullptr;
  }
  return found;
}

Result<void> ContentExecutor::execute_standalone_stream(const PdfObject &object,
                                                        const ResourceContext &resource_context,
                                                        const GraphicsState &graphics_state,
                                                        MarkedContentStack &marked_content,
                                                        ActiveIds &active_forms,
                                                        std::string_view context, uint64_t depth) {
  if (exceeds_nested_depth(depth, limits_))
    return std::unexpected(depth_error(limits_));
  VELT_TRY(const auto procedure, glyph_procedure(object));
  if (!procedure.first)
    return {};
  auto level = std::make_unique<NestedLevel>(resource_context, graphics_state);
  if (procedure.second)
    level->context.resources = procedure.second;
  const MarkedContentScope marked(marked_content);
  return execute_glyph_stream(*procedure.first, reference_id(object), level->context,
                              level->state, level->stack, marked_content, active_forms, context,
                              depth);
}

// ---------------------------------------------------------------------------------------------
// Annotation appearances

Result<void> ContentExecutor::execute_appearance_entry(const PdfObject &entry,
                                                       const PdfDictionary *page_resources,
                                                       ActiveIds &active_forms,
                                                       std::string_view context, uint64_t depth) {
  if (exceeds_depth(depth, limits_))
    return std::unexpected(depth_error(limits_));
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document_.objects, entry, limits_.max_reference_depth));
  if (!resolved)
    return {};
  if (resolved->as_stream()) {
    const ResourceContext appearance{page_resources, page_resources, false, false, false};
    const GraphicsState state;
    MarkedContentStack marked_content;
    return execute_xobject(entry, XObjectUseKind::Appearance, appearance, state, marked_content,
                           active_forms, context, depth + 1);
  }
  // An entry that runs nothing is charged as an empty execution: a large state dictionary
  // behind an annotation shared by many pages stays within the executed budget.
  VELT_TRY_VOID(charge_content_execution(0, limits_, totals_));
  const PdfDictionary *states = resolved->as_dictionary();
  if (!states || depth != 0)
    return {};
  for (const pdf::DictionaryEntry &state : *states)
    VELT_TRY_VOID(execute_appearance_entry(
        state.value, page_resources, active_forms,
        format("{}/{}", context, unicode::utf8_lossy(state.key)), 1));
  return {};
}

} // namespace velt
