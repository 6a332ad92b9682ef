/*
 * Tests reference resolution over an object table. `resolve` follows references until it reaches a
 * non-reference value, limited by a depth that counts dereferences; it reports endless chains as
 * depth errors and dangling references as unexpected-object errors. `resolve_optional` and the
 * typed accessors build on it and pass depth errors on. Also covers the `Visited` id set, which
 * keeps eight ids inline before spilling, and the helpers `contains_key`, `object_number`,
 * `dictionary_based` and `ResourceKey` ordering and hashing.
 */
#include "validation/document/object_resolution.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velt {
namespace {

using pdf::LoadedDocument;

// Generation defaults to 0, so `id(3)` and `id(3, 0)` name the same object.
PdfObjectId id(uint32_t number, uint16_t generation = 0) { return {number, generation}; }
PdfObject ref(uint32_t number, uint16_t generation = 0) {
  return PdfObject::reference(id(number, generation));
}

// Builds a dictionary object with a single entry.
PdfObject dictionary_with(std::string key, PdfObject value) {
  PdfDictionary d;
  d.set(std::move(key), std::move(value));
  return PdfObject(PdfObject::Value(std::move(d)));
}

// Depth errors carry the configured limit in field a, so tests match on both the kind and that
// limit.
bool is_depth_error(const PdfError &e, uint64_t depth) {
  return e.kind == PdfError::Kind::ReferenceDepth && e.a == depth;
}

// A non-reference value comes back as a pointer to the very object passed in, whatever the table
// and depth.
TEST(Resolve, DirectValueResolvesToItselfWithEmptyTable) {
  ObjectTable empty;
  PdfObject value = PdfObject::integer(7);
  auto r = resolve(empty, value, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, &value);
}

// 1 and 2 refer to each other, so no value is ever reached. The result is a depth error naming
// 256, not a type mismatch.
TEST(Resolve, CycleIsADepthErrorNotATypeError) {
  LoadedDocument doc;
  doc.objects[id(1)] = ref(2);
  doc.objects[id(2)] = ref(1);
  PdfObject start = ref(1);
  auto r = resolve(doc.objects, start, 256);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is_depth_error(r.error(), 256));
  EXPECT_EQ(r.error().message(), "reference chain exceeds the configured depth of 256 (raise it "
                                 "with max_reference_depth)");
  EXPECT_EQ(r.error().limit_name(), "max_reference_depth");
  // The optional and typed forms pass the depth error on.
  EXPECT_FALSE(resolve_optional(doc.objects, start, 256));
  // Entry K refers into the cycle, so each typed lookup hits the same depth error.
  PdfObject holder = dictionary_with("K", ref(1));
  EXPECT_FALSE(resolved_name(doc.objects, *holder.as_dictionary(), "K", 256));
  EXPECT_FALSE(has_non_empty_string_entry(doc.objects, *holder.as_dictionary(), "K", 256));
}

TEST(Resolve, SelfReferenceIsACycle) {
  LoadedDocument doc;
  doc.objects[id(5)] = ref(5);
  PdfObject start = ref(5);
  auto r = resolve(doc.objects, start, 10);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is_depth_error(r.error(), 10));
}

// Depth is the number of references followed. `ref(1)` needs 1 to reach the dictionary, and
// `ref(2)` needs 2 because object 2 is itself a reference.
TEST(Resolve, DepthCountsDereferences) {
  LoadedDocument doc;
  doc.objects[id(1)] = dictionary_with("Type", PdfObject::name("Page"));
  doc.objects[id(2)] = ref(1);
  PdfObject one = ref(1);
  PdfObject two = ref(2);

  // Depth 0 resolves no reference, depth 1 exactly one.
  auto r0 = resolve(doc.objects, one, 0);
  ASSERT_FALSE(r0);
  EXPECT_TRUE(is_depth_error(r0.error(), 0));
  auto r1 = resolve(doc.objects, one, 1);
  ASSERT_TRUE(r1);
  // The result points into the table itself rather than at a copy.
  EXPECT_EQ(*r1, &doc.objects[id(1)]);
  auto r2 = resolve(doc.objects, two, 1);
  ASSERT_FALSE(r2);
  EXPECT_TRUE(is_depth_error(r2.error(), 1));
  EXPECT_TRUE(resolve(doc.objects, two, 2));
}

