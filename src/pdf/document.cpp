#include "pdf/document.hpp"

#include "pdf/crypt.hpp"
#include "pdf/indirect_object.hpp"
#include "pdf/lexer.hpp"
#include "pdf/load_context.hpp"
#include "pdf/parser.hpp"
#include "pdf/try.hpp"
#include "pdf/xref.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Loading (ISO 32000-1, 7.5). The order of a load:
//  1. the header: "%PDF-" within the first 1024 bytes (7.5.2 and Annex H: some producers and
//     transfers put junk before it); `version` is the text after "%PDF-" ("1.7");
//  2. the cross-reference data (xref.cpp), newest revision first through /Prev;
//  3. every in-use object at its recorded offset;
//  4. the security handler from /Encrypt, then strings and streams decrypted per object;
//  5. the objects of object streams, each stream decoded once, on demand, and freed after.
//
// Strict mode: an in-use entry whose object does not parse at its recorded offset (nor at that
// offset counted from the header, see below) fails the load with InvalidIndirectObject
// "invalid indirect object at byte offset N"; so does an object-stream entry that cannot be
// read. Unusable cross-reference data is InvalidXref.
// Lenient mode: such an object is looked for at the last `N G obj` header of its number in the
// file; when there is none, or it does not parse either, the object is left out of the table
// (references to it then resolve to nothing, like references to free objects). When the
// cross-reference data is unusable (no startxref, no section at its offset, a broken table,
// trailer, /Prev or xref stream), the table is rebuilt from every `N G obj` header in the file
// (later definitions win) and the trailer from the last `trailer` dictionary with /Root (or,
// without one, from an xref stream dictionary with /Root, or a /Root made from the catalog).
// Decoded-output bounds and max_object_count fail the load in both modes.
namespace velt::pdf {

namespace {

// ISO 32000-1 Annex H.3: readers look for the header within the first 1024 bytes.
constexpr std::size_t kHeaderSearch = 1024;
// The version text is at most this long ("1.7", "2.0"); longer runs are cut.
constexpr std::size_t kMaxVersionText = 16;

std::string_view view(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char *>(b.data()), b.size()};
}

class Loader {
public:
  Loader(LoadContext &ctx, XrefData &xref) : ctx_(ctx), xref_(xref) {}

  Result<LoadedDocument> run();

private:
  // Reads the in-use entry's object, trying the recorded offset and, when junk precedes the
  // header, the offset counted from the header.
  Result<IndirectObject> read_entry(const XrefEntry &e, bool with_length_resolver);
  std::optional<int64_t> resolve_length(PdfObjectId id);
  Result<void> insert(PdfObjectId id, PdfObject object);
  Result<void> load_object_streams();
  // Reads the `wanted` objects of an object stream; after a rebuild (`rebuilt`), every object
  // its header lists that is not defined yet, each also entered in the cross-reference entries.
  Result<void> read_object_stream(uint32_t stream_number, const std::vector<XrefEntry> &wanted,
                                  bool rebuilt);
  void complete_trailer();

