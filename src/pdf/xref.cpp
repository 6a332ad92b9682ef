#include "pdf/xref.hpp"

#include "pdf/indirect_object.hpp"
#include "pdf/lexer.hpp"
#include "pdf/parser.hpp"
#include "pdf/try.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velt::pdf {

namespace {

// Some producers (and some transfers) leave junk after %%EOF; `startxref` is searched for in the
// last this many bytes first, then in the whole file.
constexpr std::size_t kStartxrefTail = 4096;
// Some producers write `startxref` offsets a few bytes off (line ends converted after writing,
// or counted wrongly); `xref` is searched for this far around the recorded offset.
constexpr std::size_t kXrefSearchWindow = 1024;
// An xref stream's /W fields are at most this many bytes wide (8 holds any 64-bit value).
constexpr int64_t kMaxXrefFieldWidth = 8;

ReaderError invalid_xref(std::size_t offset, std::string detail) {
  return ReaderError{ReaderErrorCode::InvalidXref, offset, std::move(detail)};
}

std::string_view view(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char *>(b.data()), b.size()};
}

bool keyword_at(std::span<const uint8_t> b, std::size_t pos, std::string_view word) {
  if (pos > b.size() || b.size() - pos < word.size())
    return false;
  if (view(b).substr(pos, word.size()) != word)
    return false;
  return pos + word.size() >= b.size() || !is_pdf_regular(b[pos + word.size()]);
}

// A non-negative integer of the file that is a position within it.
std::optional<std::size_t> file_position(const PdfObject *o, std::size_t file_size) {
  if (o == nullptr)
    return std::nullopt;
  auto *i = o->as_integer();
  if (i == nullptr || i->saturated || i->value < 0 || static_cast<uint64_t>(i->value) >= file_size)
    return std::nullopt;
  return static_cast<std::size_t>(i->value);
}

using RevisionEntries = std::map<uint32_t, XrefEntry>;

