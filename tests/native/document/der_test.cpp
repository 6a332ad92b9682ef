#include "validation/document/der.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace velt::der {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A DER element with the shortest length form.
Bytes tlv(uint8_t tag, const Bytes &content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFF) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

const Bytes kSignedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const Bytes kDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

Bytes signer_info() { return tlv(0x30, tlv(0x02, {0x01})); }

// ContentInfo { signedData, [0] { SignedData { version, digestAlgorithms, encapContentInfo,
// [certificates], signerInfos } } }, followed by the zero padding signatures carry.
Bytes pkcs7(std::size_t signers, bool certificates, const Bytes &oid = kSignedDataOid) {
  Bytes signer_set;
  for (std::size_t i = 0; i < signers; ++i)
    signer_set = cat({signer_set, signer_info()});
  Bytes fields =
      cat({tlv(0x02, {0x01}), tlv(0x31, tlv(0x30, tlv(0x06, {0x2B, 0x0E}))), tlv(0x30, kDataOid)});
  if (certificates)
    fields = cat({fields, tlv(0xA0, tlv(0x30, Bytes(200, 0x55)))});
  fields = cat({fields, tlv(0x31, signer_set)});
  Bytes out = tlv(0x30, cat({oid, tlv(0xA0, tlv(0x30, fields))}));
  return cat({out, Bytes(16, 0x00)});
}

TEST(DerElement, LengthForms) {
  struct Case {
    Bytes bytes;
    std::optional<std::size_t> content_size;
  };
  const Case cases[] = {
      {{0x04, 0x00}, 0},
      {{0x04, 0x02, 0xAA, 0xBB, 0xCC}, 2}, // trailing bytes are not part of the element
      {{0x04, 0x81, 0x01, 0xAA}, 1},
      {{0x04, 0x82, 0x00, 0x01, 0xAA}, 1},
      {{0x04}, std::nullopt},                               // no length
      {{0x04, 0x03, 0xAA}, std::nullopt},                   // content past the end
      {{0x04, 0x80, 0xAA, 0x00, 0x00}, std::nullopt},       // indefinite length
      {{0x04, 0x82, 0x01}, std::nullopt},                   // truncated length octets
      {{0x04, 0x85, 0, 0, 0, 0, 1, 0xAA}, std::nullopt},    // five length octets
      {{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt}, // 4 GiB claimed, nothing there
      {{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFA, 0x00}, std::nullopt},
  };
  for (const Case &c : cases) {
    auto element = read_element(c.bytes);
    ASSERT_EQ(element.has_value(), c.content_size.has_value()) << ::testing::PrintToString(c.bytes);
    if (element) {
      EXPECT_EQ(element->content.size(), *c.content_size);
    }
  }
}

TEST(DerChildren, MustTileTheContentExactly) {
  EXPECT_EQ(children(cat({tlv(0x02, {1}), tlv(0x04, {1, 2})}))->size(), 2u);
  EXPECT_EQ(children({})->size(), 0u);
  EXPECT_FALSE(children(cat({tlv(0x02, {1}), Bytes{0x04}})));       // a dangling byte
  EXPECT_FALSE(children(cat({tlv(0x02, {1}), Bytes{0x04, 0x05}}))); // runs past the end
}

TEST(SignedData, CountsSignersAndCertificates) {
  struct Case {
    std::size_t signers;
    bool certificates;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{1, false}}) {
    auto facts = inspect_signed_data(pkcs7(c.signers, c.certificates));
    ASSERT_TRUE(facts) << c.signers;
    EXPECT_EQ(facts->signer_count, c.signers);
    EXPECT_EQ(facts->has_certificates, c.certificates);
  }
}

TEST(SignedData, WalkThatDoesNotReachTheSignerSetRecordsNothing) {
  EXPECT_FALSE(inspect_signed_data(pkcs7(1, true, kDataOid)));
  EXPECT_FALSE(inspect_signed_data({}));
  EXPECT_FALSE(inspect_signed_data(Bytes{0x30}));
  // Only the OID inside the ContentInfo.
  EXPECT_FALSE(inspect_signed_data(tlv(0x30, kSignedDataOid)));
  // [0] without a SignedData sequence inside.
  EXPECT_FALSE(inspect_signed_data(tlv(0x30, cat({kSignedDataOid, tlv(0xA0, tlv(0x02, {1}))}))));
  // SignedData without any SET.
  EXPECT_FALSE(
      inspect_signed_data(tlv(0x30, cat({kSignedDataOid, tlv(0xA0, tlv(0x30, tlv(0x02, {1})))}))));
  // The outer element is not a sequence.
  Bytes good = pkcs7(1, true);
  good[0] = 0x31;
  EXPECT_FALSE(inspect_signed_data(good));
}

TEST(SignedData, EveryTruncationAndCorruptionFailsCleanly) {
  // Run under the sanitizers: no prefix or single-byte corruption may read out of bounds.
  const Bytes good = pkcs7(2, true);
  for (std::size_t n = 0; n < good.size(); ++n)
    (void)inspect_signed_data(std::span(good).first(n));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x84}, uint8_t{0xFF}}) {
      Bytes bad = good;
      bad[i] = value;
      (void)inspect_signed_data(bad);
    }
  }
  const Bytes huge = {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(inspect_signed_data(huge));
}

} // namespace
} // namespace velt::der
