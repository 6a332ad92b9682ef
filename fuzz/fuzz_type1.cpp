// libFuzzer target: the Type 1 program readers (PFB, eexec, glyph names, charstring widths, the
// built-in encoding, /CharSet names). Nothing handed out may exceed what the input can hold.
#include "fuzz_require.hpp"
#include "validation/fonts/type1.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

using velt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace velt::font_embedding;
  const std::span<const std::uint8_t> bytes(data, size);
  velt::font_embedding::CachedType1Program program(
      std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  const auto &names = program.char_names();
  const auto &widths = program.charstring_widths();
  require(widths.size() <= names.size());
  for (const auto &[name, width] : widths) {
    require(names.contains(name));
    require(!std::isnan(width));
  }
  const auto &encoding = program.encoding();
  for (unsigned code = 0; code < 256; ++code) {
    (void)encoding.glyph_name(static_cast<std::uint8_t>(code));
  }
  require(type1_eexec_ciphertext(bytes).size() <= size);
  require(type1_decrypt(bytes, 4330, 4).size() <= size);
  (void)type1_charstring_width(bytes, 4);
  (void)type1_charstring_width(bytes, -1);
  // The input as a private part: its /Subrs entries lie inside it, and a charstring may call them.
  const Type1Subrs subrs = type1_subrs(bytes);
  for (const auto &[index, subr] : subrs) {
    require(subr.data() >= data && subr.data() + subr.size() <= data + size);
  }
  if (const auto width = type1_charstring_width(bytes, -1, subrs)) require(!std::isnan(*width));
  (void)is_type1_charstring_definition(bytes);
  const auto charset =
      type1_charset_names(std::string_view(reinterpret_cast<const char *>(data), size));
  require(charset.size() <= size);
  return 0;
}
