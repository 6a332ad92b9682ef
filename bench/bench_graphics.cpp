// bench_graphics: the graphics-state inspection's speed and peak memory on generated documents.
//
//   1. the file-wide halftone and ExtGState scan over 10^6 plain dictionaries (built in memory,
//      so the figure is the scan, not the parser), one in 1,000 carrying a finding;
//   2. one page of 10^6 `gs` operators cycling over 100 ExtGStates: load, content execution and
//      the inspection, each timed.
//
// Each figure runs in a child process so that its peak resident memory is its own. Prints
// wall-clock and CPU time: the machine may be shared. Never run as a test.
#include "validation/content/content_executor.hpp"
#include "validation/document/preparation.hpp"
#include "validation/graphics/graphics.hpp"

#include "bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;
using velt::PdfObject;
using velt::PdfObjectId;

std::string timing(const Timer &timer) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f ms (CPU %.1f ms)", timer.wall_seconds() * 1000.0,
                timer.cpu_seconds_used() * 1000.0);
  return buf;
}

[[noreturn]] void fail(const char *what, const velt::PdfError &error) {
  std::printf("%s failed: %s\n", what, error.message().c_str());
  std::exit(1);
}

void whole_document_scan() {
  constexpr uint32_t kCount = 1'000'000;
  velt::pdf::LoadedDocument document;
  for (uint32_t n = 1; n <= kCount; ++n) {
    velt::pdf::PdfDictionary dictionary;
    dictionary.set("Type", PdfObject::name("ExtGState"));
    dictionary.set("CA", PdfObject::integer(1));
    dictionary.set("LW", PdfObject::real(0.5f));
    if (n % 1000 == 0)
      dictionary.set("HalftoneType", PdfObject::integer(6));
    document.objects[{n, 0}] = PdfObject(PdfObject::Value(std::move(dictionary)));
  }
  const velt::SafetyLimits limits;
  const Timer timer;
  auto summary = velt::graphics::inspect(document, velt::ContentExecutionSummary{}, {}, limits);
  if (!summary)
    fail("whole-document scan", summary.error());
  std::printf("whole-document scan over 10^6 plain dictionaries: %s, %zu findings\n",
              timing(timer).c_str(), summary->halftone_types.size());
}

void gs_flood() {
  constexpr int kStates = 100;
  std::string content;
  content.reserve(9'000'000);
  for (int i = 0; i < 1'000'000; ++i)
    content += "/G" + std::to_string(i % kStates) + " gs\n";
  std::string states;
  for (int i = 0; i < kStates; ++i)
    states += "/G" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /ExtGState << " +
          states + ">> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
          "\nendstream",
  };
  for (int i = 0; i < kStates; ++i)
    objects.push_back(i % 10 == 0 ? "<< /Type /ExtGState /CA 0.5 /BM /Multiply /TR /Identity >>"
                                  : "<< /Type /ExtGState /CA 1 /ca 1 >>");
  const std::string file = pdf_file(objects);
  const velt::SafetyLimits limits;
  Timer timer;
  auto prepared = velt::prepare_for_validation(span_of(file), limits);
  if (!prepared)
    fail("load", prepared.error());
  const std::string load = timing(timer);
  timer = Timer();
  velt::ContentDecodeCache cache;
  velt::ContentDecodeTotals totals;
  velt::TaggedTextLanguage tagged;
  auto content_summary =
      velt::execute_content(*prepared->loaded, *prepared->pages, cache, tagged, limits, totals);
  if (!content_summary)
    fail("execution", content_summary.error());
  const std::string execute = timing(timer);
  timer = Timer();
  auto summary =
      velt::graphics::inspect(*prepared->loaded, *content_summary, *prepared->pages, limits);
  if (!summary)
    fail("inspection", summary.error());
  std::printf("a page of 10^6 gs over %d ExtGStates (%zu uses recorded): load %s, execution %s, "
              "inspection %s; %zu stroke-alpha findings\n",
              kStates, content_summary->extgstates.size(), load.c_str(), execute.c_str(),
              timing(timer).c_str(), summary->stroke_alpha.size());
}

} // namespace

int main() {
  in_child(whole_document_scan);
  in_child(gs_flood);
  return 0;
}
