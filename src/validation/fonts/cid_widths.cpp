// CIDFont widths (/W, /DW) and the CID-to-glyph map.
#include "validation/fonts/cmap.hpp"

#include "pdf/try.hpp"
#include "validation/fonts/interval_index.hpp"

namespace velt::font_embedding {

namespace {

// Only an integer from 0 to 65,535 counts as a CID; a real, a negative or a larger number gives
// absent, which the /W walk treats as the end of usable data.
std::optional<uint16_t> cid_value(const PdfObject *value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  const auto *integer = value->as_integer();
  if (integer == nullptr || integer->value < 0 || integer->value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(integer->value);
}

} // namespace

// Walks /W as a run of groups, either "c [w1 w2 …]" or "c_first c_last w", and keeps every group
// in order. Their CID spans go to winning_pieces to build the lookup index. The walk stops at the
// first malformed group and marks the result truncated.
Result<CidWidths> parse_cid_widths(const LoadedDocument &document, const PdfDictionary &font,
                                   const SafetyLimits &limits) {
  const uint64_t depth = limits.max_reference_depth;
  CidWidths widths;
  if (const PdfObject *dw = font.get("DW")) {
    VELT_TRY(const PdfObject *value, resolve_optional(document.objects, *dw, depth));
    if (value != nullptr) {
      widths.default_width = object_number(*value);
    }
  }
  const PdfObject *w = font.get("W");
  if (w == nullptr) {
    return widths;
  }
  VELT_TRY(const PdfObject *resolved, resolve_optional(document.objects, *w, depth));
  const pdf::PdfArray *array = resolved != nullptr ? resolved->as_array() : nullptr;
  if (array == nullptr) {
    return widths;
  }
  auto element = [&](std::size_t i) -> Result<const PdfObject *> {
    if (i >= array->size()) {
      return nullptr;
    }
    return resolve_optional(document.objects, (*array)[i], depth);
  };
  std::vector<detail::Interval> covered;
  std::size_t i = 0;
  while (i < array->size()) {
    VELT_TRY(const PdfObject *first_object, element(i));
    VELT_TRY(const PdfObject *second, element(i + 1));
    const auto first = cid_value(first_object);
    // A non-CID start or a missing second element ends the walk; truncated later stops uncovered
    // CIDs from falling back to /DW.
    if (!first || second == nullptr) {
      widths.truncated = true;
      break;
    }
    // The index this group will take in `groups`, recorded before it is added so that its span
    // points at it.
    const auto entry = static_cast<uint32_t>(widths.groups.size());
    if (const auto *list = second->as_array()) {
      WSingles singles{*first, {}};
      singles.widths.reserve(list->size());
      for (const PdfObject &item : *list) {
        VELT_TRY(const PdfObject *value, resolve_optional(document.objects, item, depth));
        // A non-numeric item keeps its slot as absent, so later widths stay at their CID offsets.
        singles.widths.push_back(value != nullptr ? object_number(*value) : std::nullopt);
      }
      // An empty list covers no CID but still takes a group slot, which keeps the later entry
      // numbers aligned.
      if (!singles.widths.empty()) {
        // first + count - 1 in 64 bits; a CID is at most 65,535 anyway.
        const uint64_t last = uint64_t{*first} + singles.widths.size() - 1;
        covered.push_back({*first, std::min<uint64_t>(last, 0xFFFF), entry});
      }
      widths.groups.emplace_back(std::move(singles));
      i += 2;
      continue;
    }
    const auto last = cid_value(second);
    VELT_TRY(const PdfObject *width_object, element(i + 2));
    const auto width = width_object != nullptr ? object_number(*width_object) : std::nullopt;
    if (!last || !width) {
      widths.truncated = true;
      break;
    }
    // A range whose last CID is below its first is kept as a group but covers nothing.
    if (*last >= *first) {
      covered.push_back({*first, *last, entry});
    }
    widths.groups.emplace_back(WRange{*first, *last, *width});
    i += 3;
  }
  for (const detail::Piece &piece : detail::winning_pieces(std::move(covered), false)) {
    widths.index.push_back({static_cast<uint32_t>(piece.start), static_cast<uint32_t>(piece.end),
                            piece.entry});
  }
  return widths;
}

std::optional<double> CidWidths::width_for(uint16_t cid) const {
  if (const CmapPiece *piece = detail::find_piece(index, uint32_t{cid})) {
    const WGroup &group = groups[piece->entry];
    if (const auto *singles = std::get_if<WSingles>(&group)) {
      // The piece never runs past first + count - 1, so this offset stays inside `widths`; the
      // value is absent if that item was not a number.
      return singles->widths[cid - singles->first];
    }
    return std::get<WRange>(group).width;
  }
  if (truncated) {
    return std::nullopt;
  }
  return default_width;
}

std::optional<uint16_t> CidToGidMap::glyph_for(uint16_t cid) const {
  switch (kind_) {
  case Kind::Identity:
    return cid;
  case Kind::Table: {
    // Two big-endian bytes per CID: for example, CID 3 reads bytes 6 and 7 and needs a stream of
    // at least 8 bytes.
    const std::size_t at = 2 * std::size_t{cid};
    if (bytes_ == nullptr || at + 1 >= bytes_->size()) {
      return std::nullopt;
    }
    return static_cast<uint16_t>(((*bytes_)[at] << 8) | (*bytes_)[at + 1]);
  }
  case Kind::Unavailable:
    break;
  }
  return std::nullopt;
}

// True for the name /Identity or for any stream. An absent or null value, or any other type, is
// false, and failures while resolving are passed on.
Result<bool> valid_cid_to_gid_map(const LoadedDocument &document, const PdfObject *value,
                                  const SafetyLimits &limits) {
  if (value == nullptr) {
    return false;
  }
  VELT_TRY(const PdfObject *resolved,
           resolve_optional(document.objects, *value, limits.max_reference_depth));
  if (resolved == nullptr) {
    return false;
  }
  if (const auto *name = resolved->as_name()) {
    return name->bytes == "Identity";
  }
  return resolved->as_stream() != nullptr;
}

} // namespace velt::font_embedding
