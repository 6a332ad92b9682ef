/*
 * Derives the file key of a PDF encrypted with the standard security handler, then decrypts the
 * strings and stream data of each indirect object with that key. from_trailer reads /Encrypt and
 * picks the method for strings and for streams: from /CF, /StrF and /StmF for V 4 and 5, or RC4
 * for V 1 and 2. It then derives the key with legacy_open for revisions 2 to 4 or aes256_open for
 * 5 and 6, and returns a handler only when the password opens the file. decrypt_object walks an
 * object's value tree through decrypt_value, which decrypts strings and passes stream data to
 * decrypt_stream. decrypt builds the per-object key for RC4 and AES-128 and removes AES padding.
 */
#include "pdf/crypt.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

// The standard security handler. Keys are derived as ISO 32000-1 7.6.3.3 (algorithms 2 to 7,
// revisions 2 to 4) and ISO 32000-2 7.6.4.3.3 (algorithm 2.A and the hash of algorithm 2.B,
// revisions 5 and 6) describe. The user password is tried first; when it fails, the same text is
// tried as the owner password (which, for revisions 2 to 4, yields the user password).
namespace velt::pdf {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::array<uint8_t, 32> kPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// RC4 is ours: OpenSSL 3's default provider no longer offers it.
Bytes rc4(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  // Key schedule: the identity permutation is mixed with the key bytes. An empty key skips the
  // mixing, since i % key.size() would divide by zero.
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i)
    s[i] = static_cast<uint8_t>(i);
  if (!key.empty()) {
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      // uint8_t arithmetic wraps, so j stays in 0..255 without a modulo.
      j = static_cast<uint8_t>(j + s[i] + key[i % key.size()]);
      std::swap(s[i], s[j]);
    }
  }
  Bytes out(data.size());
  uint8_t i = 0, j = 0;
  for (std::size_t k = 0; k < data.size(); ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    // Each output byte is the data XORed with a keystream byte, so the same call both encrypts and
    // decrypts.
    out[k] = data[k] ^ s[static_cast<uint8_t>(s[i] + s[j])];
  }
  return out;
}

// Deleters let unique_ptr free the OpenSSL contexts on every return path, including the throw in
// digest.
struct MdCtxFree {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// A digest over the concatenation of `parts`.
Bytes digest(const EVP_MD *md, std::initializer_list<std::span<const uint8_t>> parts) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // A context that cannot be created or initialised is reported as bad_alloc, not as an empty
  // digest.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    throw std::bad_alloc();
  for (auto part : parts)
    EVP_DigestUpdate(ctx.get(), part.data(), part.size());
  // Sized from the digest's length (16 for MD5, 64 for SHA-512), then cut to what Final actually
  // wrote.
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  out.resize(len);
  return out;
}

// AES-CBC without padding handling; nullopt when OpenSSL refuses (wrong key size).
std::optional<Bytes> aes_cbc(bool encrypt, std::span<const uint8_t> key,
                             std::span<const uint8_t> iv, std::span<const uint8_t> data) {
  const EVP_CIPHER *cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 32 ? EVP_aes_256_cbc()
                                                : nullptr;
  // Padding is turned off below, so the data must be whole 16-byte blocks. The IV must be one
  // block.
  if (cipher == nullptr || iv.size() != 16 || data.size() % 16 != 0)
    return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt) != 1)
    return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One extra block of room for whatever Final writes after Update.
  Bytes out(data.size() + 16);
  int len = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &len, data.data(), static_cast<int>(data.size())) !=
          1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

// A view over the string's bytes, with no copy; it is valid only while `s` lives.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// nullopt when the key is missing or holds a non-string; integer_entry below does the same for
// integers.
std::optional<std::string_view> string_entry(const PdfDictionary &d, std::string_view key) {
  const PdfObject *v = d.get(key);
  if (v == nullptr || v->as_string() == nullptr)
    return std::nullopt;
  return std::string_view(v->as_string()->bytes);
}

