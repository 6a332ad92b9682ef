// ToUnicode CMaps (replacement, ligatures, the mapping limit, destinations checked per piece),
// CID widths and the CIDToGIDMap.
#include "validation/fonts/cmap.hpp"

#include "pdf/parser.hpp"
#include "../parse_text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace velt::font_embedding {
namespace {

using namespace std::string_literals;
using Map = std::map<std::string, std::string>;

std::string bfchar(std::string_view entries, int count = 1) {
  return std::to_string(count) + " beginbfchar " + std::string(entries) + " endbfchar";
}
std::string bfrange(std::string_view entries, int count = 1) {
  return std::to_string(count) + " beginbfrange " + std::string(entries) + " endbfrange";
}

std::optional<UnicodeCmap> parsed(std::string_view text, uint64_t limit = 1000000) {
  SafetyLimits limits;
  limits.max_unicode_cmap_mappings = limit;
  auto cmap = UnicodeCmap::parse(text, limits);
  EXPECT_TRUE(cmap.has_value()) << text;
  return cmap ? std::move(*cmap) : std::nullopt;
}

Map mappings(std::string_view text) {
  const auto cmap = parsed(text);
  return cmap ? cmap->mappings(100) : Map{{"absent", ""}};
}

TEST(UnicodeCmap, Mappings) {
  EXPECT_EQ(mappings(bfrange("<0000> <0002> <0041>")),
            (Map{{"\0\0"s, "\0A"s}, {"\0\1"s, "\0B"s}, {"\0\2"s, "\0C"s}}));
  // Destinations up to four bytes carry across bytes as before.
  EXPECT_EQ(mappings(bfrange("<10> <12> <00FF>")),
            (Map{{"\x10"s, "\0\xFF"s}, {"\x11"s, "\1\0"s}, {"\x12"s, "\1\1"s}}));
  // A ligature keeps all its units; only the last one runs.
  EXPECT_EQ(mappings(bfrange("<01> <02> <004600460049>")),
            (Map{{"\1"s, "\0F\0F\0I"s}, {"\2"s, "\0F\0F\0J"s}}));
  // Compact entries, and a later entry replacing part of an earlier range.
  EXPECT_EQ(mappings(bfrange("<00> <03> <0041>") + " " + bfchar("<01><0061><02><0062>", 2)),
            (Map{{"\0"s, "\0A"s}, {"\1"s, "\0a"s}, {"\2"s, "\0b"s}, {"\3"s, "\0D"s}}));
  EXPECT_EQ(mappings(bfchar("<01> <0061>") + " " + bfrange("<00> <02> <0041>")),
            (Map{{"\0"s, "\0A"s}, {"\1"s, "\0B"s}, {"\2"s, "\0C"s}}));
  // A range onto an array: one destination per code, each an entry of its own; white space
  // inside a hexadecimal string is ignored.
  EXPECT_EQ(mappings(bfrange("<0000> <0002> [<0041> <0066 0069> <0043>]")),
            (Map{{"\0\0"s, "\0A"s}, {"\0\1"s, "\0f\0i"s}, {"\0\2"s, "\0C"s}}));
  // Sources longer than eight bytes, across a carry of their low eight bytes.
  EXPECT_EQ(mappings(bfrange("<01FFFFFFFFFFFFFFFF> <020000000000000000> <0030>")),
            (Map{{"\1\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s, "\0" "0"s},
                 {"\2\0\0\0\0\0\0\0\0"s, "\0" "1"s}}));
}

TEST(UnicodeCmap, MalformedIsAbsent) {
  for (const std::string &text : {
           bfrange("<0000> <0002> [<0041> <0042>]"),              // one string short
           bfrange("<0000> <0001> [<0041> <0042> <0043>]"),       // one string too many
           bfrange("<0000> <0001> [<0041> <0042>"),               // never closed
           bfrange("<0000> <0001> [<0041> 7]"),                   // not a string
           bfchar("<01> <D800>"),           // unpaired high surrogate
           bfchar("<01> <DC00>"),           // unpaired low surrogate
           bfchar("<01> <41>"),             // odd length
           bfrange("<0002> <0000> <0041>"), // start > end
           bfrange("<00> <0001> <0041>"),   // lengths differ
           bfrange("<000000> <010000> <0041>"), // span 65,536
           bfchar("<01> <0041>", 3),        // runs out of tokens
           bfchar("<0> <0041>"),            // odd hex digits
           "no sections at all"s,
           // A range whose last unit runs into the surrogates.
           bfrange("<00> <05> <D7FE>"),
           // A range running into the carried unit: D7FF FFFF + 1 = D800 0000.
           bfrange("<00> <01> <D7FFFFFF>"),
       }) {
    EXPECT_FALSE(parsed(text)) << text;
  }
  // A span of exactly 65,535 is read (and counted: 65,536 mappings), though a last unit running
  // through all values meets the surrogates; one of 65,536 is malformed before it is counted.
  SafetyLimits limits;
  limits.max_unicode_cmap_mappings = 65536;
  const auto full = UnicodeCmap::parse(bfrange("<000000> <00FFFF> <0041>"), limits);
  ASSERT_TRUE(full.has_value());
  EXPECT_FALSE(*full);
  limits.max_unicode_cmap_mappings = 65535;
  EXPECT_FALSE(UnicodeCmap::parse(bfrange("<000000> <00FFFF> <0041>"), limits).has_value());
  EXPECT_TRUE(UnicodeCmap::parse(bfrange("<000000> <010000> <0041>"), limits).has_value());
  // A surrogate pair whose low unit runs is fine.
  EXPECT_TRUE(parsed(bfrange("<00> <03> <D83DDE00>")));
  EXPECT_TRUE(parsed(bfchar("<01> <D83DDE00>")));
}

TEST(UnicodeCmap, ReservedValuesAndLookups) {
  const auto reserved = parsed(bfchar("<01> <0000>"));
  ASSERT_TRUE(reserved);
  EXPECT_TRUE(reserved->has_reserved_values());
  // Reached only inside a range, and only after a carry.
  EXPECT_TRUE(parsed(bfrange("<00> <10> <FEF0>"))->has_reserved_values());
  EXPECT_TRUE(parsed(bfrange("<00> <03> <0041FFFE>"))->has_reserved_values());
  EXPECT_FALSE(parsed(bfrange("<00> <03> <0041FFF0>"))->has_reserved_values());
  // A replaced destination no longer counts.
  EXPECT_FALSE(parsed(bfchar("<01> <FEFF> <01> <0041>", 2))->has_reserved_values());

  const auto cmap = parsed(bfrange("<0000> <00FF> <E000>") + " " + bfchar("<0101> <0041>"));
  ASSERT_TRUE(cmap);
  EXPECT_TRUE(cmap->maps_usable("\x01\x01"s));
  EXPECT_FALSE(cmap->maps_usable("\x01\x02"s));
  EXPECT_FALSE(cmap->maps_usable("\x01"s));
  EXPECT_TRUE(cmap->maps_pua("\x00\x10"s));
  EXPECT_FALSE(cmap->maps_pua("\x01\x01"s));
  // A supplementary private-use character through a surrogate pair.
  EXPECT_TRUE(parsed(bfchar("<01> <DB80DC00>"))->maps_pua("\x01"));
}

TEST(UnicodeCmap, MappingLimit) {
  SafetyLimits limits;
  limits.max_unicode_cmap_mappings = 10;
  const auto over = UnicodeCmap::parse(bfrange("<0000> <000F> <0041>"), limits);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(),
            "ToUnicode CMap expands to 16 mappings, exceeding the configured 10-mapping limit "
            "(raise it with max_unicode_cmap_mappings)");
  EXPECT_TRUE(UnicodeCmap::parse(bfrange("<0000> <0009> <0041>"), limits).has_value());
  // Reading stops at a malformed entry before the limit is reached.
  const auto malformed =
      UnicodeCmap::parse(bfrange("<00> <01> [<0041>] <0000> <00FF> <0041>", 2), limits);
  ASSERT_TRUE(malformed.has_value());
  EXPECT_FALSE(*malformed);

  // Each element of an array destination counts once.
  std::string elements;
  for (int i = 0; i < 11; ++i) elements += " <0041>";
  const auto array = UnicodeCmap::parse(bfrange("<00> <0A> [" + elements + "]"), limits);
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error().a, 11u);

