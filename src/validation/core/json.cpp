/*
 * Serialises values as compact JSON text. append_json_string writes one string literal, and
 * JsonWriter builds a document from calls made in document order: begin and end calls must pair up
 * and nest, and inside an object each value call must follow a key call. A stack holding one flag
 * per open container decides where commas go, and after_key_ keeps a comma from landing between a
 * key and its value.
 */
#include "validation/core/json.hpp"

#include "validation/core/unicode.hpp"

#include <charconv>

namespace velt {

void append_json_string(std::string &out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char ch = s[pos];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // Texts reach the writer as valid UTF-8; should a caller hand over raw bytes anyway,
      // each ill-formed sequence becomes U+FFFD so that the document stays valid JSON.
      const std::size_t start = pos;
      // decode_next moves pos past a valid sequence, or past the maximal invalid subpart, so one
      // bad run yields one U+FFFD; a lone 0x80 byte, for example, moves pos on by one.
      if (unicode::decode_next(s, pos).valid)
        out.append(s.substr(start, pos - start));
      else
        out.append("\xEF\xBF\xBD");
      continue;
    }
    ++pos;
    switch (c) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case '\b':
      out.append("\\b");
      break;
    case '\f':
      out.append("\\f");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '\t':
      out.append("\\t");
      break;
    default:
      if (c < 0x20) {
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(ch);
      }
    }
  }
  out.push_back('"');
}

// A value right after key() takes no comma; otherwise every element after the first in an open
// container is preceded by one. Trace: begin_object, key a, string x, key b writes {"a":"x","b":
// with a single comma. At the root the stack is empty, so no comma is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back())
      out_.push_back(',');
    has_element_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_element_.push_back(false);
}

// No before_value call here, because a closing brace is not a new element; the flag popped is the
// one this container pushed.
void JsonWriter::end_object() {
  out_.push_back('}');
  has_element_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_element_.push_back(false);
}

void JsonWriter::end_array() {
  out_.push_back(']');
  has_element_.pop_back();
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::unsigned_integer(uint64_t v) {
  before_value();
  // 24 bytes hold the longest 64-bit decimal, which is 20 characters including a minus sign, so
  // to_chars has room for any value.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::signed_integer(int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

} // namespace velt
