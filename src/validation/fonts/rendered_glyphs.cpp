// The passes over the rendered codes of every recorded font: glyph presence, .notdef, widths,
// /CharSet and /CIDSet. Each pass works on a font's distinct bytes or CIDs; programs, decoders and
// streams come from the scanner's caches, so a program shared by many fonts is read once.
#include "validation/fonts/rendered_glyphs.hpp"

#include "pdf/encoding.hpp"
#include "pdf/try.hpp"
#include "validation/content/content_syntax.hpp"
#include "validation/core/format.hpp"
#include "validation/fonts/cff.hpp"
#include "validation/fonts/font_embedding.hpp"
#include "validation/fonts/font_encodings.hpp"
#include "validation/fonts/type1.hpp"

#include <algorithm>
#include <cmath>

namespace velt::font_embedding {
namespace {

// The same three messages are used by every notdef finding in these passes, so each finding reads
// the same whatever pass reports it.
constexpr std::string_view kNotdefByte = "references the .notdef glyph for a rendered byte";
constexpr std::string_view kNotdefCid = "references the .notdef glyph for a rendered CID";
constexpr std::string_view kNotdefPdfua1 =
    "references the .notdef glyph from a PDF/UA-1 text showing operator";

// An absent /Subtype counts as no Type 1 subtype.
[[nodiscard]] bool is_type1_subtype(const std::optional<std::string> &subtype) {
  return subtype && font_embedding::is_type1_subtype(*subtype);
}

// Fonts whose bytes select glyphs by name through an encoding; Type0 and its CIDs go through
// separate paths.
[[nodiscard]] bool names_glyphs_by_byte(const std::optional<std::string> &subtype) {
  return is_type1_subtype(subtype) || subtype == "Type3" || subtype == "TrueType";
}

// A width both known and comparable: finite, and further than one unit from the other.
[[nodiscard]] bool widths_differ(double program, double dictionary) {
  // Differences of one unit or less pass: 500 against 501 agrees, 500 against 501.5 differs; NaN
  // or infinity on either side never differs.
  return std::isfinite(program) && std::isfinite(dictionary) &&
         std::fabs(program - dictionary) > 1.0;
}

// /FirstChar, /LastChar, /Widths and the descriptor's /MissingWidth of a simple font, read once
// per font.
struct SimpleWidths {
  std::optional<int64_t> first_char;
  std::optional<int64_t> last_char;
  const pdf::PdfArray *widths = nullptr;
  // The width of codes outside FirstChar...LastChar (ISO 32000-1, Table 122: 0 by default);
  // absent for Type 3 fonts, whose widths are in glyph space and whose descriptor is optional.
  std::optional<double> missing_width;

  // /LastChar is not required: dictionary_width falls back on the /Widths length without it.
  [[nodiscard]] bool present() const { return first_char && widths != nullptr; }
};

// Only a descriptor whose /MissingWidth resolves to a finite number changes the 0 default;
// with_missing_width false leaves missing_width empty, so codes outside the range get no width at
// all.
Result<SimpleWidths> simple_widths(const LoadedDocument &document, const PdfDictionary &font,
                                   const PdfDictionary *descriptor, bool with_missing_width,
                                   uint64_t depth) {
  SimpleWidths out;
  VELT_TRY(out.first_char, resolved_integer(document.objects, font, "FirstChar", depth));
  VELT_TRY(out.last_char, resolved_integer(document.objects, font, "LastChar", depth));
  VELT_TRY(out.widths, resolved_array(document.objects, font, "Widths", depth));
  if (with_missing_width) {
    out.missing_width = 0.0;
    if (const PdfObject *entry = descriptor == nullptr ? nullptr : descriptor->get("MissingWidth")) {
      VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *entry, depth));
      const std::optional<double> missing = value == nullptr ? std::nullopt : value->number();
      if (missing && std::isfinite(*missing))
        out.missing_width = *missing;
    }
  }
  return out;
}

