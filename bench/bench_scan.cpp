// bench_scan: the raw syntax scanner's speed, and a debug dump of its index.
//
//   bench_scan --dump FILE      prints the header summary and the raw index of FILE
//   bench_scan [FOLDER]         MB/s of the scan on generated files (one large ordinary file, and
//                               10^5 object headers each followed by an unterminated value), then
//                               on every PDF of FOLDER, beside the reader's load of the same bytes
//
// Never run as a test.
#include "pdf/document.hpp"
#include "validation/document/syntax.hpp"

#include "bench_support.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;
using velt::RawValue;

// Renders at most `max` bytes for a one-line dump. Printable ASCII passes through as is. Every
// other byte, backslash included, becomes \xHH, so "A\n" prints as "A\x0A" and a literal backslash
// can't be confused with an escape. Input longer than `max` is cut and ends in "...", so a 50-byte
// name shows 48 bytes and "...".
std::string printable(std::string_view bytes, std::size_t max = 48) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  if (bytes.size() > max)
    out += "...";
  return out;
}

// Appends a one-line text form of a raw value to `out`, testing each alternative in turn and
// recursing into arrays and dictionaries. Below 32 levels of nesting the value prints "..."
// instead, which bounds the recursion on deeply nested input. A value that matches no branch
// appends nothing.
void print_value(const RawValue &value, std::string &out, int depth = 0) {
  if (depth > 32) {
    out += "...";
    return;
  }
  if (value.is<velt::RawNull>()) {
    out += "null";
  } else if (auto *b = value.as<velt::RawBoolean>()) {
    out += b->value ? "true" : "false";
  } else if (auto *i = value.as<velt::RawInteger>()) {
    // Integers are 128-bit, so they go through int128_to_string; a set saturated flag follows the
    // digits, as in "99(saturated)".
    out += velt::int128_to_string(i->value);
    if (i->saturated)
      out += "(saturated)";
  } else if (auto *r = value.as<velt::RawReal>()) {
    char buffer[64];
    // %g keeps reals short: 612.5 prints "612.5" and 1e20 prints "1e+20".
    std::snprintf(buffer, sizeof buffer, "%g", r->value);
    out += buffer;
  } else if (auto *n = value.as<velt::RawName>()) {
    out += '/';
    out += printable(n->bytes);
  } else if (auto *s = value.as<velt::RawString>()) {
    // The delimiters only show which string form was scanned; the bytes go through printable
    // either way.
    out += s->is_hex ? '<' : '(';
    out += printable(s->bytes);
    out += s->is_hex ? '>' : ')';
  } else if (auto *a = value.as<velt::RawArray>()) {
    out += "[";
    for (std::size_t k = 0; k < a->values.size(); ++k) {
      if (k)
        out += " ";
      print_value(a->values[k], out, depth + 1);
    }
    out += "]";
  } else if (auto *d = value.as<velt::RawDictionary>()) {
    out += "<<";
    for (const auto &entry : d->entries) {
      out += " /";
      out += printable(entry.key);
      out += ' ';
      print_value(entry.value, out, depth + 1);
    }
    out += " >>";
  } else if (auto *ref = value.as<velt::RawReference>()) {
    // A reference prints in file syntax, e.g. "3 0 R".
    out += std::to_string(ref->id.object_number) + " " + std::to_string(ref->id.generation) + " R";
  } else if (auto *o = value.as<velt::RawOther>()) {
    out += printable(o->keyword);
  }
}

std::string optional_position(const std::optional<uint64_t> &p) {
  return p ? std::to_string(*p) : std::string("none");
}

// Absent gives "None"; present gives every byte as two uppercase hex digits, so bytes 0x01 0xAB
// print "Some(<01AB>)". A buffer of 4 fits two digits and the terminator.
std::string optional_bytes(const std::optional<std::string> &b) {
  if (!b)
    return "None";
  std::string hex;
  for (unsigned char c : *b) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", c);
    hex += buffer;
  }
  return "Some(<" + hex + ">)";
}

