/*
 * Turns the summary of one content pass into a single JSON object for debugging and tests.
 * content_summary_json prepares the document without the font summary and runs execute_content
 * over its pages with a fresh cache and an empty TaggedTextLanguage. It then hands the summary and
 * the decode totals to summary_json. The helpers in the anonymous namespace each append a value,
 * or a key and its value, to the JsonWriter they are given, so they must be called where the
 * writer expects that. The key order of the output is fixed by the order of calls in summary_json,
 * which text comparisons in tests depend on.
 */
#include "validation/content/content_debug.hpp"

#include "validation/content/content_executor.hpp"
#include "validation/core/json.hpp"
#include "validation/document/preparation.hpp"

namespace velt {

namespace {

// An absent id becomes JSON null; a present one becomes a two-element array, so object 12
// generation 0 is written as [12,0].
void write_id(JsonWriter &json, const std::optional<PdfObjectId> &id) {
  if (!id) {
    json.null();
    return;
  }
  json.begin_array();
  json.unsigned_integer(id->object_number);
  json.unsigned_integer(id->generation);
  json.end_array();
}

// An indirect key is shown as the canonical text of a reference to its id; otherwise the key's own
// text is returned, so a key without an id is expected to hold text.
std::string key_text(const ResourceKey &key) {
  if (const PdfObjectId *id = key.id())
    return canonical_object_string(PdfObject::reference(*id));
  return *key.text();
}

// A null pointer becomes JSON null rather than an empty string, so "no object" stays distinct from
// an object whose text is empty.
void write_object(JsonWriter &json, const PdfObject *object) {
  if (object)
    json.string(canonical_object_string(*object));
  else
    json.null();
}

// Only the count, the all_equal flag and the first failure (its id and description) are written;
// later failures are left out, and an empty tally gives "first": null.
void write_tally(JsonWriter &json, std::string_view name, const FailureTally &tally) {
  json.key(name);
  json.begin_object();
  json.key("count");
  json.unsigned_integer(tally.size());
  json.key("all_equal");
  json.boolean(tally.all_equal());
  json.key("first");
  if (tally.empty()) {
    json.null();
  } else {
    json.begin_object();
    json.key("object_id");
    write_id(json, tally.front().object_id);
    json.key("description");
    json.string(tally.front().description);
    json.end_object();
  }
  json.end_object();
}

void write_flag(JsonWriter &json, std::string_view name, bool value) {
  json.key(name);
  json.boolean(value);
}

// A missing value is written as null, not as an empty string.
void write_text(JsonWriter &json, std::string_view name, const std::optional<std::string> &value) {
  json.key(name);
  if (value)
    json.string(*value);
  else
    json.null();
}

// std::map iterates in key order, so the object's keys come out sorted and the output is the same
// for equal input.
void write_map(JsonWriter &json, std::string_view name,
               const std::map<std::string, std::string> &map) {
  json.key(name);
  json.begin_object();
  for (const auto &[key, value] : map) {
    json.key(key);
    json.string(value);
  }
  json.end_object();
}

// decoded_content_bytes comes from the summary while executed_content_bytes comes from the totals;
// the executed figure also counts cache hits and the 128-byte minimum charges.
std::string summary_json(const ContentExecutionSummary &s, const ContentDecodeTotals &totals) {
  JsonWriter json;
  json.begin_object();
  json.key("decoded_content_bytes");
  json.unsigned_integer(s.decoded_content_bytes);
  json.key("executed_content_bytes");
  json.unsigned_integer(totals.executed);
  json.key("selected_color_spaces");
  json.begin_array();
  for (const SelectedColorSpace &selection : s.selected_color_spaces) {
    json.begin_object();
    json.key("value");
    write_object(json, selection.value.get());
    json.key("context");
    // A selection without context is written as an empty string, unlike write_text, which writes
    // null.
    json.string(selection.context ? *selection.context : std::string());
    json.end_object();
  }
  json.end_array();
  json.key("xobjects");
  json.begin_array();
  // Entries come out in the container's own iteration order.
  for (const auto &[key, use] : s.xobjects) {
    json.begin_object();
    json.key("key");
    json.string(key_text(key));
    json.key("object");
    write_object(json, use.object);
    write_flag(json, "painted", use.painted);
    write_flag(json, "alternate", use.alternate);
    write_flag(json, "explicit_mask", use.explicit_mask);
    write_flag(json, "soft_mask", use.soft_mask);
    write_flag(json, "appearance", use.appearance);
    json.key("occurrences");
    json.unsigned_integer(use.occurrences);
    json.end_object();
  }
  json.end_array();
  write_flag(json, "has_annotations", s.has_annotations);
  write_flag(json, "has_widget_annotations", s.has_widget_annotations);
  write_flag(json, "has_page_or_annotation_actions", s.has_page_or_annotation_actions);
  json.key("form_xobjects");
  json.begin_array();
  for (const auto &[id, use] : s.form_xobjects) {
    json.begin_object();
    json.key("id");
    write_id(json, id);
    write_flag(json, "contains_mcid", use.contains_mcid);
    json.key("references");
    json.unsigned_integer(use.references);
    json.end_object();
  }
  json.end_array();
  json.key("extgstates");
  json.begin_array();
  for (const ExtGStateUse &use : s.extgstates) {
    json.begin_object();
    json.key("key");
    json.string(key_text(use.key));
    json.key("dictionary");
    // The dictionary is wrapped in a PdfObject so it gets the same canonical text as the other
    // objects.
    if (use.dictionary)
      json.string(canonical_object_string(PdfObject(PdfObject::Value(*use.dictionary))));
    else
      json.null();
    json.end_object();
  }
  json.end_array();
  json.key("fonts");
  json.begin_array();
  for (const FontUse &font : s.fonts) {
    json.begin_object();
    json.key("key");
    json.string(key_text(font.key));
    json.key("object");
    write_object(json, font.object);
    json.key("description");
    json.string(font.description);
    json.key("rendering_mode");
    json.signed_integer(font.rendering_mode);
    json.key("shown_bytes");
    json.string(signature(font.shown_bytes));
    json.key("text_runs");
    json.begin_array();
    for (const FontTextRun &run : font.text_runs) {
      json.begin_object();
      json.key("shown_bytes");
      json.string(signature(run.shown_bytes));
      write_flag(json, "actual_text_present", run.actual_text_present);
      json.key("page_object_id");
      write_id(json, run.page_object_id);
      json.key("marked_content_id");
      // A run outside any marked content with an MCID gets null here.
      if (run.marked_content_id)
        json.signed_integer(*run.marked_content_id);
      else
        json.null();
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();
  write_tally(json, "excessive_graphics_state_nesting", s.excessive_graphics_state_nesting);
  write_map(json, "invalid_rendering_intents", s.invalid_rendering_intents);
  write_map(json, "undefined_operators", s.undefined_operators);
  write_text(json, "inline_image_lzw_context", s.inline_image_lzw_context);
  write_text(json, "inline_image_invalid_filter_context", s.inline_image_invalid_filter_context);
  write_text(json, "inline_image_interpolate_context", s.inline_image_interpolate_context);
  write_flag(json, "has_odd_hex_string", s.has_odd_hex_string);
  write_flag(json, "has_non_hex_character", s.has_non_hex_character);
  write_tally(json, "out_of_range_integers", s.out_of_range_integers);
  write_tally(json, "out_of_range_reals", s.out_of_range_reals);
  write_tally(json, "out_of_range_reals_pdfa_2", s.out_of_range_reals_pdfa_2);
  write_tally(json, "underflow_reals_pdfa_2", s.underflow_reals_pdfa_2);
  write_tally(json, "overlong_names", s.overlong_names);
  write_tally(json, "overlong_strings", s.overlong_strings);
  write_tally(json, "overlong_strings_pdfa_2", s.overlong_strings_pdfa_2);
  write_tally(json, "language_failures", s.language_failures);
  write_tally(json, "language_failures_pdfa23", s.language_failures_pdfa23);
  write_tally(json, "language_failures_pdfua1", s.language_failures_pdfua1);
  write_tally(json, "text_language_failures", s.text_language_failures);
  write_tally(json, "span_actual_text_language_failures", s.span_actual_text_language_failures);
  write_tally(json, "span_alt_text_language_failures", s.span_alt_text_language_failures);
  write_tally(json, "span_expansion_text_language_failures",
              s.span_expansion_text_language_failures);
  write_tally(json, "artifacts_inside_tagged_content", s.artifacts_inside_tagged_content);
  write_tally(json, "tagged_content_inside_artifacts", s.tagged_content_inside_artifacts);
  write_tally(json, "untagged_content", s.untagged_content);
  write_flag(json, "uses_default_gray", s.uses_default_gray);
  write_tally(json, "inherited_resources", s.inherited_resources);
  write_tally(json, "icc_cmyk_overprint", s.icc_cmyk_overprint);
  // Page numbers are the 1-based positions that ContentExecutor::run assigns.
  json.key("pages_with_transparency");
  json.begin_array();
  for (uint32_t page : s.pages_with_transparency)
    json.unsigned_integer(page);
  json.end_array();
  json.end_object();
  // take() is called on an rvalue, so the writer's buffer is moved out rather than copied.
  return std::move(json).take();
}

} // namespace

// A failed preparation or content pass is turned into a ValidationError. When the prepared
// document has no pages or no loaded document, nothing is executed, and an empty summary with zero
// totals is still written with every key present.
ValidationResult<std::string> content_summary_json(std::span<const uint8_t> bytes,
                                                   const SafetyLimits &limits) {
  auto prepared = prepare_for_validation_without_font_summary(bytes, limits);
  if (!prepared)
    return std::unexpected(ValidationError::from_pdf(std::move(prepared).error()));
  ContentExecutionSummary summary;
  ContentDecodeTotals totals;
  if (prepared->pages && prepared->loaded) {
    // The cache lives only for this call, so each indirect stream is decoded once here and counted
    // once in totals.decoded.
    ContentDecodeCache cache;
    // An empty language table means no MCID counts as carrying a language, so the language
    // findings reflect the content alone.
    const TaggedTextLanguage no_language;
    auto executed =
        execute_content(*prepared->loaded, *prepared->pages, cache, no_language, limits, totals);
    if (!executed)
      return std::unexpected(ValidationError::from_pdf(std::move(executed).error()));
    summary = std::move(*executed);
  }
  return summary_json(summary, totals);
}

} // namespace velt