  LoadContext &ctx_;
  XrefData &xref_;
  LoadedDocument doc_;
  std::unordered_map<uint32_t, std::optional<int64_t>> lengths_;
  std::size_t length_resolutions_in_progress_ = 0;
  // The position each loaded object was read from (number -> offset), for xref_entries.
  std::unordered_map<uint32_t, std::size_t> read_at_;
};

std::optional<int64_t> Loader::resolve_length(PdfObjectId id) {
  if (auto it = lengths_.find(id.object_number); it != lengths_.end())
    return it->second;
  // A /Length object is read without resolving lengths itself, so this cannot nest.
  if (length_resolutions_in_progress_ > 0)
    return std::nullopt;
  std::optional<int64_t> result;
  auto e = xref_.entries.find(id.object_number);
  if (e != xref_.entries.end() && e->second.type == XrefEntryType::InUse) {
    ++length_resolutions_in_progress_;
    auto obj = read_entry(e->second, false);
    --length_resolutions_in_progress_;
    if (obj && obj->id == id)
      if (auto *i = obj->object.as_integer(); i && !i->saturated)
        result = i->value;
  }
  lengths_.emplace(id.object_number, result);
  return result;
}

Result<IndirectObject> Loader::read_entry(const XrefEntry &e, bool with_length_resolver) {
  LengthResolver resolver;
  if (with_length_resolver)
    resolver = [this](PdfObjectId id) { return resolve_length(id); };
  const std::size_t size = ctx_.bytes.size();
  std::vector<std::size_t> candidates;
  const std::size_t shift = xref_.offset_shift;
  const std::size_t k = ctx_.header_offset;
  if (e.offset < size) {
    const auto off = static_cast<std::size_t>(e.offset);
    if (shift > 0 && shift < size - off)
      candidates.push_back(off + shift);
    candidates.push_back(off);
    if (shift == 0 && k > 0 && k < size - off)
      candidates.push_back(off + k);
  }
  std::optional<ReaderError> first_error;
  for (std::size_t at : candidates) {
    auto obj = read_indirect_object(ctx_.bytes, at, ctx_.options.max_depth, resolver, ctx_.index);
    if (obj && obj->id.object_number == e.object_number &&
        obj->id.generation == e.generation_or_index)
      return obj;
    if (!obj && obj.error().code == ReaderErrorCode::NestingTooDeep)
      return obj;
    if (!first_error)
      first_error = ReaderError{ReaderErrorCode::InvalidIndirectObject, at,
                                obj ? std::string("object number or generation mismatch")
                                    : obj.error().detail};
  }
  if (!first_error)
    first_error = ReaderError{ReaderErrorCode::InvalidIndirectObject, e.offset,
                              "offset beyond the end of the file"};
  return std::unexpected(*first_error);
}

Result<void> Loader::insert(PdfObjectId id, PdfObject object) {
  doc_.objects.insert_or_assign(id, std::move(object));
  if (doc_.objects.size() > ctx_.options.max_object_count)
    return std::unexpected(
        ReaderError{ReaderErrorCode::TooManyObjects, ctx_.options.max_object_count, {}});
  return {};
}

Result<void> Loader::read_object_stream(uint32_t stream_number,
                                        const std::vector<XrefEntry> &wanted_entries,
                                        bool rebuilt) {
  const bool fill_absent_only = rebuilt;
  const bool strict = ctx_.options.strict;
  // The container: an in-use object of that number (object streams have generation 0, but
  // the table's generation is taken as written).
  const PdfStream *container = nullptr;
  std::size_t container_offset = 0;
  auto ce = xref_.entries.find(stream_number);
  if (ce != xref_.entries.end() && ce->second.type == XrefEntryType::InUse) {
    auto it = doc_.objects.find(
        PdfObjectId{stream_number, static_cast<uint16_t>(ce->second.generation_or_index)});
    if (it != doc_.objects.end())
      container = it->second.as_stream();
    container_offset = static_cast<std::size_t>(ce->second.offset);
  }
  auto fail = [&](std::string detail) -> Result<void> {
    if (!strict)
      return {}; // lenient: the objects of this stream are left out
    return std::unexpected(
        ReaderError{ReaderErrorCode::InvalidIndirectObject, container_offset, std::move(detail)});
  };
  if (container == nullptr)
    return fail("object stream missing");
  auto decoded = ctx_.budget.decode(*container);
  if (!decoded) {
    if (decoded.error().is_decode_bound())
      return std::unexpected(decoded.error());
    return fail("object stream could not be decoded");
  }
  const std::vector<uint8_t> data = std::move(*decoded); // freed when this call returns
  const PdfDictionary &d = container->dictionary;
  const PdfObject *first_obj = d.get("First");
  if (first_obj == nullptr || first_obj->as_integer() == nullptr ||
      first_obj->as_integer()->value < 0 ||
      static_cast<uint64_t>(first_obj->as_integer()->value) > data.size())
    return fail("bad /First");
  const auto first = static_cast<std::size_t>(first_obj->as_integer()->value);
  uint64_t declared_n = UINT64_MAX;
  if (const PdfObject *n = d.get("N"); n && n->as_integer() && n->as_integer()->value >= 0)
    declared_n = static_cast<uint64_t>(n->as_integer()->value);
  // The header pairs "number offset", read up to /First (never preallocated from /N).
  std::span<const uint8_t> all(data);
  std::vector<std::pair<uint32_t, std::size_t>> pairs;
  Lexer header(all.first(first));
  while (pairs.size() < declared_n) {
    Token a = header.next();
    if (a.kind != TokenKind::Integer)
      break;
    Token b = header.next();
    if (b.kind != TokenKind::Integer || a.integer.value < 0 || a.integer.value > kMaxObjectNumber ||
        b.integer.value < 0 || static_cast<uint64_t>(b.integer.value) >= data.size() - first + 1)
      break;
    pairs.emplace_back(static_cast<uint32_t>(a.integer.value),
                       first + static_cast<std::size_t>(b.integer.value));
  }
  std::vector<XrefEntry> listed;
  if (rebuilt) {
    // Every object the header lists, by index.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      XrefEntry e{pairs[i].first, XrefEntryType::Compressed, stream_number,
                  static_cast<uint32_t>(i), true};
      if (xref_.entries.emplace(e.object_number, e).second)
        listed.push_back(e);
    }
  }
  const std::vector<XrefEntry> &wanted = rebuilt ? listed : wanted_entries;
  std::unordered_map<uint32_t, std::size_t> by_number; // tolerance below
  for (const XrefEntry &e : wanted) {
    PdfObjectId id{e.object_number, 0};
    if (fill_absent_only && doc_.objects.contains(id))
      continue;
    std::optional<std::size_t> at;
    if (e.generation_or_index < pairs.size() &&
        pairs[e.generation_or_index].first == e.object_number)
      at = pairs[e.generation_or_index].second;
    else {
      // Some producers write a wrong index in the xref stream: the object is looked up in the
      // stream's own header by number.
      if (by_number.empty())
        for (std::size_t i = 0; i < pairs.size(); ++i)
          by_number.emplace(pairs[i].first, pairs[i].second);
      if (auto it = by_number.find(e.object_number); it != by_number.end())
        at = it->second;
    }
    if (!at) {
      if (strict)
        return fail("object " + std::to_string(e.object_number) + " not in its object stream");
      continue;
    }
    Lexer lexer(all, *at);
    Parser parser(lexer, ctx_.options.max_depth);
    auto obj = parser.parse_object();
    if (!obj) {
      if (strict)
        return obj.error().code == ReaderErrorCode::NestingTooDeep
                   ? Result<void>(std::unexpected(obj.error()))
                   : fail("object " + std::to_string(e.object_number) + " does not parse");
      continue;
    }
    VELT_TRY_VOID(insert(id, std::move(*obj)));
  }
  return {};
}

