/*
 * Checks ResolvedRoleMap::resolve, which follows a map from custom names through other names until
 * a standard structure type is reached. It is checked against hand-picked cases and against two
 * literal per-key walks written here. The walks take the same step bound as resolve, so thousands
 * of random maps under four bounds compare cycle detection and every resolved type one case at a
 * time. A last test resolves a chain of 200000 keys that separate per-key walks could not finish
 * quickly.
 */
#include "validation/structure/role_map.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace velt {
namespace {

using Map = std::map<std::string, std::string, std::less<>>;

// Turns an absent type into "none", so expectations compare and print plain strings.
std::string name_of(std::optional<StandardType> type) {
  return type ? std::string(standard_type_name(*type)) : "none";
}

TEST(RoleMap, Examples) {
  struct Case {
    Map map;
    uint64_t max_steps;
    bool cycle, remap;
    std::vector<std::pair<std::string, std::string>> types;
  };
  // Walking from X1 to Sect takes three hops, which reaches the bound of 3 and so gives none,
  // while X2 needs only two hops and resolves. A standard key mapped to something else sets
  // has_standard_remap but still resolves to itself.
  const Case cases[] = {
      {{{"A", "B"}, {"B", "A"}}, 100, true, false, {{"A", "none"}, {"B", "none"}}},
      {{{"P", "Span"}}, 100, false, true, {{"P", "P"}}},
      // A standard name ends the way: mapped to itself it is no cycle, nor is a loop through it.
      {{{"P", "P"}}, 100, false, false, {{"P", "P"}}},
      {{{"A", "Span"}, {"Span", "A"}}, 100, false, true, {{"A", "Span"}, {"Span", "Span"}}},
      {{{"A", "A"}}, 100, true, false, {{"A", "none"}}},
      {{{"X", "P"}, {"P", "Span"}}, 100, false, true, {{"X", "P"}}},
      {{{"X1", "X2"}, {"X2", "X3"}, {"X3", "Sect"}}, 3, false, false,
       {{"X1", "none"}, {"X2", "Sect"}, {"X3", "Sect"}, {"Sect", "Sect"}, {"Other", "none"}}},
      {{{"A", "B"}, {"B", "A"}}, 1, false, false, {{"A", "none"}}}, // the cycle is too long
      {{{"P", "P"}}, 0, false, false, {{"P", "none"}}},
  };
  for (const Case &c : cases) {
    auto resolved = ResolvedRoleMap::resolve(c.map, c.max_steps);
    EXPECT_EQ(resolved.has_cycle, c.cycle);
    EXPECT_EQ(resolved.has_standard_remap, c.remap);
    for (const auto &[name, type] : c.types)
      EXPECT_EQ(name_of(resolved.standard_type(name)), type) << name;
  }
}

// The per-key walks, as literally as they can be written: from each custom key to the first
// standard name.
bool literal_cycle(const Map &map, uint64_t max_steps) {
  // A bound of zero allows no hop, so no cycle can ever be seen.
  if (max_steps == 0)
    return false;
  for (const auto &[key, value] : map) {
    if (is_standard_structure_type(key))
      continue;
    std::set<std::string> visited{key};
    std::string current = key;
    for (uint64_t step = 0; step < max_steps; ++step) {
      auto it = map.find(current);
      if (it == map.end())
        break;
      current = it->second;
      if (is_standard_structure_type(current))
        break;
      // A name met twice before any standard name means the walk loops. With A mapped to A, the
      // first hop already repeats A.
      if (!visited.insert(current).second)
        return true;
    }
  }
  return false;
}

// Counts hops and gives up once the count reaches max_steps, before the standard check. A chain
// that needs exactly max_steps hops therefore resolves to none, and a bound of 0 gives none even
// for a standard name.
std::optional<StandardType> literal_type(const Map &map, std::string current, uint64_t max_steps) {
  if (max_steps == 0)
    return std::nullopt;
  uint64_t count = 0;
  for (;;) {
    if (auto type = standard_structure_type(current))
      return type;
    auto it = map.find(current);
    if (it == map.end())
      return std::nullopt;
    current = it->second;
    if (++count == max_steps)
      return std::nullopt;
  }
}

TEST(RoleMap, AgreesWithThePerKeyWalksOnRandomMaps) {
  std::mt19937 random(18);
  const std::vector<std::string> names = {"A", "B", "C", "D", "E", "P", "Span", "Sect", "H1"};
  for (int round = 0; round < 4000; ++round) {
    Map map;
    // Up to six insertions over nine names; repeated keys overwrite, so a map can hold fewer
    // entries.
    const int entries = static_cast<int>(random() % 7);
    for (int i = 0; i < entries; ++i)
      map[names[random() % names.size()]] = names[random() % names.size()];
    // Bounds 1 to 3 cut walks short of longer chains and cycles, and the large bound lets every
    // walk finish.
    for (uint64_t max_steps : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1000000}}) {
      auto resolved = ResolvedRoleMap::resolve(map, max_steps);
      ASSERT_EQ(resolved.has_cycle, literal_cycle(map, max_steps)) << round;
      for (const std::string &name : names)
        ASSERT_EQ(name_of(resolved.standard_type(name)),
                  name_of(literal_type(map, name, max_steps)))
            << round << " " << name << " " << max_steps;
    }
  }
}

TEST(RoleMap, ALongChainResolvesInLinearTime) {
  Map map;
  // Walking each of the n keys separately to the end would take about n squared over two, some
  // 2e10 hops, so this test only finishes quickly if resolve does not walk each key on its own.
  const int n = 200000;
  auto name = [](int i) { return std::string(1, 'X').append(std::to_string(i)); };
  for (int i = 0; i < n; ++i)
    map[name(i)] = i + 1 < n ? name(i + 1) : "Sect";
  auto resolved = ResolvedRoleMap::resolve(std::move(map), 1000000);
  EXPECT_EQ(name_of(resolved.standard_type("X0")), "Sect");
  EXPECT_FALSE(resolved.has_cycle);
}

} // namespace
} // namespace velt
