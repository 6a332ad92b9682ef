// The passes over the rendered codes of every recorded font: glyph presence, .notdef, widths,
// /CharSet and /CIDSet. Each pass works on a font's distinct bytes or CIDs; programs, decoders and
// streams come from the scanner's caches, so a program shared by many fonts is read once.
#include "validation/fonts/rendered_glyphs.hpp"

#include "pdf/try.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"
#include "validation/fonts/font_embedding.hpp"
#include "validation/fonts/font_encodings.hpp"

#include <cmath>

namespace velt::font_embedding {
namespace {

constexpr std::string_view kNotdefByte = "references the .notdef glyph for a rendered byte";
constexpr std::string_view kNotdefCid = "references the .notdef glyph for a rendered CID";
constexpr std::string_view kNotdefPdfua1 =
    "references the .notdef glyph from a PDF/UA-1 text showing operator";

[[nodiscard]] bool is_type1_subtype(const std::optional<std::string> &subtype) {
  return subtype == "Type1" || subtype == "MMType1";
}

[[nodiscard]] bool names_glyphs_by_byte(const std::optional<std::string> &subtype) {
  return is_type1_subtype(subtype) || subtype == "Type3" || subtype == "TrueType";
}

[[nodiscard]] bool has_shown_bytes(const FontUse &use) {
  for (std::string_view piece : use.shown_bytes)
    if (!piece.empty())
      return true;
  return false;
}

// A width both known and comparable: finite, and further than one unit from the other.
[[nodiscard]] bool widths_differ(double program, double dictionary) {
  return std::isfinite(program) && std::isfinite(dictionary) &&
         std::fabs(program - dictionary) > 1.0;
}

// /FirstChar and /Widths of a simple font, read once per font.
struct SimpleWidths {
  std::optional<int64_t> first_char;
  const pdf::PdfArray *widths = nullptr;

  [[nodiscard]] bool present() const { return first_char && widths != nullptr; }
};

Result<SimpleWidths> simple_widths(const LoadedDocument &document, const PdfDictionary &font,
                                   uint64_t depth) {
  SimpleWidths out;
  VELT_TRY(out.first_char, resolved_integer(document.objects, font, "FirstChar", depth));
  VELT_TRY(out.widths, resolved_array(document.objects, font, "Widths", depth));
  return out;
}

// The /Widths entry of `byte` as a number. The index exists only when FirstChar <= byte and
// byte - FirstChar < length, tested before subtracting so that no FirstChar can overflow it.
Result<std::optional<double>> dictionary_width(const LoadedDocument &document,
                                               const SimpleWidths &widths, uint8_t byte,
                                               uint64_t depth) {
  if (!widths.present() || *widths.first_char > byte)
    return std::nullopt;
  const uint64_t index = static_cast<uint64_t>(int64_t{byte} - *widths.first_char);
  if (index >= widths.widths->size())
    return std::nullopt;
  VELT_TRY(const PdfObject *value,
           resolve_optional(document.objects, (*widths.widths)[index], depth));
  if (value == nullptr)
    return std::nullopt;
  return value->number();
}

} // namespace

bool cid_set_contains(std::span<const uint8_t> cid_set, uint16_t cid) {
  const std::size_t at = cid / 8;
  return at < cid_set.size() && (cid_set[at] & (0x80u >> (cid % 8))) != 0;
}

std::optional<double> type3_charproc_width(std::span<const uint8_t> content) {
  // The operands since the last operator; only the first one matters.
  std::optional<ContentToken> first_operand;
  std::size_t cursor = 0;
  while (std::optional<ContentToken> token = next_content_token(content, cursor)) {
    if (token->kind != ContentTokenKind::Bare) {
      if (!first_operand)
        first_operand = token;
      continue;
    }
    const std::string_view text(reinterpret_cast<const char *>(content.data()) + token->start,
                                token->end - token->start);
    const bool is_operand = parse_number(text).has_value() || text == "true" ||
                            text == "false" || text == "null";
    if (is_operand) {
      if (!first_operand)
        first_operand = token;
      continue;
    }
    if (text == "d0" || text == "d1") {
      if (!first_operand || first_operand->kind != ContentTokenKind::Bare)
        return std::nullopt;
      const std::string_view operand(
          reinterpret_cast<const char *>(content.data()) + first_operand->start,
          first_operand->end - first_operand->start);
      std::optional<double> width = parse_number(operand);
      if (!width || !std::isfinite(*width))
        return std::nullopt;
      return width;
    }
    first_operand.reset();
  }
  return std::nullopt;
}

Result<void> Scanner::inspect_type1_subset_font(const PdfDictionary &font,
                                                std::optional<PdfObjectId> object_id,
                                                std::string_view description) {
  VELT_TRY(auto base_font, resolved_name(document_.objects, font, "BaseFont", depth_));
  if (!base_font || !is_subset_font_name(*base_font))
    return {};
  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, font, limits_));
  std::optional<std::string_view> charset;
  if (descriptor != nullptr) {
    VELT_TRY(charset, resolved_string(document_.objects, *descriptor, "CharSet", depth_));
  }
  if (!charset) {
    found.invalid_type1_subset_charsets.push_back(font_failure(
        object_id, description, "is a Type1 subset without a descriptor /CharSet string"));
    return {};
  }
  return {};
}

