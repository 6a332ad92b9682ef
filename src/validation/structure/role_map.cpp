#include "validation/structure/role_map.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace velt {
namespace {

constexpr std::array<std::string_view, 49> kStandardNames = {
    "Document", "Part",  "Art",       "Sect",     "Div",      "BlockQuote", "Caption",
    "TOC",      "TOCI",  "Index",     "NonStruct", "Private", "P",          "H",
    "H1",       "H2",    "H3",        "H4",       "H5",       "H6",         "L",
    "LI",       "Lbl",   "LBody",     "Table",    "TR",       "TH",         "TD",
    "THead",    "TBody", "TFoot",     "Span",     "Quote",    "Note",       "Reference",
    "BibEntry", "Code",  "Link",      "Annot",    "Ruby",     "RB",         "RT",
    "RP",       "Warichu", "WT",      "WP",       "Figure",   "Formula",    "Form"};

struct SortedName {
  std::string_view name;
  StandardType type;
};

// Sorted once for a binary search: every element of the walk asks.
const std::array<SortedName, 49> &sorted_names() {
  static const std::array<SortedName, 49> table = [] {
    std::array<SortedName, 49> out{};
    for (std::size_t i = 0; i < kStandardNames.size(); ++i)
      out[i] = {kStandardNames[i], static_cast<StandardType>(i)};
    std::sort(out.begin(), out.end(),
              [](const SortedName &a, const SortedName &b) { return a.name < b.name; });
    return out;
  }();
  return table;
}

uint64_t saturating_increment(uint64_t value) { return value == UINT64_MAX ? value : value + 1; }

} // namespace

std::optional<StandardType> standard_structure_type(std::string_view name) {
  const auto &table = sorted_names();
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const SortedName &entry, std::string_view key) {
                               return entry.name < key;
                             });
  if (it == table.end() || it->name != name)
    return std::nullopt;
  return it->type;
}

std::string_view standard_type_name(StandardType type) {
  return kStandardNames[static_cast<std::size_t>(type)];
}

ResolvedRoleMap ResolvedRoleMap::resolve(std::map<std::string, std::string, std::less<>> mappings,
                                         uint64_t max_steps) {
  ResolvedRoleMap out;
  out.mappings = std::move(mappings);
  out.max_steps_ = max_steps;
  const std::size_t n = out.mappings.size();
  // The mappings as a graph over their keys: each key has at most one successor, so following
  // successors with a state per node visits every node once.
  std::vector<const std::string *> names;
  std::vector<const std::string *> values;
  names.reserve(n);
  values.reserve(n);
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(n);
  for (const auto &[key, value] : out.mappings) {
    index.emplace(key, names.size());
    names.push_back(&key);
    values.push_back(&value);
    if (value != key && is_standard_structure_type(key))
      out.has_standard_remap = true;
  }
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> next(n, kNone);
  for (std::size_t i = 0; i < n; ++i)
    if (auto it = index.find(*values[i]); it != index.end())
      next[i] = it->second;

  // Cycles among the custom names: a way through the mappings ends at the first standard name,
  // so `Document -> Document` (which some office suites write for every type they use) is no
  // cycle; ISO 19005-1, 6.8.3.4 and ISO 32000-1, 14.8.4 ask only that custom types end at a
  // standard one. Each walk stops at a node seen before; a node of this walk closes a cycle
  // whose length is the distance travelled since.
  if (max_steps > 0) {
    std::vector<bool> standard(n);
    for (std::size_t i = 0; i < n; ++i)
      standard[i] = is_standard_structure_type(*names[i]);
    std::vector<std::size_t> walk_of(n, kNone);
    std::vector<std::size_t> position(n, 0);
    for (std::size_t start = 0; start < n && !out.has_cycle; ++start) {
      std::size_t steps = 0;
      std::size_t at = start;
      while (at != kNone && !standard[at] && walk_of[at] == kNone) {
        walk_of[at] = start;
        position[at] = steps++;
        at = next[at];
      }
      if (at != kNone && walk_of[at] == start && steps - position[at] <= max_steps)
        out.has_cycle = true;
    }
  }

  // Standard types: a standard name ends the way; `distance` counts the replacements.
  enum : uint8_t { New, OnPath, Done };
  std::vector<uint8_t> state(n, New);
  std::vector<std::optional<StandardType>> type(n);
  std::vector<uint64_t> distance(n, 0);
  std::vector<std::size_t> path;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] == Done)
      continue;
    path.clear();
    std::optional<StandardType> found;
    uint64_t found_distance = 0;
    std::size_t at = start;
    for (;;) {
      if (state[at] == Done) {
        found = type[at];
        found_distance = distance[at];
        break;
      }
      if (state[at] == OnPath)
        break; // a loop without a standard name
      if (auto standard = standard_structure_type(*names[at])) {
        state[at] = Done;
        type[at] = standard;
        found = standard;
        break;
      }
      state[at] = OnPath;
      path.push_back(at);
      if (next[at] != kNone) {
        at = next[at];
        continue;
      }
      found = standard_structure_type(*values[at]); // an unmapped name: none unless standard
      break;
    }
    uint64_t d = found_distance;
    for (std::size_t i = path.size(); i-- > 0;) {
      d = saturating_increment(d);
      state[path[i]] = Done;
      type[path[i]] = found;
      distance[path[i]] = d;
    }
  }
  out.resolved_.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.resolved_.emplace(*names[i],
                          distance[i] < max_steps ? type[i] : std::optional<StandardType>());
  return out;
}

std::optional<StandardType> ResolvedRoleMap::standard_type(std::string_view name) const {
  if (max_steps_ == 0)
    return std::nullopt;
  if (auto it = resolved_.find(name); it != resolved_.end())
    return it->second;
  return standard_structure_type(name);
}

} // namespace velt