// Reads the whole file and scans it with default SafetyLimits, unlike time_one, which lifts
// max_input_size. It then prints the header summary, each revision, the endobj/endstream counts
// and each object location. Last it reports whether repair_for_reader made a copy. Returns 1 when
// the file can't be opened or the scan fails, else 0.
int dump(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto index = velt::scan_raw_index(span_of(bytes), velt::SafetyLimits{});
  if (!index) {
    std::printf("scan failed: %s\n", index.error().message().c_str());
    return 1;
  }
  // inspect_header needs the scanned index as well as the bytes, so it runs only after the scan
  // succeeded.
  const velt::HeaderSummary h = velt::inspect_header(span_of(bytes), *index);
  std::printf("file: %s (%zu bytes)\n", path.c_str(), bytes.size());
  std::printf("header: offset=%llu valid=%d valid_pdfa23=%d binary_comment=%d post_eof_data=%d "
              "linearized=%d\n",
              static_cast<unsigned long long>(h.offset), h.has_valid_header,
              h.has_valid_pdfa23_header, h.has_binary_comment, h.has_post_eof_data,
              h.is_linearized);
  std::printf("trailer ids: first_linearized=%s last=%s\n",
              optional_bytes(h.first_linearized_trailer_id).c_str(),
              optional_bytes(h.last_trailer_id).c_str());
  std::printf("revisions: %zu\n", index->revisions.size());
  for (const velt::Revision &r : index->revisions) {
    // The buffer starts as "none" and is cleared only when a trailer exists, since print_value
    // appends rather than assigns.
    std::string trailer = "none";
    if (r.trailer) {
      trailer.clear();
      print_value(*r.trailer, trailer);
    }
    std::printf("  at %llu %s entries=%llu spacing_ok=%d eol_ok=%d prev=%s xref_stm=%s trailer=%s\n",
                static_cast<unsigned long long>(r.offset), r.is_stream ? "stream" : "table",
                static_cast<unsigned long long>(r.object_count), r.spacing_compliant,
                r.eol_compliant, optional_position(r.previous).c_str(),
                optional_position(r.xref_stream).c_str(), trailer.c_str());
  }
  std::printf("keywords: endobj=%zu endstream=%zu\n", index->keyword_positions.endobj.size(),
              index->keyword_positions.endstream.size());
  std::printf("objects: %llu headers\n",
              static_cast<unsigned long long>(index->object_header_count));
  for (const velt::RawObjectLocation &o : index->objects) {
    std::string value = "(unparsed)";
    if (o.value) {
      value.clear();
      print_value(*o.value, value);
    }
    std::printf("  %u %u obj at %llu header_ok=%d endobj=%s endobj_ok=%d %s", o.id.object_number,
                o.id.generation, static_cast<unsigned long long>(o.position), o.header_valid,
                optional_position(o.endobj).c_str(), o.endobj_valid, value.c_str());
    if (o.stream)
      std::printf(" stream data_start=%llu endstream=%s length=%s",
                  static_cast<unsigned long long>(o.stream->data_start),
                  optional_position(o.stream->endstream).c_str(),
                  o.stream->declared_length ? velt::int128_to_string(*o.stream->declared_length).c_str()
                                            : "none");
    // Only whether any object-limit finding was set is shown, not which one.
    if (o.findings.any())
      std::printf(" [object-limit findings]");
    if (o.has_odd_hex_string || o.has_non_hex_character)
      std::printf(" [hex: odd=%d non_hex=%d]", o.has_odd_hex_string, o.has_non_hex_character);
    std::printf("\n");
  }
  const velt::RepairedBytes repaired = velt::repair_for_reader(span_of(bytes), *index);
  std::printf("repair_for_reader: %s\n", repaired.copied() ? "copied (entries corrected)" : "no copy");
  return 0;
}