std::optional<int64_t> integer_entry(const PdfDictionary &d, std::string_view key) {
  const PdfObject *v = d.get(key);
  if (v == nullptr || v->as_integer() == nullptr)
    return std::nullopt;
  return v->as_integer()->value;
}

// The password padded or cut to 32 bytes (algorithm 2, step a).
Bytes padded_password(std::string_view password) {
  // Longer passwords are cut to 32 bytes. Shorter ones are filled from the start of kPadding; a
  // 5-byte password gets the first 27 padding bytes.
  Bytes out(password.begin(), password.begin() + std::min<std::size_t>(password.size(), 32));
  for (std::size_t i = 0; out.size() < 32; ++i)
    out.push_back(kPadding[i]);
  return out;
}

struct LegacyParams {
  int revision = 0;
  // 5 bytes is the 40-bit default; from_trailer sets it from /Length.
  std::size_t key_length = 5; // bytes
  Bytes o, u, id0;
  // /P as unsigned, so negative permission values keep their bit pattern.
  uint32_t p = 0;
  bool encrypt_metadata = true;
};

// Algorithm 2: the file key from a (user) password.
Bytes legacy_file_key(const LegacyParams &prm, std::span<const uint8_t> password_padded) {
  // /P enters the hash low-order byte first.
  uint8_t p_le[4] = {static_cast<uint8_t>(prm.p), static_cast<uint8_t>(prm.p >> 8),
                     static_cast<uint8_t>(prm.p >> 16), static_cast<uint8_t>(prm.p >> 24)};
  static constexpr uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  std::span<const uint8_t> metadata;
  // The four 0xFF bytes are hashed only for revision 4 and later with unencrypted metadata.
  // Otherwise the span is empty and adds nothing.
  if (prm.revision >= 4 && !prm.encrypt_metadata)
    metadata = kNoMetadata;
  Bytes key = digest(EVP_md5(), {password_padded, prm.o, p_le, prm.id0, metadata});
  // Truncated to the key length: 5 bytes for 40-bit keys, 16 for 128-bit keys.
  key.resize(prm.key_length);
  // Revision 3 and later rehash 50 times, cutting each result to the key length again.
  if (prm.revision >= 3)
    for (int i = 0; i < 50; ++i) {
      key = digest(EVP_md5(), {key});
      key.resize(prm.key_length);
    }
  return key;
}

// Algorithms 4 and 5: does `key` reproduce /U?
bool legacy_user_matches(const LegacyParams &prm, const Bytes &key) {
  // Revision 2: RC4 of the padding must equal the first 32 bytes of /U.
  if (prm.revision == 2) {
    Bytes u = rc4(key, kPadding);
    return prm.u.size() >= 32 && std::equal(u.begin(), u.end(), prm.u.begin());
  }
  // Revision 3 and later: MD5 of the padding and first ID goes through 20 RC4 passes, one with the
  // key and then with the key XORed with 1 to 19. Only the first 16 bytes of /U are compared.
  Bytes x = rc4(key, digest(EVP_md5(), {kPadding, prm.id0}));
  Bytes k(key.size());
  for (uint8_t i = 1; i <= 19; ++i) {
    for (std::size_t j = 0; j < key.size(); ++j)
      k[j] = key[j] ^ i;
    x = rc4(k, x);
  }
  return prm.u.size() >= 16 && std::equal(x.begin(), x.begin() + 16, prm.u.begin());
}

