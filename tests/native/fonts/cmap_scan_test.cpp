// The CMap module through the scanner's font-stream cache: the document-wide CID scan, decoders
// cached per encoding object, ToUnicode CMaps parsed once (a malformed one remembered as
// absent), the CIDToGIDMap, and the decode total.
#include "validation/fonts/cmap.hpp"

#include "validation/fonts/font_embedding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velt::font_embedding {
namespace {

using namespace std::string_literals;

// Each test fills document_ with objects and then builds scanners over the fixture's document,
// limits and cache; because a scanner is made on demand, a test can change limits_ and take a
// fresh scanner, as LimitsEndTheScan does.
class CmapScan : public ::testing::Test {
protected:
  // A stream object whose data is `text` (kept alive by the fixture).
  void add_stream(uint32_t number, std::string text, std::vector<std::pair<std::string, PdfObject>> keys = {}) {
    // Each text sits behind its own unique_ptr so that growing texts_ never moves a string; moving
    // a std::string can relocate a short string's buffer and leave the stream data pointing at
    // freed bytes.
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    pdf::PdfStream stream;
    for (auto &[key, value] : keys) {
      stream.dictionary.set(key, std::move(value));
    }
    const std::string &data = *texts_.back();
    stream.data = {reinterpret_cast<const uint8_t *>(data.data()), data.size()};
    // Generation is always 0, and a second call with the same number replaces the earlier object.
    document_.objects[{number, 0}] = PdfObject(PdfObject::Value(std::move(stream)));
  }

  // decoded_before is the byte count the scanner starts with toward
  // max_total_decoded_content_size.
  Scanner scanner(uint64_t decoded_before = 0) {
    return Scanner(document_, limits_, content_cache_, decoded_before);
  }

  LoadedDocument document_;
  SafetyLimits limits_;
  ContentDecodeCache content_cache_;
  std::vector<std::unique_ptr<std::string>> texts_;
};

// Object 3 maps codes 0000 to 00FF onto CIDs from 65500, so its last CID is 65500 + 255 = 65755
// and fails; object 2 stops at exactly 65535 and passes; object 1 holds 99999 but is skipped.
TEST_F(CmapScan, DocumentWideCidScan) {
  add_stream(3, "1 begincidrange <0000> <00FF> 65500 endcidrange",
             {{"CMapName", PdfObject::name("Big")}});
  add_stream(2, "1 begincidchar <01> 65535 endcidchar", {{"CMapName", PdfObject::name("Fits")}});
  // Not a CMap stream: no /CMapName.
  add_stream(1, "1 begincidchar <01> 99999 endcidchar");
  auto s = scanner();
  const auto failures = inspect_all_embedded_cmap_cids(s);
  ASSERT_TRUE(failures.has_value());
  ASSERT_EQ(failures->size(), 1u);
  EXPECT_EQ((*failures)[0].object_id, (PdfObjectId{3, 0}));
  EXPECT_EQ((*failures)[0].description,
            "embedded CMap stream 3 0 contains a CID greater than 65,535");
  // Only the two /CMapName streams add to the decoded total, so object 1 was never decoded.
  EXPECT_EQ(s.total_decoded_stream_bytes(), texts_[0]->size() + texts_[1]->size());
}

TEST_F(CmapScan, DecodersAreCachedPerEncodingObject) {
  // A one-byte codespace with every code mapped to 100 + code, so bytes 01 and 02 decode to 101
  // and 102.
  add_stream(5, "/CMapName /X def 1 begincodespacerange <00> <FF> endcodespacerange "
                "1 begincidrange <00> <FF> 100 endcidrange");
  add_stream(6, "/Identity-H usecmap");
  // Two-byte codes: 0001 comes from its own cidchar entry as 7, while 0002 falls through to
  // Identity-H and stays 2.
  add_stream(7, "/Identity-H usecmap 1 begincidchar <0001> 7 endcidchar");
  // A bare name object, reached below through the reference 8 0 R.
  document_.objects[{8, 0}] = PdfObject::name("UniJIS-UCS2-H");
  auto s = scanner();
  const PdfObject embedded = PdfObject::reference({5, 0});
  const auto first = resolve_cmap_decoder(s, embedded);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->decode("\x01\x02"), (std::vector<uint16_t>{101, 102}));
  // The second lookup of object 5 must return the same CMap without adding decoded bytes, which
  // shows it came from the cache.
  const uint64_t total = s.total_decoded_stream_bytes();
  const auto again = resolve_cmap_decoder(s, embedded);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->cmap(), first->cmap());
  EXPECT_EQ(s.total_decoded_stream_bytes(), total);

  EXPECT_EQ(resolve_cmap_decoder(s, PdfObject::reference({6, 0}))->kind(),
            CmapDecoder::Kind::IdentityBytes);
  const auto explicit_over_identity = resolve_cmap_decoder(s, PdfObject::reference({7, 0}));
  EXPECT_EQ(explicit_over_identity->kind(), CmapDecoder::Kind::Parsed);
  EXPECT_EQ(explicit_over_identity->decode("\x00\x01\x00\x02"s), (std::vector<uint16_t>{7, 2}));

  // Names: Identity, a predefined CMap (parsed once per call and shared), anything else.
  EXPECT_EQ(resolve_cmap_decoder(s, PdfObject::name("Identity-V"))->kind(),
            CmapDecoder::Kind::IdentityBytes);
  const auto predefined = resolve_cmap_decoder(s, PdfObject::reference({8, 0}));
  const auto by_name = resolve_cmap_decoder(s, PdfObject::name("UniJIS-UCS2-H"));
  ASSERT_EQ(by_name->kind(), CmapDecoder::Kind::Parsed);
  EXPECT_EQ(by_name->cmap(), predefined->cmap());
  // A name that is neither Identity nor predefined, a non-name and null all give an Unavailable
  // decoder, not an error.
  for (const PdfObject &other : {PdfObject::name("MyCMap"), PdfObject::integer(1), PdfObject()}) {
    EXPECT_EQ(resolve_cmap_decoder(s, other)->kind(), CmapDecoder::Kind::Unavailable);
  }
}