// The dictionary width of `byte`: /MissingWidth outside FirstChar...LastChar (LastChar from the
// /Widths length when it is no integer), else the /Widths entry as a number. The index exists
// only when FirstChar <= byte and byte - FirstChar < length, tested before subtracting so that
// no FirstChar can overflow it.
Result<std::optional<double>> dictionary_width(const LoadedDocument &document,
                                               const SimpleWidths &widths, uint8_t byte,
                                               uint64_t depth) {
  // Example: FirstChar 32, no LastChar, three widths; byte 33 has index 1 and reads /Widths[1];
  // byte 40 has index 8, is above and gets missing_width.
  if (!widths.present())
    return std::nullopt;
  // In unsigned arithmetic: with FirstChar <= byte the true difference fits, even from -2^63.
  const uint64_t index = uint64_t{byte} - static_cast<uint64_t>(*widths.first_char);
  // Compares as signed integers, so a FirstChar such as -5 is below nothing and byte 10 gets index
  // 15 from the unsigned subtraction above.
  const bool below = *widths.first_char > byte;
  const bool above = widths.last_char ? *widths.last_char < byte
                                      : !below && index >= widths.widths->size();
  if (below || above)
    return widths.missing_width;
  // With a /LastChar past the array's end, codes in the gap get no width rather than
  // missing_width.
  if (index >= widths.widths->size())
    return std::nullopt;
  VELT_TRY(const PdfObject *value,
           resolve_optional(document.objects, (*widths.widths)[index], depth));
  if (value == nullptr)
    return std::nullopt;
  return value->number();
}

// A TrueType advance in thousandths of the em; none without an advance or with unitsPerEm 0.
[[nodiscard]] std::optional<double> truetype_width(const RawTrueType &raw, uint16_t glyph) {
  // Example: an advance of 1024 in a font with unitsPerEm 2048 gives 500.
  const std::optional<uint16_t> advance = raw.glyph_hor_advance(glyph);
  if (!advance || !raw.units_per_em || *raw.units_per_em == 0)
    return std::nullopt;
  return static_cast<double>(*advance) * 1000.0 / static_cast<double>(*raw.units_per_em);
}

// The glyph a non-symbolic TrueType font's byte selects (ISO 32000-1, 9.6.6.4): the byte's
// character in a Unicode `cmap` subtable; failing that, its glyph name (the encoding's, else
// StandardEncoding's) as a Mac OS Roman code in the (1,0) subtable; failing that, the name in the
// `post` table. Fonts made for Macintosh carry only (1,0), and some subsets only `post` names.
[[nodiscard]] uint16_t nonsymbolic_truetype_glyph(CachedTrueTypeProgram &program,
                                                  const SimpleFontEncoding &encoding,
                                                  uint8_t byte) {
  const RawTrueType &raw = *program.raw;
  // A zero glyph index means no mapping here, so the search falls through to the next source.
  if (std::optional<char32_t> character = nonsymbolic_truetype_character(encoding, byte))
    if (const uint16_t glyph = raw.glyph_index(static_cast<uint32_t>(*character)))
      return glyph;
  std::optional<std::string_view> name = encoding.glyph_name(byte);
  // StandardEncoding is used only when the font's encoding has no base encoding of its own.
  if (!name && !encoding.base)
    name = font_encodings::glyph_name(PredefinedEncoding::Standard, byte);
  // Glyph 0 is the caller's sign of a missing glyph.
  if (!name)
    return 0;
  if (const auto code = pdf::encoding_code(pdf::NamedEncoding::MacRoman, *name))
    if (const uint16_t glyph = raw.glyph_index_for_mac_roman(*code))
      return glyph;
  return program.post_glyph(*name);
}

// The glyph names of a parsed CFF program, without ".notdef".
[[nodiscard]] std::set<std::string, std::less<>> cff_glyph_names(const ParsedCffProgram &cff) {
  std::set<std::string, std::less<>> names;
  for (const auto &name : cff.glyph_names)
    if (name && *name != ".notdef")
      names.insert(*name);
  return names;
}

// The glyph a CIDFontType0 program gives a CID: through the charset of a CID-keyed program; a
// name-keyed program is indexed by the CID itself.
[[nodiscard]] std::optional<uint16_t> cff_glyph_for_cid(const ParsedCffProgram &cff,
                                                        uint16_t cid) {
  if (cff.cid_keyed) {
    auto hit = cff.glyph_by_cid.find(cid);
    // A CID whose charset entry is glyph 0 is treated like an unmapped CID.
    if (hit == cff.glyph_by_cid.end() || hit->second == 0)
      return std::nullopt;
    return hit->second;
  }
  // CID 0 is excluded here; the caller maps it to glyph 0 itself.
  if (cid == 0 || cid >= cff.charstrings.size())
    return std::nullopt;
  return cid;
}

} // namespace

bool cid_set_contains(std::span<const uint8_t> cid_set, uint16_t cid) {
  // Bits are read most significant first: CID 9 is byte 1, mask 0x40; a CID past the stream's end
  // counts as absent.
  const std::size_t at = cid / 8;
  return at < cid_set.size() && (cid_set[at] & (0x80u >> (cid % 8))) != 0;
}