Result<void> Scanner::cache_rendered_cids() {
  for (auto &[key, use] : uses_) {
    if (use.subtype != "Type0")
      continue;
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *use.object, depth_));
    const PdfDictionary *font = resolved == nullptr ? nullptr : resolved->as_dictionary();
    const PdfObject *encoding = font == nullptr ? nullptr : font->get("Encoding");
    use.rendered_cids.state = RenderedCids::State::Undecodable;
    if (encoding == nullptr)
      continue;
    VELT_TRY(CmapDecoder decoder, resolve_cmap_decoder(*this, *encoding));
    std::optional<std::vector<uint16_t>> cids = decoder.decode(use.joined_shown_bytes());
    if (!cids)
      continue;
    use.rendered_cids.state = RenderedCids::State::Decoded;
    use.rendered_cids.cids = std::move(*cids);
    use.unique_rendered_cids.insert(use.rendered_cids.cids.begin(), use.rendered_cids.cids.end());
  }
  return {};
}

Result<void> Scanner::inspect_rendered_notdef_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (!has_shown_bytes(use) || use.object == nullptr)
      continue;
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *use.object, depth_));
    const PdfDictionary *font = resolved == nullptr ? nullptr : resolved->as_dictionary();
    if (font == nullptr)
      continue;
    if (use.subtype == "Type0") {
      if (use.unique_rendered_cids.contains(0))
        found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, kNotdefCid));
      continue;
    }
    if (!names_glyphs_by_byte(use.subtype))
      continue;
    VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
    for (unsigned byte = 0; byte < 256; ++byte) {
      if (use.unique_shown_bytes.test(byte) &&
          encoding.glyph_name(static_cast<uint8_t>(byte)) == ".notdef") {
        found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, kNotdefByte));
        break;
      }
    }
  }
  return {};
}

Result<void> Scanner::inspect_pdfua1_notdef_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (use.shown_text_actual_text.empty() || use.object == nullptr)
      continue;
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *use.object, depth_));
    const PdfDictionary *font = resolved == nullptr ? nullptr : resolved->as_dictionary();
    if (font == nullptr)
      continue;
    bool notdef = false;
    if (use.subtype == "Type0") {
      const PdfObject *entry = font->get("Encoding");
      if (entry == nullptr)
        continue;
      VELT_TRY(CmapDecoder decoder, resolve_cmap_decoder(*this, *entry));
      for (const FontTextRun *run : use.shown_text_actual_text) {
        std::optional<std::vector<uint16_t>> cids = decoder.decode(run->shown_bytes);
        if (cids && std::find(cids->begin(), cids->end(), uint16_t{0}) != cids->end()) {
          notdef = true;
          break;
        }
      }
    } else if (names_glyphs_by_byte(use.subtype)) {
      VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
      std::bitset<256> bytes;
      for (const FontTextRun *run : use.shown_text_actual_text)
        for (char byte : run->shown_bytes)
          bytes.set(static_cast<uint8_t>(byte));
      for (unsigned byte = 0; byte < 256 && !notdef; ++byte)
        notdef = bytes.test(byte) && encoding.glyph_name(static_cast<uint8_t>(byte)) == ".notdef";
    }
    if (notdef)
      found.notdef_glyphs_pdfua1.push_back(
          font_failure(use.object_id, use.description, kNotdefPdfua1));
  }
  return {};
}

Result<void> Scanner::inspect_rendered_truetype_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_type1_glyphs() { return {}; }