TEST_F(CmapScan, UnicodeCmapsAndCidToGidMaps) {
  add_stream(10, "1 beginbfchar <01> <0041> endbfchar");
  add_stream(11, "1 beginbfchar <01> <D800> endbfchar");
  // Raw CIDToGIDMap bytes: CID 0 to glyph 5, CID 1 to glyph 6, and CID 2 lies past the end.
  add_stream(12, "\x00\x05\x00\x06"s);
  auto s = scanner();
  const PdfObject good = PdfObject::reference({10, 0});
  // The outer expected carries errors; the inner pointer is null when the CMap is malformed.
  const auto cmap = s.cached_unicode_cmap(good, *document_.objects[{10, 0}].as_stream());
  ASSERT_TRUE(cmap.has_value() && *cmap);
  EXPECT_TRUE((*cmap)->maps_usable("\x01"));
  // Asking again gives back the identical pointer.
  EXPECT_EQ(*s.cached_unicode_cmap(good, *document_.objects[{10, 0}].as_stream()), *cmap);

  const PdfObject bad = PdfObject::reference({11, 0});
  EXPECT_EQ(*s.cached_unicode_cmap(bad, *document_.objects[{11, 0}].as_stream()), nullptr);
  // The null result is stored too, so the malformed stream is not parsed again.
  EXPECT_TRUE(s.unicode_cmaps.contains({11, 0}));

  const PdfObject table_ref = PdfObject::reference({12, 0});
  const auto table = resolve_cid_to_gid_map(s, &table_ref);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->glyph_for(1), 6);
  EXPECT_EQ(table->glyph_for(2), std::nullopt);
  const PdfObject identity = PdfObject::name("Identity");
  EXPECT_EQ(resolve_cid_to_gid_map(s, &identity)->kind(), CidToGidMap::Kind::Identity);
  // No entry at all is Unavailable rather than an error.
  EXPECT_EQ(resolve_cid_to_gid_map(s, nullptr)->kind(), CidToGidMap::Kind::Unavailable);
}

TEST_F(CmapScan, LimitsEndTheScan) {
  add_stream(1, "1 begincidchar <01> 1 endcidchar", {{"CMapName", PdfObject::name("A")}});
  limits_.max_total_decoded_content_size = 40;
  // The 32-byte stream on top of the 20 bytes already counted makes 52, past the limit of 40.
  auto over_total = scanner(20);
  const auto total = inspect_all_embedded_cmap_cids(over_total);
  ASSERT_FALSE(total.has_value());
  EXPECT_EQ(total.error().kind, PdfError::Kind::TotalDecodedStreamLimit);

  // Resetting limits_ here takes effect because the next scanner is built after it.
  limits_ = SafetyLimits{};
  limits_.max_unicode_cmap_mappings = 10;
  // Codes 0000 to 000F are 16 mappings, over the limit of 10, and this comes back as an error
  // rather than as a null, malformed CMap.
  add_stream(2, "1 beginbfrange <0000> <000F> <0041> endbfrange");
  auto s = scanner();
  const auto mapped =
      s.cached_unicode_cmap(PdfObject::reference({2, 0}), *document_.objects[{2, 0}].as_stream());
  ASSERT_FALSE(mapped.has_value());
  EXPECT_EQ(mapped.error().kind, PdfError::Kind::UnicodeCmapMappingLimit);
}

} // namespace
} // namespace velt::font_embedding