std::optional<double> type3_charproc_width(std::span<const uint8_t> content) {
  // The operands since the last operator; only the first one matters.
  std::optional<ContentToken> first_operand;
  std::size_t cursor = 0;
  // Example: "500 0 d0" gives 500; any other operator between the numbers and d0 clears them, so
  // "500 0 q d0" gives nothing.
  while (std::optional<ContentToken> token = next_content_token(content, cursor)) {
    // Strings, names, arrays and other non-bare tokens are operands, but when such a token comes
    // first the width cannot be read.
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
  // A procedure that never reaches d0 or d1 has no width.
  return std::nullopt;
}

Result<void> Scanner::inspect_type1_subset_font(const PdfDictionary &font,
                                                std::optional<PdfObjectId> object_id,
                                                std::string_view description) {
  // Only fonts whose /BaseFont has a subset name are held to the /CharSet rule.
  VELT_TRY(auto base_font, resolved_name(document_.objects, font, "BaseFont", depth_));
  if (!base_font || !is_subset_font_name(*base_font))
    return {};
  VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, font, limits_));
  std::optional<std::string_view> charset;
  if (descriptor != nullptr) {
    VELT_TRY(charset, resolved_string(document_.objects, *descriptor, "CharSet", depth_));
  }
  if (!charset) {
    found.missing_type1_subset_charsets.push_back(font_failure(
        object_id, description, "is a Type1 subset without a descriptor /CharSet string"));
    return {};
  }
  // The program's glyphs: a /FontFile read tolerantly (a PFB or hexadecimal wrapping fails the
  // embedding rule, not this one), else a Type1C /FontFile3.
  std::set<std::string, std::less<>> program_names;
  VELT_TRY(std::shared_ptr<CachedType1Program> type1, cached_embedded_type1_program(descriptor));
  if (type1 != nullptr)
    program_names = type1->char_names();
  // The /FontFile3 program is tried only when /FontFile yields no names, whether it is absent,
  // unparsed or empty.
  if (program_names.empty()) {
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile3", depth_));
    if (file) {
      VELT_TRY(auto file_subtype,
               resolved_name(document_.objects, file.stream->dictionary, "Subtype", depth_));
      if (file_subtype == "Type1C") {
        VELT_TRY(std::shared_ptr<CachedCffProgram> program,
                 cached_cff_program(*file.entry, *file.stream));
        if (program != nullptr && program->parsed())
          program_names = cff_glyph_names(*program->parsed());
      }
    }
  }
  // .notdef is removed from both sides so its listing or omission in /CharSet never decides the
  // outcome.
  program_names.erase(".notdef");
  std::set<std::string, std::less<>> listed = type1_charset_names(*charset);
  listed.erase(".notdef");
  // An unreadable program gives no names and cannot be compared, so nothing is reported.
  if (program_names.empty() || program_names == listed)
    return {};
  // A subset's /CharSet lists exactly the glyphs its program defines (ISO 19005-2, 6.2.11.4.2):
  // a glyph left out and a name without a glyph are both wrong.
  const bool omits = !std::ranges::includes(listed, program_names);
  // When the program's names are all listed, the sets can differ only by extra listed names, which
  // is the second message.
  RuleFailure finding = font_failure(
      object_id, description,
      omits ? "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"
            : "has a descriptor /CharSet that names a glyph absent from its embedded Type1 "
              "program");
  // Copied first, then moved into the second list, so the two pushes must stay in this order.
  found.invalid_type1_subset_charsets_pdfa2.push_back(finding);
  found.invalid_type1_charsets_pdfua1.push_back(std::move(finding));
  return {};
}

Result<void> Scanner::cache_rendered_cids() {
  for (auto &[key, use] : uses_) {
    if (use.subtype != "Type0")
      continue;
    const PdfObject *encoding = use.dictionary->get("Encoding");
    // Marked undecodable before any early exit, so each Type0 use leaves this loop either decoded
    // or undecodable; later passes that need CIDs skip the undecodable ones.
    use.rendered_cids.state = RenderedCids::State::Undecodable;
    if (encoding == nullptr)
      continue;
    VELT_TRY(CmapDecoder decoder, resolve_cmap_decoder(*this, *encoding));
    // All shown bytes are decoded together; one failure anywhere leaves the whole use without
    // CIDs.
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
    if (!use.has_shown_bytes())
      continue;
    const PdfDictionary *font = use.dictionary;
    if (use.subtype == "Type0") {
      // For Type0, CID 0 stands for .notdef; the set is filled only by cache_rendered_cids, which
      // must run first.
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
        // At most one .notdef finding per font from this pass, however many bytes select .notdef.
        break;
      }
    }
  }
  return {};
}

