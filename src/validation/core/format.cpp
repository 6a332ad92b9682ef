/*
 * Formats real numbers and scans format strings for the library's format helper. A real prints NaN
 * or a signed inf as words, prints with fixed decimals when given a ".N" spec, and otherwise
 * prints the shortest round-trip digits laid out in fixed notation. next_placeholder copies
 * literal text into out and unescapes "{{" and "}}". It stops at each placeholder and returns its
 * spec with any leading colon removed, advancing pos past it. A caller loops, appending one
 * argument per returned spec, until it gets nullopt at the end of the format.
 */
#include "validation/core/format.hpp"

#include <algorithm>
#include <cmath>

namespace velt::format_detail {

namespace {

// The shortest digits that read back as v (as scientific notation gives them), laid out in
// fixed notation. Fixed-notation to_chars would instead print the exact binary value of large
// numbers (1e23 as 99999999999999991611392, 1e38f as 99999996802856924650656260769173209088):
// as short, but not what a reader of a message expects.
template <class F> void append_shortest_fixed(std::string &out, F v) {
  // 64 bytes is more than the longest shortest-form scientific text of a double or float.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  // The mantissa digits are kept without the point, and the exponent is parsed separately after
  // dropping a leading plus. For example, "1.5e+03" gives digits "15" and exponent 3.
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.')
      digits.push_back(c);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+')
    exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const auto count = static_cast<int>(digits.size());
  // Three layouts follow. Digits "15" with exponent 3 pad zeros to "1500"; "1.2345e+02" splits as
  // "123.45"; "1.5e-03" gives "0." plus two zeros plus "15", that is "0.0015". Zero arrives as
  // "0e+00" and prints "0".
  if (exponent >= count - 1) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  }
}

template <class F> void append_real_impl(std::string &out, F v, std::string_view spec) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  // Only a spec starting with "." and holding at least one more character selects fixed decimals,
  // and non-digits in it are skipped. For example, 3.14159 with ".2" gives "3.14". Any other spec,
  // including "." alone, falls back to the shortest form.
  if (spec.size() >= 2 && spec[0] == '.') {
    // At most 100 decimals keeps the longest value (309 integer digits) inside the buffer.
    int precision = 0;
    for (char c : spec.substr(1))
      if (c >= '0' && c <= '9' && precision < 100)
        precision = precision * 10 + (c - '0');
    precision = std::min(precision, 100);
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    out.append(buf, r.ptr);
    return;
  }
  append_shortest_fixed(out, v);
}

} // namespace

void append_real(std::string &out, double v, std::string_view spec) {
  append_real_impl(out, v, spec);
}
void append_real(std::string &out, float v, std::string_view spec) {
  append_real_impl(out, v, spec);
}

std::optional<std::string_view> next_placeholder(std::string &out, std::string_view fmt,
                                                 std::size_t &pos) {
  while (pos < fmt.size()) {
    char c = fmt[pos];
    if (c == '{') {
      // A doubled opening brace is a literal "{" and never starts a placeholder.
      if (pos + 1 < fmt.size() && fmt[pos + 1] == '{') {
        out.push_back('{');
        pos += 2;
        continue;
      }
      std::size_t close = fmt.find('}', pos);
      // A "{" with no closing brace is copied literally together with the rest of the format, and
      // the scan ends with no placeholder.
      if (close == std::string_view::npos) {
        out.append(fmt.substr(pos));
        pos = fmt.size();
        return std::nullopt;
      }
      std::string_view inner = fmt.substr(pos + 1, close - pos - 1);
      pos = close + 1;
      // "{:.2}" and "{.2}" both yield ".2", and "{}" yields an empty spec.
      if (!inner.empty() && inner[0] == ':')
        inner.remove_prefix(1);
      return inner;
    }
    // A single "}" not followed by another "}" falls through and is copied as it stands.
    if (c == '}' && pos + 1 < fmt.size() && fmt[pos + 1] == '}') {
      out.push_back('}');
      pos += 2;
      continue;
    }
    out.push_back(c);
    ++pos;
  }
  // The end of the format is reached with no further placeholder, which tells the caller to stop.
  return std::nullopt;
}

} // namespace velt::format_detail
