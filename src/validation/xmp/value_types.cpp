/*
 * Tests whether an XMP property has the shape its declared value type demands. A type text is
 * lowered and normalised by xmp_type_key, then read by read_type_chain (through ItemKeyText) into
 * a TypeChain: its array levels plus the key of the innermost item. ValueTypeChecker keeps these
 * chains in Chains, keyed by the address of the type text, and hands them to a ShapeMatcher. The
 * matcher checks array kinds level by level, then the leaf: first the namespace's extension types,
 * then the built-in struct table, then the simple value tests. Struct fields recurse through the
 * same path, and kMaxTypeNesting bounds the depth.
 */
#include "validation/xmp/value_types.hpp"

#include "validation/core/unicode.hpp"
#include "validation/xmp/dates.hpp"
#include "validation/xmp/namespaces.hpp"
#include "validation/xmp/xpath.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velt {

namespace {

// One field of a built-in struct: the local name it must have as written, and a type text that is
// itself normalised and read as a chain when the field is matched.
struct BuiltinField {
  std::string_view name;
  std::string_view type;
};

// A built-in struct type: every field of a matching property must lie in namespace_uri and be one
// of the listed fields.
struct BuiltinStructType {
  std::string_view namespace_uri;
  std::vector<BuiltinField> fields;
};

using BuiltinTypes = std::unordered_map<std::string_view, BuiltinStructType>;

// The keys are already in xmp_type_key form, because leaf_matches looks them up by the normalised
// leaf key. Field names keep their case, since they are compared with property local names as they
// stand. The table is built once, on the first call. Its field type texts point into string
// literals, so their addresses never change, which the address-keyed Chains cache relies on.
const BuiltinTypes &builtin_struct_types() {
  namespace ns = xmp_ns;
  static const BuiltinTypes types = {
      {"job", {ns::kStJob, {{"name", "text"}, {"url", "url"}, {"id", "text"}}}},
      {"font",
       {ns::kStFnt,
        {{"fontName", "text"},
         {"fontFamily", "text"},
         {"fontFace", "text"},
         {"fontType", "text"},
         {"versionString", "text"},
         {"composite", "boolean"},
         {"fontFileName", "text"},
         {"childFontFiles", "seq text"}}}},
      {"time", {ns::kXmpDM, {{"value", "integer"}, {"scale", "rational"}}}},
      {"flash",
       {ns::kExif,
        {{"Function", "boolean"},
         {"Return", "text"},
         {"RedEyeMode", "boolean"},
         {"Fired", "boolean"},
         {"Mode", "text"}}}},
      {"media",
       {ns::kXmpDM,
        {{"path", "uri"},
         {"track", "text"},
         {"startTime", "time"},
         {"duration", "time"},
         {"managed", "boolean"},
         {"webStatement", "uri"}}}},
      {"marker",
       {ns::kXmpDM,
        {{"startTime", "any"},
         {"duration", "any"},
         {"comment", "text"},
         {"name", "text"},
         {"location", "uri"},
         {"target", "text"},
         {"type", "text"}}}},
      {"version",
       {ns::kStVer,
        {{"comments", "text"},
         {"modifyDate", "date"},
         {"event", "resourceevent"},
         {"version", "text"},
         {"modifier", "propername"}}}},
      {"oecf/sfr",
       {ns::kExif,
        {{"Names", "seq text"},
         {"Values", "seq rational"},
         {"Columns", "integer"},
         {"Rows", "integer"}}}},
      {"colorant",
       {ns::kXmpG,
        {{"swatchName", "text"},
         {"mode", "text"},
         {"type", "text"},
         {"cyan", "real"},
         {"magenta", "real"},
         {"yellow", "real"},
         {"black", "real"},
         {"red", "integer"},
         {"green", "integer"},
         {"blue", "integer"},
         {"L", "real"},
         {"A", "integer"},
         {"B", "integer"}}}},
      {"timecode", {ns::kXmpDM, {{"timeValue", "text"}, {"timeFormat", "text"}}}},
      {"thumbnail",
       {ns::kXmpGImg,
        {{"width", "integer"}, {"format", "text"}, {"image", "text"}, {"height", "integer"}}}},
      {"cfapattern",
       {ns::kExif, {{"Values", "seq integer"}, {"Columns", "integer"}, {"Rows", "integer"}}}},
      {"dimensions", {ns::kStDim, {{"h", "real"}, {"unit", "text"}, {"w", "real"}}}},
      {"projectlink", {ns::kXmpDM, {{"path", "uri"}, {"type", "text"}}}},
      {"resourceref",
       {ns::kStRef,
        {{"managerVariant", "text"},
         {"manageUI", "uri"},
         {"versionID", "text"},
         {"instanceID", "uri"},
         {"manager", "agentname"},
         {"renditionParams", "text"},
         {"manageTo", "uri"},
         {"documentID", "uri"},
         {"renditionClass", "renditionclass"}}}},
      {"resourceevent",
       {ns::kStEvt,
        {{"softwareAgent", "agentname"},
         {"action", "text"},
         {"instanceID", "uri"},
         {"parameters", "text"},
         {"when", "date"}}}},
      {"devicesettings",
       {ns::kExif, {{"Columns", "integer"}, {"Settings", "seq text"}, {"Rows", "integer"}}}},
      {"resamplestretch", {ns::kXmpDM, {{"quality", "text"}}}},
      {"timescalestretch",
       {ns::kXmpDM,
        {{"frameSize", "real"}, {"frameOverlappingPercentage", "real"}, {"quality", "text"}}}},
      {"beatsplicestretch",
       {ns::kXmpDM,
        {{"useFileBeatsMarker", "boolean"},
         {"riseInDecibel", "real"},
         {"riseInTimeDuration", "time"}}}},
  };
  return types;
}

// Types nest only through the packet's elements, whose depth is bounded; this guards the
// recursion against self-referencing extension types all the same.
constexpr std::size_t kMaxTypeNesting = 2 * xml::kMaxXmlDepth + 8;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// False when the suffix is longer than the text; an empty suffix always matches.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The trailing blank keeps a bare word "choice" at the end of a key from matching.
constexpr std::string_view kChoice = "choice ";

// The text of a type key after its leading array words. An array's item key is the rest of
// the key after "bag ", "seq " or "alt ", normalised once more: a further "choice of" is
// dropped and leading blanks are trimmed at each level. The text is held as an edited prefix
// followed by an untouched suffix of the outer key, and edits only happen where the previous
// one stopped, so a key of any number of levels is read in time linear in its length. (The
// text is already lower case, and its last character, which no edit removes, is no blank.)
class ItemKeyText {
public:
  // The key comes from xmp_type_key. At the start the head is empty and tail_ is 0, so the text
  // equals the key.
  explicit ItemKeyText(std::string key) : source_(std::move(key)) {}