Result<void> Scanner::inspect_pdfua1_notdef_glyphs() {
  for (const auto &[key, use] : uses_) {
    // Only the runs recorded in shown_text_actual_text are examined; a font without any is
    // skipped.
    if (use.shown_text_actual_text.empty())
      continue;
    const PdfDictionary *font = use.dictionary;
    bool notdef = false;
    if (use.subtype == "Type0") {
      const PdfObject *entry = font->get("Encoding");
      if (entry == nullptr)
        continue;
      VELT_TRY(CmapDecoder decoder, resolve_cmap_decoder(*this, *entry));
      for (const FontTextRun *run : use.shown_text_actual_text) {
        // Each run is decoded alone, so a run that fails to decode is passed over while the others
        // are still checked.
        std::optional<std::vector<uint16_t>> cids = decoder.decode(run->shown_bytes);
        if (cids && std::find(cids->begin(), cids->end(), uint16_t{0}) != cids->end()) {
          notdef = true;
          break;
        }
      }
    } else if (names_glyphs_by_byte(use.subtype)) {
      VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
      // The distinct bytes of these runs only, not of all the font's shown text.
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

Result<void> Scanner::inspect_rendered_truetype_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (!use.embedded || use.subtype != "TrueType" || !use.has_shown_bytes())
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, *font, limits_));
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile2", depth_));
    if (!file)
      continue;
    VELT_TRY(std::shared_ptr<CachedTrueTypeProgram> program,
             cached_truetype_program(*file.entry, *file.stream));
    if (program == nullptr || !program->raw)
      continue;
    const RawTrueType &raw = *program->raw;
    VELT_TRY(auto flags, resolved_integer(document_.objects, *descriptor, "Flags", depth_));
    // Flags bit 3 (value 4) marks a symbolic font, which maps bytes directly instead of through
    // the encoding.
    const bool symbolic = flags && (*flags & 4) != 0;
    VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
    VELT_TRY(SimpleWidths widths, simple_widths(document_, *font, descriptor, true, depth_));
    for (unsigned code = 0; code < 256; ++code) {
      if (!use.unique_shown_bytes.test(code))
        continue;
      const auto byte = static_cast<uint8_t>(code);
      uint16_t glyph = 0;
      if (symbolic) {
        glyph = raw.glyph_index_for_symbolic_byte(byte);
      } else {
        glyph = nonsymbolic_truetype_glyph(*program, encoding, byte);
      }
      // A missing glyph is reported and its width is not compared.
      if (glyph == 0 || !raw.glyph_is_present(glyph)) {
        found.missing_truetype_glyphs.push(font_failure(
            use.object_id, use.description,
            format("has no embedded TrueType glyph for rendered byte {}", code)));
        continue;
      }
      VELT_TRY(std::optional<double> dictionary,
               dictionary_width(document_, widths, byte, depth_));
      const std::optional<double> width = truetype_width(raw, glyph);
      // Widths are compared only when both are known; a /Widths entry that is no number is
      // skipped.
      if (dictionary && width && widths_differ(*width, *dictionary))
        found.inconsistent_truetype_widths.push(font_failure(
            use.object_id, use.description,
            format("has rendered byte {} width {:.3} in its embedded TrueType program but {:.3} "
                   "in /Widths",
                   code, *width, *dictionary)));
    }
  }
  return {};
}

