// Encoding CMaps: tokens, the fact readers, parsing and decoding (with usecmap bases from the
// predefined table), and the table itself.
#include "validation/fonts/cmap.hpp"
#include "validation/fonts/predefined_cmaps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velt::font_embedding {
namespace {

using namespace std::string_literals;

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  for (const auto token : cmap_tokens(text)) {
    out.emplace_back(token);
  }
  return out;
}

TEST(CmapTokens, WhitespaceCommentsAndDelimiters) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens("<0000><0002><0041>"), (V{"<0000>", "<0002>", "<0041>"}));
  EXPECT_EQ(tokens("/Registry (Adobe Systems) % a comment <01>\r1 begincidchar"),
            (V{"/Registry", "(Adobe Systems)", "1", "begincidchar"}));
  // NUL and 0B are not whitespace here; 0C is, and it ends a comment.
  EXPECT_EQ(tokens("a\0b\x0b" "c\x0c" "d %x\x0c" "e"s), (V{"a\0b\x0b" "c"s, "d", "e"}));
  // Brackets, braces and dictionary marks are tokens of their own; names end at delimiters; a
  // hexadecimal string keeps the white space inside it.
  EXPECT_EQ(tokens("[<0041> <00 42>] /WMode/H usecmap<</A 1>>{x}"),
            (V{"[", "<0041>", "<00 42>", "]", "/WMode", "/H", "usecmap", "<<", "/A", "1", ">>",
               "{", "x", "}"}));
  EXPECT_EQ(tokens("(a (b) \\) c) d"), (V{"(a (b) \\) c)", "d"}));
  EXPECT_EQ(tokens("%only\n"), V{});
}