  // The logical text is the unconsumed part of head_ followed by source_ from tail_ on.
  [[nodiscard]] std::size_t size() const { return head_size() + source_.size() - tail_; }

  [[nodiscard]] bool starts_with(std::string_view word) const { return matches_at(0, word); }

  [[nodiscard]] bool ends_with(std::string_view word) const {
    return size() >= word.size() && matches_at(size() - word.size(), word);
  }

  // Consumes from the head first and then from the suffix. For example, with 2 head characters
  // left, drop_front(4) empties the head and moves tail_ on by 2. A used-up head is cleared so
  // that later appends start fresh. The caller must not drop more than size().
  void drop_front(std::size_t count) {
    const std::size_t from_head = std::min(count, head_size());
    head_begin_ += from_head;
    tail_ += count - from_head;
    if (head_begin_ == head_.size()) {
      head_.clear();
      head_begin_ = 0;
    }
  }

  // What xmp_type_key does to the text left after an array word.
  void renormalise() {
    // Repeats on an item key what xmp_type_key does to a whole key. Trailing blanks need no
    // trimming, because the last character is never a blank. Trace: for "seq bag text" the text
    // after "seq " is "bag text", which is left alone. For "seq bag" the text after "seq " is
    // "bag", which becomes "bag text".
    remove_first_choice();
    while (size() > 0 && static_cast<unsigned char>(at(0)) <= 0x20)
      drop_front(1);
    if (size() == 0) {
      reset_source("text");
      return;
    }
    if (ends_with("lang alt"))
      return;
    if (ends_with("bag") || ends_with("seq") || ends_with("alt")) {
      // Happens at most once: the text then ends in "text" for good.
      std::string rest = source_.substr(tail_);
      rest += " text";
      reset_source(std::move(rest));
    }
  }