Result<void> Loader::load_object_streams() {
  std::map<uint32_t, std::vector<XrefEntry>> groups;
  for (const auto &[number, e] : xref_.entries)
    if (e.type == XrefEntryType::Compressed)
      groups[static_cast<uint32_t>(e.offset)].push_back(e);
  for (const auto &[stream_number, wanted] : groups)
    VELT_TRY_VOID(read_object_stream(stream_number, wanted, false));
  return {};
}

void Loader::complete_trailer() {
  if (doc_.trailer.contains("Root"))
    return;
  // Rebuilt without a trailer that has /Root: some producers write only xref streams (their
  // dictionary is the trailer), and damaged files lose the trailer altogether.
  for (auto it = doc_.objects.rbegin(); it != doc_.objects.rend(); ++it) {
    if (auto *s = it->second.as_stream();
        s && s->dictionary.type_name() == "XRef" && s->dictionary.contains("Root")) {
      doc_.trailer = s->dictionary;
      doc_.xref_kind = XrefKind::Stream;
      return;
    }
  }
  for (auto it = doc_.objects.rbegin(); it != doc_.objects.rend(); ++it) {
    if (auto *dict = it->second.as_dictionary(); dict && dict->type_name() == "Catalog") {
      doc_.trailer.set("Root", PdfObject::reference(it->first));
      return;
    }
  }
}