// Parses a table section starting at the `xref` keyword. Returns the trailer dictionary.
Result<PdfDictionary> read_table(LoadContext &ctx, std::size_t xref_pos, RevisionEntries &out) {
  auto bytes = ctx.bytes;
  const std::size_t n = bytes.size();
  std::size_t p = xref_pos + 4;
  auto skip_ws = [&] {
    while (p < n && is_pdf_whitespace(bytes[p]))
      ++p;
  };
  // Reads up to `max_digits` digits; nullopt when there are none.
  auto read_uint = [&](std::size_t max_digits) -> std::optional<uint64_t> {
    std::size_t start = p;
    uint64_t v = 0;
    while (p < n && bytes[p] >= '0' && bytes[p] <= '9' && p - start < max_digits)
      v = v * 10 + (bytes[p++] - '0');
    if (p == start || (p < n && bytes[p] >= '0' && bytes[p] <= '9'))
      return std::nullopt;
    return v;
  };
  bool first_subsection = true;
  uint64_t next_number = 0;
  bool in_subsection = false;
  uint64_t remaining = 0;
  uint64_t in_use = 0;
  for (;;) {
    skip_ws();
    if (p >= n)
      return std::unexpected(invalid_xref(xref_pos, "no trailer"));
    if (keyword_at(bytes, p, "trailer"))
      break;
    const std::size_t line = p;
    auto a = read_uint(20);
    if (!a)
      return std::unexpected(invalid_xref(line, "bad cross-reference entry"));
    // Numbers of an entry or a subsection header are separated by spaces; some producers
    // write other white space, which is accepted (the syntax rules see the raw bytes).
    skip_ws();
    auto b = read_uint(20);
    if (!b)
      return std::unexpected(invalid_xref(line, "bad cross-reference entry"));
    // An entry has a type letter next; a subsection header does not. Deciding on what is
    // present rather than on the declared count bounds a corrupt "0 4000000000" header by the
    // bytes actually there, and tolerates counts that do not match the entries (some
    // producers write wrong counts).
    std::size_t q = p;
    while (q < n && (bytes[q] == ' ' || bytes[q] == '\t'))
      ++q;
    bool is_entry = q < n && (bytes[q] == 'n' || bytes[q] == 'f') &&
                    (q + 1 >= n || !is_pdf_regular(bytes[q + 1]));
    if (!is_entry) {
      if (*a > 4294967295ULL)
        return std::unexpected(invalid_xref(line, "subsection start out of range"));
      next_number = *a;
      remaining = *b;
      in_subsection = true;
      continue;
    }
    if (!in_subsection)
      return std::unexpected(invalid_xref(line, "entry outside a subsection"));
    p = q + 1;
    const bool entry_in_use = bytes[q] == 'n';
    // Some producers start the first subsection at 1 although its first entry is the head of
    // the free list (object 0): "1 N" followed by "0000000000 65535 f". Renumber from 0.
    if (first_subsection && next_number == 1 && !entry_in_use && *a == 0 && *b == 65535)
      next_number = 0;
    first_subsection = false;
    if (next_number > 4294967295ULL)
      return std::unexpected(invalid_xref(line, "object number out of range"));
    const uint32_t number = static_cast<uint32_t>(next_number);
    ++next_number;
    if (remaining > 0)
      --remaining;
    if (*b > 65535) {
      // Not a valid generation: the entry is ignored.
      continue;
    }
    XrefEntry e;
    e.object_number = number;
    e.generation_or_index = static_cast<uint32_t>(*b);
    e.offset = *a;
    // Some producers mark unused entries in use with offset 0 ("0000000000 00000 n"): nothing
    // can start there (the header does), so such an entry reads as free.
    e.type = entry_in_use && *a != 0 ? XrefEntryType::InUse : XrefEntryType::Free;
    auto [it, inserted] = out.insert_or_assign(number, e);
    (void)it;
    // max_object_count is enforced while reading (duplicates counted once).
    if (inserted && e.type == XrefEntryType::InUse && ++in_use > ctx.options.max_object_count)
      return std::unexpected(ReaderError{ReaderErrorCode::TooManyObjects,
                                         ctx.options.max_object_count, std::string()});
  }
  // The trailer dictionary.
  Lexer lexer(bytes, p + 7);
  Parser parser(lexer, ctx.options.max_depth);
  auto trailer = parser.parse_object();
  if (!trailer || trailer->as_dictionary() == nullptr)
    return std::unexpected(invalid_xref(p, "bad trailer"));
  return std::move(*std::get_if<PdfDictionary>(&trailer->value()));
}

uint64_t read_field(const uint8_t *p, int64_t width) {
  uint64_t v = 0;
  for (int64_t i = 0; i < width; ++i)
    v = (v << 8) | p[i];
  return v;
}

