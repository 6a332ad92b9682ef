#include "validation/core/format.hpp"

#include <cmath>

namespace velt::format_detail {

namespace {

template <class F> void append_real_impl(std::string &out, F v, std::string_view spec) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  char buf[512];
  std::to_chars_result r;
  if (spec.size() >= 2 && spec[0] == '.') {
    int precision = 0;
    for (char c : spec.substr(1))
      precision = precision * 10 + (c - '0');
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  }
  out.append(buf, r.ptr);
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
      if (pos + 1 < fmt.size() && fmt[pos + 1] == '{') {
        out.push_back('{');
        pos += 2;
        continue;
      }
      std::size_t close = fmt.find('}', pos);
      if (close == std::string_view::npos) {
        out.append(fmt.substr(pos));
        pos = fmt.size();
        return std::nullopt;
      }
      std::string_view inner = fmt.substr(pos + 1, close - pos - 1);
      pos = close + 1;
      if (!inner.empty() && inner[0] == ':')
        inner.remove_prefix(1);
      return inner;
    }
    if (c == '}' && pos + 1 < fmt.size() && fmt[pos + 1] == '}') {
      out.push_back('}');
      pos += 2;
      continue;
    }
    out.push_back(c);
    ++pos;
  }
  return std::nullopt;
}

} // namespace velt::format_detail