  // 10^5 full-span ranges fail at the limit without expanding anything.
  std::string many = "100000 beginbfrange";
  for (int i = 0; i < 100000; ++i) {
    many += " <0000> <FFFF> <0041>";
  }
  const auto huge = UnicodeCmap::parse(many, SafetyLimits{});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, PdfError::Kind::UnicodeCmapMappingLimit);
  EXPECT_EQ(huge.error().a, 16 * 65536u);
}

TEST(UnicodeCmap, ValidUnicodeBytes) {
  EXPECT_TRUE(valid_unicode_bytes("\0A"s));
  EXPECT_TRUE(valid_unicode_bytes("\xD8\x3D\xDE\x00"s));
  EXPECT_FALSE(valid_unicode_bytes(""));
  EXPECT_FALSE(valid_unicode_bytes("\0"s));
  EXPECT_FALSE(valid_unicode_bytes("\xDE\x00\xD8\x3D"s));
  EXPECT_FALSE(valid_unicode_bytes("\xD8\x3D\0A"s));
}

CidWidths widths(std::string_view font) {
  const LoadedDocument document;
  const PdfObject object = test_support::parse_text(font);
  auto result = parse_cid_widths(document, *object.as_dictionary(), SafetyLimits{});
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : CidWidths{};
}

TEST(CidWidths, GroupsDefaultAndTruncation) {
  const auto plain = widths("<< /W [1 [500 600] 10 20 700] /DW 1000 >>");
  EXPECT_FALSE(plain.truncated);
  EXPECT_EQ(plain.width_for(2), 600.0);
  EXPECT_EQ(plain.width_for(15), 700.0);
  EXPECT_EQ(plain.width_for(5), 1000.0);
  EXPECT_EQ(widths("<< /W [1 [500 600] 10 20 700] >>").width_for(5), std::nullopt);

  const auto cut = widths("<< /W [1 [500 600] (x) 20 700] /DW 1000 >>");
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.width_for(1), 500.0);
  EXPECT_EQ(cut.width_for(15), std::nullopt);

  // The first covering group wins; a hole in a Singles group stays a hole.
  const auto overlap = widths("<< /W [5 [/x 400] 0 10 300 65535 65535 1.5] /DW 9 >>");
  EXPECT_EQ(overlap.width_for(5), std::nullopt);
  EXPECT_EQ(overlap.width_for(6), 400.0);
  EXPECT_EQ(overlap.width_for(7), 300.0);
  EXPECT_EQ(overlap.width_for(11), 9.0);
  EXPECT_EQ(overlap.width_for(65535), 1.5);
  EXPECT_EQ(widths("<< /W [3 [[1] 2]] >>").width_for(3), std::nullopt);

  for (const char *bad : {"<< /W [70000 [1]] >>", "<< /W [-1 [1]] >>", "<< /W [1 2] >>",
                          "<< /W [1 70000 5] >>", "<< /W [1] >>"}) {
    EXPECT_TRUE(widths(bad).truncated) << bad;
  }
  // A Singles group reaching past 65,535 covers up to it.
  EXPECT_EQ(widths("<< /W [65535 [7 8 9]] >>").width_for(65535), 7.0);
}