std::optional<Bytes> legacy_open(const LegacyParams &prm, std::string_view password) {
  Bytes key = legacy_file_key(prm, padded_password(password));
  if (legacy_user_matches(prm, key))
    return key;
  // Algorithm 7: as the owner password, which decrypts /O into the user password.
  Bytes owner_key = digest(EVP_md5(), {padded_password(password)});
  if (prm.revision >= 3)
    for (int i = 0; i < 50; ++i)
      owner_key = digest(EVP_md5(), {owner_key});
  owner_key.resize(prm.key_length);
  // from_trailer stores exactly 32 bytes of /O, so this takes all of it.
  Bytes user = Bytes(prm.o.begin(), prm.o.begin() + std::min<std::size_t>(prm.o.size(), 32));
  if (prm.revision == 2) {
    user = rc4(owner_key, user);
  } else {
    Bytes k(owner_key.size());
    // Counting down from 19 to 0 undoes the 20 encryption passes in reverse. At i = 0 the XOR
    // leaves the key unchanged.
    for (int i = 19; i >= 0; --i) {
      for (std::size_t j = 0; j < owner_key.size(); ++j)
        k[j] = owner_key[j] ^ static_cast<uint8_t>(i);
      user = rc4(k, user);
    }
  }
  // The decrypted /O is an already padded user password, so it is fed in as is and then checked
  // like a user password.
  key = legacy_file_key(prm, user);
  if (legacy_user_matches(prm, key))
    return key;
  return std::nullopt;
}

// Algorithm 2.B (revision 6); revision 5 uses a single SHA-256.
Bytes hash_2b(int revision, std::span<const uint8_t> password, std::span<const uint8_t> salt,
              std::span<const uint8_t> udata) {
  // Revision 5 stops after this single SHA-256 of password, salt and udata.
  Bytes k = digest(EVP_sha256(), {password, salt, udata});
  if (revision < 6)
    return k;
  // Each round encrypts 64 copies of password, K and udata with AES-128-CBC. The first 16 bytes of
  // K are the key and the next 16 the IV, which is why K must have at least 32 bytes.
  for (int round = 0;; ++round) {
    Bytes k1;
    k1.reserve(64 * (password.size() + k.size() + udata.size()));
    for (int i = 0; i < 64; ++i) {
      k1.insert(k1.end(), password.begin(), password.end());
      k1.insert(k1.end(), k.begin(), k.end());
      k1.insert(k1.end(), udata.begin(), udata.end());
    }
    auto e = aes_cbc(true, std::span(k).first(16), std::span(k).subspan(16, 16), k1);
    // An empty result never equals a 32-byte slice of /U or /O, so the password is refused.
    if (!e)
      return {};
    // The first 16 encrypted bytes are summed and reduced modulo 3 to pick the next hash. For
    // example, a sum of 301 gives 1 and selects SHA-384.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
      sum += (*e)[i];
    const EVP_MD *md = sum % 3 == 0 ? EVP_sha256() : sum % 3 == 1 ? EVP_sha384() : EVP_sha512();
    k = digest(md, {*e});
    // At least 64 rounds run. After that the loop stops once the last byte of E is at most round −
    // 31; at round 63 it must be at most 32.
    if (round >= 63 && static_cast<int>(e->back()) <= round - 31)
      break;
  }
  // SHA-384 and SHA-512 results are cut to 32 bytes.
  k.resize(32);
  return k;
}

std::optional<Bytes> aes256_open(int revision, const PdfDictionary &encrypt,
                                 std::string_view password_text) {
  auto o = string_entry(encrypt, "O");
  auto u = string_entry(encrypt, "U");
  auto oe = string_entry(encrypt, "OE");
  auto ue = string_entry(encrypt, "UE");
  // /U and /O hold a 32-byte hash, an 8-byte validation salt and an 8-byte key salt. /UE and /OE
  // hold the encrypted 32-byte file key.
  if (!o || !u || !oe || !ue || o->size() < 48 || u->size() < 48 || oe->size() < 32 ||
      ue->size() < 32)
    return std::nullopt;
  // Only the first 127 password bytes count.
  auto password = bytes_of(password_text).first(std::min<std::size_t>(password_text.size(), 127));
  auto U = bytes_of(*u), O = bytes_of(*o);
  static constexpr uint8_t kZeroIv[16] = {};
  // User check: the hash of the validation salt (bytes 32 to 39) must equal the first 32 bytes of
  // /U. The key salt (bytes 40 to 47) then gives the key that decrypts /UE, with a zero IV and two
  // blocks.
  if (hash_2b(revision, password, U.subspan(32, 8), {}) == Bytes(U.begin(), U.begin() + 32)) {
    Bytes k = hash_2b(revision, password, U.subspan(40, 8), {});
    return aes_cbc(false, k, kZeroIv, bytes_of(*ue).first(32));
  }
  // Owner check: as above, but with /O's salts and the 48 bytes of /U as extra hash input; the key
  // decrypts /OE.
  if (hash_2b(revision, password, O.subspan(32, 8), U.first(48)) ==
      Bytes(O.begin(), O.begin() + 32)) {
    Bytes k = hash_2b(revision, password, O.subspan(40, 8), U.first(48));
    return aes_cbc(false, k, kZeroIv, bytes_of(*oe).first(32));
  }
  return std::nullopt;
}

