#include "pdf/object.hpp"

#include <unordered_map>

namespace velt::pdf {

namespace {
// Dictionaries with more keys than this get a key -> position index. Below it a linear scan is
// faster than hashing; above it the index keeps lookups and inserts O(1) so a hostile dictionary
// with a huge number of keys costs linear time to build.
constexpr std::size_t kIndexThreshold = 16;
using KeyIndex = std::unordered_map<std::string, std::size_t>;
} // namespace

struct DictionaryIndexAccess {
  static const KeyIndex *index(const PdfDictionary &d) {
    return static_cast<const KeyIndex *>(d.index_.get());
  }
  // The index of `d`, private to it (copied first when shared with a copy of the dictionary).
  static KeyIndex *mutable_index(PdfDictionary &d) {
    if (!d.index_)
      return nullptr;
    if (d.index_.use_count() > 1)
      d.index_ = std::make_shared<const KeyIndex>(*index(d));
    return const_cast<KeyIndex *>(index(d));
  }
  static void build(PdfDictionary &d) {
    auto idx = std::make_shared<KeyIndex>();
    idx->reserve(d.entries_.size() * 2);
    for (std::size_t i = 0; i < d.entries_.size(); ++i)
      idx->emplace(d.entries_[i].key, i);
    d.index_ = std::move(idx);
  }
};

const PdfObject *PdfDictionary::get(std::string_view key) const {
  if (const KeyIndex *idx = DictionaryIndexAccess::index(*this)) {
    auto it = idx->find(std::string(key));
    return it == idx->end() ? nullptr : &entries_[it->second].value;
  }
  for (const auto &e : entries_)
    if (e.key == key)
      return &e.value;
  return nullptr;
}

std::optional<std::string_view> PdfDictionary::type_name() const {
  if (const PdfObject *t = get("Type"))
    return t->name_bytes();
  return std::nullopt;
}

void PdfDictionary::set(std::string key, PdfObject value) {
  if (KeyIndex *idx = DictionaryIndexAccess::mutable_index(*this)) {
    auto [it, inserted] = idx->emplace(key, entries_.size());
    if (!inserted) {
      entries_[it->second].value = std::move(value);
      return;
    }
    entries_.push_back(DictionaryEntry{std::move(key), std::move(value)});
    return;
  }
  for (auto &e : entries_) {
    if (e.key == key) {
      // A repeated key keeps the last value, in the position of its first occurrence.
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back(DictionaryEntry{std::move(key), std::move(value)});
  if (entries_.size() > kIndexThreshold)
    DictionaryIndexAccess::build(*this);
}

std::optional<double> PdfObject::number() const {
  if (auto *i = as_integer())
    return static_cast<double>(i->value);
  if (auto *r = as_real())
    return static_cast<double>(*r);
  return std::nullopt;
}

} // namespace velt::pdf