  [[nodiscard]] std::string text() const {
    std::string out = head_.substr(head_begin_);
    out.append(source_, tail_);
    return out;
  }

private:
  // Characters of head_ before head_begin_ have already been dropped.
  [[nodiscard]] std::size_t head_size() const { return head_.size() - head_begin_; }

  // Indexes the logical concatenation: positions below head_size() fall in head_, and the rest
  // count from tail_ in source_.
  [[nodiscard]] char at(std::size_t i) const {
    const std::size_t head = head_size();
    return i < head ? head_[head_begin_ + i] : source_[tail_ + (i - head)];
  }

  [[nodiscard]] bool matches_at(std::size_t position, std::string_view word) const {
    // The first test guards the subtraction in the second against underflow when position lies
    // past the end.
    if (position > size() || size() - position < word.size())
      return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (at(position + i) != word[i])
        return false;
    return true;
  }

  // Clears the cached "choice " position, because it indexed the old source.
  void reset_source(std::string source) {
    source_ = std::move(source);
    tail_ = 0;
    next_choice_known_ = false;
  }

  // The first "choice " of the untouched suffix; remembered, since the suffix only shrinks.
  [[nodiscard]] std::size_t next_choice_in_source() {
    // The cache is refreshed only when it was never computed or the cached hit has been consumed
    // (it lies before tail_). A cached npos stays valid until reset_source, because the suffix
    // only shrinks.
    if (!next_choice_known_ || (next_choice_ != std::string::npos && next_choice_ < tail_)) {
      next_choice_ = source_.find(kChoice, tail_);
      next_choice_known_ = true;
    }
    return next_choice_;
  }

  // Removes the first "choice " along with an "open " or "closed " before it and an "of " after
  // it. Trace on the suffix "closed choice of text": the match is at 0, so "closed " is moved into
  // the head, then the head is cut back to "closed " and stripped to empty, tail_ moves past
  // "choice ", and "of " is skipped, leaving "text".
  void remove_first_choice() {
    // The edited prefix holds no whole "choice " (it lies before the first one removed), so
    // the first one either straddles its end or lies in the suffix.
    const std::size_t head = head_size();
    std::size_t found = std::string::npos;
    // Only start positions within 6 characters of the head's end can hold a match that runs on
    // into the suffix.
    for (std::size_t s = head > kChoice.size() - 1 ? head - (kChoice.size() - 1) : 0; s < head;
         ++s) {
      if (matches_at(s, kChoice)) {
        found = s;
        break;
      }
    }
    if (found == std::string::npos) {
      const std::size_t in_source = next_choice_in_source();
      if (in_source == std::string::npos)
        return;
      // Copies the suffix up to the match into the head, so that the match starts exactly at the
      // head's end and the code below treats both cases alike.
      head_.append(source_, tail_, in_source - tail_);
      tail_ = in_source;
      found = head_size();
    }
    // in_head counts the characters of "choice " that lie in the head. The head is cut at the
    // match, and tail_ skips the rest of the word in the suffix.
    const std::size_t in_head = head_size() - found;
    head_.resize(head_begin_ + found);
    tail_ += kChoice.size() - in_head;
    const std::string_view before = std::string_view(head_).substr(head_begin_);
    if (velt::ends_with(before, "open "))
      head_.resize(head_.size() - 5);
    else if (velt::ends_with(before, "closed "))
      head_.resize(head_.size() - 7);
    // After the cut, everything following the removed word lies in the suffix.
    if (std::string_view(source_).substr(tail_).starts_with("of "))
      tail_ += 3;
  }