TEST(CidToGidMap, TableEnds) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0, 5, 1, 2, 9});
  const auto map = CidToGidMap::table(bytes);
  EXPECT_EQ(map.glyph_for(0), 5);
  EXPECT_EQ(map.glyph_for(1), 0x0102);
  EXPECT_EQ(map.glyph_for(2), std::nullopt); // a lone last byte
  EXPECT_EQ(map.glyph_for(65535), std::nullopt);
  std::vector<uint8_t> full(131072, 0);
  full[131070] = 0xAB;
  full[131071] = 0xCD;
  EXPECT_EQ(CidToGidMap::table(std::make_shared<const std::vector<uint8_t>>(full)).glyph_for(65535),
            0xABCD);
  EXPECT_EQ(CidToGidMap::identity().glyph_for(65535), 65535);
  EXPECT_EQ(CidToGidMap::unavailable().glyph_for(0), std::nullopt);

  const LoadedDocument document;
  for (const auto &[text, valid] : std::vector<std::pair<std::string, bool>>{
           {"/Identity", true}, {"/identity", false}, {"(Identity)", false}, {"null", false}}) {
    const PdfObject value = test_support::parse_text(text);
    EXPECT_EQ(valid_cid_to_gid_map(document, &value, SafetyLimits{}), valid) << text;
  }
  EXPECT_EQ(valid_cid_to_gid_map(document, nullptr, SafetyLimits{}), false);
}

} // namespace
} // namespace velt::font_embedding
