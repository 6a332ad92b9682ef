#pragma once
// The standard security handler (ISO 32000-1, 7.6.3 and ISO 32000-2, 7.6.4): revisions 2 to 6
// with the user password (empty by default). RC4 is our own code; MD5, SHA-2 and AES come from
// OpenSSL libcrypto (EVP).
#include "pdf/document.hpp"
#include "pdf/error.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velt::pdf {

enum class CryptMethod : uint8_t { None, Rc4, Aes128, Aes256 };

class SecurityHandler {
public:
  // The handler of the trailer's /Encrypt (direct, or a reference into `objects`, which are
  // still as written). nullopt when the file is not encrypted, or when the handler cannot
  // open it (another handler, an unsupported revision, a password that does not open it):
  // loading then goes on and the objects stay as written.
  [[nodiscard]] static Result<std::optional<SecurityHandler>>
  from_trailer(const PdfDictionary &trailer, const std::map<PdfObjectId, PdfObject> &objects,
               const LoadOptions &options);

  // Decrypts the strings and the stream data of one indirect object, in place.
  void decrypt_object(PdfObject &object, PdfObjectId id) const;

  [[nodiscard]] const std::vector<uint8_t> &file_key() const { return key_; }

private:
  [[nodiscard]] std::vector<uint8_t> decrypt(std::span<const uint8_t> data, PdfObjectId id,
                                             CryptMethod method) const;

  void decrypt_value(PdfObject &object, PdfObjectId id, std::size_t depth) const;
  void decrypt_stream(PdfStream &stream, PdfObjectId id) const;

  std::vector<uint8_t> key_;
  CryptMethod strings_ = CryptMethod::None;
  CryptMethod streams_ = CryptMethod::None;
  bool encrypt_metadata_ = true;
  // The crypt filters of /CF by name, for streams that name one in a /Crypt filter.
  std::map<std::string, CryptMethod, std::less<>> filters_;
};

} // namespace velt::pdf