Result<LoadedDocument> Loader::run() {
  const bool strict = ctx_.options.strict;
  doc_.xref_kind = xref_.kind;
  doc_.trailer = xref_.trailer;

  // 3. In-use objects.
  for (const auto &[number, e] : xref_.entries) {
    if (e.type != XrefEntryType::InUse)
      continue;
    auto obj = read_entry(e, true);
    if (!obj && !strict && obj.error().code != ReaderErrorCode::NestingTooDeep) {
      // Lenient: the object's last header in the file, when its recorded offset is wrong.
      if (auto h = ctx_.index.last_header_of(number)) {
        auto again = read_indirect_object(
            ctx_.bytes, h->offset, ctx_.options.max_depth,
            [this](PdfObjectId id) { return resolve_length(id); }, ctx_.index);
        if (again && again->id.object_number == number)
          obj = std::move(again);
      }
    }
    if (!obj) {
      if (strict)
        return std::unexpected(obj.error());
      continue; // lenient: left out (see the comment at the top)
    }
    read_at_[number] = obj->start;
    VELT_TRY_VOID(insert(obj->id, std::move(obj->object)));
  }

  // 4. Encryption.
  VELT_TRY(auto handler, SecurityHandler::from_trailer(doc_.trailer, doc_.objects, ctx_.options));
  if (handler) {
    std::optional<PdfObjectId> encrypt_id;
    if (const PdfObject *enc = doc_.trailer.get("Encrypt"); enc && enc->as_reference())
      encrypt_id = *enc->as_reference();
    for (auto &[id, object] : doc_.objects) {
      if (encrypt_id && id == *encrypt_id)
        continue; // the /Encrypt dictionary is not encrypted (7.6.1)
      if (auto *s = object.as_stream(); s && s->dictionary.type_name() == "XRef")
        continue; // nor are cross-reference streams (7.5.8.1)
      handler->decrypt_object(object, id);
    }
  }

  // 5. Object streams.
  VELT_TRY_VOID(load_object_streams());
  if (xref_.revisions == 0) {
    // Rebuilt: object streams found by scanning give the objects not defined directly.
    // A stream that /Extends another is newer than it, so extending streams go first.
    std::vector<std::pair<std::size_t, uint32_t>> streams; // (extends depth, number)
    std::unordered_map<uint32_t, uint32_t> extends;
    for (const auto &[id, object] : doc_.objects)
      if (auto *s = object.as_stream(); s && s->dictionary.type_name() == "ObjStm") {
        if (const PdfObject *x = s->dictionary.get("Extends"); x && x->as_reference())
          extends[id.object_number] = x->as_reference()->object_number;
        streams.emplace_back(0, id.object_number);
      }
    for (auto &[depth, number] : streams) {
      uint32_t n = number;
      // Bounded walk (cycle-safe): at most one step per object stream, and no longer than the
      // nesting ceiling, so a long hostile chain costs linear time.
      const std::size_t max_steps = std::min(streams.size(), kMaxNestingCeiling);
      for (std::size_t steps = 0; steps < max_steps; ++steps) {
        auto it = extends.find(n);
        if (it == extends.end())
          break;
        n = it->second;
        ++depth;
      }
    }
    std::stable_sort(streams.begin(), streams.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[depth, number] : streams) {
      auto it = doc_.objects.lower_bound(PdfObjectId{number, 0});
      if (it == doc_.objects.end() || it->first.object_number != number)
        continue;
      VELT_TRY_VOID(read_object_stream(number, {}, true));
    }
    complete_trailer();
  }

  doc_.xref_entries.reserve(xref_.entries.size());
  for (auto [number, e] : xref_.entries) {
    if (e.type == XrefEntryType::InUse) {
      if (auto it = read_at_.find(number); it != read_at_.end())
        e.offset = it->second;
    }
    doc_.xref_entries.push_back(e);
  }
  doc_.xref_rebuilt = xref_.revisions == 0;
  return std::move(doc_);
}

} // namespace

Result<LoadedDocument> load_document(std::span<const uint8_t> bytes, const LoadOptions &options) {
  LoadContext ctx(bytes, options);
  auto head = view(bytes.first(std::min(bytes.size(), kHeaderSearch)));
  std::string version;
  if (auto p = head.find("%PDF-"); p != std::string_view::npos) {
    ctx.header_offset = p;
    std::size_t v = p + 5;
    while (v < bytes.size() && version.size() < kMaxVersionText &&
           ((bytes[v] >= '0' && bytes[v] <= '9') || bytes[v] == '.'))
      version.push_back(static_cast<char>(bytes[v++]));
  } else if (options.strict) {
    return std::unexpected(ReaderError{ReaderErrorCode::NoHeader, kHeaderSearch, {}});
  }

  auto xref = read_xref(ctx);
  if (!xref) {
    const auto code = xref.error().code;
    if (options.strict || code == ReaderErrorCode::DecodedOutputExceeded ||
        code == ReaderErrorCode::TooManyObjects)
      return std::unexpected(xref.error());
    // Lenient: unusable cross-reference data; rebuild by scanning for object headers.
    xref = rebuild_xref(ctx);
    if (!xref)
      return std::unexpected(xref.error());
  }
  Loader loader(ctx, *xref);
  VELT_TRY(LoadedDocument doc, loader.run());
  doc.version = std::move(version);
  return doc;
}

} // namespace velt::pdf