Result<void> Scanner::inspect_rendered_type3_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (use.subtype != "Type3" || !has_shown_bytes(use) || use.object == nullptr)
      continue;
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *use.object, depth_));
    const PdfDictionary *font = resolved == nullptr ? nullptr : resolved->as_dictionary();
    if (font == nullptr)
      continue;
    VELT_TRY(const PdfObject *procs_value, [&]() -> Result<const PdfObject *> {
      const PdfObject *entry = font->get("CharProcs");
      if (entry == nullptr)
        return nullptr;
      return resolve_optional(document_.objects, *entry, depth_);
    }());
    const PdfDictionary *char_procs =
        procs_value == nullptr ? nullptr : procs_value->as_dictionary();
    if (char_procs == nullptr)
      continue;
    VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
    VELT_TRY(SimpleWidths widths, simple_widths(document_, *font, depth_));
    for (unsigned code = 0; code < 256; ++code) {
      if (!use.unique_shown_bytes.test(code))
        continue;
      const auto byte = static_cast<uint8_t>(code);
      const std::optional<std::string_view> name = encoding.glyph_name(byte);
      if (!name)
        continue;
      if (*name == ".notdef") {
        found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, kNotdefByte));
        continue;
      }
      const PdfObject *proc_entry = char_procs->get(*name);
      if (proc_entry == nullptr) {
        found.missing_type1_glyphs.push(font_failure(
            use.object_id, use.description,
            format("has no Type3 /CharProcs entry for rendered byte {}", code)));
        continue;
      }
      VELT_TRY(std::optional<double> dictionary,
               dictionary_width(document_, widths, byte, depth_));
      if (!dictionary)
        continue;
      VELT_TRY(const PdfObject *proc, resolve_optional(document_.objects, *proc_entry, depth_));
      const pdf::PdfStream *stream = proc == nullptr ? nullptr : proc->as_stream();
      if (stream == nullptr)
        continue;
      VELT_TRY(FontStream content, cached_font_stream(*proc_entry, *stream));
      const std::optional<double> program =
          type3_charproc_width({content.bytes->data(), content.bytes->size()});
      if (program && widths_differ(*program, *dictionary))
        found.inconsistent_truetype_widths.push(font_failure(
            use.object_id, use.description,
            format("has rendered Type3 byte {} width {:.3} in its /CharProc but {:.3} in /Widths",
                   code, *program, *dictionary)));
    }
  }
  return {};
}

Result<void> Scanner::inspect_rendered_cff_type1_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_cidfont_glyphs() { return {}; }
Result<void> Scanner::inspect_rendered_type1_subset_charsets() { return {}; }

Result<void> Scanner::inspect_rendered_cid_subset_sets() {
  for (const auto &[key, use] : uses_) {
    if (use.subtype != "Type0" || !use.visible || !has_shown_bytes(use) ||
        use.rendered_cids.state != RenderedCids::State::Decoded || use.object == nullptr)
      continue;
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, *use.object, depth_));
    const PdfDictionary *font = resolved == nullptr ? nullptr : resolved->as_dictionary();
    if (font == nullptr)
      continue;
    VELT_TRY(const PdfDictionary *descendant,
             first_descendant_dictionary(document_, *font, limits_));
    if (descendant == nullptr)
      continue;
    VELT_TRY(auto subtype, resolved_name(document_.objects, *descendant, "Subtype", depth_));
    if (subtype != "CIDFontType0" && subtype != "CIDFontType2")
      continue;
    VELT_TRY(auto base_font, resolved_name(document_.objects, *descendant, "BaseFont", depth_));
    if (!base_font || !is_subset_font_name(*base_font))
      continue;
    VELT_TRY(const PdfDictionary *descriptor,
             font_descriptor_dictionary(document_, *descendant, limits_));
    const PdfObject *entry = descriptor == nullptr ? nullptr : descriptor->get("CIDSet");
    if (entry == nullptr)
      continue;
    VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, *entry, depth_));
    const pdf::PdfStream *stream = value == nullptr ? nullptr : value->as_stream();
    if (stream == nullptr)
      continue;
    VELT_TRY(FontStream cid_set, cached_font_stream(*entry, *stream));
    const std::span<const uint8_t> bits(cid_set.bytes->data(), cid_set.bytes->size());
    for (uint16_t cid : use.rendered_cids.cids) {
      if (cid != 0 && !cid_set_contains(bits, cid)) {
        found.invalid_cid_subset_cidsets.push_back(font_failure(
            use.object_id, use.description,
            "has a rendered CID absent from its descriptor /CIDSet"));
        break;
      }
    }
  }
  return {};
}

Result<void> Scanner::inspect_cid_subset_sets_pdfua1() { return {}; }

} // namespace velt::font_embedding