TEST(CmapTokens, Parsers) {
  EXPECT_EQ(parse_cmap_code("<00ff>"), (CmapCode{2, 0xFF}));
  EXPECT_EQ(parse_cmap_code("<FFFFFFFF>"), (CmapCode{4, 0xFFFFFFFF}));
  EXPECT_EQ(parse_cmap_code("<00\nff>"), (CmapCode{2, 0xFF}));
  for (const char *bad : {"<>", "<0>", "<000>", "<0000000000>", "<0g>", "0000", "[<00>", "<<>>"}) {
    EXPECT_EQ(parse_cmap_code(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_cmap_bytes("<0046004600490000>"), "\0F\0F\0I\0\0"s);
  EXPECT_EQ(parse_cmap_bytes("<004>"), std::nullopt);
  EXPECT_EQ(parse_cmap_bytes("[<0041>]"), std::nullopt);
  EXPECT_EQ(parse_cmap_integer("+12"), 12u);
  EXPECT_EQ(parse_cmap_integer("4294967295"), 4294967295u);
  // Refused rather than wrapped.
  EXPECT_EQ(parse_cmap_integer("4294967296"), std::nullopt);
  EXPECT_EQ(parse_cmap_integer("00000000000000000000007"), 7u);
  for (const char *bad : {"", "+", "-1", "1.0", "0x10"}) {
    EXPECT_EQ(parse_cmap_integer(bad), std::nullopt) << bad;
  }
}

TEST(CmapFacts, UsecmapWModeMaximalCidAndSystemInfo) {
  EXPECT_EQ(cmap_usecmap_name("/CMapName /X def /UniJIS-UCS2-H usecmap"), "UniJIS-UCS2-H");
  EXPECT_EQ(cmap_usecmap_name("usecmap /A usecmap"), "A");
  EXPECT_EQ(cmap_usecmap_name("(A) usecmap"), std::nullopt);

  EXPECT_EQ(cmap_content_wmode("/WMode 1 def"), 1);
  EXPECT_EQ(cmap_content_wmode("/WMode -7 def"), -7);
  EXPECT_EQ(cmap_content_wmode("/WMode 99999999999999999999 def"), std::nullopt);
  EXPECT_EQ(cmap_content_wmode("/WMode x /WMode +2"), 2);
  // A commented value does not count; "n /WMode exch def" sets the mode as well.
  EXPECT_EQ(cmap_content_wmode("% /WMode 3\n/WMode 4"), 4);
  EXPECT_EQ(cmap_content_wmode("/CMapType 1 def 1 /WMode exch def"), 1);
  EXPECT_EQ(cmap_content_wmode("/WMode 16#1 def"), 1);

  EXPECT_EQ(cmap_maximal_cid("2 begincidchar <01> 5 <02> 9 endcidchar"), 9u);
  EXPECT_EQ(cmap_maximal_cid("1 begincidrange <0000> <00FF> 65500 endcidrange"), 65755u);
  // First CIDs near 2^32 are summed in 64 bits.
  EXPECT_EQ(cmap_maximal_cid("1 begincidrange <0000> <FFFF> 4294967295 endcidrange"),
            4294967295ull + 0xFFFF);
  // end < start is skipped; no qualifying entry is absent.
  EXPECT_EQ(cmap_maximal_cid("1 begincidrange <0010> <0001> 70000 endcidrange"), std::nullopt);
  // A huge count reads the entries present, and stops at the end keyword.
  EXPECT_EQ(cmap_maximal_cid("4294967295 begincidchar <01> 3 endcidchar 1 begincodespacerange "
                             "<00> 70000"),
            3u);

  const auto info = cmap_bytes_system_info(
      "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def "
      "/Supplement 6 def end def");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (CidSystemInfo{"Adobe", "Japan1", 6}));
  EXPECT_EQ(cmap_bytes_system_info("/Registry (Adobe) /Ordering (Japan1)"), std::nullopt);
  // A literal string is one token, spaces and all.
  EXPECT_EQ(cmap_bytes_system_info("/Registry (Ad obe) /Ordering (J) /Supplement 1"),
            (CidSystemInfo{"Ad obe", "J", 1}));
}

TEST(CmapFacts, Table118) {
  for (const char *name : {"UniJIS-UCS2-H", "H", "V", "Identity-H", "KSCpc-EUC-H", "GBK2K-V"}) {
    EXPECT_TRUE(is_pdfa_2_3_predefined_cmap(name)) << name;
  }
  for (const char *name : {"GBT-H", "UniGB-UTF8-H", "90pv-RKSJ-V", "KSCpc-EUC-V", "h", ""}) {
    EXPECT_FALSE(is_pdfa_2_3_predefined_cmap(name)) << name;
  }
}

constexpr std::string_view kTwoRanges =
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "2 begincidrange <0000> <00FF> 0 <0100> <01FF> 256 endcidrange";

std::optional<std::vector<uint16_t>> decode(const SharedParsedCmap &cmap, std::string_view bytes) {
  return cmap ? cmap->decode(bytes) : std::nullopt;
}

TEST(ParsedCmap, Decoding) {
  using C = std::vector<uint16_t>;
  const auto cmap = parse_cmap_with_predefined_bases(kTwoRanges);
  EXPECT_EQ(decode(cmap, "\x00\x10"s), (C{16}));
  EXPECT_EQ(decode(cmap, "\x01\x10\x00\x01"s), (C{272, 1}));
  // Claimed but unmapped, and an odd trailing byte no code space claims.
  EXPECT_EQ(decode(cmap, "\x02\x00"s), std::nullopt);
  EXPECT_EQ(decode(cmap, "\x00\x10\x00"s), std::nullopt);

  // Without code spaces any input decodes to nothing; codes() refuses it.
  const auto no_spaces = parse_cmap(kTwoRanges.substr(kTwoRanges.find('\n') + 1));
  ASSERT_TRUE(no_spaces);
  EXPECT_EQ(no_spaces->decode("\x00\x10"s), C{});
  EXPECT_EQ(no_spaces->codes("\x00\x10"s), std::nullopt);

  // A declared count larger than the entries present reads those present.
  const auto counted = parse_cmap("1 begincodespacerange <00> <FF> endcodespacerange "
                                  "100 begincidchar <01> 7 <02> 8 <03> 9 endcidchar");
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->chars().size(), 3u);
  EXPECT_EQ(counted->decode("\x01\x02\x03"), (C{7, 8, 9}));

  // A count past the entries stops at the section's end keyword, so the next section is read
  // as itself and not as entries of this one.
  const auto next = parse_cmap("1 begincodespacerange <00> <FF> endcodespacerange "
                               "4 begincidchar <01> 3 endcidchar "
                               "1 begincidrange <00> <01> 5 endcidrange");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->decode("\x01\x00"s), (C{3, 5}));

  // Overlapping ranges: the first in reading order wins; a char beats any range; notdef last.
  const auto overlap = parse_cmap(
      "1 begincodespacerange <00> <FF> endcodespacerange "
      "2 begincidrange <10> <30> 100 <00> <FF> 1000 endcidrange "
      "1 begincidchar <20> 5 endcidchar 1 beginnotdefrange <00> <FF> 1 endnotdefrange");
  ASSERT_TRUE(overlap);
  EXPECT_EQ(overlap->decode("\x10\x20\x31\x05"), (C{100, 5, 1049, 1005}));

  // Mixed code lengths: the shortest claiming length wins.
  const auto mixed = parse_cmap("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
                                "1 begincidrange <00> <80> 1 endcidrange "
                                "1 begincidrange <8140> <9FFC> 633 endcidrange");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->decode("\x41\x81\x41"), (C{66, 634}));
  const auto codes = mixed->codes("\x41\x81\x41");
  ASSERT_TRUE(codes);
  EXPECT_EQ(codes->size(), 2u);

  // Unusable entries are skipped; nothing usable is absent.
  EXPECT_FALSE(parse_cmap("1 begincidrange <00FF> <0000> 0 endcidrange"));
  EXPECT_FALSE(parse_cmap("1 begincidrange <0000> <FFFF> 1 endcidrange"));
  EXPECT_FALSE(parse_cmap("1 begincidchar <0000000001> 1 endcidchar"));
  EXPECT_FALSE(parse_cmap("1 begincodespacerange <00> <0000> endcodespacerange"));
  EXPECT_FALSE(parse_cmap("begincidchar"));
}

