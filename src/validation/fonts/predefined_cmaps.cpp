/*
 * Looks up the predefined CMap texts stored compressed in data::kEntries by exact name and
 * inflates one on request. find binary-searches the entries, which must stay sorted by name;
 * contains and get both rely on it, and names exposes the same names as a table built once.
 */
#include "validation/fonts/predefined_cmaps.hpp"

#include "validation/fonts/predefined_cmaps_data.hpp"

#include <algorithm>
#include <array>
#include <zlib.h>

namespace velt::predefined_cmaps {

namespace {

const data::Entry *find(std::string_view name) {
  const auto &entries = data::kEntries;
  // A lower_bound by name, so the match must be byte-for-byte; a prefix or a name with different
  // case finds nothing.
  const auto it = std::ranges::lower_bound(entries, name, {}, &data::Entry::name);
  return it != entries.end() && it->name == name ? &*it : nullptr;
}

} // namespace

std::span<const std::string_view> names() {
  // Built on the first call, in the entries' order, then reused by every later call.
  static const std::array<std::string_view, data::kEntries.size()> table = [] {
    std::array<std::string_view, data::kEntries.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = data::kEntries[i].name;
    }
    return out;
  }();
  return table;
}

bool contains(std::string_view name) { return find(name) != nullptr; }

std::optional<std::string> get(std::string_view name) {
  const data::Entry *entry = find(name);
  if (entry == nullptr) {
    return std::nullopt;
  }
  std::string text(entry->size, '\0');
  // The buffer has exactly the recorded size; the result is accepted only when zlib fills it
  // completely.
  uLongf size = static_cast<uLongf>(text.size());
  const int status =
      uncompress(reinterpret_cast<Bytef *>(text.data()), &size,
                 reinterpret_cast<const Bytef *>(entry->compressed.data()),
                 static_cast<uLong>(entry->compressed.size()));
  // The build checked every text against its digest; a failure here is a broken build.
  if (status != Z_OK || size != text.size()) {
    return std::nullopt;
  }
  return text;
}

} // namespace velt::predefined_cmaps
