#include "validation/xmp/identification.hpp"

#include "validation/core/unicode.hpp"
#include "validation/xmp/namespaces.hpp"

#include <utility>

namespace velt {

namespace {

// The first top-level property with the name fails the test when it is written with a prefix
// other than the expected one; a missing property or an unprefixed name passes.
bool prefix_differs(const XmpPropertyModel &model, std::string_view ns, std::string_view name,
                    std::string_view expected) {
  for (const XmpProperty &property : model.top_level_properties())
    if (property.is(ns, name)) {
      const auto prefix = property.prefix(model.text());
      return prefix && *prefix != expected;
    }
  return false;
}

} // namespace

std::optional<int32_t> xmp_integer_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  // Accumulated as a magnitude in unsigned arithmetic, which is defined on every input; the
  // bound stops long before it could wrap.
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 31;
  uint64_t magnitude = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto scalar = unicode::decode_next(text, pos);
    const int digit = scalar.valid ? unicode::decimal_digit_value(scalar.scalar) : -1;
    if (digit < 0)
      return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(digit);
    if (magnitude > kMaxMagnitude)
      return std::nullopt;
  }
  if (!negative && magnitude == kMaxMagnitude)
    return std::nullopt;
  const auto bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  return static_cast<int32_t>(bits);
}

std::set<uint8_t> inspect_identification_prefixes(const XmpPropertyModel &model) {
  std::set<uint8_t> failed;
  for (const auto &[name, test] : {std::pair{"part", 4}, std::pair{"conformance", 5},
                                   std::pair{"amd", 6}, std::pair{"corr", 7}})
    if (prefix_differs(model, xmp_ns::kPdfaId, name, "pdfaid"))
      failed.insert(static_cast<uint8_t>(test));
  return failed;
}

std::set<uint8_t> inspect_pdfua_identification_prefixes(const XmpPropertyModel &model) {
  std::set<uint8_t> failed;
  for (const auto &[name, test] : {std::pair{"part", 3}, std::pair{"amd", 4}, std::pair{"corr", 5}})
    if (prefix_differs(model, xmp_ns::kPdfuaId, name, "pdfuaid"))
      failed.insert(static_cast<uint8_t>(test));
  return failed;
}

} // namespace velt