TEST(ParsedCmap, PredefinedBases) {
  using C = std::vector<uint16_t>;
  const auto base = predefined_cmaps::get("UniJIS-UCS2-H");
  ASSERT_TRUE(base);
  const auto base_cmap = parse_cmap_with_predefined_bases(*base);
  ASSERT_TRUE(base_cmap);
  const auto a = base_cmap->decode("\x00\x41"s);
  ASSERT_TRUE(a && a->size() == 1);

  PredefinedCmapCache cache;
  const auto extended = parse_cmap_with_predefined_bases(
      "/UniJIS-UCS2-H usecmap 1 begincidchar <0041> 9999 endcidchar", &cache);
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->decode("\x00\x41"s), (C{9999}));
  EXPECT_EQ(extended->decode("\x00\x42"s), base_cmap->decode("\x00\x42"s));
  // The cache parses a predefined base once and shares it.
  const auto again = parse_cmap_with_predefined_bases("/UniJIS-UCS2-H usecmap", &cache);
  EXPECT_EQ(again, extended->base());

  // A vertical CMap over its horizontal base (a predefined chain).
  const auto vertical = parse_cmap_with_predefined_bases(*predefined_cmaps::get("UniJIS-UCS2-V"));
  ASSERT_TRUE(vertical && vertical->base());

  // Identity base.
  const auto identity = parse_cmap_with_predefined_bases("/Identity-H usecmap");
  EXPECT_EQ(decode(identity, "\x12\x34"s), (C{0x1234}));
  EXPECT_TRUE(cmap_uses_identity_base("/Identity-V usecmap"));
  EXPECT_FALSE(cmap_has_explicit_mappings("/Identity-V usecmap"));
  EXPECT_TRUE(cmap_has_explicit_mappings("0 beginnotdefrange endnotdefrange"));

  // Cycles and depth: a name already in the chain makes the result absent.
  std::set<std::string> active{"Self"};
  EXPECT_FALSE(parse_cmap_with_bases(
      "/Self usecmap 1 begincidchar <01> 1 endcidchar", active, 0));
  std::set<std::string> none;
  EXPECT_FALSE(parse_cmap_with_bases(kTwoRanges, none, 17));
  EXPECT_TRUE(parse_cmap_with_bases(kTwoRanges, none, 16));
  // Names outside the table give no base and never reach the file system.
  for (const std::string &name : {"../../x"s, "a/b"s, "H\0"s, "/H"s, "Foo"s}) {
    const auto own = parse_cmap_with_predefined_bases(
        "/" + name + " usecmap 1 begincodespacerange <00> <FF> endcodespacerange");
    ASSERT_TRUE(own) << name;
    EXPECT_FALSE(own->base()) << name;
  }
}

TEST(CmapDecoder, IdentityAndUnavailable) {
  using C = std::vector<uint16_t>;
  const auto identity = CmapDecoder::identity_bytes();
  EXPECT_EQ(identity.decode("\x01\x02\x03"), (C{0x0102, 0x03}));
  EXPECT_EQ(identity.codes("\x01\x02\x03")->size(), 1u);
  EXPECT_EQ(CmapDecoder::unavailable().decode("\x01"), std::nullopt);
  EXPECT_EQ(CmapDecoder::parsed(nullptr).kind(), CmapDecoder::Kind::Unavailable);
}

TEST(PredefinedCmaps, ExactlyTheTableNames) {
  ASSERT_EQ(predefined_cmaps::names().size(), 82u);
  for (const std::string_view name : predefined_cmaps::names()) {
    const auto text = predefined_cmaps::get(name);
    ASSERT_TRUE(text) << name;
    EXPECT_NE(text->find("%!PS-Adobe-3.0 Resource-CMap"), std::string::npos) << name;
    EXPECT_TRUE(cmap_bytes_system_info(*text)) << name;
    // The encoding CMaps parse; the UCS2 ones map CIDs to Unicode and are bfrange data.
    if (!name.starts_with("Adobe-")) {
      EXPECT_TRUE(parse_cmap_with_predefined_bases(*text)) << name;
    }
  }
  for (const std::string &name : {"Foo"s, "/H"s, "H\0"s, "h"s, ""s, "Identity-H "s}) {
    EXPECT_FALSE(predefined_cmaps::contains(name)) << name;
    EXPECT_FALSE(predefined_cmaps::get(name)) << name;
  }
  const auto info = cmap_bytes_system_info(*predefined_cmaps::get("UniJIS-UCS2-H"));
  EXPECT_EQ(info, (CidSystemInfo{"Adobe", "Japan1", 4}));
}

} // namespace
} // namespace velt::font_embedding
