#include "validation/core/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace velt {

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int length = 0;
  // EVP_Digest fails only when the library cannot allocate its context: out of memory, which
  // is a bug-class condition here as everywhere else.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size())
    std::abort();
  return out;
}

} // namespace velt
