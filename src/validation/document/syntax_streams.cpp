// The raw stream index: located streams by data start and, for matching the reader's streams whose
// id and start both fail, by the hash of their raw data.
#include "validation/document/syntax.hpp"

#include <cstring>

namespace velt {

namespace {

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

} // namespace

uint64_t RawStreamIndex::content_hash(std::span<const uint8_t> data) {
  constexpr uint64_t k = 0x9e3779b97f4a7c15ULL;
  uint64_t h = 0x243f6a8885a308d3ULL ^ (data.size() * k);
  std::size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, data.data() + i, 8);
    h = (h ^ mix(w + k)) * 0x100000001b3ULL;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  for (std::size_t j = 0; i < data.size(); ++i, ++j)
    tail |= uint64_t{data[i]} << (8 * j);
  h = (h ^ mix(tail + k + 1)) * 0x100000001b3ULL;
  return mix(h);
}

void RawStreamIndex::push(RawStreamLocation location, std::optional<RawStreamRange> range) {
  if (by_start.contains(location.data_start))
    return;
  const std::size_t index = locations.size();
  by_start.emplace(location.data_start, index);
  locations.push_back(location);
  ranges.push_back(range);
  // Locations pushed after the hashes were built are not hashed: the scan pushes all first.
}

const RawStreamLocation *RawStreamIndex::at_start(uint64_t data_start) const {
  auto it = by_start.find(data_start);
  return it == by_start.end() ? nullptr : &locations[it->second];
}

void RawStreamIndex::build_hashes(std::span<const uint8_t> file) {
  hashes_built_ = true;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const auto &range = ranges[i];
    if (!range || range->end > file.size() || range->start > range->end)
      continue;
    by_content_hash[content_hash(file.subspan(range->start, range->end - range->start))].push_back(i);
  }
}

const RawStreamLocation *RawStreamIndex::locate(std::span<const uint8_t> file,
                                                std::span<const uint8_t> data) {
  if (!hashes_built_)
    build_hashes(file);
  auto bucket_it = by_content_hash.find(content_hash(data));
  if (bucket_it == by_content_hash.end())
    return nullptr;
  std::deque<std::size_t> &bucket = bucket_it->second;
  // Entries claimed through id or start matching leave the front as they are met.
  while (!bucket.empty() && claimed_.contains(locations[bucket.front()].data_start))
    bucket.pop_front();
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    const std::size_t index = *it;
    const RawStreamLocation &location = locations[index];
    if (claimed_.contains(location.data_start))
      continue;
    const RawStreamRange &range = *ranges[index];
    if (range.end - range.start != data.size())
      continue;
    if (!data.empty() && std::memcmp(file.data() + range.start, data.data(), data.size()) != 0)
      continue;
    claimed_.insert(location.data_start);
    bucket.erase(it);
    return &location;
  }
  return nullptr;
}

} // namespace velt