// Parses an xref stream object at `pos`. Returns its dictionary (the trailer of its section).
Result<PdfDictionary> read_xref_stream(LoadContext &ctx, std::size_t pos, RevisionEntries &out,
                                       bool fill_only) {
  // The /Length of an xref stream cannot be resolved before the xref is read: an indirect
  // one falls back to the `endstream` search.
  auto obj =
      read_indirect_object(ctx.bytes, pos, ctx.options.max_depth, LengthResolver(), ctx.index);
  if (!obj)
    return std::unexpected(invalid_xref(pos, "no cross-reference stream"));
  auto *stream = obj->object.as_stream();
  if (stream == nullptr)
    return std::unexpected(invalid_xref(pos, "no cross-reference stream"));
  const PdfDictionary &dict = stream->dictionary;
  auto type = dict.type_name();
  // Some producers omit /Type /XRef; a stream with /W is taken as an xref stream.
  if ((type && *type != "XRef") || (!type && !dict.contains("W")))
    return std::unexpected(invalid_xref(pos, "not a cross-reference stream"));
  const PdfArray *w = dict.get("W") ? dict.get("W")->as_array() : nullptr;
  if (w == nullptr || w->size() < 3)
    return std::unexpected(invalid_xref(pos, "bad /W"));
  int64_t widths[3];
  int64_t row = 0;
  for (int i = 0; i < 3; ++i) {
    auto *v = (*w)[i].as_integer();
    if (v == nullptr || v->value < 0 || v->value > kMaxXrefFieldWidth)
      return std::unexpected(invalid_xref(pos, "bad /W"));
    widths[i] = v->value;
    row += v->value;
  }
  if (row == 0)
    return std::unexpected(invalid_xref(pos, "bad /W"));
  VELT_TRY(std::vector<uint8_t> data, ctx.budget.decode(*stream));

  // /Index pairs; the default is [0 Size]. Counts are never used to preallocate: the loops
  // stop at the end of the decoded data.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  if (const PdfObject *idx = dict.get("Index"); idx && idx->as_array()) {
    const PdfArray &a = *idx->as_array();
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
      auto *s = a[i].as_integer();
      auto *c = a[i + 1].as_integer();
      if (s == nullptr || c == nullptr || s->value < 0 || c->value < 0 || s->value > 4294967295LL)
        return std::unexpected(invalid_xref(pos, "bad /Index"));
      ranges.emplace_back(static_cast<uint64_t>(s->value), static_cast<uint64_t>(c->value));
    }
  } else {
    uint64_t size = UINT64_MAX; // without /Size: as many entries as the data holds
    if (const PdfObject *s = dict.get("Size"); s && s->as_integer() && s->as_integer()->value >= 0)
      size = static_cast<uint64_t>(s->as_integer()->value);
    ranges.emplace_back(0, size);
  }
  std::size_t at = 0;
  uint64_t in_use = 0;
  for (auto [start, count] : ranges) {
    for (uint64_t i = 0; i < count && data.size() - at >= static_cast<std::size_t>(row); ++i) {
      const uint8_t *r = data.data() + at;
      at += static_cast<std::size_t>(row);
      if (start + i > 4294967295ULL)
        break;
      uint64_t t = widths[0] == 0 ? 1 : read_field(r, widths[0]);
      uint64_t f2 = read_field(r + widths[0], widths[1]);
      uint64_t f3 = read_field(r + widths[0] + widths[1], widths[2]);
      XrefEntry e;
      e.object_number = static_cast<uint32_t>(start + i);
      if (t == 0) {
        e.type = XrefEntryType::Free;
        e.offset = f2;
        e.generation_or_index = static_cast<uint32_t>(std::min<uint64_t>(f3, 65535));
      } else if (t == 1) {
        if (f3 > 65535)
          continue;
        // Offset 0 cannot hold an object (see read_table): read as free.
        e.type = f2 == 0 ? XrefEntryType::Free : XrefEntryType::InUse;
        e.offset = f2;
        e.generation_or_index = static_cast<uint32_t>(f3);
      } else if (t == 2) {
        if (f2 > 4294967295ULL || f3 > 4294967295ULL)
          continue;
        e.type = XrefEntryType::Compressed;
        e.offset = f2;
        e.generation_or_index = static_cast<uint32_t>(f3);
      } else {
        continue; // other types are references to the null object (7.5.8.3)
      }
      if (e.type != XrefEntryType::Free && ++in_use > ctx.options.max_object_count)
        return std::unexpected(ReaderError{ReaderErrorCode::TooManyObjects,
                                           ctx.options.max_object_count, std::string()});
      if (fill_only) {
        // Hybrid: the stream's entries fill what the table of the same section lacks, or
        // marks free (old readers see those objects as free).
        auto it = out.find(e.object_number);
        if (it != out.end() && it->second.type != XrefEntryType::Free)
          continue;
      }
      out.insert_or_assign(e.object_number, e);
    }
  }
  return dict;
}

enum class SectionKind { Table, Stream };

