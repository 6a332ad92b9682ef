// bench_colour: the colour inspection's speed and peak memory on generated documents.
//
//   1. one page of 10^6 colour operators alternating two spaces (a DeviceN space and a
//      Separation space over an ICC profile): load, content execution and the inspection;
//   2. two Separation arrays of one name whose tint transforms are distinct objects sharing
//      /Functions [F F] at each of 100 levels (2^100 paths without the memo);
//   3. the file-wide DeviceN scan over 10^6 objects: a list of 10^6 DeviceN arrays, and a
//      reference chain of 10^6 objects.
//
// Each figure runs in a child process so that its peak resident memory is its own. Never run as
// a test.
#include "validation/content/content_executor.hpp"
#include "validation/document/preparation.hpp"
#include "validation/graphics/icc_based.hpp"

#include "bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;
using velt::PdfObject;
using velt::PdfObjectId;

std::string stream_body(const std::string &dictionary, const std::string &data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string icc_header_bytes() {
  std::string header(128, '\0');
  header[3] = static_cast<char>(128);
  header[8] = 2;
  header[9] = 0x10;
  header.replace(12, 4, "mntr");
  header.replace(16, 4, "RGB ");
  header.replace(36, 4, "acsp");
  return header;
}

// The catalog, the page tree and one page with these resources and content; the extra
// objects follow from number 6.
std::string one_page_file(const std::string &resources, const std::string &content,
                          const std::vector<std::string> &extra) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
          " /Contents 4 0 R >>",
      stream_body("", content),
      "null",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return pdf_file(objects);
}

// Load, execute and inspect, printing the three times.
void run_pipeline(const std::string &file, const char *label) {
  const velt::SafetyLimits limits;
  auto start = Clock::now();
  auto prepared = velt::prepare_for_validation(span_of(file), limits);
  if (!prepared || !prepared->pages) {
    std::printf("%s: load failed: %s\n", label,
                prepared ? "no pages" : prepared.error().message().c_str());
    std::exit(1);
  }
  const double load_ms = ms_since(start);
  start = Clock::now();
  velt::ContentDecodeCache cache;
  velt::ContentDecodeTotals totals;
  velt::TaggedTextLanguage tagged;
  auto execution =
      velt::execute_content(*prepared->loaded, *prepared->pages, cache, tagged, limits, totals);
  if (!execution) {
    std::printf("%s: execution failed: %s\n", label, execution.error().message().c_str());
    std::exit(1);
  }
  const double execute_ms = ms_since(start);
  start = Clock::now();
  auto summary = velt::icc_based::inspect(*prepared->loaded, *execution, limits);
  if (!summary) {
    std::printf("%s: inspection failed: %s\n", label, summary.error().message().c_str());
    std::exit(1);
  }
  const double inspect_ms = ms_since(start);
  std::printf("%s: %zu selections recorded; load %.1f ms, execution %.1f ms, inspection %.1f ms; "
              "%llu DeviceN findings, %llu Separation findings\n",
              label, execution->selected_color_spaces.size(), load_ms, execute_ms, inspect_ms,
              static_cast<unsigned long long>(summary->invalid_devicen_components.size()),
              static_cast<unsigned long long>(summary->inconsistent_separations.size()));
}

void alternating_selections() {
  std::string content;
  content.reserve(12'000'000);
  for (int i = 0; i < 500'000; ++i)
    content += "/A cs\n/B cs\n";
  const std::string resources =
      "<< /ColorSpace << /A [/DeviceN [/S1 /S2 /S3 /S4 /S5 /S6 /S7 /S8 /S9] /DeviceCMYK 7 0 R] "
      "/B [/Separation /Gold [/ICCBased 6 0 R] 7 0 R] >> >>";
  const std::string file = one_page_file(
      resources, content,
      {stream_body("/N 3", icc_header_bytes()),
       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"});
  run_pipeline(file, "10^6 colour operators alternating two spaces");
}

void doubled_separations() {
  constexpr int kLevels = 100;
  // Objects 6 .. 6+kLevels-1 are the shared levels F1..F100 (F100 the leaf); then the two tints.
  std::vector<std::string> extra;
  for (int level = 1; level <= kLevels; ++level) {
    const int number = 5 + level;
    if (level == kLevels) {
      extra.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>");
    } else {
      const std::string below = std::to_string(number + 1) + " 0 R";
      extra.push_back("<< /FunctionType 3 /Domain [0 1] /Functions [" + below + " " + below +
                      "] /Bounds [0.5] /Encode [0 1 0 1] >>");
    }
  }
  const std::string top = "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 6 0 R] /Bounds "
                          "[0.5] /Encode [0 1 0 1] >>";
  extra.push_back(top);
  extra.push_back(top);
  const int first = 6 + kLevels, second = first + 1;
  const std::string resources =
      "<< /ColorSpace << /A [/Separation /Gold /DeviceCMYK " + std::to_string(first) +
      " 0 R] /B [/Separation /Gold /DeviceCMYK " + std::to_string(second) + " 0 R] >> >>";
  run_pipeline(one_page_file(resources, "/A cs /B cs", extra),
               "two Separations with 100 levels of shared /Functions [F F]");
}

// The document is built in memory: this figure is the scan, not the parser.
void devicen_scan(bool chain) {
  constexpr uint32_t kCount = 1'000'000;
  velt::pdf::LoadedDocument document;
  auto name = [](const char *n) { return PdfObject::name(n); };
  velt::pdf::PdfArray names;
  for (const char *n : {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9"})
    names.push_back(name(n));
  const PdfObjectId names_id{kCount + 1, 0};
  document.objects[names_id] = PdfObject(PdfObject::Value(std::move(names)));
  velt::pdf::PdfArray list;
  for (uint32_t n = 2; n <= kCount; ++n) {
    velt::pdf::PdfArray space{name("DeviceN"), PdfObject::reference(names_id), name("DeviceCMYK"),
                              chain && n < kCount ? PdfObject::reference({n + 1, 0})
                                                  : PdfObject::null()};
    document.objects[{n, 0}] = PdfObject(PdfObject::Value(std::move(space)));
    if (!chain)
      list.push_back(PdfObject::reference({n, 0}));
  }
  document.objects[{1, 0}] =
      chain ? PdfObject::reference({2, 0}) : PdfObject(PdfObject::Value(std::move(list)));
  const velt::SafetyLimits limits;
  const auto start = Clock::now();
  auto summary = velt::icc_based::inspect(document, velt::ContentExecutionSummary{}, limits);
  const double ms = ms_since(start);
  if (!summary) {
    std::printf("DeviceN scan failed: %s\n", summary.error().message().c_str());
    std::exit(1);
  }
  std::printf("DeviceN scan over %s of 10^6 objects: %.1f ms, %llu findings\n",
              chain ? "a reference chain" : "a list", ms,
              static_cast<unsigned long long>(summary->invalid_devicen_components.size()));
}

} // namespace

int main() {
  in_child(alternating_selections);
  in_child(doubled_separations);
  in_child([] { devicen_scan(false); });
  in_child([] { devicen_scan(true); });
  return 0;
}