Result<void> Scanner::inspect_rendered_type1_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (!use.embedded || !is_type1_subtype(use.subtype) || !use.has_shown_bytes())
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, *font, limits_));
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile", depth_));
    if (!file)
      continue;
    VELT_TRY(std::shared_ptr<CachedType1Program> program,
             cached_type1_program(*file.entry, *file.stream));
    if (program == nullptr)
      continue;
    VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
    VELT_TRY(SimpleWidths widths, simple_widths(document_, *font, descriptor, true, depth_));
    const auto &names = program->char_names();
    const auto &program_widths = program->charstring_widths();
    for (unsigned code = 0; code < 256; ++code) {
      if (!use.unique_shown_bytes.test(code))
        continue;
      const auto byte = static_cast<uint8_t>(code);
      std::optional<std::string_view> name = encoding.glyph_name(byte);
      // Without a name from the font's /Encoding, the program's built-in encoding supplies one;
      // failing both, the byte shows .notdef.
      if (!name)
        name = program->encoding().glyph_name(byte);
      const std::string_view glyph = name.value_or(".notdef");
      if (glyph == ".notdef")
        found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, kNotdefByte));
      // A .notdef byte is also checked for presence, so it may add a missing-glyph finding too.
      if (!names.contains(glyph))
        found.missing_type1_glyphs.push(font_failure(
            use.object_id, use.description,
            format("has no embedded Type1 glyph for rendered byte {}", code)));
      // Both widths stand in as 0 when unknown, so a glyph the program or /Widths lacks still
      // compares.
      if (!widths.present())
        continue;
      // Example: a glyph absent from the program with a /Widths entry of 250 compares 0 with 250
      // and is reported.
      auto hit = program_widths.find(glyph);
      const double width = hit == program_widths.end() ? 0.0 : hit->second;
      VELT_TRY(std::optional<double> dictionary,
               dictionary_width(document_, widths, byte, depth_));
      if (widths_differ(width, dictionary.value_or(0.0)))
        found.inconsistent_truetype_widths.push(font_failure(
            use.object_id, use.description,
            format("has rendered byte {} width {:.3} in its embedded Type1 program but {:.3} in "
                   "/Widths",
                   code, width, dictionary.value_or(0.0))));
    }
  }
  return {};
}

Result<void> Scanner::inspect_rendered_type3_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (use.subtype != "Type3" || !use.has_shown_bytes())
      continue;
    const PdfDictionary *font = use.dictionary;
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
    // No descriptor and no /MissingWidth: a code outside FirstChar...LastChar has no width, and
    // its comparison is skipped below.
    VELT_TRY(SimpleWidths widths, simple_widths(document_, *font, nullptr, false, depth_));
    for (unsigned code = 0; code < 256; ++code) {
      if (!use.unique_shown_bytes.test(code))
        continue;
      const auto byte = static_cast<uint8_t>(code);
      const std::optional<std::string_view> name = encoding.glyph_name(byte);
      // A byte the encoding leaves unnamed is passed over here, not reported.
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
      // The width is read only for a byte whose dictionary width is known, and only when the
      // procedure resolves to a stream.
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

Result<void> Scanner::inspect_rendered_cff_type1_glyphs() {
  for (const auto &[key, use] : uses_) {
    if (!use.embedded || !is_type1_subtype(use.subtype) || !use.has_shown_bytes())
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, *font, limits_));
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile3", depth_));
    if (!file)
      continue;
    VELT_TRY(auto file_subtype,
             resolved_name(document_.objects, file.stream->dictionary, "Subtype", depth_));
    if (file_subtype != "Type1C")
      continue;
    VELT_TRY(std::shared_ptr<CachedCffProgram> program,
             cached_cff_program(*file.entry, *file.stream));
    if (program == nullptr || !program->parsed())
      continue;
    const ParsedCffProgram &cff = *program->parsed();
    VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
    VELT_TRY(SimpleWidths widths, simple_widths(document_, *font, descriptor, true, depth_));
    for (unsigned code = 0; code < 256; ++code) {
      if (!use.unique_shown_bytes.test(code))
        continue;
      const auto byte = static_cast<uint8_t>(code);
      std::optional<uint16_t> glyph;
      // A name from /Encoding is looked up by name; without one the program's own byte-to-glyph
      // table is used, where 0 means no glyph.
      if (std::optional<std::string_view> name = encoding.glyph_name(byte)) {
        if (*name == ".notdef") {
          found.notdef_glyphs.push_back(
              font_failure(use.object_id, use.description, kNotdefByte));
          continue;
        }
        if (auto hit = cff.glyph_by_name.find(*name); hit != cff.glyph_by_name.end())
          glyph = hit->second;
      } else if (cff.glyph_by_byte[byte] != 0) {
        glyph = cff.glyph_by_byte[byte];
      }
      if (!glyph) {
        found.missing_type1_glyphs.push(font_failure(
            use.object_id, use.description,
            format("has no embedded Type1C glyph for rendered byte {}", code)));
        continue;
      }
      VELT_TRY(std::optional<double> dictionary,
               dictionary_width(document_, widths, byte, depth_));
      // A glyph found but with no dictionary width is not compared.
      if (!dictionary)
        continue;
      const std::optional<double> width = cff_type1_glyph_width(*program, *glyph);
      if (width && widths_differ(*width, *dictionary))
        found.inconsistent_truetype_widths.push(font_failure(
            use.object_id, use.description,
            format("has rendered byte {} width {:.3} in its embedded Type1C program but {:.3} in "
                   "/Widths",
                   code, *width, *dictionary)));
    }
  }
  return {};
}