// A missing target, either at the start or at the end of a chain, makes `resolve` fail with
// UnexpectedObject, while `resolve_optional` succeeds with nullptr.
TEST(Resolve, MissingObject) {
  LoadedDocument doc;
  doc.objects[id(1)] = ref(9); // dangling at the end of a chain
  for (uint32_t start_number : {1u, 9u}) {
    PdfObject start = ref(start_number);
    auto r = resolve(doc.objects, start, 256);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, PdfError::Kind::UnexpectedObject);
    EXPECT_EQ(r.error().message(), "required object has an unexpected type: missing indirect object");
    auto optional = resolve_optional(doc.objects, start, 256);
    ASSERT_TRUE(optional);
    EXPECT_EQ(*optional, nullptr);
  }
  // The missing object is found before the depth is checked: depth 0 still says "missing".
  ObjectTable empty;
  PdfObject missing = ref(42);
  // Depth 0 would forbid any dereference, yet the failed lookup is reported first.
  auto r = resolve(empty, missing, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PdfError::Kind::UnexpectedObject);
}

TEST(Resolve, LongChainSpillsAndStillDetectsTheCycleAtTheEnd) {
  // 1 -> 2 -> ... -> 1000 -> 1: linear cost, same error.
  LoadedDocument doc;
  constexpr uint32_t n = 1000;
  for (uint32_t i = 1; i <= n; ++i)
    doc.objects[id(i)] = ref(i == n ? 1 : i + 1);
  PdfObject start = ref(1);
  // The depth far exceeds the 1000-link loop, yet the error still names 100000 as the limit.
  auto r = resolve(doc.objects, start, 100000);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is_depth_error(r.error(), 100000));
  // The same chain ending in a value resolves with enough depth, fails with one hop too few.
  doc.objects[id(n)] = PdfObject::integer(3);
  auto ok = resolve(doc.objects, start, n);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->as_integer()->value, 3);
  EXPECT_FALSE(resolve(doc.objects, start, n - 1));
}

// The first eight distinct ids stay inline. The ninth distinct one, (3, 1), spills, and every
// earlier id is still found afterwards. A repeated insert returns false.
TEST(Visited, InlineThenSpilled) {
  Visited v;
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_TRUE(v.insert(id(i)));
  EXPECT_FALSE(v.is_spilled());
  EXPECT_FALSE(v.insert(id(3)));
  EXPECT_FALSE(v.insert(id(3, 0)));
  EXPECT_TRUE(v.insert(id(3, 1))); // the generation is part of the id
  EXPECT_TRUE(v.is_spilled());
  EXPECT_EQ(v.size(), 9u);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_FALSE(v.insert(id(i)));
  EXPECT_TRUE(v.contains(id(3, 1)));
  EXPECT_FALSE(v.contains(id(100)));
}

// Typed accessors follow references and return the value. An absent key, a dangling reference or a
// type mismatch gives an empty optional inside a success rather than an error.
TEST(TypedAccessors, ResolveThroughReferencesAndMapMismatchesToAbsent) {
  LoadedDocument doc;
  doc.objects[id(1)] = PdfObject::name("Catalog");
  doc.objects[id(2)] = PdfObject::integer(-4);
  doc.objects[id(3)] = PdfObject::boolean(true);
  doc.objects[id(4)] = PdfObject::string("");
  PdfDictionary d;
  d.set("Name", ref(1));
  d.set("Int", ref(2));
  d.set("Bool", ref(3));
  d.set("Empty", ref(4));
  d.set("Text", PdfObject::string("x", true));
  d.set("Dangling", ref(77));
  const ObjectTable &t = doc.objects;

  EXPECT_EQ(resolved_name(t, d, "Name", 256).value(), "Catalog");
  EXPECT_EQ(resolved_integer(t, d, "Int", 256).value(), -4);
  EXPECT_EQ(resolved_bool(t, d, "Bool", 256).value(), true);
  EXPECT_EQ(has_non_empty_string_entry(t, d, "Text", 256).value(), true);
  EXPECT_EQ(has_non_empty_string_entry(t, d, "Empty", 256).value(), false);

  // Dangling, Absent and Int (an integer, not a name) all give nullopt.
  for (std::string_view key : {"Dangling", "Absent", "Int"})
    EXPECT_EQ(resolved_name(t, d, key, 256).value(), std::nullopt) << key;
  EXPECT_EQ(resolved_integer(t, d, "Name", 256).value(), std::nullopt);
  EXPECT_EQ(resolved_bool(t, d, "Dangling", 256).value(), std::nullopt);
  // A dangling string entry counts as not non-empty.
  EXPECT_EQ(has_non_empty_string_entry(t, d, "Dangling", 256).value(), false);
  // Depth 0 makes every reference a depth error, also in the typed forms.
  EXPECT_FALSE(resolved_name(t, d, "Name", 0));
}

