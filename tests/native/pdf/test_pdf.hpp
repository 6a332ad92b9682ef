#pragma once
// Builds small PDF files for the reader's tests, with correct offsets unless a test breaks them.
#include "pdf/document.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace velt::pdf::test {

inline std::span<const uint8_t> as_bytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

inline std::string stream_object(const std::string &dict_entries, const std::string &data) {
  return "<< /Length " + std::to_string(data.size()) + dict_entries + " >>\nstream\n" + data +
         "\nendstream";
}

// An object stream holding `objects` (number -> body), with its /N and /First.
inline std::string object_stream(const std::map<uint32_t, std::string> &objects,
                                 const std::string &extra = "") {
  std::string head, body;
  for (const auto &[number, text] : objects) {
    head += std::to_string(number) + " " + std::to_string(body.size()) + " ";
    body += text + "\n";
  }
  return stream_object(" /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                           std::to_string(head.size()) + extra,
                       head + body);
}

struct TestPdf {
  std::string prefix; // bytes before the header (junk)
  std::string header = "%PDF-1.7\n";
  std::map<uint32_t, std::string> objects; // number -> body, generation 0 unless in gens
  std::map<uint32_t, uint16_t> generations;
  std::string trailer = "/Root 1 0 R";

  // Filled by build().
  std::map<uint32_t, std::size_t> offsets; // raw positions of the object headers
  std::size_t xref_offset = 0;

  std::string body() {
    std::string out = prefix + header;
    for (const auto &[number, text] : objects) {
      offsets[number] = out.size();
      uint16_t gen = generations.count(number) ? generations[number] : 0;
      out += std::to_string(number) + " " + std::to_string(gen) + " obj\n" + text + "\nendobj\n";
    }
    return out;
  }

  uint32_t size() const { return objects.empty() ? 1 : objects.rbegin()->first + 1; }

  // A classic table; `shift` is subtracted from every offset written (offsets counted from
  // the header when junk precedes it).
  std::string build(std::size_t shift = 0) {
    std::string out = body();
    xref_offset = out.size();
    out += "xref\n0 " + std::to_string(size()) + "\n0000000000 65535 f\r\n";
    for (uint32_t n = 1; n < size(); ++n) {
      char line[32];
      if (offsets.count(n)) {
        uint16_t gen = generations.count(n) ? generations[n] : 0;
        std::snprintf(line, sizeof line, "%010zu %05u n\r\n", offsets[n] - shift, gen);
      } else {
        std::snprintf(line, sizeof line, "0000000000 00001 f\r\n");
      }
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size()) + " " + trailer + " >>\nstartxref\n" +
           std::to_string(xref_offset - shift) + "\n%%EOF\n";
    return out;
  }

  // A cross-reference stream (object `xref_number`, unfiltered, /W [1 4 2]). `compressed` maps
  // object numbers to (object stream number, index).
  std::string build_xref_stream(uint32_t xref_number,
                                const std::map<uint32_t, std::pair<uint32_t, uint32_t>> &compressed,
                                const std::string &extra = "") {
    std::string out = body();
    xref_offset = out.size();
    uint32_t n_entries = std::max<uint32_t>(size(), xref_number + 1);
    for (const auto &[n, where] : compressed)
      n_entries = std::max(n_entries, n + 1);
    std::string rows;
    auto row = [&](int type, uint32_t f2, uint16_t f3) {
      rows.push_back(static_cast<char>(type));
      for (int s = 24; s >= 0; s -= 8)
        rows.push_back(static_cast<char>((f2 >> s) & 0xFF));
      rows.push_back(static_cast<char>(f3 >> 8));
      rows.push_back(static_cast<char>(f3 & 0xFF));
    };
    for (uint32_t n = 0; n < n_entries; ++n) {
      if (n == xref_number)
        row(1, static_cast<uint32_t>(xref_offset), 0);
      else if (compressed.count(n))
        row(2, compressed.at(n).first, static_cast<uint16_t>(compressed.at(n).second));
      else if (offsets.count(n))
        row(1, static_cast<uint32_t>(offsets[n]), generations.count(n) ? generations[n] : 0);
      else
        row(0, 0, n == 0 ? 65535 : 0);
    }
    out += std::to_string(xref_number) + " 0 obj\n" +
           stream_object(" /Type /XRef /W [1 4 2] /Size " + std::to_string(n_entries) + " " +
                             trailer + extra,
                         rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    return out;
  }
};

// The usual first objects: catalog 1, pages 2.
inline TestPdf minimal_pdf() {
  TestPdf pdf;
  pdf.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  pdf.objects[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  return pdf;
}

inline LoadOptions strict_options() { return LoadOptions{}; }
inline LoadOptions lenient_options() {
  LoadOptions o;
  o.strict = false;
  return o;
}

} // namespace velt::pdf::test
