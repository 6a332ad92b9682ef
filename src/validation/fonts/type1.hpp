#pragma once
// Type 1 font programs (/FontFile): the embedding test, the PFB wrapper, eexec and charstring
// decryption, and the facts the glyph checks read (glyph names, advance widths, the built-in
// encoding). Every reader is bounded by the bytes it is given; a malformed program gives absent
// facts, never an error.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validation/content/content_support.hpp"

namespace velt::font_embedding {

// Accepted as an embedded Type 1 program: it starts with "%!PS-AdobeFont" or "%!FontType1",
// contains "eexec", and the encrypted portion after it is binary (its first four bytes, after
// white space, are not all hexadecimal digits). PFB files and hexadecimal encryption are refused;
// the readers below still take them.
[[nodiscard]] bool valid_type1_program(std::span<const uint8_t> bytes);

// The concatenated segment payloads of a PFB file (0x80, type, 32-bit little-endian length),
// stopping at an end segment, a byte other than 0x80 where a segment starts, or a segment that
// runs past the end. Bytes that are not PFB come back unchanged.
[[nodiscard]] std::vector<uint8_t> type1_pfb_payload(std::span<const uint8_t> bytes);

// The ciphertext of the bytes after "eexec": leading whitespace (09 0A 0D 20) skipped; hex text
// when the first four other bytes are hex digits (whitespace between pairs skipped, the first
// other byte ends it, an odd final digit dropped), else the bytes themselves.
[[nodiscard]] std::vector<uint8_t> type1_eexec_ciphertext(std::span<const uint8_t> rest);

// Type 1 decryption from `initial_state` (55665 eexec, 4330 charstrings), the first `skip`
// plaintext bytes discarded.
[[nodiscard]] std::vector<uint8_t> type1_decrypt(std::span<const uint8_t> bytes,
                                                 uint16_t initial_state, std::size_t skip);

// The decrypted private part of a /FontFile program (PFB unwrapped); empty without "eexec".
[[nodiscard]] std::vector<uint8_t> type1_private_part(std::span<const uint8_t> program);

// Whether the bytes right after a glyph name under /CharStrings define a charstring: after
// whitespace, "{" or a decimal length, whitespace and "RD" or "-|".
[[nodiscard]] bool is_type1_charstring_definition(std::span<const uint8_t> after_name);

// The /Subrs entries of a decrypted private part, still encrypted, by index.
using Type1Subrs = std::map<uint64_t, std::span<const uint8_t>>;
[[nodiscard]] Type1Subrs type1_subrs(std::span<const uint8_t> private_part);

// The advance width of an encrypted charstring (lenIV -1: not encrypted): `hsbw` with two
// numbers gives the second, `sbw` with three the third; `callsubr` before them runs the
// subroutine from `subrs` (ten deep at most); anything else gives none.
[[nodiscard]] std::optional<double> type1_charstring_width(std::span<const uint8_t> charstring,
                                                           int64_t len_iv,
                                                           const Type1Subrs &subrs = {});

// The names of a /CharSet string: split at "/", each non-empty trimmed part; none for text that
// is not UTF-8.
[[nodiscard]] std::set<std::string, std::less<>> type1_charset_names(std::string_view charset);

// The program's own /Encoding: `dup code /name put` entries over an optional StandardEncoding base.
struct Type1ProgramEncoding {
  std::map<uint8_t, std::string> names;
  bool standard_base = false;

  [[nodiscard]] std::optional<std::string_view> glyph_name(uint8_t code) const;
};

// The cleartext /Encoding of a program (PFB unwrapped), read from PostScript tokens.
[[nodiscard]] Type1ProgramEncoding type1_program_encoding(std::span<const uint8_t> program);

// The first element of the cleartext /FontMatrix; 0.001 without a readable non-zero one.
[[nodiscard]] double type1_font_matrix_scale(std::span<const uint8_t> program);

// The glyph names defined under /CharStrings of a decrypted private part.
[[nodiscard]] std::set<std::string, std::less<>>
type1_char_names(std::span<const uint8_t> private_part);
// The width of each defined glyph whose charstring gives one.
[[nodiscard]] std::map<std::string, double, std::less<>>
type1_charstring_widths(std::span<const uint8_t> private_part);

// A /FontFile program, shared through the scanner's `type1_programs`; each view is computed on
// first use (the private part decrypted once for both names and widths).
struct CachedType1Program {
public:
  explicit CachedType1Program(SharedBytes bytes) : bytes(std::move(bytes)) {}

  SharedBytes bytes;

  [[nodiscard]] const std::set<std::string, std::less<>> &char_names();
  // In thousandths of text space: the charstring widths scaled by /FontMatrix.
  [[nodiscard]] const std::map<std::string, double, std::less<>> &charstring_widths();
  [[nodiscard]] const Type1ProgramEncoding &encoding();

private:
  const std::vector<uint8_t> &private_part();

  std::optional<std::set<std::string, std::less<>>> char_names_;
  std::optional<std::map<std::string, double, std::less<>>> charstring_widths_;
  std::optional<Type1ProgramEncoding> encoding_;
  std::optional<std::vector<uint8_t>> private_part_;
};

} // namespace velt::font_embedding