// Finds the section that `offset` points at: `xref` or an xref stream's header. Tolerates an
// offset relative to the header and an offset a little off (see kXrefSearchWindow).
std::optional<std::pair<std::size_t, SectionKind>>
locate_section(LoadContext &ctx, std::size_t offset, std::size_t &shift) {
  auto bytes = ctx.bytes;
  auto probe = [&](std::size_t at) -> std::optional<std::pair<std::size_t, SectionKind>> {
    if (at >= bytes.size())
      return std::nullopt;
    Lexer lx(bytes, at);
    lx.skip_whitespace();
    if (keyword_at(bytes, lx.position(), "xref"))
      return std::pair{lx.position(), SectionKind::Table};
    if (read_object_header(bytes, at))
      return std::pair{at, SectionKind::Stream};
    return std::nullopt;
  };
  if (shift == 0) {
    if (auto r = probe(offset))
      return r;
    // Junk before the header: some producers (and mail gateways) prepend bytes, and the
    // offsets then count from "%PDF-".
    if (ctx.header_offset > 0 && ctx.header_offset <= bytes.size() - offset) {
      if (auto r = probe(offset + ctx.header_offset)) {
        shift = ctx.header_offset;
        return r;
      }
    }
  } else {
    if (shift <= bytes.size() - offset)
      if (auto r = probe(offset + shift))
        return r;
    if (auto r = probe(offset))
      return r;
  }
  // Nearest `xref` keyword within the window around the offset.
  const std::size_t lo = offset > kXrefSearchWindow ? offset - kXrefSearchWindow : 0;
  const std::size_t hi = std::min(bytes.size(), offset + kXrefSearchWindow);
  auto text = view(bytes).substr(lo, hi - lo);
  std::optional<std::size_t> best;
  for (std::size_t p = text.find("xref"); p != std::string_view::npos;
       p = text.find("xref", p + 4)) {
    std::size_t abs = lo + p;
    if ((abs > 0 && is_pdf_regular(bytes[abs - 1])) || !keyword_at(bytes, abs, "xref"))
      continue; // e.g. "startxref"
    auto dist = [&](std::size_t x) { return x > offset ? x - offset : offset - x; };
    if (!best || dist(abs) < dist(*best))
      best = abs;
  }
  if (best)
    return std::pair{*best, SectionKind::Table};
  return std::nullopt;
}

std::optional<std::size_t> find_startxref(LoadContext &ctx) {
  auto text = view(ctx.bytes);
  std::size_t from = text.size() > kStartxrefTail ? text.size() - kStartxrefTail : 0;
  std::size_t p = text.substr(from).rfind("startxref");
  if (p != std::string_view::npos)
    p += from;
  else
    p = text.rfind("startxref");
  if (p == std::string_view::npos)
    return std::nullopt;
  // The offset follows after white space; some producers write none, or several EOLs (the
  // header rules see the raw bytes).
  Lexer lx(ctx.bytes, p + 9);
  Token t = lx.next();
  if (t.kind != TokenKind::Integer || t.integer.saturated || t.integer.value < 0 ||
      static_cast<uint64_t>(t.integer.value) >= ctx.bytes.size())
    return std::nullopt;
  return static_cast<std::size_t>(t.integer.value);
}

} // namespace

