#pragma once
// A small, bounds-checked reader of DER (ITU-T X.690) for the one question the signature rules
// ask of a PKCS#7 / CMS signature (RFC 5652): does SignedData carry a certificate set, and how
// many SignerInfos does it hold. Nothing is verified and no cryptography is done.
//
// Only definite lengths are read (short form, or long form with 1 to 4 length bytes); every
// length is checked against the bytes that remain before anything is indexed, so hostile input
// (lengths past the end, lengths that overflow, truncated headers) is simply "not valid DER".
// The walk is of fixed depth: no recursion, whatever the nesting of the input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velt::der {

struct Element {
  uint8_t tag = 0;
  // The element's content octets.
  std::span<const uint8_t> content;
  // The whole element: tag, length octets and content.
  std::span<const uint8_t> encoded;
};

// The element at the start of `bytes`; bytes after it are ignored. nullopt when the header is
// truncated, the length form is not supported, or the content runs past the end.
[[nodiscard]] std::optional<Element> read_element(std::span<const uint8_t> bytes);

// The elements that tile `content` exactly, in order. nullopt when one of them does not parse or
// the last one does not end exactly at the end of `content`.
[[nodiscard]] std::optional<std::vector<Element>> children(std::span<const uint8_t> content);

struct SignedDataFacts {
  bool has_certificates = false;
  std::size_t signer_count = 0;
};

// Walks ContentInfo -> [0] -> SignedData -> SignerInfos. nullopt when the walk does not reach
// the signer-information set (bad DER, another content type, a missing element).
[[nodiscard]] std::optional<SignedDataFacts> inspect_signed_data(std::span<const uint8_t> bytes);

} // namespace velt::der