Result<void> Scanner::inspect_rendered_cidfont_glyphs() {
  for (const auto &[key, use] : uses_) {
    // Needs the CIDs filled by cache_rendered_cids; a use that did not decode is skipped.
    if (use.subtype != "Type0" || !use.has_shown_bytes() ||
        use.rendered_cids.state != RenderedCids::State::Decoded)
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(const PdfDictionary *descendant,
             first_descendant_dictionary(document_, *font, limits_));
    if (descendant == nullptr)
      continue;
    VELT_TRY(auto subtype, resolved_name(document_.objects, *descendant, "Subtype", depth_));
    VELT_TRY(const PdfDictionary *descriptor,
             font_descriptor_dictionary(document_, *descendant, limits_));
    // CFF-based CID fonts go through the separate pass; only CIDFontType2 continues here.
    if (subtype == "CIDFontType0") {
      VELT_TRY_VOID(inspect_rendered_cff_cidfont_glyphs(use, *descendant, descriptor));
      continue;
    }
    if (subtype != "CIDFontType2")
      continue;
    VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile2", depth_));
    if (!file)
      continue;
    VELT_TRY(std::shared_ptr<CachedTrueTypeProgram> program,
             cached_truetype_program(*file.entry, *file.stream));
    if (program == nullptr || !program->raw)
      continue;
    const RawTrueType &raw = *program->raw;
    VELT_TRY(CidToGidMap map, resolve_cid_to_gid_map(*this, descendant->get("CIDToGIDMap")));
    VELT_TRY(CidWidths widths, parse_cid_widths(document_, *descendant, limits_));
    for (uint16_t cid : use.unique_rendered_cids) {
      // CID 0 shows the .notdef glyph: reported as such, and its width is compared like any
      // other glyph's, since it is drawn and advances the text.
      if (cid == 0)
        found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, kNotdefCid));
      const std::optional<uint16_t> glyph = map.glyph_for(cid);
      // A nonzero CID that maps to glyph 0 counts as missing; CID 0 may map to glyph 0 and then
      // goes on to the width check if that glyph is present.
      if (!glyph || (*glyph == 0 && cid != 0) || !raw.glyph_is_present(*glyph)) {
        // A failure for CID 0 is already reported as .notdef above, so it gets no missing-glyph
        // finding.
        if (cid != 0)
          found.missing_truetype_glyphs.push(font_failure(
              use.object_id, use.description,
              format("has no embedded CIDFontType2 glyph for rendered CID {}", cid)));
        continue;
      }
      const std::optional<double> width = truetype_width(raw, *glyph);
      const std::optional<double> dictionary = widths.width_for(cid);
      if (width && dictionary && widths_differ(*width, *dictionary))
        found.inconsistent_truetype_widths.push(font_failure(
            use.object_id, use.description,
            format("has rendered CID {} width {:.3} in its embedded CIDFontType2 program but "
                   "{:.3} in /DW",
                   cid, *width, *dictionary)));
    }
  }
  return {};
}

Result<void> Scanner::inspect_rendered_cff_cidfont_glyphs(const FontUse &use,
                                                          const PdfDictionary &descendant,
                                                          const PdfDictionary *descriptor) {
  VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile3", depth_));
  if (!file)
    return {};
  VELT_TRY(std::shared_ptr<CachedCffProgram> program,
           cached_cff_program(*file.entry, *file.stream));
  if (program == nullptr || !program->parsed())
    return {};
  const ParsedCffProgram &cff = *program->parsed();
  VELT_TRY(CidWidths widths, parse_cid_widths(document_, descendant, limits_));
  for (uint16_t cid : use.unique_rendered_cids) {
    // CID 0 is glyph 0, .notdef: reported, and measured like any other glyph.
    if (cid == 0)
      found.notdef_glyphs.push_back(font_failure(use.object_id, use.description, kNotdefCid));
    // Every CID other than 0 goes through cff_glyph_for_cid.
    const std::optional<uint16_t> glyph = cid == 0 ? uint16_t{0} : cff_glyph_for_cid(cff, cid);
    if (!glyph) {
      found.missing_truetype_glyphs.push(font_failure(
          use.object_id, use.description,
          format("has no embedded CIDFontType0C glyph for rendered CID {}", cid)));
      continue;
    }
    const std::optional<double> width = cff_cid_glyph_width(cff, *glyph);
    const std::optional<double> dictionary = widths.width_for(cid);
    if (width && dictionary && widths_differ(*width, *dictionary))
      found.inconsistent_truetype_widths.push(font_failure(
          use.object_id, use.description,
          format("has rendered CID {} width {:.3} in its embedded CIDFontType0C program but {:.3} "
                 "in /W or /DW",
                 cid, *width, *dictionary)));
  }
  return {};
}