Result<XrefData> read_xref(LoadContext &ctx) {
  XrefData out;
  auto start = find_startxref(ctx);
  if (!start)
    return std::unexpected(invalid_xref(ctx.bytes.size(), "no usable startxref"));
  std::set<std::size_t> visited;
  std::optional<std::size_t> offset = start;
  std::size_t shift = 0;
  bool newest = true;
  while (offset) {
    if (!visited.insert(*offset).second)
      break; // a /Prev cycle: every section of it has been read
    if (out.revisions >= ctx.options.max_xref_revisions)
      break; // bounded: older revisions beyond the bound are ignored
    ++out.revisions;
    auto section = locate_section(ctx, *offset, shift);
    if (!section)
      return std::unexpected(invalid_xref(*offset, "no cross-reference section"));
    RevisionEntries rev;
    PdfDictionary trailer;
    if (section->second == SectionKind::Table) {
      VELT_TRY(trailer, read_table(ctx, section->first, rev));
      if (auto stm = file_position(trailer.get("XRefStm"), ctx.bytes.size())) {
        std::size_t stm_shift = shift;
        auto stm_section = locate_section(ctx, *stm, stm_shift);
        if (!stm_section || stm_section->second != SectionKind::Stream)
          return std::unexpected(invalid_xref(*stm, "no /XRefStm stream"));
        VELT_TRY(PdfDictionary ignored, read_xref_stream(ctx, stm_section->first, rev, true));
        (void)ignored;
        if (newest)
          out.kind = XrefKind::Hybrid;
      } else if (newest) {
        out.kind = XrefKind::Table;
      }
    } else {
      VELT_TRY(trailer, read_xref_stream(ctx, section->first, rev, false));
      if (newest)
        out.kind = XrefKind::Stream;
    }
    // Older revisions only fill numbers the newer ones did not define, but an older use of a
    // number that a newer revision freed is remembered.
    for (auto &kv : rev) {
      const bool used = kv.second.type != XrefEntryType::Free;
      auto [it, inserted] = out.entries.emplace(kv.first, kv.second);
      it->second.in_use_in_some_revision |= used;
    }
    offset = file_position(trailer.get("Prev"), ctx.bytes.size());
    if (trailer.contains("Prev") && !offset)
      return std::unexpected(invalid_xref(section->first, "bad /Prev"));
    if (newest)
      out.trailer = std::move(trailer);
    newest = false;
  }
  out.offset_shift = shift;
  uint64_t in_use = 0;
  for (auto &kv : out.entries)
    if (kv.second.type != XrefEntryType::Free)
      ++in_use;
  if (in_use > ctx.options.max_object_count)
    return std::unexpected(
        ReaderError{ReaderErrorCode::TooManyObjects, ctx.options.max_object_count, std::string()});
  return out;
}

Result<XrefData> rebuild_xref(LoadContext &ctx) {
  XrefData out;
  out.kind = XrefKind::Table;
  uint64_t count = 0;
  for (const auto &h : ctx.index.object_headers()) {
    XrefEntry e;
    e.object_number = h.object_number;
    e.type = XrefEntryType::InUse;
    e.in_use_in_some_revision = true;
    e.offset = h.offset;
    e.generation_or_index = h.generation;
    // Later definitions win (an incremental update appends the newer object).
    auto [it, inserted] = out.entries.insert_or_assign(h.object_number, e);
    (void)it;
    if (inserted && ++count > ctx.options.max_object_count)
      return std::unexpected(ReaderError{ReaderErrorCode::TooManyObjects,
                                         ctx.options.max_object_count, std::string()});
  }
  // The trailer: the last `trailer` dictionary with /Root; else the last one at all.
  std::optional<PdfDictionary> any;
  for (std::size_t p : ctx.index.keyword_positions("trailer")) {
    Lexer lexer(ctx.bytes, p + 7);
    Parser parser(lexer, ctx.options.max_depth);
    auto t = parser.parse_object();
    if (!t || t->as_dictionary() == nullptr)
      continue;
    PdfDictionary d = std::move(*std::get_if<PdfDictionary>(&t->value()));
    if (d.contains("Root"))
      out.trailer = d;
    any = std::move(d);
  }
  if (out.trailer.empty() && any)
    out.trailer = std::move(*any);
  return out;
}

Result<std::vector<uint8_t>> DecodeBudget::decode(const PdfStream &stream) {
  const uint64_t remaining = total_ - used_;
  const bool total_binds = remaining < per_stream_;
  const uint64_t bound = total_binds ? remaining : per_stream_;
  auto r = decode_stream(stream, bound);
  if (!r) {
    ReaderError e = r.error();
    if (e.code == ReaderErrorCode::DecodedOutputExceeded)
      e.value = total_binds ? total_ : per_stream_;
    return std::unexpected(std::move(e));
  }
  used_ += r->size();
  return r;
}

} // namespace velt::pdf