  // The outer key, or its replacement after reset_source.
  std::string source_;
  // Index of the first unconsumed character of source_.
  std::size_t tail_ = 0;
  // The edited prefix. Its first head_begin_ characters have been dropped.
  std::string head_;
  std::size_t head_begin_ = 0;
  // Valid only while next_choice_known_ is true.
  std::size_t next_choice_ = 0;
  bool next_choice_known_ = false;
};

// A declared type read once: its array levels, outermost first, and the key of what the
// innermost array holds (or of the whole type when it is no array).
struct TypeChain {
  std::vector<ArrayKind> arrays;
  // The leaf is a key such as "text", "lang alt", a built-in struct name or an extension type key.
  std::string leaf;
};

// Peels one array word per loop and renormalises the rest. Trace for "Seq Bag": xmp_type_key gives
// "seq bag text", so the chain holds Seq, then Bag, with leaf "text". For "Bag Lang Alt" the chain
// holds Bag with leaf "lang alt", because "lang alt" does not start with "alt ".
TypeChain read_type_chain(std::string_view type) {
  ItemKeyText key(xmp_type_key(type));
  TypeChain chain;
  for (;;) {
    std::optional<ArrayKind> kind;
    if (key.starts_with("bag "))
      kind = ArrayKind::Bag;
    else if (key.starts_with("seq "))
      kind = ArrayKind::Seq;
    else if (key.starts_with("alt "))
      kind = ArrayKind::Alt;
    if (!kind)
      break;
    chain.arrays.push_back(*kind);
    // Four characters: the array word and its blank.
    key.drop_front(4);
    key.renormalise();
  }
  chain.leaf = key.text();
  return chain;
}

// Text-like keys and "rational" accept any value. "boolean" accepts exactly "True" or "False".
// Keys not listed here fail.
bool simple_value_matches(std::string_view key, std::string_view value) {
  if (key == "text" || key == "uri" || key == "url" || key == "locale" || key == "agentname" ||
      key == "propername" || key == "renditionclass" || key == "rational")
    return true;
  if (key == "boolean")
    return value == "True" || value == "False";
  if (key == "integer")
    return is_xmp_integer_text(value);
  if (key == "real")
    return is_xmp_real_text(value);
  if (key == "date")
    return ParsedDate::from_xmp(value).has_value();
  if (key == "mimetype")
    return is_xmp_mime_type(value);
  if (key == "xpath")
    return xml::is_xpath_expression(value);
  if (key == "gpscoordinate")
    return is_xmp_gps_coordinate(value);
  return false;
}

} // namespace

// Type texts read into chains, by the address and size of the text: the texts (declared types,
// field types of struct types, the predefined table) stay alive and unchanged meanwhile.
struct ValueTypeChecker::Chains {
  // Equal texts stored at different addresses are read separately. The same pointer with a
  // different size is a different entry.
  std::map<std::pair<const char *, std::size_t>, TypeChain> by_text;

  // std::map never moves its nodes, so a returned reference stays valid while later calls add
  // entries. ShapeMatcher relies on this, holding a chain while its struct fields add theirs.
  const TypeChain &of(std::string_view type) {
    const std::pair id{type.data(), type.size()};
    auto found = by_text.find(id);
    if (found == by_text.end())
      found = by_text.emplace(id, read_type_chain(type)).first;
    return found->second;
  }
};

namespace {

// One shape test against the extension types of one namespace.
class ShapeMatcher {
public:
  // extension_types may be null, and then only built-in and simple types apply.
  ShapeMatcher(const ExtensionTypeMap *extension_types, ValueTypeChecker::Chains &chains)
      : extension_types_(extension_types), chains_(chains) {}

