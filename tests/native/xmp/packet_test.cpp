#include "validation/xmp/packet.hpp"

#include "xmp_test_packets.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velt {
namespace {

using xmp_test::bytes_of;

std::string decode(std::string_view bytes) { return decode_xmp_packet(bytes_of(bytes)); }

TEST(DecodeXmpPacket, ReplacesWhatCannotBeDecoded) {
  using namespace std::string_literals;
  const std::string fffd = "\xEF\xBF\xBD";
  // UTF-32: a surrogate, a unit above U+10FFFF and a trailing partial unit.
  EXPECT_EQ(decode("\0\0\0a\0\0\xD8\x00\0\x11\0\0\0\0"s), "a" + fffd + fffd + fffd);
  EXPECT_EQ(decode("\xFF\xFE\0\0"
                   "b\0\0\0"s),
            "b");
  // UTF-16: a pair, an unpaired low surrogate and an odd trailing byte.
  EXPECT_EQ(decode("\0a\xD8\x3D\xDE\x00\xDC\x00\0"s), "a\xF0\x9F\x98\x80" + fffd + fffd);
  EXPECT_EQ(decode("\xFE\xFF\0z"s), "z");
  EXPECT_EQ(decode("z\0"s), "z");
  // UTF-8 with a mark; short inputs.
  EXPECT_EQ(decode("\xEF\xBB\xBFok"), "ok");
  EXPECT_EQ(decode("a"), "a");
  EXPECT_EQ(decode(""), "");
}

TEST(DecodeXmpPacket, RebuildsInvalidUtf8) {
  // Latin-1 above 0x9F, Windows-1252 below with the unassigned positions as spaces, intact
  // UTF-8 sequences kept, and the control characters repaired at once.
  EXPECT_EQ(decode("\xE9 \x93\x81\x8D\x8F\x90\x9D\xC3\xA9\x01&#2;\x7F"),
            "\xC3\xA9 \xE2\x80\x9C     \xC3\xA9   ");
  // A lead byte whose sequence does not fit stays a Latin-1 character.
  EXPECT_EQ(decode("\xA0\xE2\x82"), "\xC2\xA0\xC3\xA2\xE2\x80\x9A");
}

TEST(RepairXmlControls, ReplacesForbiddenControls) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a&#1;b", "a b"},
      {"&#00031;", " "},
      {"&#000031;", "&#000031;"}, // six digits are not a candidate
      {"&#x1F;&#x1f;&#x7F;", "   "},
      {"&#x0009;&#10;&#13;", "&#x0009;&#10;&#13;"},
      {"&#x00001;", "&#x00001;"}, // five hex digits are not a candidate
      {"&#127;", " "},
      {"&#128;", "&#128;"},
      {"&#1", "&#1"},
      {"\x0B\x0C\x7F\t\r\n", "   \t\r\n"},
      {"&amp;#1;", "&amp;#1;"},
  };
  for (const auto &[text, repaired] : cases)
    EXPECT_EQ(repair_xml_controls(text), repaired) << text;
}

TEST(XmpBytesLookUtf8, ReadsTheFirstBytes) {
  using namespace std::string_literals;
  EXPECT_TRUE(xmp_bytes_look_utf8(bytes_of("")));
  EXPECT_TRUE(xmp_bytes_look_utf8(bytes_of("\xFF")));
  EXPECT_TRUE(xmp_bytes_look_utf8(bytes_of("<?")));
  EXPECT_TRUE(xmp_bytes_look_utf8(bytes_of("\xEF\xBB")));
  EXPECT_FALSE(xmp_bytes_look_utf8(bytes_of("\xFF\xFE")));
  EXPECT_FALSE(xmp_bytes_look_utf8(bytes_of("\0<"s)));
  EXPECT_FALSE(xmp_bytes_look_utf8(bytes_of("<\0"s)));
}

} // namespace
} // namespace velt