CryptMethod method_of(const PdfDictionary &crypt_filter) {
  // A missing or unknown /CFM gives None, so data under that crypt filter stays as written.
  auto cfm = crypt_filter.get("CFM") ? crypt_filter.get("CFM")->name_bytes() : std::nullopt;
  if (cfm == "V2")
    return CryptMethod::Rc4;
  if (cfm == "AESV2")
    return CryptMethod::Aes128;
  if (cfm == "AESV3")
    return CryptMethod::Aes256;
  return CryptMethod::None;
}

} // namespace

Result<std::optional<SecurityHandler>>
SecurityHandler::from_trailer(const PdfDictionary &trailer,
                              const std::map<PdfObjectId, PdfObject> &objects,
                              const LoadOptions &options) {
  // /Encrypt may be direct or a reference, which is followed one level through `objects`.
  const PdfObject *entry = trailer.get("Encrypt");
  if (entry == nullptr)
    return std::optional<SecurityHandler>();
  if (const PdfObjectId *ref = entry->as_reference()) {
    auto it = objects.find(*ref);
    entry = it == objects.end() ? nullptr : &it->second;
  }
  const PdfDictionary *encrypt = entry ? entry->as_dictionary() : nullptr;
  if (encrypt == nullptr || encrypt->get("Filter") == nullptr ||
      encrypt->get("Filter")->name_bytes() != "Standard")
    return std::optional<SecurityHandler>();
  // A missing V or R reads as 0. An R outside 2 to 6, or a V other than 1, 2, 4 or 5, yields no
  // handler.
  const int64_t v = integer_entry(*encrypt, "V").value_or(0);
  const int64_t r = integer_entry(*encrypt, "R").value_or(0);
  if (r < 2 || r > 6)
    return std::optional<SecurityHandler>();

  SecurityHandler handler;
  // Only a boolean /EncryptMetadata overrides the default of true.
  if (const PdfObject *em = encrypt->get("EncryptMetadata"); em && em->as_bool())
    handler.encrypt_metadata_ = *em->as_bool();

  if (v == 4 || v == 5) {
    // Each dictionary entry of /CF is stored by its name; entries that are not dictionaries are
    // skipped.
    if (const PdfObject *cf = encrypt->get("CF"); cf && cf->as_dictionary())
      for (const auto &[name, value] : *cf->as_dictionary())
        if (const PdfDictionary *d = value.as_dictionary())
          handler.filters_.emplace(name, method_of(*d));
    // A missing /StrF or /StmF, Identity, or a name not found in /CF all mean None.
    auto pick = [&](std::string_view key) {
      const PdfObject *n = encrypt->get(key);
      auto name = n ? n->name_bytes() : std::nullopt;
      if (!name || *name == "Identity")
        return CryptMethod::None;
      auto it = handler.filters_.find(*name);
      return it == handler.filters_.end() ? CryptMethod::None : it->second;
    };
    handler.strings_ = pick("StrF");
    handler.streams_ = pick("StmF");
  } else if (v == 1 || v == 2) {
    handler.strings_ = handler.streams_ = CryptMethod::Rc4;
  } else {
    return std::optional<SecurityHandler>();
  }

  std::optional<Bytes> key;
  if (r >= 5) {
    key = aes256_open(static_cast<int>(r), *encrypt, options.password);
  } else {
    LegacyParams prm;
    prm.revision = static_cast<int>(r);
    prm.encrypt_metadata = handler.encrypt_metadata_;
    // /Length is in bits and defaults to 40 for V 1 and 128 otherwise. V 1 or R 2 forces 40 bits,
    // a 5-byte key.
    int64_t bits = integer_entry(*encrypt, "Length").value_or(v == 1 ? 40 : 128);
    if (v == 1 || r == 2)
      bits = 40;
    // Lengths that are not whole bytes in 40 to 128 are refused. For example, 44 fails, while 128
    // gives a 16-byte key.
    if (bits < 40 || bits > 128 || bits % 8 != 0)
      return std::optional<SecurityHandler>();
    prm.key_length = static_cast<std::size_t>(bits / 8);
    auto o = string_entry(*encrypt, "O");
    auto u = string_entry(*encrypt, "U");
    auto p = integer_entry(*encrypt, "P");
    if (!o || !u || !p || o->size() < 32 || u->size() < 16)
      return std::optional<SecurityHandler>();
    // Only the first 32 bytes of /O are kept, but all of /U.
    prm.o.assign(o->begin(), o->begin() + 32);
    prm.u.assign(u->begin(), u->end());
    prm.p = static_cast<uint32_t>(*p);
    // The first string of /ID; without one, id0 stays empty and adds nothing to the hash.
    if (const PdfObject *ids = trailer.get("ID");
        ids && ids->as_array() && !ids->as_array()->empty())
      if (const PdfString *id0 = (*ids->as_array())[0].as_string())
        prm.id0.assign(id0->bytes.begin(), id0->bytes.end());
    key = legacy_open(prm, options.password);
  }
  // A password that does not open the file: loading goes on with the objects as written.
  if (!key)
    return std::optional<SecurityHandler>();
  handler.key_ = std::move(*key);
  return std::optional<SecurityHandler>(std::move(handler));
}

