// The Unicode passes over the rendered text of every recorded font: ToUnicode coverage, reserved
// values, and Private Use Area text outside /ActualText. ToUnicode CMaps, decoders and programs
// come from the scanner's caches, so a CMap shared by many fonts is parsed once.
#include "validation/fonts/unicode_mapping.hpp"

#include "pdf/encoding.hpp"
#include "pdf/try.hpp"
#include "validation/fonts/font_embedding.hpp"
#include "validation/fonts/font_encodings.hpp"
#include "validation/fonts/glyph_names.hpp"
#include "validation/fonts/type1.hpp"

#include <algorithm>
#include <string>

namespace velt::font_embedding {
namespace {

constexpr std::string_view kMissingToUnicode = "does not define a ToUnicode CMap for rendered text";
constexpr std::string_view kUnresolvedToUnicode = "has an unresolved ToUnicode entry";
constexpr std::string_view kToUnicodeNotStream = "has a ToUnicode entry that is not a CMap stream";
constexpr std::string_view kMalformedToUnicode = "has a malformed ToUnicode CMap";
constexpr std::string_view kReservedValues =
    "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE";
constexpr std::string_view kUnmappedCodes =
    "has rendered character codes missing from or invalid in its ToUnicode CMap";
constexpr std::string_view kPrivateUse =
    "maps rendered text to the Unicode Private Use Area without enclosing /ActualText";

[[nodiscard]] bool is_simple_subtype(std::string_view subtype) {
  return is_type1_subtype(subtype) || subtype == "TrueType" || subtype == "Type3";
}

// Every name assigned by StandardEncoding, or every name a Symbol glyph name; never an empty set.
template <class Names> [[nodiscard]] bool all_standard_or_all_symbol(const Names &names) {
  if (names.empty())
    return false;
  bool standard = true;
  bool symbol = true;
  for (std::string_view name : names) {
    standard = standard && pdf::encoding_code(pdf::NamedEncoding::Standard, name).has_value();
    symbol = symbol && is_symbol_glyph_name(name);
  }
  return standard || symbol;
}

// The /ToUnicode entry of a font as the passes see it.
struct ToUnicode {
  enum class State : uint8_t { Absent, Unresolved, NotStream, Malformed, Parsed };
  State state = State::Absent;
  std::shared_ptr<const UnicodeCmap> cmap; // set when Parsed
};

[[nodiscard]] Result<ToUnicode> to_unicode_of(Scanner &scanner, const PdfDictionary &font) {
  const PdfObject *entry = font.get("ToUnicode");
  if (entry == nullptr || entry->is_null())
    return ToUnicode{};
  VELT_TRY(const PdfObject *value,
           resolve_optional(scanner.document().objects, *entry, scanner.depth()));
  if (value == nullptr)
    return ToUnicode{ToUnicode::State::Unresolved, nullptr};
  const pdf::PdfStream *stream = value->as_stream();
  if (stream == nullptr)
    return ToUnicode{ToUnicode::State::NotStream, nullptr};
  VELT_TRY(std::shared_ptr<const UnicodeCmap> cmap, scanner.cached_unicode_cmap(*entry, *stream));
  if (cmap == nullptr)
    return ToUnicode{ToUnicode::State::Malformed, nullptr};
  return ToUnicode{ToUnicode::State::Parsed, std::move(cmap)};
}

// Every byte a font showed, visible or not: an invisible text layer (rendering mode 3, as OCR
// software writes under a scanned page) is text a reader extracts, so it needs its Unicode
// mapping as much as visible text does. Only embedding excuses invisible text.
[[nodiscard]] std::bitset<256> all_shown_bytes(const FontUse &use) {
  std::bitset<256> bytes;
  for (const FontTextRun *run : use.shown_text_actual_text)
    for (const char byte : run->shown_bytes)
      bytes.set(static_cast<uint8_t>(byte));
  return bytes;
}

// The font of a use that showed some text; null for any other use.
[[nodiscard]] const PdfDictionary *text_font_dictionary(const FontUse &use) {
  for (const FontTextRun *run : use.shown_text_actual_text)
    if (!run->shown_bytes.empty())
      return use.dictionary;
  return nullptr;
}

// How a font's shown bytes become codes: a Type 0 font's are cut by its /Encoding CMap, every
// other font's are one per byte. Resolved once per font, applied per text.
struct CodeCutter {
  bool composite = false;
  std::optional<CmapDecoder> decoder; // absent for a Type 0 font without /Encoding

