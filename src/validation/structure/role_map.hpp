#pragma once
// The standard structure types and the role map that takes custom types to them, resolved once
// per document so that every element, annotation and form check looks a name up in constant
// time.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velt {

// The 49 standard structure types, in the order of their names below.
enum class StandardType : uint8_t {
  Document, Part, Art, Sect, Div, BlockQuote, Caption, TOC, TOCI, Index, NonStruct, Private,
  P, H, H1, H2, H3, H4, H5, H6, L, LI, Lbl, LBody, Table, TR, TH, TD, THead, TBody, TFoot,
  Span, Quote, Note, Reference, BibEntry, Code, Link, Annot, Ruby, RB, RT, RP, Warichu, WT, WP,
  Figure, Formula, Form,
};

// Exact, case-sensitive.
[[nodiscard]] std::optional<StandardType> standard_structure_type(std::string_view name);
[[nodiscard]] inline bool is_standard_structure_type(std::string_view name) {
  return standard_structure_type(name).has_value();
}
[[nodiscard]] std::string_view standard_type_name(StandardType type);

struct TransparentStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

class ResolvedRoleMap {
public:
  // Every RoleMap entry whose value resolved to a name.
  std::map<std::string, std::string, std::less<>> mappings;
  // Some cycle of at most `max_steps` custom names (a custom name mapped to itself is a cycle
  // of one; a standard name ends every way, so it is never part of one); never with
  // `max_steps` 0.
  bool has_cycle = false;
  // A standard type maps to another name.
  bool has_standard_remap = false;

  // Resolves every name in linear time; `max_steps` is the object-count limit that bounds the
  // replacements.
  [[nodiscard]] static ResolvedRoleMap
  resolve(std::map<std::string, std::string, std::less<>> mappings, uint64_t max_steps);

  // The first standard name on the name's way through the mappings (the name itself when it
  // is standard), if reached in fewer than `max_steps` replacements; none when the way ends at
  // an unmapped custom name, loops, or is too long.
  [[nodiscard]] std::optional<StandardType> standard_type(std::string_view name) const;

private:
  uint64_t max_steps_ = 0;
  std::unordered_map<std::string, std::optional<StandardType>, TransparentStringHash,
                     std::equal_to<>>
      resolved_;
};

} // namespace velt