  // level indexes chain.arrays. At each level the array kind must match and every item must match
  // the next level, so an empty array passes whatever its item type. nesting counts every descent,
  // into items and into struct fields alike, and the match fails once it passes kMaxTypeNesting.
  [[nodiscard]] bool matches(const XmpProperty &property, const TypeChain &chain, std::size_t level,
                             std::size_t nesting) {
    if (nesting > kMaxTypeNesting)
      return false;
    if (level < chain.arrays.size()) {
      if (property.array_kind() != chain.arrays[level])
        return false;
      for (const XmpProperty &item : property.array_items())
        if (!matches(item, chain, level + 1, nesting + 1))
          return false;
      return true;
    }
    return leaf_matches(property, chain.leaf, nesting);
  }

private:
  // Every field lies in the type's namespace, is declared by it and has its declared shape.
  template <class FieldTypeOf>
  bool fields_match(const XmpProperty &property, std::string_view namespace_uri,
                    const FieldTypeOf &field_type_of, std::size_t nesting) {
    // A property whose fields cannot be read fails. A struct without fields passes, because the
    // loop never runs. A field that the type does not declare, or that lies in another namespace,
    // fails.
    const auto fields = structured_xmp_fields(property);
    if (!fields)
      return false;
    for (const XmpProperty &field : *fields) {
      const auto ns = field.namespace_uri();
      if (!ns || *ns != namespace_uri)
        return false;
      const std::optional<std::string_view> field_type = field_type_of(field.local_name());
      if (!field_type || !matches(field, chains_.of(*field_type), 0, nesting + 1))
        return false;
    }
    return true;
  }

  // The order of the tests sets priority. "any" and "lang alt" come first, then an extension type
  // of the namespace (which shadows a built-in struct of the same key), then the built-in structs,
  // and last the simple value tests.
  bool leaf_matches(const XmpProperty &property, const std::string &key, std::size_t nesting) {
    if (key == "any")
      return true;
    if (key == "lang alt") {
      if (property.array_kind() != ArrayKind::Alt)
        return false;
      const auto items = property.array_items();
      // An empty language alternative passes. Otherwise at least one item must carry xml:lang.
      if (items.empty())
        return true;
      for (const XmpProperty &item : items)
        if (item.xml_lang())
          return true;
      return false;
    }
    if (extension_types_ != nullptr) {
      if (const auto found = extension_types_->find(key); found != extension_types_->end()) {
        const auto *structured = std::get_if<ExtensionStructuredType>(&found->second);
        // An extension type without fields accepts any simple value, whatever its text.
        if (structured == nullptr)
          return property.is_simple();
        const auto field_type_of = [&](std::string_view name) -> std::optional<std::string_view> {
          // The map is keyed by std::string with the default comparator, so the name must be
          // copied to be looked up. The returned view points into the map, which stays unchanged
          // during the match.
          const auto field = structured->fields.find(std::string(name));
          if (field == structured->fields.end())
            return std::nullopt;
          return field->second;
        };
        return fields_match(property, structured->namespace_uri, field_type_of, nesting);
      }
    }
    const BuiltinTypes &builtins = builtin_struct_types();
    if (const auto found = builtins.find(key); found != builtins.end()) {
      const BuiltinStructType &builtin = found->second;
      const auto field_type_of = [&](std::string_view name) -> std::optional<std::string_view> {
        for (const BuiltinField &field : builtin.fields)
          if (field.name == name)
            return field.type;
        return std::nullopt;
      };
      return fields_match(property, builtin.namespace_uri, field_type_of, nesting);
    }
    // Neither an array nor a struct can satisfy a simple key.
    if (!property.is_simple())
      return false;
    const auto value = property.value();
    // A simple property with no value is tested as the empty string.
    return simple_value_matches(key, value.value_or(std::string_view()));
  }

  const ExtensionTypeMap *extension_types_;
  ValueTypeChecker::Chains &chains_;
};

} // namespace

