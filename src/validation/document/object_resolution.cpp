/*
 * Follows indirect references through an object table with a bounded, cycle-checked walk, and
 * builds typed dictionary lookups on top of it. resolve walks the chain and records seen ids in
 * Visited, a short inline list that spills into a hash set. resolve_optional turns a missing
 * object into nullptr but keeps depth errors. Each resolved_* helper reads one dictionary key
 * through it and gives nullopt or nullptr when the key is absent, dangles or holds another type.
 * ResourceKeyHash hashes a key by its object id when it has one, otherwise by its text.
 */
#include "validation/document/object_resolution.hpp"

#include "pdf/try.hpp"

#include <functional>

namespace velt {

// Returns true only when id was not seen before; until the spill, lookups are a linear scan over
// at most kInlineCapacity inline ids.
bool Visited::insert(PdfObjectId id) {
  if (spilled_)
    return set_.insert(id).second;
  for (std::size_t i = 0; i < count_; ++i)
    if (inline_[i] == id)
      return false;
  if (count_ < kInlineCapacity) {
    inline_[count_++] = id;
    return true;
  }
  // The 9th distinct id: move everything to the hash set.
  set_.reserve(2 * kInlineCapacity + 1);
  set_.insert(inline_.begin(), inline_.end());
  set_.insert(id);
  spilled_ = true;
  // count_ is reset because once spilled_ is set, insert and contains both go straight to set_ and
  // never read the inline array again.
  count_ = 0;
  return true;
}

// Mirrors insert: after a spill it asks set_, otherwise it scans only the first count_ inline ids.
bool Visited::contains(PdfObjectId id) const {
  if (spilled_)
    return set_.contains(id);
  for (std::size_t i = 0; i < count_; ++i)
    if (inline_[i] == id)
      return true;
  return false;
}

// A direct value is returned as is, with no lookup. depth bounds the table lookups: with depth 2,
// value → A → B resolves when B's object is direct, but if B refers on to C, the lookup of C fails
// with a depth error.
Result<const PdfObject *> resolve(const ObjectTable &objects, const PdfObject &value,
                                  uint64_t depth) {
  const PdfObjectId *reference = value.as_reference();
  if (reference == nullptr)
    return &value;
  Visited visited;
  uint64_t hops = 0;
  PdfObjectId id = *reference;
  for (;;) {
    // A repeated id means a cycle, and it is reported with the same depth error as an over-long
    // chain.
    if (!visited.insert(id))
      return std::unexpected(PdfError::reference_depth(depth));
    auto it = objects.find(id);
    // The missing-object check comes before the depth check, so with depth 0 a dangling reference
    // still reports as missing rather than too deep.
    if (it == objects.end())
      return std::unexpected(PdfError::unexpected_object(std::string(kMissingIndirectObject)));
    if (hops == depth)
      return std::unexpected(PdfError::reference_depth(depth));
    ++hops;
    const PdfObject &found = it->second;
    const PdfObjectId *next = found.as_reference();
    if (next == nullptr)
      return &found;
    id = *next;
  }
}

// Only a ReferenceDepth error survives. Any other failure of resolve, such as a missing object,
// becomes nullptr, so callers treat a dangling reference like an absent value.
Result<const PdfObject *> resolve_optional(const ObjectTable &objects, const PdfObject &value,
                                           uint64_t depth) {
  auto resolved = resolve(objects, value, depth);
  if (resolved)
    return *resolved;
  if (resolved.error().kind == PdfError::Kind::ReferenceDepth)
    return std::unexpected(std::move(resolved).error());
  return nullptr;
}

namespace {

// The resolved value of an entry, or nullptr when the key is absent or the chain dangles.
Result<const PdfObject *> resolved_entry(const ObjectTable &objects,
                                         const PdfDictionary &dictionary, std::string_view key,
                                         uint64_t depth) {
  const PdfObject *entry = dictionary.get(key);
  if (entry == nullptr)
    return nullptr;
  return resolve_optional(objects, *entry, depth);
}

} // namespace

Result<std::optional<std::string_view>> resolved_name(const ObjectTable &objects,
                                                      const PdfDictionary &dictionary,
                                                      std::string_view key, uint64_t depth) {
  VELT_TRY(const PdfObject *value, resolved_entry(objects, dictionary, key, depth));
  if (value == nullptr)
    return std::nullopt;
  return value->name_bytes();
}

// An entry that resolves to a real or any other non-integer gives nullopt, just as an absent key
// does; only depth errors propagate.
Result<std::optional<int64_t>> resolved_integer(const ObjectTable &objects,
                                                const PdfDictionary &dictionary,
                                                std::string_view key, uint64_t depth) {
  VELT_TRY(const PdfObject *value, resolved_entry(objects, dictionary, key, depth));
  if (value == nullptr)
    return std::nullopt;
  if (const pdf::PdfInteger *integer = value->as_integer())
    return integer->value;
  return std::nullopt;
}

Result<std::optional<std::string_view>> resolved_string(const ObjectTable &objects,
                                                        const PdfDictionary &dictionary,
                                                        std::string_view key, uint64_t depth) {
  VELT_TRY(const PdfObject *value, resolved_entry(objects, dictionary, key, depth));
  if (value == nullptr)
    return std::nullopt;
  if (const pdf::PdfString *string = value->as_string())
    return std::string_view(string->bytes);
  return std::nullopt;
}

Result<const pdf::PdfArray *> resolved_array(const ObjectTable &objects,
                                             const PdfDictionary &dictionary,
                                             std::string_view key, uint64_t depth) {
  VELT_TRY(const PdfObject *value, resolved_entry(objects, dictionary, key, depth));
  return value == nullptr ? nullptr : value->as_array();
}

Result<std::optional<float>> resolved_float(const ObjectTable &objects, const PdfObject &value,
                                            uint64_t depth) {
  VELT_TRY(const PdfObject *resolved, resolve_optional(objects, value, depth));
  if (resolved == nullptr)
    return std::nullopt;
  // Integers are converted to float, so magnitudes above 2^24 can be rounded to the nearest
  // representable float.
  if (const pdf::PdfInteger *integer = resolved->as_integer())
    return static_cast<float>(integer->value);
  if (const float *real = resolved->as_real())
    return *real;
  return std::nullopt;
}

Result<std::optional<bool>> resolved_bool(const ObjectTable &objects,
                                          const PdfDictionary &dictionary, std::string_view key,
                                          uint64_t depth) {
  VELT_TRY(const PdfObject *value, resolved_entry(objects, dictionary, key, depth));
  if (value == nullptr)
    return std::nullopt;
  if (const bool *b = value->as_bool())
    return *b;
  return std::nullopt;
}

// An empty string, a non-string value, an absent key and a dangling reference all give false.
Result<bool> has_non_empty_string_entry(const ObjectTable &objects,
                                        const PdfDictionary &dictionary, std::string_view key,
                                        uint64_t depth) {
  VELT_TRY(const PdfObject *value, resolved_entry(objects, dictionary, key, depth));
  if (value == nullptr)
    return false;
  const pdf::PdfString *string = value->as_string();
  return string != nullptr && !string->bytes.empty();
}

// A key whose value is the null object counts as absent. No reference is followed here, so an
// indirect reference to null counts as present.
bool contains_key(const PdfDictionary &dictionary, std::string_view key) {
  const PdfObject *entry = dictionary.get(key);
  return entry != nullptr && !entry->is_null();
}

// Reads only direct numbers: a reference gives nullopt, since nothing is resolved here.
std::optional<double> object_number(const PdfObject &value) {
  if (const pdf::PdfInteger *integer = value.as_integer())
    return static_cast<double>(integer->value);
  if (const float *real = value.as_real())
    return static_cast<double>(*real);
  return std::nullopt;
}

const PdfDictionary *dictionary_based(const PdfObject &value) { return value.dictionary_like(); }

std::size_t ResourceKeyHash::operator()(const ResourceKey &key) const noexcept {
  if (const PdfObjectId *id = key.id())
    return pdf::PdfObjectIdHash{}(*id);
  // A key without an id is read through text(), which must then be set; its string hash is mixed
  // with a fixed constant before it is returned.
  return std::hash<std::string>{}(*key.text()) ^ 0x9e3779b97f4a7c15ULL;
}

} // namespace velt
