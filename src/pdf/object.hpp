#pragma once
// The values of a PDF file (ISO 32000-1, 7.3) as the reader produces them.
//
// Byte strings (names, strings) are held in std::string: they are bytes, not text.
// A dictionary keeps its keys in the order they were written. When a key is written twice the
// last value wins, kept in the position of the first occurrence (what viewers do: the later
// definition overrides the earlier one).
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velt::pdf {

// A fixed ceiling on native recursion and container nesting, whatever limits a caller passes
// (an "unlimited" depth included). 512 levels of the deepest walk fit comfortably in 1 MiB of
// stack.
inline constexpr std::size_t kMaxNestingCeiling = 512;

struct PdfObjectId {
  uint32_t object_number = 0;
  uint16_t generation = 0;
  friend constexpr auto operator<=>(const PdfObjectId &, const PdfObjectId &) = default;
  friend constexpr bool operator==(const PdfObjectId &, const PdfObjectId &) = default;
};

struct PdfObjectIdHash {
  std::size_t operator()(const PdfObjectId &id) const noexcept {
    uint64_t v = (uint64_t{id.object_number} << 16) | id.generation;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<std::size_t>(v);
  }
};

enum class ObjectKind : uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  Name,
  String,
  Array,
  Dictionary,
  Stream,
  Reference,
};

class PdfObject;
struct DictionaryEntry;

struct PdfInteger {
  int64_t value = 0;
  // The written integer did not fit 64 bits; value saturated at INT64_MIN / INT64_MAX.
  bool saturated = false;
};

struct PdfName {
  std::string bytes; // after #xx escapes are decoded
};

struct PdfString {
  std::string bytes; // after escapes are decoded (and after decryption)
  bool hexadecimal = false;
};

using PdfArray = std::vector<PdfObject>;

class PdfDictionary {
public:
  PdfDictionary() = default;

  // Lookup by key bytes; nullptr when absent. Does not follow references.
  [[nodiscard]] const PdfObject *get(std::string_view key) const;
  [[nodiscard]] bool contains(std::string_view key) const { return get(key) != nullptr; }
  // The value of /Type when it is a direct name.
  [[nodiscard]] std::optional<std::string_view> type_name() const;

  // Inserts, or replaces the value of an existing key in place.
  void set(std::string key, PdfObject value);

  // Defined below DictionaryEntry: std::vector of an incomplete type may not be used yet.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  [[nodiscard]] const std::vector<DictionaryEntry> &entries() const { return entries_; }
  [[nodiscard]] std::vector<DictionaryEntry>::const_iterator begin() const;
  [[nodiscard]] std::vector<DictionaryEntry>::const_iterator end() const;

private:
  std::vector<DictionaryEntry> entries_;
  // Key -> index, built only once a dictionary grows large, so that hostile dictionaries with
  // huge numbers of keys cost linear time to build and look up.
  std::shared_ptr<const void> index_;
  friend struct DictionaryIndexAccess;
};

struct PdfStream {
  PdfDictionary dictionary;
  // The stored (still encoded) data. Points into the input buffer, or into `owned` when the
  // data had to be copied (decryption).
  std::span<const uint8_t> data;
  std::shared_ptr<const std::vector<uint8_t>> owned;
  // Byte position of the first data byte in the input buffer.
  uint64_t data_start = 0;
};

class PdfObject {
public:
  using Value = std::variant<std::monostate, bool, PdfInteger, float, PdfName, PdfString, PdfArray,
                             PdfDictionary, PdfStream, PdfObjectId>;

  PdfObject() = default;
  PdfObject(Value v) : value_(std::move(v)) {}
  // The value of alternative T built in place, without an intermediate Value to move (readers
  // that build one object per token).
  template <class T, class... Args>
  explicit PdfObject(std::in_place_type_t<T> type, Args &&...args)
      : value_(type, std::forward<Args>(args)...) {}
  static PdfObject null() { return PdfObject(); }
  static PdfObject boolean(bool b) { return PdfObject(Value(b)); }
  static PdfObject integer(int64_t v) { return PdfObject(Value(PdfInteger{v, false})); }
  static PdfObject real(float v) { return PdfObject(Value(v)); }
  static PdfObject name(std::string bytes) { return PdfObject(Value(PdfName{std::move(bytes)})); }
  static PdfObject string(std::string bytes, bool hex = false) {
    return PdfObject(Value(PdfString{std::move(bytes), hex}));
  }
  static PdfObject reference(PdfObjectId id) { return PdfObject(Value(id)); }

  [[nodiscard]] ObjectKind kind() const { return static_cast<ObjectKind>(value_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == ObjectKind::Null; }

  [[nodiscard]] const bool *as_bool() const { return std::get_if<bool>(&value_); }
  [[nodiscard]] const PdfInteger *as_integer() const { return std::get_if<PdfInteger>(&value_); }
  [[nodiscard]] const float *as_real() const { return std::get_if<float>(&value_); }
  [[nodiscard]] const PdfName *as_name() const { return std::get_if<PdfName>(&value_); }
  [[nodiscard]] const PdfString *as_string() const { return std::get_if<PdfString>(&value_); }
  [[nodiscard]] const PdfArray *as_array() const { return std::get_if<PdfArray>(&value_); }
  [[nodiscard]] const PdfDictionary *as_dictionary() const {
    return std::get_if<PdfDictionary>(&value_);
  }
  [[nodiscard]] const PdfStream *as_stream() const { return std::get_if<PdfStream>(&value_); }
  [[nodiscard]] const PdfObjectId *as_reference() const {
    return std::get_if<PdfObjectId>(&value_);
  }
  // The dictionary of a dictionary or of a stream.
  [[nodiscard]] const PdfDictionary *dictionary_like() const {
    if (auto *d = as_dictionary())
      return d;
    if (auto *s = as_stream())
      return &s->dictionary;
    return nullptr;
  }
  // The name bytes when this is a name.
  [[nodiscard]] std::optional<std::string_view> name_bytes() const {
    if (auto *n = as_name())
      return std::string_view(n->bytes);
    return std::nullopt;
  }
  // An integer or a real, as a double.
  [[nodiscard]] std::optional<double> number() const;

  [[nodiscard]] const Value &value() const { return value_; }
  Value &value() { return value_; }

private:
  Value value_;
};

struct DictionaryEntry {
  std::string key;
  PdfObject value;
};

inline std::size_t PdfDictionary::size() const { return entries_.size(); }
inline bool PdfDictionary::empty() const { return entries_.empty(); }
inline std::vector<DictionaryEntry>::const_iterator PdfDictionary::begin() const {
  return entries_.begin();
}
inline std::vector<DictionaryEntry>::const_iterator PdfDictionary::end() const {
  return entries_.end();
}

} // namespace velt::pdf