// A direct null counts as absent. References are not resolved, so a reference to the missing
// object 1 counts as present.
TEST(ContainsKey, NullValueIsAbsentButAReferenceToNullIsPresent) {
  PdfDictionary d;
  d.set("Null", PdfObject::null());
  d.set("RefToNull", ref(1));
  d.set("Zero", PdfObject::integer(0));
  EXPECT_FALSE(contains_key(d, "Null"));
  EXPECT_TRUE(contains_key(d, "RefToNull"));
  EXPECT_TRUE(contains_key(d, "Zero"));
  EXPECT_FALSE(contains_key(d, "Missing"));
}

// `object_number` widens integers and reals to double and rejects names and references.
// `dictionary_based` returns the dictionary of a dictionary or a stream without resolving
// references.
TEST(ValueHelpers, ObjectNumberAndDictionaryBased) {
  EXPECT_EQ(object_number(PdfObject::integer(-3)), -3.0);
  EXPECT_EQ(object_number(PdfObject::real(2.5F)), 2.5);
  EXPECT_EQ(object_number(PdfObject::name("1")), std::nullopt);
  EXPECT_EQ(object_number(ref(1)), std::nullopt);

  PdfObject dict = dictionary_with("A", PdfObject::null());
  EXPECT_EQ(dictionary_based(dict), dict.as_dictionary());
  pdf::PdfStream stream;
  stream.dictionary.set("Length", PdfObject::integer(0));
  PdfObject stream_object(PdfObject::Value(std::move(stream)));
  EXPECT_EQ(dictionary_based(stream_object), &stream_object.as_stream()->dictionary);
  PdfObject ref_object = ref(1);
  EXPECT_EQ(dictionary_based(ref_object), nullptr); // no resolution
}

// Six inserts with one duplicate leave five keys. Indirect keys sort before direct ones, and (1,
// 5) precedes (2, 0). Direct keys compare bytes unsigned, so 0xC3 follows 'b'. Equal keys hash
// equally.
TEST(ResourceKey, OrderIndirectBeforeDirectThenByIdAndBytes) {
  std::set<ResourceKey> keys{ResourceKey::Direct("b"), ResourceKey::Direct("\xC3"),
                             ResourceKey::Indirect(id(2, 0)), ResourceKey::Direct("a"),
                             ResourceKey::Indirect(id(1, 5)), ResourceKey::Indirect(id(2, 0))};
  std::vector<ResourceKey> ordered(keys.begin(), keys.end());
  ASSERT_EQ(ordered.size(), 5u);
  EXPECT_EQ(ordered[0], ResourceKey::Indirect(id(1, 5)));
  EXPECT_EQ(ordered[1], ResourceKey::Indirect(id(2, 0)));
  EXPECT_EQ(ordered[2], ResourceKey::Direct("a"));
  EXPECT_EQ(ordered[3], ResourceKey::Direct("b"));
  EXPECT_EQ(ordered[4], ResourceKey::Direct("\xC3")); // bytes compare unsigned
  EXPECT_EQ(ResourceKeyHash{}(ResourceKey::Direct("a")), ResourceKeyHash{}(ResourceKey::Direct("a")));
}

} // namespace
} // namespace velt
