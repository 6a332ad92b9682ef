#pragma once
// The one place where references are followed. Every chain is bounded by the caller's depth
// (max_reference_depth) and a cycle ends with the same depth error, so no walk over hostile
// references can loop or run away.
//
// Returned pointers point into the object table or into the value passed in; both must outlive
// them. The overloads taking temporaries are deleted so that a dangling pointer cannot be
// produced by accident.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "validation/core/error.hpp"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace velt {

using pdf::PdfDictionary;
using pdf::PdfObject;
using pdf::PdfObjectId;

// The loaded document's object table.
using ObjectTable = std::map<PdfObjectId, PdfObject>;

// The text of the error raised for a reference whose object is not in the table.
inline constexpr std::string_view kMissingIndirectObject = "missing indirect object";

// A set of object ids for cycle detection along one chain. The first 8 ids live in place (no
// allocation for the short chains that real files have); the 9th distinct id moves them all to
// a hash set, so a chain of length d costs O(d), not d^2 comparisons.
class Visited {
public:
  static constexpr std::size_t kInlineCapacity = 8;

  // True when the id was new, false when it was already present.
  bool insert(PdfObjectId id);
  [[nodiscard]] bool contains(PdfObjectId id) const;
  [[nodiscard]] std::size_t size() const { return spilled_ ? set_.size() : count_; }
  [[nodiscard]] bool is_spilled() const { return spilled_; }

private:
  std::array<PdfObjectId, kInlineCapacity> inline_{};
  std::size_t count_ = 0;
  bool spilled_ = false;
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> set_;
};

// The first non-reference value reached from `value`: `value` itself when it is not a reference.
// Fails with ReferenceDepth(depth) on a cycle or when more than `depth` dereferences would be
// needed (depth 0 resolves no reference), and with UnexpectedObject("missing indirect object")
// when the chain reaches an id that the table lacks. Never null on success.
[[nodiscard]] Result<const PdfObject *> resolve(const ObjectTable &objects, const PdfObject &value,
                                                uint64_t depth);
// As resolve, but a chain ending in a missing object gives nullptr; ReferenceDepth stays an error.
[[nodiscard]] Result<const PdfObject *> resolve_optional(const ObjectTable &objects,
                                                         const PdfObject &value, uint64_t depth);

// Typed accessors for dictionary entries. Key absent, dangling reference or another type gives
// nullopt / false; only ReferenceDepth is an error.
[[nodiscard]] Result<std::optional<std::string_view>>
resolved_name(const ObjectTable &objects, const PdfDictionary &dictionary, std::string_view key,
              uint64_t depth);
[[nodiscard]] Result<std::optional<int64_t>> resolved_integer(const ObjectTable &objects,
                                                              const PdfDictionary &dictionary,
                                                              std::string_view key,
                                                              uint64_t depth);
[[nodiscard]] Result<std::optional<bool>> resolved_bool(const ObjectTable &objects,
                                                        const PdfDictionary &dictionary,
                                                        std::string_view key, uint64_t depth);
// The string's bytes, the array, or an integer or real as a 32-bit float.
[[nodiscard]] Result<std::optional<std::string_view>>
resolved_string(const ObjectTable &objects, const PdfDictionary &dictionary, std::string_view key,
                uint64_t depth);
[[nodiscard]] Result<const pdf::PdfArray *> resolved_array(const ObjectTable &objects,
                                                           const PdfDictionary &dictionary,
                                                           std::string_view key, uint64_t depth);
[[nodiscard]] Result<std::optional<float>> resolved_float(const ObjectTable &objects,
                                                          const PdfObject &value, uint64_t depth);
// True when the key resolves to a string of at least one byte.
[[nodiscard]] Result<bool> has_non_empty_string_entry(const ObjectTable &objects,
                                                      const PdfDictionary &dictionary,
                                                      std::string_view key, uint64_t depth);

// The key is present and its value is not the null object. Follows no reference: a reference
// to a null object counts as present.
[[nodiscard]] bool contains_key(const PdfDictionary &dictionary, std::string_view key);
// An integer or real as a double (no resolution).
[[nodiscard]] std::optional<double> object_number(const PdfObject &value);
// The dictionary of a dictionary or of a stream (no resolution); nullptr otherwise.
[[nodiscard]] const PdfDictionary *dictionary_based(const PdfObject &value);

// Temporaries would leave the result dangling.
Result<const PdfObject *> resolve(const ObjectTable &, const PdfObject &&, uint64_t) = delete;
Result<const PdfObject *> resolve(const ObjectTable &&, const PdfObject &, uint64_t) = delete;
Result<const PdfObject *> resolve_optional(const ObjectTable &, const PdfObject &&,
                                           uint64_t) = delete;
Result<const PdfObject *> resolve_optional(const ObjectTable &&, const PdfObject &,
                                           uint64_t) = delete;
Result<std::optional<std::string_view>> resolved_name(const ObjectTable &&, const PdfDictionary &,
                                                      std::string_view, uint64_t) = delete;
Result<std::optional<std::string_view>> resolved_name(const ObjectTable &, const PdfDictionary &&,
                                                      std::string_view, uint64_t) = delete;
const PdfDictionary *dictionary_based(const PdfObject &&) = delete;

// Identifies a resource object so that an inspection records each one once: Indirect for an
// object reached through a reference, Direct for an inline one (text chosen by the inspection).
// Ordered with every Indirect key before every Direct key; ids by number then generation, texts
// by byte order.
class ResourceKey {
public:
  [[nodiscard]] static ResourceKey Indirect(PdfObjectId id) { return ResourceKey(id); }
  [[nodiscard]] static ResourceKey Direct(std::string text) { return ResourceKey(std::move(text)); }

  [[nodiscard]] bool is_indirect() const { return value_.index() == 0; }
  // The id of an Indirect key; nullptr for a Direct one.
  [[nodiscard]] const PdfObjectId *id() const { return std::get_if<PdfObjectId>(&value_); }
  // The text of a Direct key; nullptr for an Indirect one.
  [[nodiscard]] const std::string *text() const { return std::get_if<std::string>(&value_); }

  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  friend std::strong_ordering operator<=>(const ResourceKey &, const ResourceKey &) = default;
  friend bool operator==(const ResourceKey &, const ResourceKey &) = default;

private:
  explicit ResourceKey(PdfObjectId id) : value_(id) {}
  explicit ResourceKey(std::string text) : value_(std::move(text)) {}
  std::variant<PdfObjectId, std::string> value_;
};

struct ResourceKeyHash {
  std::size_t operator()(const ResourceKey &key) const noexcept;
};

} // namespace velt