  // Whether some code of `bytes` satisfies `test`; false when the bytes cannot be cut.
  template <class Test> [[nodiscard]] bool any_code(std::string_view bytes, Test test) const {
    if (!composite) {
      for (std::size_t i = 0; i < bytes.size(); ++i)
        if (test(bytes.substr(i, 1)))
          return true;
      return false;
    }
    if (!decoder)
      return false;
    const std::optional<std::vector<std::string_view>> codes = decoder->codes(bytes);
    if (!codes)
      return false;
    for (std::string_view code : *codes)
      if (test(code))
        return true;
    return false;
  }
};

[[nodiscard]] Result<CodeCutter> code_cutter(Scanner &scanner, const PdfDictionary &font,
                                            std::string_view subtype) {
  CodeCutter cutter;
  cutter.composite = subtype == "Type0";
  if (!cutter.composite)
    return cutter;
  if (const PdfObject *encoding = font.get("Encoding")) {
    VELT_TRY(cutter.decoder, resolve_cmap_decoder(scanner, *encoding));
  }
  return cutter;
}

} // namespace

Result<bool> unicode_mapping_exception(const LoadedDocument &document, const PdfDictionary &font,
                                       std::string_view subtype,
                                       const std::bitset<256> &shown_bytes,
                                       const Type1ProgramEncoding *program_encoding,
                                       const SafetyLimits &limits) {
  if (subtype == "Type0") {
    VELT_TRY(const PdfDictionary *descendant, first_descendant_dictionary(document, font, limits));
    if (descendant == nullptr)
      return false;
    VELT_TRY(const std::optional<CidSystemInfo> info,
             cid_system_info(document, *descendant, limits));
    return info && info->registry == "Adobe" &&
           (info->ordering == "GB1" || info->ordering == "CNS1" || info->ordering == "Japan1" ||
            info->ordering == "Korea1");
  }
  if (!is_simple_subtype(subtype))
    return false;
  // A predefined encoding maps every code to Unicode through the glyph names it assigns, and
  // /Differences keep that true while each of their names is one the Adobe Glyph List or the
  // Symbol font's character set gives a Unicode value (ISO 32000-1, 9.10.2). A Type 3 font has
  // no base to speak of: its /Differences are its encoding, under the same test.
  VELT_TRY(const SimpleFontEncoding encoding, simple_font_encoding(document, font, limits));
  const bool predefined = encoding.base && *encoding.base != PredefinedEncoding::Standard;
  const bool differences_listed = std::ranges::all_of(
      encoding.differences, [](const auto &entry) { return is_glyph_list_name(entry.second); });
  if ((predefined || (subtype == "Type3" && !encoding.differences.empty())) &&
      differences_listed)
    return true;
  if (!is_type1_subtype(subtype))
    return false;

  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document, font, limits));
  if (descriptor != nullptr) {
    VELT_TRY(const std::optional<std::string_view> charset,
             resolved_string(document.objects, *descriptor, "CharSet",
                             limits.max_reference_depth));
    if (charset && all_standard_or_all_symbol(type1_charset_names(*charset)))
      return true;
  }

  std::vector<std::string_view> names;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (!shown_bytes.test(byte))
      continue;
    const auto code = static_cast<uint8_t>(byte);
    std::optional<std::string_view> name = encoding.glyph_name(code);
    if (!name && program_encoding != nullptr)
      name = program_encoding->glyph_name(code);
    if (name)
      names.push_back(*name);
  }
  if (names.empty())
    return false;
  for (std::string_view name : names)
    if (!is_symbol_glyph_name(name))
      return false;
  return true;
}

