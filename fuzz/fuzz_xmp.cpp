// libFuzzer target: the XMP packet parser. Every input goes through parse_xmp (encoding
// detection, control-character repair, depth preflight, tree, RDF model and the schema
// inspections); a parsed record is read field by field so that every value it holds is
// touched, and a failure must carry a message.
#include "fuzz_require.hpp"
#include "validation/xmp/metadata.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using velt_fuzz::require;

namespace {

// Reads every byte of the text, so that a dangling or uninitialised value is caught.
std::size_t touch(const std::string &text) {
  std::size_t sum = text.size();
  for (const char c : text) {
    sum += static_cast<unsigned char>(c);
  }
  return sum;
}

std::size_t touch(const std::optional<std::string> &text) { return text ? touch(*text) : 0; }

std::size_t touch(const std::vector<std::string> &texts) {
  std::size_t sum = texts.size();
  for (const std::string &text : texts) {
    sum += touch(text);
  }
  return sum;
}

std::size_t touch(const std::set<std::string> &texts) {
  std::size_t sum = texts.size();
  for (const std::string &text : texts) {
    require(!text.empty());
    sum += touch(text);
  }
  return sum;
}

std::size_t touch(const std::set<std::uint8_t> &tests) {
  std::size_t sum = tests.size();
  for (const std::uint8_t test : tests) {
    sum += test;
  }
  return sum;
}

std::size_t touch(bool flag) { return flag ? 1 : 0; }

std::size_t touch_all(const velt::XmpMetadata &m) {
  std::size_t sum = 0;
  sum += touch(m.pdfa_part) + touch(m.pdfa_conformance) + touch(m.pdfa_identification_present);
  sum += touch(m.pdfa_parts) + touch(m.pdfa_conformances);
  sum += touch(m.pdfua_identification_present) + touch(m.pdfua_parts);
  sum += touch(m.dc_title_present) + touch(m.title_x_default) + touch(m.creators);
  sum += m.creator_container_count;
  sum += touch(m.description_x_default) + touch(m.keywords) + touch(m.creator_tools);
  sum += touch(m.producers) + touch(m.create_dates) + touch(m.modify_dates);
  sum += touch(m.packet_header_has_bytes) + touch(m.packet_header_has_encoding);
  sum += touch(m.actual_encoding_is_utf8);
  sum += touch(m.extension_schema_failed_tests);
  sum += touch(m.invalid_predefined_xmp_properties);
  sum += touch(m.invalid_predefined_xmp_value_types);
  sum += touch(m.undefined_extension_xmp_properties);
  sum += touch(m.invalid_extension_xmp_value_types);
  sum += touch(m.identification_prefix_failed_tests);
  sum += touch(m.pdfua_identification_prefix_failed_tests);
  sum += touch(m.lang_alt_without_x_default);
  return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto parsed = velt::parse_xmp(std::span(data, size));
  if (parsed) {
    // A single declared part and conformance are among the declared lists.
    require(!parsed->pdfa_part || !parsed->pdfa_parts.empty());
    volatile std::size_t sink = touch_all(*parsed);
    (void)sink;
  } else {
    require(!parsed.error().empty());
  }
  return 0;
}
