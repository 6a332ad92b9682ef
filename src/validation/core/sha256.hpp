#pragma once
// SHA-256 of a byte buffer (OpenSSL EVP), for comparing decoded streams without keeping them.
#include <array>
#include <cstdint>
#include <span>

namespace velt {

using Sha256Digest = std::array<uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::span<const uint8_t> bytes);

} // namespace velt