void collect_marked_content_ids(const PdfObject &value, std::vector<int64_t> &ids) {
  // Arrays nest as deep as the file makes them: pending elements live on the heap.
  std::vector<const PdfObject *> pending{&value};
  while (!pending.empty()) {
    const PdfObject *current = pending.back();
    pending.pop_back();
    if (const pdf::PdfInteger *integer = current->as_integer()) {
      ids.push_back(integer->value);
    } else if (const pdf::PdfArray *array = current->as_array()) {
      // Reversed, so that ids come out in array order.
      for (auto it = array->rbegin(); it != array->rend(); ++it)
        pending.push_back(&*it);
    } else if (const PdfDictionary *dictionary = current->as_dictionary()) {
      if (const PdfObject *mcid = dictionary->get("MCID"))
        if (const pdf::PdfInteger *integer = mcid->as_integer())
          ids.push_back(integer->value);
    }
  }
}

Result<ActualTextCoverage> actual_text_mcid_coverage(const LoadedDocument &document,
                                                     const SafetyLimits &limits) {
  const uint64_t depth = limits.max_reference_depth;
  ActualTextCoverage coverage;
  std::vector<int64_t> ids;
  for (const auto &[id, object] : document.objects) {
    const PdfDictionary *element = object.as_dictionary();
    if (element == nullptr || element->get("ActualText") == nullptr)
      continue;
    const PdfObject *page = element->get("Pg");
    if (page == nullptr || page->as_reference() == nullptr)
      continue;
    VELT_TRY(const PdfObject *actual_text,
             resolve_optional(document.objects, *element->get("ActualText"), depth));
    if (actual_text == nullptr || actual_text->as_string() == nullptr)
      continue;
    if (element->get("Type") != nullptr) {
      VELT_TRY(const std::optional<std::string_view> type,
               resolved_name(document.objects, *element, "Type", depth));
      if (type != "StructElem")
        continue;
    }
    const PdfObject *kids = element->get("K");
    if (kids == nullptr)
      continue;
    ids.clear();
    collect_marked_content_ids(*kids, ids);
    for (int64_t mcid : ids)
      coverage.emplace(*page->as_reference(), mcid);
  }
  return coverage;
}

bool structure_element_has_actual_text(const ActualTextCoverage &coverage,
                                       std::optional<PdfObjectId> page_object_id,
                                       std::optional<int64_t> marked_content_id) {
  return page_object_id && marked_content_id &&
         coverage.contains({*page_object_id, *marked_content_id});
}

