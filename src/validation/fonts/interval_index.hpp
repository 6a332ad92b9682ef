#pragma once
// Disjoint pieces out of overlapping inclusive intervals, each piece naming the interval that
// wins there: the first in entry order (encoding CMaps, /W groups) or the last (ToUnicode CMaps,
// where a later entry replaces an earlier one). One sort and one sweep with a heap: O(n log n),
// at most 2n pieces, however the intervals nest.
#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

namespace velt::font_embedding::detail {

struct Interval {
  uint64_t start = 0;
  uint64_t end = 0; // inclusive, >= start
  uint32_t entry = 0;
};

struct Piece {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t entry = 0;
};

// `intervals` need not be sorted; pieces come out sorted by start, adjacent pieces of one entry
// merged.
inline std::vector<Piece> winning_pieces(std::vector<Interval> intervals, bool last_wins) {
  std::vector<Piece> pieces;
  if (intervals.empty()) {
    return pieces;
  }
  using Wide = unsigned __int128; // end + 1 of an interval ending at 2^64 - 1
  std::ranges::sort(intervals, {}, &Interval::start);
  std::vector<Wide> points;
  points.reserve(intervals.size() * 2);
  for (const Interval &interval : intervals) {
    points.push_back(interval.start);
    points.push_back(static_cast<Wide>(interval.end) + 1);
  }
  std::ranges::sort(points);
  points.erase(std::unique(points.begin(), points.end()), points.end());

  // Top of the heap: the winning entry among the intervals open at the current point.
  auto weaker = [last_wins](const Interval &a, const Interval &b) {
    return last_wins ? a.entry < b.entry : a.entry > b.entry;
  };
  std::priority_queue<Interval, std::vector<Interval>, decltype(weaker)> open(weaker);
  std::size_t next = 0;
  for (std::size_t p = 0; p + 1 < points.size(); ++p) {
    const Wide at = points[p];
    while (next < intervals.size() && intervals[next].start == at) {
      open.push(intervals[next]);
      ++next;
    }
    while (!open.empty() && open.top().end < at) {
      open.pop();
    }
    if (open.empty()) {
      continue;
    }
    const uint32_t entry = open.top().entry;
    const auto start = static_cast<uint64_t>(at);
    const auto end = static_cast<uint64_t>(points[p + 1] - 1);
    if (!pieces.empty() && pieces.back().entry == entry &&
        static_cast<Wide>(pieces.back().end) + 1 == at) {
      pieces.back().end = end;
    } else {
      pieces.push_back({start, end, entry});
    }
  }
  return pieces;
}

// The piece holding `value`, or nullptr.
template <class P, class V> const P *find_piece(const std::vector<P> &pieces, V value) {
  auto it = std::upper_bound(pieces.begin(), pieces.end(), value,
                             [](V v, const P &piece) { return v < piece.start; });
  if (it == pieces.begin()) {
    return nullptr;
  }
  --it;
  return value <= it->end ? &*it : nullptr;
}

} // namespace velt::font_embedding::detail