Result<void> Scanner::inspect_rendered_type1_subset_charsets() {
  for (const auto &[key, use] : uses_) {
    if (!is_type1_subtype(use.subtype) || !use.has_shown_bytes())
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(auto base_font, resolved_name(document_.objects, *font, "BaseFont", depth_));
    if (!base_font || !is_subset_font_name(*base_font))
      continue;
    VELT_TRY(const PdfDictionary *descriptor, font_descriptor_dictionary(document_, *font, limits_));
    if (descriptor == nullptr)
      continue;
    VELT_TRY(auto charset, resolved_string(document_.objects, *descriptor, "CharSet", depth_));
    if (!charset)
      continue;
    const std::set<std::string, std::less<>> listed = type1_charset_names(*charset);
    // The program's glyph names; none (the test met) without a usable program.
    std::set<std::string, std::less<>> program_names;
    VELT_TRY(StreamEntry type1, stream_entry(document_, descriptor, "FontFile", depth_));
    if (type1) {
      VELT_TRY(std::shared_ptr<CachedType1Program> program,
               cached_type1_program(*type1.entry, *type1.stream));
      if (program != nullptr)
        program_names = program->char_names();
    } else {
      VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile3", depth_));
      if (file) {
        VELT_TRY(auto file_subtype,
                 resolved_name(document_.objects, file.stream->dictionary, "Subtype", depth_));
        if (file_subtype == "Type1C") {
          VELT_TRY(std::shared_ptr<CachedCffProgram> program,
                   cached_cff_program(*file.entry, *file.stream));
          if (program != nullptr && program->parsed())
            for (const auto &name : program->parsed()->glyph_names)
              if (name)
                program_names.insert(*name);
        }
      }
    }
    // No program names means nothing to compare, so no finding.
    bool absent = program_names.empty();
    if (!absent) {
      VELT_TRY(SimpleFontEncoding encoding, simple_font_encoding(document_, *font, limits_));
      // Stops at the first rendered byte whose named glyph the program defines but /CharSet does
      // not list.
      for (unsigned code = 0; code < 256 && !absent; ++code) {
        if (!use.unique_shown_bytes.test(code))
          continue;
        const std::optional<std::string_view> name =
            encoding.glyph_name(static_cast<uint8_t>(code));
        absent = name && program_names.contains(*name) && !listed.contains(*name);
      }
    }
    if (absent) {
      RuleFailure finding = font_failure(
          use.object_id, use.description,
          "has a rendered Type1 glyph absent from its descriptor /CharSet");
      found.invalid_type1_subset_charsets_pdfa2.push_back(finding);
      found.invalid_type1_subset_charsets.push_back(std::move(finding));
    }
  }
  return {};
}

