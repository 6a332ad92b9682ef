#include "validation/document/der.hpp"

#include <algorithm>
#include <array>

namespace velt::der {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kContextZero = 0xA0;

// The object identifier 1.2.840.113549.1.7.2 (id-signedData), tag and length included.
constexpr std::array<uint8_t, 11> kSignedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                    0xF7, 0x0D, 0x01, 0x07, 0x02};

} // namespace

std::optional<Element> read_element(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2)
    return std::nullopt;
  const uint8_t tag = bytes[0];
  const uint8_t first = bytes[1];
  std::size_t header = 2;
  uint64_t length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    // 0x80 is the indefinite form, which DER forbids; more than four length octets never
    // describe a signature that fits in a PDF string.
    const std::size_t octets = first & 0x7F;
    if (octets == 0 || octets > 4 || bytes.size() - 2 < octets)
      return std::nullopt;
    for (std::size_t i = 0; i < octets; ++i)
      length = (length << 8) | bytes[2 + i];
    header += octets;
  }
  // At most 2^32 - 1 plus a 6-byte header: no overflow in 64 bits.
  if (length > bytes.size() - header)
    return std::nullopt;
  const std::size_t size = static_cast<std::size_t>(length);
  return Element{tag, bytes.subspan(header, size), bytes.subspan(0, header + size)};
}

std::optional<std::vector<Element>> children(std::span<const uint8_t> content) {
  std::vector<Element> out;
  while (!content.empty()) {
    std::optional<Element> element = read_element(content);
    if (!element)
      return std::nullopt;
    content = content.subspan(element->encoded.size());
    out.push_back(*element);
  }
  return out;
}

std::optional<SignedDataFacts> inspect_signed_data(std::span<const uint8_t> bytes) {
  // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }. Signature
  // /Contents strings are padded with zeros after it, so trailing bytes are allowed.
  std::optional<Element> content_info = read_element(bytes);
  if (!content_info || content_info->tag != kSequence)
    return std::nullopt;
  auto info_children = children(content_info->content);
  if (!info_children || info_children->size() < 2)
    return std::nullopt;
  const Element &oid = (*info_children)[0];
  if (!std::ranges::equal(oid.encoded, kSignedDataOid) || (*info_children)[1].tag != kContextZero)
    return std::nullopt;

  auto explicit_children = children((*info_children)[1].content);
  if (!explicit_children)
    return std::nullopt;
  auto signed_data = std::ranges::find(*explicit_children, kSequence, &Element::tag);
  if (signed_data == explicit_children->end())
    return std::nullopt;

  // SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo,
  //   certificates [0] IMPLICIT OPTIONAL, crls [1] IMPLICIT OPTIONAL, signerInfos SET }
  auto fields = children(signed_data->content);
  if (!fields)
    return std::nullopt;
  SignedDataFacts facts;
  facts.has_certificates =
      std::ranges::any_of(*fields, [](const Element &e) { return e.tag == kContextZero; });
  // digestAlgorithms is a SET too; the signer set is the last one.
  auto last_set = std::ranges::find(fields->rbegin(), fields->rend(), kSet, &Element::tag);
  if (last_set == fields->rend())
    return std::nullopt;
  auto signers = children(last_set->content);
  if (!signers)
    return std::nullopt;
  facts.signer_count = signers->size();
  return facts;
}

} // namespace velt::der
