// Colour-space resolution and recording, on documents built object by object.
#include "pdf/parser.hpp"
#include "../parse_text.hpp"
#include "validation/content/content_executor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velt {
namespace {

// Object 1 holds the resources under test; object 5 is an ICC profile stream with /N 4,
// object 6 one with /N 3.
class ColorSpaceRecording : public ::testing::Test {
protected:
  // Objects are keyed by number and generation; every test adds all its objects before calling
  // executor(), and add replaces any object already stored under a number.
  LoadedDocument document;
  // Default limits unless a test assigns others; each assignment is followed by a new executor()
  // call, so the executor built afterwards works under the chosen limits.
  SafetyLimits limits;
  ContentDecodeCache cache;
  TaggedTextLanguage tagged;
  ContentDecodeTotals totals;

  // Every test starts with the two ICC profile streams. Object 5 has four components and object 6
  // has three, which SelectionFlags tells apart through is_icc_cmyk.
  ColorSpaceRecording() {
    add_profile(5, 4);
    add_profile(6, 3);
  }

  // The stream carries only /N and no data, which is all these tests need: is_icc_cmyk comes out
  // true for the /N 4 profile.
  void add_profile(uint32_t number, int64_t components) {
    pdf::PdfStream stream;
    stream.dictionary.set("N", PdfObject::integer(components));
    document.objects[{number, 0}] = PdfObject(PdfObject::Value(std::move(stream)));
  }
  // Overwrites whatever object had this number, which LongChainsOfNestedSpaces relies on when it
  // rebuilds its chain longer.
  void add(uint32_t number, const std::string &text) {
    document.objects[{number, 0}] = test_support::parse_text(text);
  }
  // Dereferences the lookup without a check, so the object must exist; the dictionary pointer is
  // what the executor calls take as resources.
  const PdfDictionary *dictionary(uint32_t number) {
    return document.get({number, 0})->as_dictionary();
  }
  // A fresh executor on each call, so its summary starts empty; tests that switch limits build one
  // executor per choice.
  ContentExecutor executor() { return ContentExecutor(document, limits, cache, tagged, totals); }
};

// As the expectations show, canonical form separates array elements with commas and writes string
// bytes bare, so (abcdef) reads as abcdef.
std::string text_of(const SharedObject &value) { return canonical_object_string(*value); }

// With a DefaultRGB entry, the abbreviation RGB resolves to the resource's own array, while G,
// with no DefaultGray present, resolves to a built /DeviceGray name.
TEST_F(ColorSpaceRecording, DeviceNamesFollowTheDefaultSpaces) {
  add(1, "<< /ColorSpace << /DefaultRGB [/ICCBased 6 0 R] >> >>");
  auto run = executor();
  const PdfDictionary *resources = dictionary(1);
  auto rgb = run.resolve_color_space(PdfObject::name("RGB"), resources, resources, false,
                                     nullptr, 0);
  ASSERT_TRUE(rgb.has_value());
  // The resource's own array, not a copy.
  EXPECT_EQ(rgb->get(), &resources->get("ColorSpace")->as_dictionary()->get("DefaultRGB")[0]);
  auto gray = run.resolve_color_space(PdfObject::name("G"), resources, resources, false,
                                      nullptr, 0);
  ASSERT_TRUE(gray.has_value());
  EXPECT_EQ(text_of(*gray), "/DeviceGray");
  // Built once: a second abbreviation shares the value.
  auto again = run.resolve_color_space(PdfObject::name("DeviceGray"), resources, resources,
                                       false, nullptr, 0);
  // Compares pointers, not text: the second lookup reuses the value built for G instead of
  // building a new name.
  EXPECT_EQ(again->get(), gray->get());
}

// CS0 yields object 7 itself. Ix must be rebuilt because its /DeviceRGB base is replaced by the
// DefaultRGB array. Sep has its alternate name /CS0 replaced by object 7's array, while its tint
// reference stays as written.
TEST_F(ColorSpaceRecording, NamedResourcesAndNestedSpaces) {
  add(1, "<< /ColorSpace << /DefaultRGB [/ICCBased 6 0 R] /CS0 7 0 R /Ix [/Indexed /DeviceRGB "
         "1 (abcdef)] /Sep [/Separation /Spot /CS0 8 0 R] >> >>");
  add(7, "[/ICCBased 5 0 R]");
  add(8, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
  auto run = executor();
  const PdfDictionary *resources = dictionary(1);
  auto cs0 = run.resolve_color_space(PdfObject::name("CS0"), resources, resources, false,
                                     nullptr, 0);
  EXPECT_EQ(cs0->get(), document.get({7, 0}));
  auto indexed = run.resolve_color_space(PdfObject::name("Ix"), resources, resources, false,
                                         nullptr, 0);
  ASSERT_TRUE(indexed.has_value());
  EXPECT_EQ(text_of(*indexed), "[/Indexed, [/ICCBased, 6 0 R], 1, abcdef]");
  auto indexed_again = run.resolve_color_space(PdfObject::name("Ix"), resources, resources,
                                               false, nullptr, 0);
  // The rebuilt Indexed array is made once, and the second lookup returns the same pointer.
  EXPECT_EQ(indexed_again->get(), indexed->get());
  auto separation = run.resolve_color_space(PdfObject::name("Sep"), resources, resources, false,
                                            nullptr, 0);
  EXPECT_EQ(text_of(*separation), "[/Separation, /Spot, [/ICCBased, 5 0 R], 8 0 R]");
  auto unknown = run.resolve_color_space(PdfObject::name("Nowhere"), resources, resources,
                                         false, nullptr, 0);
  // A name found nowhere comes back as itself, not as an error.
  EXPECT_EQ(text_of(*unknown), "/Nowhere");
}

// The lookup string alone is 1000 bytes, so the array built around the DefaultRGB replacement
// exceeds the 1000-byte total and recording fails; the error's a field carries that limit.
TEST_F(ColorSpaceRecording, BuiltArraysAreBoundedLikeDecodedContent) {
  // One large Indexed space paired with many Default spaces would be copied once per pair.
  add(1, "<< /ColorSpace << /DefaultRGB [/ICCBased 6 0 R] /Ix [/Indexed /DeviceRGB 1 (" +
             std::string(1000, 'x') + ")] >> >>");
  limits.max_total_decoded_content_size = 1000;
  auto run = executor();
  auto result = run.record_color_space(PdfObject::name("Ix"), dictionary(1), dictionary(1),
                                       false, "page 1/cs", nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, PdfError::Kind::TotalContentDecodeLimit);
  EXPECT_EQ(result.error().a, 1000U);
}

// Only Icc is recorded as an inherited name. Gray maps straight to a device family, and Ref
// reaches /CMYK through object 9, which is a device abbreviation, so a device space is left out
// even behind a reference.
TEST_F(ColorSpaceRecording, InheritedNamesLeaveOutDeviceSpaces) {
  add(1, "<< /ColorSpace << /Gray /DeviceGray /Icc [/ICCBased 6 0 R] /Ref 9 0 R >> >>");
  add(9, "/CMYK");
  auto run = executor();
  const PdfDictionary *resources = dictionary(1);
  InheritedResourceNames names;
  for (std::string_view name : {"Gray", "Icc", "Ref"})
    ASSERT_TRUE(
        run.record_color_space(PdfObject::name(std::string(name)), resources, resources, true,
                               "page 1/cs", &names)
            .has_value());
  EXPECT_EQ(names, (InheritedResourceNames{"Icc"}));
}

TEST_F(ColorSpaceRecording, NamesNeverLoop) {
  // A Default space substitutes once; family names are never resources; a resource name met
  // twice ends the chain on a name that is no colour space; a Default that is no colour space is
  // ignored.
  add(1, "<< /ColorSpace << /DefaultRGB /DeviceRGB /DefaultGray /G /DefaultCMYK [/Separation "
         "/S /DeviceCMYK 8 0 R] /Pattern /Pattern /A /B /B /A >> >>");
  const PdfDictionary *resources = dictionary(1);
  // Runs under both default and unlimited limits, so the chains must end without depending on a
  // depth limit.
  for (SafetyLimits chosen : {SafetyLimits{}, SafetyLimits::unlimited()}) {
    limits = chosen;
    auto run = executor();
    struct Case {
      std::string_view name;
      std::string_view value;
      bool is_color_space;
    };
    // DeviceRGB meets DefaultRGB /DeviceRGB and stops there. G becomes /DeviceGray, and
    // DefaultGray /G is not applied again. CMYK takes the Separation array without replacing its
    // DeviceCMYK alternate. The resource /Pattern keeps the family name. A goes to B and back to
    // A, ending on /A, which is no colour space.
    for (const Case &c : {Case{"DeviceRGB", "/DeviceRGB", true}, Case{"G", "/DeviceGray", true},
                          Case{"CMYK", "[/Separation, /S, /DeviceCMYK, 8 0 R]", true},
                          Case{"Pattern", "/Pattern", true}, Case{"A", "/A", false}}) {
      auto value = run.resolve_color_space(PdfObject::name(std::string(c.name)), resources,
                                           resources, false, nullptr, 0);
      ASSERT_TRUE(value.has_value()) << c.name;
      EXPECT_EQ(text_of(*value), c.value);
      auto selection = run.record_color_space(PdfObject::name(std::string(c.name)), resources,
                                              resources, false, "page 1/cs", nullptr);
      ASSERT_TRUE(selection.has_value()) << c.name;
      EXPECT_EQ(selection->is_color_space, c.is_color_space) << c.name;
    }
    // The operator path, with DefaultRGB naming /DeviceRGB, must also finish rather than
    // substitute repeatedly.
    auto operator_result =
        run.record_default_color_space("DefaultRGB", "DeviceRGB", resources, resources, "page 1");
    ASSERT_TRUE(operator_result.has_value());
  }
}

TEST_F(ColorSpaceRecording, LongChainsOfNestedSpaces) {
  // Objects 100.. are Indexed spaces, each based on the next; the last on /DeviceGray, which
  // the DefaultGray ICC space replaces: every array on the way is rebuilt around it.
  auto chain = [&](uint32_t length) {
    // Object 100+i uses 101+i as its base, and only the last object names /DeviceGray. Calling
    // chain again with a larger length therefore overwrites the old last object with a reference
    // onward.
    for (uint32_t i = 0; i < length; ++i)
      add(100 + i, "[/Indexed " +
                       (i + 1 < length ? std::to_string(101 + i) + " 0 R" : "/DeviceGray") +
                       " 1 (ab)]");
  };
  add(1, "<< /ColorSpace << /DefaultGray [/ICCBased 6 0 R] /Ix 100 0 R >> >>");
  chain(100);
  auto run = executor();
  auto value = run.resolve_color_space(PdfObject::name("Ix"), dictionary(1), dictionary(1),
                                       false, nullptr, 0);
  ASSERT_TRUE(value.has_value());
  // Built from the inside out: the innermost base is DefaultGray's array, wrapped in 100 Indexed
  // layers with hival 1 and lookup ab.
  std::string expected = "[/ICCBased, 6 0 R]";
  for (int i = 0; i < 100; ++i)
    expected = "[/Indexed, " + expected + ", 1, ab]";
  EXPECT_EQ(text_of(*value), expected);

  // Past the depth limit, and past the fixed ceiling when there is no limit.
  chain(600);
  // With 600 links, objects 100 to 699, the chain exceeds the default depth limit and, under
  // unlimited limits, the fixed ceiling; both cases give ReferenceDepth.
  for (SafetyLimits chosen : {SafetyLimits{}, SafetyLimits::unlimited()}) {
    limits = chosen;
    auto deep = executor().resolve_color_space(PdfObject::name("Ix"), dictionary(1),
                                               dictionary(1), false, nullptr, 0);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().kind, PdfError::Kind::ReferenceDepth);
  }
}

// Bad has an integer instead of a profile stream and still records, with both flags false. UP, a
// Pattern array with an underlying space, counts as a pattern just like the family name and the P
// resource.
TEST_F(ColorSpaceRecording, SelectionFlags) {
  add(1, "<< /ColorSpace << /C4 [/ICCBased 5 0 R] /C3 [/ICCBased 6 0 R] /C4Ref 7 0 R /P "
         "/Pattern /UP [/Pattern /DeviceRGB] /Bad [/ICCBased 12] >> >>");
  add(7, "[/ICCBased 5 0 R]");
  auto run = executor();
  const PdfDictionary *resources = dictionary(1);
  struct Case {
    std::string_view name;
    bool is_pattern;
    bool is_icc_cmyk;
  };
  // C4Ref shows that is_icc_cmyk follows the reference to object 7 before reading the profile's /N
  // 4.
  for (const Case &c : {Case{"C4", false, true}, Case{"C4Ref", false, true},
                        Case{"C3", false, false}, Case{"Bad", false, false},
                        Case{"P", true, false}, Case{"UP", true, false},
                        Case{"Pattern", true, false}, Case{"DeviceCMYK", false, false}}) {
    auto selection = run.record_color_space(PdfObject::name(std::string(c.name)), resources,
                                            resources, false, "page 1/cs", nullptr);
    ASSERT_TRUE(selection.has_value()) << c.name;
    EXPECT_EQ(selection->is_pattern, c.is_pattern) << c.name;
    EXPECT_EQ(selection->is_icc_cmyk, c.is_icc_cmyk) << c.name;
  }
}

// A selection equal to the previous one in both value and context is not stored again. The 1000 A
// selections on cs give one entry, then A, B, A on CS give three, and the final repeated A gives
// none: four in all.
TEST_F(ColorSpaceRecording, RunsOfOneSelectionAreStoredOnce) {
  add(1, "<< /ColorSpace << /A [/ICCBased 5 0 R] /B [/ICCBased 6 0 R] >> >>");
  auto run = executor();
  const PdfDictionary *resources = dictionary(1);
  auto select = [&](std::string_view name, std::string_view context) {
    ASSERT_TRUE(run.record_color_space(PdfObject::name(std::string(name)), resources, resources,
                                       false, context, nullptr)
                    .has_value());
  };
  for (int i = 0; i < 1000; ++i)
    select("A", "page 1/cs");
  select("A", "page 1/CS");
  select("B", "page 1/CS");
  select("A", "page 1/CS");
  select("A", "page 1/CS");
  const auto &selected = run.summary().selected_color_spaces;
  ASSERT_EQ(selected.size(), 4U);
  EXPECT_EQ(*selected[0].context, "page 1/cs");
  EXPECT_EQ(*selected[1].context, "page 1/CS");
  EXPECT_EQ(text_of(selected[2].value), "[/ICCBased, 6 0 R]");
  // Values and contexts are shared, not copied per selection.
  EXPECT_EQ(selected[1].value, selected[3].value);
  // The contexts are shared pointers, so the separately recorded selected[1] and selected[3] point
  // to one string.
  EXPECT_EQ(selected[1].context, selected[3].context);
}

// Object 2 is an empty content resource dictionary, so the lookup falls back to the page resources
// in object 1; the recorded context is the given one with the Default name appended.
TEST_F(ColorSpaceRecording, DefaultSpaceOfAColourOperator) {
  add(1, "<< /ColorSpace << /DefaultCMYK [/ICCBased 5 0 R] >> >>");
  add(2, "<< >>");
  auto run = executor();
  // The content's own resources first, then the page's.
  ASSERT_TRUE(run.record_default_color_space("DefaultCMYK", "DeviceCMYK", dictionary(2),
                                             dictionary(1), "page 1/XObject /Fm0")
                  .has_value());
  // No DefaultRGB exists in either dictionary, so the device name itself is recorded.
  ASSERT_TRUE(run.record_default_color_space("DefaultRGB", "DeviceRGB", dictionary(2),
                                             dictionary(1), "page 1")
                  .has_value());
  const auto &selected = run.summary().selected_color_spaces;
  ASSERT_EQ(selected.size(), 2U);
  EXPECT_EQ(*selected[0].context, "page 1/XObject /Fm0/DefaultCMYK");
  EXPECT_EQ(text_of(selected[0].value), "[/ICCBased, 5 0 R]");
  EXPECT_EQ(*selected[1].context, "page 1/DefaultRGB");
  EXPECT_EQ(text_of(selected[1].value), "/DeviceRGB");
}

// Object 2's /CS /DeviceRGB is replaced by DefaultRGB. Object 3 reaches its group through
// reference 4, whose /S is not Transparency but whose /CS is still recorded. Object 10's array
// /Group records nothing and is no error.
TEST_F(ColorSpaceRecording, GroupColourSpaceAndTransparency) {
  add(1, "<< /ColorSpace << /DefaultRGB [/ICCBased 6 0 R] >> >>");
  add(2, "<< /Group << /S /Transparency /CS /DeviceRGB >> >>");
  add(3, "<< /Group 4 0 R >>");
  add(4, "<< /S /Other /CS [/ICCBased 5 0 R] >>");
  add(10, "<< /Group [/S /Transparency] >>");
  auto run = executor();
  ASSERT_TRUE(
      run.record_group_color_space(*dictionary(2), dictionary(1), dictionary(1), "page 0/Group")
          .has_value());
  ASSERT_TRUE(
      run.record_group_color_space(*dictionary(3), dictionary(1), dictionary(1), "page 0/Group")
          .has_value());
  ASSERT_TRUE(
      run.record_group_color_space(*dictionary(10), dictionary(1), dictionary(1), "page 0/Group")
          .has_value());
  EXPECT_EQ(run.summary().pages_with_transparency, (std::set<uint32_t>{0}));
  const auto &selected = run.summary().selected_color_spaces;
  ASSERT_EQ(selected.size(), 2U);
  EXPECT_EQ(text_of(selected[0].value), "[/ICCBased, 6 0 R]");
  EXPECT_EQ(text_of(selected[1].value), "[/ICCBased, 5 0 R]");
}

} // namespace
} // namespace velt
