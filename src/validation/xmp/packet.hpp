#pragma once
// The bytes of an XMP packet before XML parsing: encoding detection and decoding, the repair
// of control characters that XML forbids, and the tests on the raw bytes and on the `xpacket`
// header.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velt {

// The packet as UTF-8 text. The first bytes choose UTF-32 or UTF-16 (either byte order, with
// or without a byte-order mark) or UTF-8. Decoding never fails: invalid units become U+FFFD,
// and invalid UTF-8 is rebuilt byte by byte (Windows-1252 for 0x80..0x9F, Latin-1 above) and
// then has its control characters repaired at once.
[[nodiscard]] std::string decode_xmp_packet(std::span<const uint8_t> bytes);

// Replaces by a space every C0 control other than TAB, LF and CR, and DEL, whether raw or
// written as a character reference (`&#1;`, `&#x7F;`).
[[nodiscard]] std::string repair_xml_controls(std::string_view text);

// Whether the `xpacket` header data assigns `key` a quoted value: the key, optional
// whitespace, `=`, optional whitespace, a quote, and later the same quote again.
[[nodiscard]] bool packet_header_has_attribute(std::string_view header, std::string_view key);

// Whether the raw bytes look like UTF-8 by their first two bytes.
[[nodiscard]] bool xmp_bytes_look_utf8(std::span<const uint8_t> bytes);

} // namespace velt