Result<void> Scanner::inspect_rendered_cid_subset_sets() {
  for (const auto &[key, use] : uses_) {
    // Only visible uses whose shown bytes decoded to CIDs are checked.
    if (use.subtype != "Type0" || !use.visible || !use.has_shown_bytes() ||
        use.rendered_cids.state != RenderedCids::State::Decoded)
      continue;
    const PdfDictionary *font = use.dictionary;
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
    VELT_TRY(StreamEntry entry, stream_entry(document_, descriptor, "CIDSet", depth_));
    if (!entry)
      continue;
    VELT_TRY(FontStream cid_set, cached_font_stream(*entry.entry, *entry.stream));
    const std::span<const uint8_t> bits(cid_set.bytes->data(), cid_set.bytes->size());
    // Every rendered CID except 0 must be set in /CIDSet; the first one that is not gives the
    // font's single finding.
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

// The CIDs a CID font's embedded program defines, used to check /CIDSet against the program; empty
// when there is no usable program.
Result<std::vector<uint16_t>> cid_font_program_cids(Scanner &scanner,
                                                     const PdfDictionary &cid_font,
                                                     std::string_view subtype) {
  const LoadedDocument &document = scanner.document();
  const uint64_t depth = scanner.depth();
  std::vector<uint16_t> cids;
  VELT_TRY(const PdfDictionary *descriptor,
           font_descriptor_dictionary(document, cid_font, scanner.limits()));
  if (subtype == "CIDFontType2") {
    VELT_TRY(StreamEntry file, stream_entry(document, descriptor, "FontFile2", depth));
    if (!file)
      return cids;
    VELT_TRY(std::shared_ptr<CachedTrueTypeProgram> program,
             scanner.cached_truetype_program(*file.entry, *file.stream));
    if (program == nullptr || !program->raw || !program->raw->glyph_count)
      return cids;
    const uint32_t glyph_count = *program->raw->glyph_count;
    VELT_TRY(CidToGidMap map, resolve_cid_to_gid_map(scanner, cid_font.get("CIDToGIDMap")));
    // Identity gives CIDs 0 up to the glyph count less one, capped at 65536.
    if (map.kind() == CidToGidMap::Kind::Identity) {
      for (uint32_t cid = 0; cid < std::min<uint32_t>(glyph_count, 65536); ++cid)
        cids.push_back(static_cast<uint16_t>(cid));
    } else if (map.kind() == CidToGidMap::Kind::Table) {
      // A table maps each CID in order until the first CID it has no entry for; a CID counts only
      // when it maps to a nonzero glyph below the glyph count.
      for (uint32_t cid = 0; cid < 65536; ++cid) {
        const std::optional<uint16_t> glyph = map.glyph_for(static_cast<uint16_t>(cid));
        if (!glyph)
          break; // past the table's end
        if (*glyph != 0 && *glyph < glyph_count)
          cids.push_back(static_cast<uint16_t>(cid));
      }
    }
    return cids;
  }
  if (subtype == "CIDFontType0") {
    VELT_TRY(StreamEntry file, stream_entry(document, descriptor, "FontFile3", depth));
    if (!file)
      return cids;
    VELT_TRY(std::shared_ptr<CachedCffProgram> program,
             scanner.cached_cff_program(*file.entry, *file.stream));
    if (program == nullptr || !program->parsed())
      return cids;
    const ParsedCffProgram &cff = *program->parsed();
    // A CID-keyed program gives each CID its charset names; otherwise each charstring's index is a
    // CID, capped at 65536.
    if (cff.cid_keyed) {
      for (const auto &[cid, glyph] : cff.glyph_by_cid)
        cids.push_back(cid);
    } else {
      for (std::size_t glyph = 0; glyph < std::min<std::size_t>(cff.charstrings.size(), 65536);
           ++glyph)
        cids.push_back(static_cast<uint16_t>(glyph));
    }
  }
  return cids;
}

Result<void> Scanner::inspect_cid_subset_sets_pdfua1() {
  for (const auto &[key, use] : uses_) {
    // Every Type0 use is checked here, shown or not, since the test is against the whole program,
    // not the rendered CIDs.
    if (use.subtype != "Type0")
      continue;
    const PdfDictionary *font = use.dictionary;
    VELT_TRY(const PdfDictionary *descendant,
             first_descendant_dictionary(document_, *font, limits_));
    if (descendant == nullptr)
      continue;
    VELT_TRY(auto base_font, resolved_name(document_.objects, *descendant, "BaseFont", depth_));
    if (!base_font || !is_subset_font_name(*base_font))
      continue;
    VELT_TRY(const PdfDictionary *descriptor,
             font_descriptor_dictionary(document_, *descendant, limits_));
    VELT_TRY(StreamEntry cid_set_entry, stream_entry(document_, descriptor, "CIDSet", depth_));
    if (!cid_set_entry)
      continue;
    VELT_TRY(auto subtype, resolved_name(document_.objects, *descendant, "Subtype", depth_));
    if (!subtype)
      continue;
    VELT_TRY(std::vector<uint16_t> cids, cid_font_program_cids(*this, *descendant, *subtype));
    VELT_TRY(FontStream cid_set, cached_font_stream(*cid_set_entry.entry, *cid_set_entry.stream));
    const std::span<const uint8_t> bits(cid_set.bytes->data(), cid_set.bytes->size());
    // CID 0 is exempt; an empty list from a missing or unreadable program never gives a finding.
    if (std::any_of(cids.begin(), cids.end(),
                    [&](uint16_t cid) { return cid != 0 && !cid_set_contains(bits, cid); }))
      found.invalid_cid_subset_cidsets_pdfua1.push_back(font_failure(
          use.object_id, use.description,
          "does not identify every CID present in its embedded font program"));
  }
  return {};
}

} // namespace velt::font_embedding