// Only the first "choice " is removed. Trace: "Closed Choice of Text" is lowered to "closed choice
// of text", "closed " is stripped before the word and "of " after it, giving "text". Bytes up to
// 0x20 are then trimmed from both ends. An empty result gives "text", and "lang alt" is returned
// as is. A key ending in a bare array word gets " text", so "Seq" gives "seq text".
std::string xmp_type_key(std::string_view type) {
  std::string key = unicode::to_lower_utf8(type);
  if (const std::size_t choice = key.find("choice "); choice != std::string::npos) {
    std::string_view before = std::string_view(key).substr(0, choice);
    // The 7 skipped characters are "choice " itself.
    std::string_view after = std::string_view(key).substr(choice + 7);
    if (ends_with(before, "open "))
      before.remove_suffix(5);
    else if (ends_with(before, "closed "))
      before.remove_suffix(7);
    if (after.starts_with("of "))
      after.remove_prefix(3);
    key = std::string(before) + std::string(after);
  }
  std::size_t begin = 0;
  std::size_t end = key.size();
  while (begin < end && static_cast<unsigned char>(key[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(key[end - 1]) <= 0x20)
    --end;
  key = key.substr(begin, end - begin);
  if (key.empty())
    return "text";
  if (ends_with(key, "lang alt"))
    return key;
  if (ends_with(key, "bag") || ends_with(key, "seq") || ends_with(key, "alt"))
    key += " text";
  return key;
}

// Builds a throwaway checker, so the chain cache lasts only for this one call.
bool value_type_matches(const XmpProperty &property, std::string_view type,
                        const ExtensionTypeMap *extension_types) {
  return ValueTypeChecker().matches(property, type, extension_types);
}

// Chains is defined only in this file, hence the pointer. After a move the source holds no Chains,
// so matches must not be called on it.
ValueTypeChecker::ValueTypeChecker() : chains_(std::make_unique<Chains>()) {}
ValueTypeChecker::~ValueTypeChecker() = default;
ValueTypeChecker::ValueTypeChecker(ValueTypeChecker &&) noexcept = default;
ValueTypeChecker &ValueTypeChecker::operator=(ValueTypeChecker &&) noexcept = default;

// extension_types is given per call, so one checker can serve properties of many namespaces, while
// their type chains still share the cache.
bool ValueTypeChecker::matches(const XmpProperty &property, std::string_view type,
                               const ExtensionTypeMap *extension_types) {
  ShapeMatcher matcher(extension_types, *chains_);
  return matcher.matches(property, chains_->of(type), 0, 0);
}

// One optional sign and then at least one ASCII digit: "-12" passes, while "+", "" and "1.0" fail.
bool is_xmp_integer_text(std::string_view value) {
  if (!value.empty() && (value.front() == '+' || value.front() == '-'))
    value.remove_prefix(1);
  if (value.empty())
    return false;
  for (const char c : value)
    if (!is_ascii_digit(c))
      return false;
  return true;
}

// Optional sign, digits, then an optional '.' that must be followed by at least one digit. The
// whole part may be empty only when a fraction follows: ".5" passes, while "5.", "-", "" and "1e5"
// fail.
bool is_xmp_real_text(std::string_view value) {
  if (!value.empty() && (value.front() == '+' || value.front() == '-'))
    value.remove_prefix(1);
  const std::size_t dot = value.find('.');
  const std::string_view whole = value.substr(0, dot);
  for (const char c : whole)
    if (!is_ascii_digit(c))
      return false;
  if (dot == std::string_view::npos)
    return !whole.empty();
  const std::string_view fraction = value.substr(dot + 1);
  if (fraction.empty())
    return false;
  for (const char c : fraction)
    if (!is_ascii_digit(c))
      return false;
  return true;
}

bool is_xmp_mime_type(std::string_view value) {
  const std::size_t slash = value.find('/');
  // There must be a slash with text on both sides. Only the first slash is skipped below, so a
  // second slash fails the character test: "image/jpeg" passes, while "/jpeg", "image/" and
  // "a/b/c" fail.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == value.size())
    return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i == slash)
      continue;
    const char c = value[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) ||
                         c == '+' || c == '-' || c == '.' || c == '_';
    if (!allowed)
      return false;
  }
  return true;
}

bool is_xmp_gps_coordinate(std::string_view value) {
  // The format has a fixed width: two digits, ',', two digits, '.' or ',', two digits, and then
  // one of N, S, E or W. "12,34.56N" passes, and "1,34.56N" fails on its length.
  if (value.size() != 9)
    return false;
  const auto digits = [&](std::size_t at) {
    return is_ascii_digit(value[at]) && is_ascii_digit(value[at + 1]);
  };
  const char hemisphere = value[8];
  return digits(0) && value[2] == ',' && digits(3) && (value[5] == '.' || value[5] == ',') &&
         digits(6) &&
         (hemisphere == 'N' || hemisphere == 'S' || hemisphere == 'E' || hemisphere == 'W');
}

} // namespace velt
