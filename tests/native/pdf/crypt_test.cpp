// The standard security handler, on fixtures that qpdf encrypted (tools/make_crypt_fixtures.sh).
#include "pdf/crypt.hpp"
#include "pdf/document.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velt::pdf {
namespace {

// Reads the whole fixture into memory. A file that cannot be opened gives an empty vector, which
// the tests reject with ASSERT_FALSE(bytes.empty()) before loading.
std::vector<uint8_t> fixture(const std::string &name) {
  std::ifstream in(std::string(VELT_FIXTURE_DIR) + "/pdf/crypt/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Resolves exactly one level of indirection: a reference is looked up in the document, and
// anything else, null included, comes back unchanged. A reference whose target is itself a
// reference is therefore returned still as a reference.
const PdfObject *follow(const LoadedDocument &doc, const PdfObject *o) {
  if (o != nullptr && o->as_reference() != nullptr)
    return doc.get(*o->as_reference());
  return o;
}

const PdfDictionary *dict_at(const LoadedDocument &doc, const PdfDictionary *d,
                             std::string_view key) {
  // A null d, a missing key, or a value that is not dictionary-like all give null. That lets calls
  // be nested, as in dict_at(doc, dict_at(doc, ...), "Pages"), without checks in between.
  const PdfObject *o = d ? follow(doc, d->get(key)) : nullptr;
  return o ? o->dictionary_like() : nullptr;
}

// qpdf renumbers objects: everything is reached from the trailer.
std::string title_of(const LoadedDocument &doc) {
  // A missing Info, a missing Title or a Title that is not a string all give the marker "<no
  // title>". A failed comparison then prints that marker instead of dereferencing null.
  const PdfDictionary *info = dict_at(doc, &doc.trailer, "Info");
  const PdfObject *title = info ? info->get("Title") : nullptr;
  if (title == nullptr || title->as_string() == nullptr)
    return "<no title>";
  return title->as_string()->bytes;
}

std::string decoded(const LoadedDocument &doc, const PdfObject *o) {
  o = follow(doc, o);
  if (o == nullptr || o->as_stream() == nullptr)
    return "<no stream>";
  // Decodes with 1 << 20 (1048576) as the size argument. A decode error becomes its message in
  // angle brackets, so EXPECT_EQ shows why the text did not match.
  auto bytes = decode_stream(*o->as_stream(), 1 << 20);
  if (!bytes)
    return "<" + bytes.error().message() + ">";
  return std::string(bytes->begin(), bytes->end());
}

const PdfObject *page_contents(const LoadedDocument &doc) {
  // Walks trailer, Root, Pages and Kids[0], following one reference at each step and returning
  // null at the first one that fails. Only the first kid is used, and it is taken to be a page.
  // The page's Contents value is returned unresolved; callers follow it.
  const PdfDictionary *pages = dict_at(doc, dict_at(doc, &doc.trailer, "Root"), "Pages");
  const PdfObject *kids = pages ? follow(doc, pages->get("Kids")) : nullptr;
  if (kids == nullptr || kids->as_array() == nullptr || kids->as_array()->empty())
    return nullptr;
  const PdfObject *page = follow(doc, &(*kids->as_array())[0]);
  return page && page->as_dictionary() ? page->as_dictionary()->get("Contents") : nullptr;
}

std::string content_of(const LoadedDocument &doc) { return decoded(doc, page_contents(doc)); }

// One fixture and the password to load it with. An empty password means the fixture is opened with
// no password set.
struct Revision {
  const char *file;
  std::string password;
};

class Revisions : public ::testing::TestWithParam<Revision> {};

TEST_P(Revisions, StringsAndStreamsDecrypted) {
  std::vector<uint8_t> bytes = fixture(GetParam().file);
  ASSERT_FALSE(bytes.empty());
  LoadOptions options;
  options.password = GetParam().password;
  auto doc = load_document(bytes, options);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(title_of(*doc), "Known title");
  // The expected Subject is built with an explicit length of 4 because its third byte is zero, and
  // constructing from the literal alone would stop there.
  EXPECT_EQ(dict_at(*doc, &doc->trailer, "Info")->get("Subject")->as_string()->bytes,
            std::string("\xFE\xFF\x00\x41", 4));
  EXPECT_EQ(content_of(*doc), "BT /F1 12 Tf 72 720 Td (Secret text) Tj ET");
  // The stream's position stays the raw one, even though its data was copied.
  const PdfStream *s = follow(*doc, page_contents(*doc))->as_stream();
  ASSERT_NE(s->owned, nullptr);
  EXPECT_NE(s->data_start, 0u);
}

// Each entry loads one fixture with its password. The two user-password files appear twice, once
// with "secret" and once with "owner".
INSTANTIATE_TEST_SUITE_P(
    Crypt, Revisions,
    ::testing::Values(Revision{"rc4_40_r2.pdf", ""}, Revision{"rc4_128_r3.pdf", ""},
                      Revision{"rc4_128_r4.pdf", ""}, Revision{"aes_128_r4.pdf", ""},
                      Revision{"aes_256_r5.pdf", ""}, Revision{"aes_256_r6.pdf", ""},
                      Revision{"aes_256_r6_object_streams.pdf", ""},
                      Revision{"aes_256_r6_user_password.pdf", "secret"},
                      Revision{"rc4_128_r3_user_password.pdf", "secret"},
                      // The owner password opens the file too.
                      Revision{"rc4_128_r3_user_password.pdf", "owner"},
                      Revision{"aes_256_r6_user_password.pdf", "owner"}));

class WrongPassword : public ::testing::TestWithParam<const char *> {};

// Without a password the user-password fixtures still load, but every object keeps the bytes
// written in the file. The title therefore differs from the plaintext, and the content stream has
// no owned copy.
TEST_P(WrongPassword, LoadsWithObjectsAsWritten) {
  std::vector<uint8_t> bytes = fixture(GetParam());
  auto doc = load_document(bytes, LoadOptions{});
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_NE(title_of(*doc), "Known title");
  const PdfStream *s = follow(*doc, page_contents(*doc))->as_stream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->owned, nullptr); // still the bytes of the file
  // Pointer equality, not just equal contents, shows that the data view points straight into the
  // caller's buffer at data_start.
  EXPECT_EQ(s->data.data(), bytes.data() + s->data_start);
}

INSTANTIATE_TEST_SUITE_P(Crypt, WrongPassword,
                         ::testing::Values("aes_256_r6_user_password.pdf",
                                           "rc4_128_r3_user_password.pdf"));

// No password is given, yet the title and the page content come out decrypted. The catalog's
// Metadata stream decodes to its plain XMP text, so that one stream must be left undecrypted.
TEST(Crypt, CleartextMetadataIsNotDecrypted) {
  std::vector<uint8_t> bytes = fixture("aes_128_r4_cleartext_metadata.pdf");
  auto doc = load_document(bytes, LoadOptions{});
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(title_of(*doc), "Known title");
  EXPECT_EQ(content_of(*doc), "BT /F1 12 Tf 72 720 Td (Secret text) Tj ET");
  const PdfDictionary *catalog = dict_at(*doc, &doc->trailer, "Root");
  EXPECT_EQ(decoded(*doc, catalog->get("Metadata")), "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
}

TEST(Crypt, EncryptDictionaryItselfStaysAsWritten) {
  std::vector<uint8_t> bytes = fixture("rc4_128_r3.pdf");
  auto doc = load_document(bytes, LoadOptions{});
  ASSERT_TRUE(doc);
  const PdfObjectId *ref = doc->trailer.get("Encrypt")->as_reference();
  ASSERT_NE(ref, nullptr);
  const PdfDictionary *encrypt = doc->get(*ref)->as_dictionary();
  ASSERT_NE(encrypt, nullptr);
  // /O and /U are 32 bytes as written; decrypting them would still give 32 bytes, so check the
  // handler can be opened again from the loaded dictionary.
  LoadOptions options;
  // A second handler is built from the dictionary as it was loaded. The outer check is that no
  // error occurred, and has_value shows that a handler was actually produced, which would not hold
  // if the loader had altered the Encrypt dictionary.
  auto handler = SecurityHandler::from_trailer(doc->trailer, doc->objects, options);
  ASSERT_TRUE(handler);
  EXPECT_TRUE(handler->has_value());
}

} // namespace
} // namespace velt::pdf
