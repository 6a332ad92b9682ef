#pragma once
// PostScript tokens, as CMap resources, embedded CMaps, ToUnicode CMaps and the clear text of
// Type 1 programs write them (PostScript Language Reference, 3.2). One tokenizer serves every
// reader of such text, so that all of them agree on white space, comments and delimiters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt::font_embedding {

// The tokens of `text`, each a view into it:
// - white space is 09 0A 0C 0D 20 (NUL and 0B are ordinary bytes here, as the CMap readers have
//   always taken them);
// - a comment runs from "%" to CR, LF or form feed and is dropped;
// - "[", "]", "{", "}", "<<" and ">>" are tokens of their own;
// - a literal string "(...)" is one token (balanced parentheses, "\" escaping the next byte), as
//   is a hexadecimal string "<...>" with any white space inside it (ISO 32000-1, 7.3.4.3);
// - a name "/x" or "//x" runs to the next white space or delimiter, as does any other token.
// An unterminated string runs to the end of the text.
[[nodiscard]] std::vector<std::string_view> postscript_tokens(std::string_view text);

// An integer token: signed decimal ("+" or "-" allowed), or a radix number "base#digits" with a
// base from 2 to 36 (8#101 and 16#41 are 65). Absent for anything else or a value beyond 64 bits.
[[nodiscard]] std::optional<int64_t> postscript_integer(std::string_view token);

// The bytes of a hexadecimal string token "<...>": white space inside is skipped, and an even
// number of digits (at least two) is required. Absent for any other token.
[[nodiscard]] std::optional<std::string> postscript_hex_string(std::string_view token);

} // namespace velt::font_embedding