// An ordinary file: objects with dictionaries, arrays, strings and streams.
std::string generate_large(std::size_t target_size) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // Stream data like compressed data: pseudo-random bytes.
  std::string data(2000, '\0');
  // A 64-bit linear congruential generator with a fixed seed; the top byte of each state becomes a
  // data byte, so every run writes the same 2000 bytes.
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (char &c : data) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(state >> 56);
  }
  std::vector<uint64_t> offsets;
  uint32_t n = 1;
  // Stops once the size reaches the target, so the file overshoots by at most one object. Objects
  // are numbered from 1. Every third one (3, 6, 9, ...) is a 2000-byte stream; the others are link
  // dictionaries.
  while (out.size() < target_size) {
    offsets.push_back(out.size());
    if (n % 3 == 0) {
      out += std::to_string(n) + " 0 obj\n<< /Length " + std::to_string(data.size()) +
             " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
    } else {
      out += std::to_string(n) +
             " 0 obj\n<< /Type /Annot /Subtype /Link /Rect [0 0 612.5 792] /Border [0 0 1] "
             "/Contents (a literal \\(string\\) with escapes) /ID <0123456789ABCDEF> /Next " +
             std::to_string(n + 1) + " 0 R /Kids [1 0 R 2 0 R 3 0 R] >>\nendobj\n";
    }
    ++n;
  }
  const uint64_t xref = out.size();
  // After the loop n is one past the last object number, so "0 n" counts object 0 plus every
  // generated object: three objects leave n = 4 and give "0 4".
  out += "xref\n0 " + std::to_string(n) + "\n0000000000 65535 f \n";
  char entry[32];
  for (uint64_t o : offsets) {
    // Each entry is 20 bytes: a 10-digit offset, space, 5-digit generation, space, "n", space,
    // newline.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(o));
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(n) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// 10^5 headers each followed by an unterminated string, hexadecimal string or array.
std::string generate_unterminated() {
  // No binary comment, xref, trailer or endobj. i % 3 picks the opener, so object 1 opens "<", 2
  // opens "[" and 3 opens "(". None closes before the next header.
  std::string out = "%PDF-1.7\n";
  const char *openers[] = {"(", "<", "["};
  const std::string filler(200, 'a');
  for (int i = 1; i <= 100000; ++i)
    out += std::to_string(i) + " 0 obj\n" + openers[i % 3] + filler + "\n";
  return out;
}

// `scan` covers the scan, inspect_header and repair_for_reader together; `objects` is the count of
// located objects in the index.
struct Timing {
  double scan = 0;
  double load = 0;
  bool load_ok = false;
  bool copied = false;
  std::size_t objects = 0;
};

Timing time_one(const std::string &bytes, bool with_load) {
  Timing t;
  velt::SafetyLimits limits;
  // Input size is lifted to the maximum so size alone can't stop the scan of the 64 MiB generated
  // file or a large folder file.
  limits.max_input_size = UINT64_MAX;
  auto start = Clock::now();
  auto index = velt::scan_raw_index(span_of(bytes), limits);
  if (index) {
    (void)velt::inspect_header(span_of(bytes), *index);
    velt::RepairedBytes repaired = velt::repair_for_reader(span_of(bytes), *index);
    t.copied = repaired.copied();
    t.objects = index->objects.size();
  }
  t.scan = seconds_since(start);
  // A strict load runs first and, if it fails, a non-strict one. Both attempts count in the load
  // time.
  if (with_load) {
    start = Clock::now();
    velt::pdf::LoadOptions options;
    auto loaded = velt::pdf::load_document(span_of(bytes), options);
    if (!loaded) {
      options.strict = false;
      loaded = velt::pdf::load_document(span_of(bytes), options);
    }
    t.load_ok = loaded.has_value();
    t.load = seconds_since(start);
  }
  return t;
}

void report(const char *name, std::size_t size, const Timing &t, bool with_load) {
  // MB here means MiB. The 1e-9 floor keeps a zero time from dividing by zero; 64 MiB in 0.5 s
  // prints 128.0 MB/s.
  const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  std::printf("%-34s %9.1f MB  scan %8.1f MB/s (%6.3f s, %zu objects, %s)", name, mb,
              mb / std::max(t.scan, 1e-9), t.scan, t.objects, t.copied ? "copied" : "no copy");
  if (with_load)
    std::printf("  load %8.1f MB/s (%6.3f s%s)", mb / std::max(t.load, 1e-9), t.load,
                t.load_ok ? "" : ", failed");
  std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump")
    return dump(argv[2]);
  // More than one argument, or one starting with '-' that isn't a valid --dump, prints usage and
  // returns 2.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: bench_scan [FOLDER] | bench_scan --dump FILE\n");
    return 2;
  }

  // 64u << 20 is 67,108,864 bytes.
  const std::string large = generate_large(64u << 20);
  report("generated, ordinary objects", large.size(), time_one(large, true), true);
  const std::string unterminated = generate_unterminated();
  // Timed without a load, since this file has no xref or trailer to load.
  report("generated, 10^5 unterminated", unterminated.size(), time_one(unterminated, false), false);

  // Only totals are printed: bytes and times summed over every .pdf under the folder, in
  // pdf_files' sorted order. Failed loads still add their time. An empty folder prints 0.0 MB and
  // rates of 0.
  if (argc == 2) {
    std::size_t files = 0, total = 0;
    double scan = 0, load = 0;
    for (const auto &path : pdf_files(argv[1])) {
      const std::string bytes = read_file(path);
      const Timing t = time_one(bytes, true);
      ++files;
      total += bytes.size();
      scan += t.scan;
      load += t.load;
    }
    const double mb = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf("%-34s %9.1f MB  scan %8.1f MB/s (%6.3f s, %zu files)  load %8.1f MB/s (%6.3f s)\n",
                argv[1], mb, mb / std::max(scan, 1e-9), scan, files, mb / std::max(load, 1e-9),
                load);
  }
  return 0;
}
