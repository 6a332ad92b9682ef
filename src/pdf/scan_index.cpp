/*
 * Finds keywords by raw substring search over the whole buffer, then checks their token
 * boundaries. endstream_after and object_headers build their results on first use and cache them
 * behind a flag, so later calls only search stored positions. last_header_of triggers the header
 * scan itself. Each header candidate found by walking backwards from `obj` is confirmed by
 * read_object_header, which parses it forward with the lexer. keyword_positions keeps no cache and
 * rescans on every call.
 */
#include "pdf/scan_index.hpp"

#include "pdf/lexer.hpp"

#include <algorithm>
#include <string_view>

namespace velt::pdf {

namespace {

std::string_view as_view(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char *>(b.data()), b.size()};
}

// True at the start of the buffer or after white space or a delimiter. "x12 0 obj" therefore has
// no delimited number start at the "12".
bool delimited_before(std::span<const uint8_t> b, std::size_t pos) {
  return pos == 0 || !is_pdf_regular(b[pos - 1]);
}
bool delimited_after(std::span<const uint8_t> b, std::size_t end) {
  return end >= b.size() || !is_pdf_regular(b[end]);
}

} // namespace

// Both numbers must be unsaturated and non-negative, and fit the 32-bit and 16-bit ranges of
// PdfObjectId.
std::optional<ObjectHeader> read_object_header(std::span<const uint8_t> bytes, std::size_t pos) {
  Lexer lx(bytes, pos);
  Token a = lx.next();
  if (a.kind != TokenKind::Integer || a.integer.saturated || a.integer.value < 0 ||
      a.integer.value > 4294967295LL)
    return std::nullopt;
  Token g = lx.next();
  if (g.kind != TokenKind::Integer || g.integer.saturated || g.integer.value < 0 ||
      g.integer.value > 65535)
    return std::nullopt;
  Token o = lx.next();
  if (!lx.is_keyword(o, "obj")) {
    // Some producers write no white space between `obj` and what follows ("1 0 obj<<"): the
    // keyword then ends at the delimiter, which the lexer handles; "1 0 objxyz" is no header.
    return std::nullopt;
  }
  return ObjectHeader{static_cast<uint32_t>(a.integer.value),
                      static_cast<uint16_t>(g.integer.value), a.start, o.end};
}

std::optional<std::size_t> ScanIndex::endstream_after(std::size_t from) {
  if (!endstreams_built_) {
    endstreams_built_ = true;
    auto text = as_view(bytes_);
    // find moves forward, so positions are stored in ascending order, which the lower_bound below
    // needs.
    for (std::size_t p = text.find("endstream"); p != std::string_view::npos;
         p = text.find("endstream", p + 9))
      endstreams_.push_back(p);
  }
  // With positions {100, 900}, from 101 yields 900, and from 900 also yields 900 (at or after).
  auto it = std::lower_bound(endstreams_.begin(), endstreams_.end(), from);
  if (it == endstreams_.end())
    return std::nullopt;
  return *it;
}

const std::vector<ObjectHeaderPosition> &ScanIndex::object_headers() {
  if (headers_built_)
    return headers_;
  headers_built_ = true;
  auto text = as_view(bytes_);
  for (std::size_t p = text.find("obj"); p != std::string_view::npos; p = text.find("obj", p + 3)) {
    // The `obj` must be followed by a delimiter and preceded by white space. "1 0 obj<<" passes,
    // but "1 0 objxyz" and "1 0obj" do not.
    if (!delimited_after(bytes_, p + 3) || p == 0 || !is_pdf_whitespace(bytes_[p - 1]))
      continue;
    // Walk back over "N G " with a bounded look-back: white space, up to 5 generation digits,
    // white space, up to 10 object-number digits (longer numbers are not headers).
    std::size_t q = p;
    auto skip_ws_back = [&](std::size_t limit) {
      std::size_t n = 0;
      while (q > 0 && is_pdf_whitespace(bytes_[q - 1]) && n < limit) {
        --q;
        ++n;
      }
      return n;
    };
    auto skip_digits_back = [&](std::size_t limit) {
      std::size_t n = 0;
      // `n <= limit` lets a run go one digit past the limit, so callers see gd == 6 for a
      // six-digit generation and reject it.
      while (q > 0 && bytes_[q - 1] >= '0' && bytes_[q - 1] <= '9' && n <= limit) {
        --q;
        ++n;
      }
      return n;
    };
    if (skip_ws_back(16) == 0)
      continue;
    std::size_t gd = skip_digits_back(5);
    if (gd == 0 || gd > 5)
      continue;
    if (skip_ws_back(16) == 0)
      continue;
    std::size_t nd = skip_digits_back(10);
    if (nd == 0 || nd > 10 || !delimited_before(bytes_, q))
      continue;
    auto h = read_object_header(bytes_, q);
    // The forward parse must end at this same `obj`, which rejects matches where the backward walk
    // and the lexer disagree.
    if (!h || h->end != p + 3)
      continue;
    // Overwritten on each repeat, so the map ends up holding the last header of each number in
    // file order.
    last_header_[h->object_number] = headers_.size();
    headers_.push_back(ObjectHeaderPosition{h->object_number, h->generation, q});
  }
  return headers_;
}

std::optional<ObjectHeaderPosition> ScanIndex::last_header_of(uint32_t number) {
  (void)object_headers();
  auto it = last_header_.find(number);
  if (it == last_header_.end())
    return std::nullopt;
  return headers_[it->second];
}

std::vector<std::size_t> ScanIndex::keyword_positions(std::string_view keyword) const {
  std::vector<std::size_t> out;
  auto text = as_view(bytes_);
  for (std::size_t p = text.find(keyword); p != std::string_view::npos;
       p = text.find(keyword, p + keyword.size()))
    if (delimited_before(bytes_, p) && delimited_after(bytes_, p + keyword.size()))
      out.push_back(p);
  return out;
}

} // namespace velt::pdf
