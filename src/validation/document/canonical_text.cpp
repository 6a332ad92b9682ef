/*
 * Turns PDF objects and raw byte strings into the text used in reports, and reads the few ICC
 * profile header fields that the profile checks compare. Strings are decoded by their leading
 * byte-order mark, as UTF-16BE or UTF-8; without a mark they are decoded byte by byte through the
 * PDFDocEncoding tables. Reals get a fixed six-decimal form with trailing zeros trimmed. Arrays
 * recurse into their items, while dictionaries and streams collapse to their size.
 */
#include "validation/document/model.hpp"

#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"

#include <charconv>
#include <cmath>

namespace velt {

namespace {

// PDFDocEncoding where it differs from ISO 8859-1 (ISO 32000-1, Annex D).
constexpr char32_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// This table is indexed by the byte minus 0x80 and covers 0x80 to 0x9F; kPdfDoc18 likewise covers
// 0x18 to 0x1F.
constexpr char32_t kPdfDoc80[32] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD};

// Bytes outside the listed ranges and the two single cases map unchanged to the code point of the
// same value.
char32_t pdf_doc_char(uint8_t b) {
  if (b >= 0x18 && b <= 0x1F)
    return kPdfDoc18[b - 0x18];
  if (b >= 0x80 && b <= 0x9F)
    return kPdfDoc80[b - 0x80];
  if (b == 0xA0)
    return 0x20AC;
  if (b == 0x7F)
    return 0xFFFD;
  return b;
}

// Reads big-endian 16-bit units and combines a high surrogate followed by a low one: D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate becomes U+FFFD. A high
// surrogate not followed by a low one leaves the next unit to be decoded on its own.
std::string decode_utf16be(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  auto unit = [&](std::size_t at) {
    return static_cast<char32_t>((static_cast<uint8_t>(bytes[at]) << 8) |
                                 static_cast<uint8_t>(bytes[at + 1]));
  };
  while (i + 1 < bytes.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        char32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          unicode::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      unicode::append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      unicode::append_utf8(out, 0xFFFD);
    } else {
      unicode::append_utf8(out, u);
    }
  }
  // An odd trailing byte becomes a single U+FFFD.
  if (i < bytes.size())
    unicode::append_utf8(out, 0xFFFD);
  return out;
}

} // namespace

std::string decode_canonical_pdf_string(std::string_view bytes) {
  if (bytes.empty())
    return {};
  // The marker bytes are stripped before decoding, so a string holding only FE FF yields an empty
  // result.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
      static_cast<uint8_t>(bytes[1]) == 0xFF)
    return decode_utf16be(bytes.substr(2));
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF"))
    return unicode::utf8_lossy(bytes.substr(3));
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    unicode::append_utf8(out, pdf_doc_char(static_cast<uint8_t>(c)));
  return out;
}

// Each byte becomes the code point of its value, so any byte sequence gives valid UTF-8. The ICC
// header below uses this for its four-byte signatures.
std::string signature(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    unicode::append_utf8(out, static_cast<uint8_t>(c));
  return out;
}

std::string canonical_real(float value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  char buf[64];
  // The exact binary value, correctly rounded (ties to even) to 6 decimals.
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                         std::chars_format::fixed, 6);
  std::string text(buf, r.ptr);
  std::size_t point = text.find('.');
  if (point != std::string::npos) {
    // Trims trailing zeros but keeps one digit after the point. 0.1f is 0.100000001… as a double,
    // prints as 0.100000 and ends as 0.1, while 2.0f ends as 2.0.
    while (text.size() > point + 2 && text.back() == '0')
      text.pop_back();
  }
  return text;
}

std::string canonical_object_string(const PdfObject &object) {
  using pdf::ObjectKind;
  switch (object.kind()) {
  case ObjectKind::Null:
    return "null";
  case ObjectKind::Boolean:
    // The same identity text for true and false: reports have always shown it this way.
    return "org.corvane.cos.COSBoolean@<identity>";
  case ObjectKind::Integer:
    return format("{}", object.as_integer()->value);
  case ObjectKind::Real:
    return canonical_real(*object.as_real());
  case ObjectKind::Name:
    return "/" + unicode::utf8_lossy(object.as_name()->bytes);
  case ObjectKind::String:
    return decode_canonical_pdf_string(object.as_string()->bytes);
  // Arrays recurse into their items, joined by a comma and a space, so nested arrays print as
  // nested brackets.
  case ObjectKind::Array: {
    std::string out = "[";
    bool first = true;
    for (const auto &item : *object.as_array()) {
      if (!first)
        out += ", ";
      first = false;
      out += canonical_object_string(item);
    }
    out += "]";
    return out;
  }
  case ObjectKind::Dictionary:
    // Dictionaries and streams show only their entry count or byte count, never their contents.
    return format("dictionary(size = {})", object.as_dictionary()->size());
  case ObjectKind::Stream:
    return format("stream(size = {})", object.as_stream()->data.size());
  case ObjectKind::Reference: {
    const auto *id = object.as_reference();
    return format("{} {} R", id->object_number, id->generation);
  }
  }
  return {};
}

// Needs at least 20 bytes, which covers the signatures at offsets 12 and 16. The minor version is
// the upper nibble of byte 9, so a byte of 0x40 gives 4.
std::optional<IccHeader> IccHeader::parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < 20)
    return std::nullopt;
  auto text = [&](std::size_t at) {
    return signature(std::string_view(reinterpret_cast<const char *>(bytes.data()) + at, 4));
  };
  IccHeader h;
  h.device_class = text(12);
  h.color_space = text(16);
  h.version_major = bytes[8];
  h.version_minor = static_cast<uint8_t>(bytes[9] >> 4);
  return h;
}

namespace {
// All three tests must hold together, and below_major is exclusive. Major version 2 therefore
// passes the PDF/A-1 test (below 3), while major version 4 passes only the PDF/A-2 test (below 5).
bool conforms_input_profile(const IccHeader &h, uint8_t below_major) {
  bool device = h.device_class == "prtr" || h.device_class == "mntr" ||
                h.device_class == "scnr" || h.device_class == "spac";
  bool space = h.color_space == "RGB " || h.color_space == "CMYK" || h.color_space == "GRAY" ||
               h.color_space == "Lab ";
  return device && space && h.version_major < below_major;
}
} // namespace

bool IccHeader::conforms_to_pdfa_1_input_profile() const { return conforms_input_profile(*this, 3); }
bool IccHeader::conforms_to_pdfa_2_input_profile() const { return conforms_input_profile(*this, 5); }

} // namespace velt