std::vector<uint8_t> SecurityHandler::decrypt(std::span<const uint8_t> data, PdfObjectId id,
                                              CryptMethod method) const {
  if (method == CryptMethod::None)
    return Bytes(data.begin(), data.end());
  // AES-256 uses the file key directly; the other methods derive an object key below.
  Bytes key = key_;
  if (method != CryptMethod::Aes256) {
    // Algorithm 1: the object key.
    uint8_t suffix[9] = {static_cast<uint8_t>(id.object_number),
                         static_cast<uint8_t>(id.object_number >> 8),
                         static_cast<uint8_t>(id.object_number >> 16),
                         static_cast<uint8_t>(id.generation),
                         static_cast<uint8_t>(id.generation >> 8),
                         's',
                         'A',
                         'l',
                         'T'};
    // The suffix is three object-number bytes and two generation bytes, low byte first. AES-128
    // appends "sAlT", giving 9 bytes.
    std::size_t n = method == CryptMethod::Aes128 ? 9 : 5;
    key = digest(EVP_md5(), {key_, std::span<const uint8_t>(suffix, n)});
    // The object key is the file key length plus 5, capped at 16. A 5-byte file key gives 10
    // bytes; a 16-byte file key gives 16.
    key.resize(std::min<std::size_t>(key_.size() + 5, 16));
  }
  if (method == CryptMethod::Rc4)
    return rc4(key, data);
  // AES: a 16-byte IV, then CBC blocks with PKCS#5 padding. Some producers write data that is
  // not a whole number of blocks, or bad padding: the whole blocks are kept, the padding is
  // removed only when it is valid.
  if (data.size() < 16)
    return {};
  // A trailing partial block is dropped: 16 + 40 bytes keeps a 32-byte body.
  std::size_t body = (data.size() - 16) / 16 * 16;
  auto out = aes_cbc(false, key, data.first(16), data.subspan(16, body));
  if (!out)
    return {};
  // Padding is removed only if the last byte is 1 to 16 and every one of those last bytes equals
  // it. Otherwise every byte is kept.
  if (!out->empty()) {
    uint8_t pad = out->back();
    if (pad >= 1 && pad <= 16 && pad <= out->size() &&
        std::all_of(out->end() - pad, out->end(), [&](uint8_t b) { return b == pad; }))
      out->resize(out->size() - pad);
  }
  return std::move(*out);
}