Result<void> Scanner::inspect_rendered_unicode_mappings() {
  for (const auto &[key, use] : uses_) {
    const PdfDictionary *font = text_font_dictionary(use);
    if (font == nullptr)
      continue;
    const std::string_view subtype = use.subtype ? std::string_view(*use.subtype) : "";
    const std::bitset<256> shown_bytes = all_shown_bytes(use);
    const Type1ProgramEncoding *program_encoding = nullptr;
    std::shared_ptr<CachedType1Program> program;
    if (is_type1_subtype(subtype)) {
      VELT_TRY(const PdfDictionary *descriptor,
               font_descriptor_dictionary(document_, *font, limits_));
      VELT_TRY(program, cached_embedded_type1_program(descriptor));
      if (program != nullptr)
        program_encoding = &program->encoding();
    }
    VELT_TRY(const bool exempt, unicode_mapping_exception(document_, *font, subtype, shown_bytes,
                                                          program_encoding, limits_));
    if (exempt)
      continue;

    VELT_TRY(const ToUnicode to_unicode, to_unicode_of(*this, *font));
    switch (to_unicode.state) {
    case ToUnicode::State::Absent:
      found.invalid_unicode_mappings.push_back(
          font_failure(use.object_id, use.description, kMissingToUnicode));
      continue;
    case ToUnicode::State::Unresolved:
      found.invalid_unicode_mappings.push_back(
          font_failure(use.object_id, use.description, kUnresolvedToUnicode));
      continue;
    case ToUnicode::State::NotStream:
      found.invalid_unicode_mappings.push_back(
          font_failure(use.object_id, use.description, kToUnicodeNotStream));
      continue;
    case ToUnicode::State::Malformed:
      found.invalid_unicode_mappings.push_back(
          font_failure(use.object_id, use.description, kMalformedToUnicode));
      continue;
    case ToUnicode::State::Parsed:
      break;
    }
    const UnicodeCmap &cmap = *to_unicode.cmap;
    if (cmap.has_reserved_values()) {
      RuleFailure finding = font_failure(use.object_id, use.description, kReservedValues);
      found.invalid_unicode_values.push_back(finding);
      found.invalid_unicode_values_pdfua1.push_back(std::move(finding));
    }

    const auto unusable = [&cmap](std::string_view code) { return !cmap.maps_usable(code); };
    bool unmapped = cmap.empty();
    if (subtype == "Type0") {
      // Each run is cut on its own: a code never spans two show operations.
      VELT_TRY(const CodeCutter cutter, code_cutter(*this, *font, subtype));
      for (const FontTextRun *run : use.shown_text_actual_text)
        unmapped = unmapped || cutter.any_code(run->shown_bytes, unusable);
    } else {
      // One lookup per distinct byte.
      for (unsigned byte = 0; byte < 256 && !unmapped; ++byte) {
        const char code = static_cast<char>(byte);
        unmapped = shown_bytes.test(byte) && unusable(std::string_view(&code, 1));
      }
    }
    if (unmapped)
      found.invalid_unicode_mappings.push_back(
          font_failure(use.object_id, use.description, kUnmappedCodes));
  }
  return {};
}

Result<void> Scanner::inspect_unicode_values() {
  for (const auto &[key, use] : uses_) {
    const PdfDictionary *font = text_font_dictionary(use);
    if (font == nullptr)
      continue;
    VELT_TRY(const ToUnicode to_unicode, to_unicode_of(*this, *font));
    if (to_unicode.state == ToUnicode::State::Parsed && to_unicode.cmap->has_reserved_values())
      found.invalid_unicode_values_pdfua1.push_back(
          font_failure(use.object_id, use.description, kReservedValues));
  }
  return {};
}

Result<void> Scanner::inspect_unicode_pua_actual_text() {
  // Built on the first run that needs it, once per call.
  std::optional<ActualTextCoverage> coverage;
  for (const auto &[key, use] : uses_) {
    if (use.shown_text_actual_text.empty())
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(const ToUnicode to_unicode, to_unicode_of(*this, *font));
    if (to_unicode.state != ToUnicode::State::Parsed)
      continue;
    const std::string_view subtype = use.subtype ? std::string_view(*use.subtype) : "";
    VELT_TRY(const CodeCutter cutter, code_cutter(*this, *font, subtype));
    const UnicodeCmap &cmap = *to_unicode.cmap;
    const auto private_use = [&cmap](std::string_view code) { return cmap.maps_pua(code); };
    for (const FontTextRun *run : use.shown_text_actual_text) {
      if (run->actual_text_present)
        continue;
      if (run->page_object_id && run->marked_content_id) {
        if (!coverage) {
          VELT_TRY(coverage, actual_text_mcid_coverage(document_, limits_));
        }
        if (structure_element_has_actual_text(*coverage, run->page_object_id,
                                              run->marked_content_id))
          continue;
      }
      if (cutter.any_code(run->shown_bytes, private_use)) {
        found.unicode_pua_without_actual_text.push_back(
            font_failure(use.object_id, use.description, kPrivateUse));
        break;
      }
    }
  }
  return {};
}

} // namespace velt::font_embedding