void SecurityHandler::decrypt_object(PdfObject &object, PdfObjectId id) const {
  // Depth starts at 0 for the object's top-level value.
  decrypt_value(object, id, 0);
}

void SecurityHandler::decrypt_stream(PdfStream &stream, PdfObjectId id) const {
  // The method for streams comes from /StmF (RC4 for V 1 and 2) unless a /Crypt filter overrides
  // it.
  CryptMethod method = streams_;
  // A stream whose filters start with /Crypt names its own crypt filter (/Identity by default).
  const PdfObject *filter = stream.dictionary.get("Filter");
  const PdfObject *first = filter;
  // /Filter may be a single name or an array; only its first element is checked for /Crypt.
  if (filter && filter->as_array())
    first = filter->as_array()->empty() ? nullptr : &(*filter->as_array())[0];
  // With /Crypt first, the method is whatever /DecodeParms /Name selects from /CF. A missing,
  // Identity or unknown name leaves the data as written.
  if (first && first->name_bytes() == "Crypt") {
    method = CryptMethod::None;
    const PdfObject *parms = stream.dictionary.get("DecodeParms");
    if (parms && parms->as_array())
      parms = parms->as_array()->empty() ? nullptr : &(*parms->as_array())[0];
    const PdfDictionary *pd = parms ? parms->as_dictionary() : nullptr;
    const PdfObject *name = pd ? pd->get("Name") : nullptr;
    if (auto n = name ? name->name_bytes() : std::nullopt; n && *n != "Identity")
      if (auto it = filters_.find(*n); it != filters_.end())
        method = it->second;
  } else if (!encrypt_metadata_ && stream.dictionary.type_name() == "Metadata") {
    method = CryptMethod::None; // /EncryptMetadata false
  }
  if (method == CryptMethod::None)
    return;
  // The decrypted bytes live in a shared vector kept in stream.owned, so the span in stream.data
  // stays valid after this call.
  auto owned = std::make_shared<std::vector<uint8_t>>(decrypt(stream.data, id, method));
  stream.data = std::span<const uint8_t>(*owned);
  stream.owned = std::move(owned);
}

void SecurityHandler::decrypt_value(PdfObject &object, PdfObjectId id, std::size_t depth) const {
  // The parser bounds nesting by the same ceiling, so this recursion is bounded too.
  if (depth > kMaxNestingCeiling)
    return;
  auto &value = object.value();
  if (auto *s = std::get_if<PdfString>(&value)) {
    // Every nested string is decrypted with the id of the enclosing indirect object.
    if (strings_ != CryptMethod::None) {
      Bytes plain = decrypt(bytes_of(s->bytes), id, strings_);
      s->bytes.assign(plain.begin(), plain.end());
    }
  } else if (auto *a = std::get_if<PdfArray>(&value)) {
    for (auto &element : *a)
      decrypt_value(element, id, depth + 1);
  } else if (auto *d = std::get_if<PdfDictionary>(&value)) {
    // Each value is copied, decrypted and set into a new dictionary, which then replaces the
    // original.
    PdfDictionary copy;
    for (const auto &entry : *d) {
      PdfObject v = entry.value;
      decrypt_value(v, id, depth + 1);
      copy.set(entry.key, std::move(v));
    }
    *d = std::move(copy);
  } else if (auto *st = std::get_if<PdfStream>(&value)) {
    // The stream dictionary's strings are decrypted first. decrypt_stream then reads /Filter and
    // /DecodeParms from the rebuilt dictionary.
    PdfDictionary copy;
    for (const auto &entry : st->dictionary) {
      PdfObject v = entry.value;
      decrypt_value(v, id, depth + 1);
      copy.set(entry.key, std::move(v));
    }
    st->dictionary = std::move(copy);
    // The stream data is decrypted last, under the method chosen for this stream.
    decrypt_stream(*st, id);
  }
}

} // namespace velt::pdf
