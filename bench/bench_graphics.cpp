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

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velt::PdfObject;
using velt::PdfObjectId;

struct Timer {
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
  [[nodiscard]] std::string text() const {
    const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - wall).count();
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f ms (CPU %.1f ms)", wall_ms, cpu_ms);
    return buf;
  }
};

// A PDF file from object bodies numbered from 1; object 1 is the catalog.
std::string pdf_file(const std::vector<std::string> &objects) {
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::span<const uint8_t> span_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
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
              timer.text().c_str(), summary->halftone_types.size());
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
  const std::string load = timer.text();
  timer = Timer();
  velt::ContentDecodeCache cache;
  velt::ContentDecodeTotals totals;
  velt::TaggedTextLanguage tagged;
  auto content_summary =
      velt::execute_content(*prepared->loaded, *prepared->pages, cache, tagged, limits, totals);
  if (!content_summary)
    fail("execution", content_summary.error());
  const std::string execute = timer.text();
  timer = Timer();
  auto summary =
      velt::graphics::inspect(*prepared->loaded, *content_summary, *prepared->pages, limits);
  if (!summary)
    fail("inspection", summary.error());
  std::printf("a page of 10^6 gs over %d ExtGStates (%zu uses recorded): load %s, execution %s, "
              "inspection %s; %zu stroke-alpha findings\n",
              kStates, content_summary->extgstates.size(), load.c_str(), execute.c_str(),
              timer.text().c_str(), summary->stroke_alpha.size());
}

void in_child(const std::function<void()> &work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    work();
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("  peak memory %.1f MiB%s\n", usage.ru_maxrss / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (failed)");
}

} // namespace

int main() {
  in_child(whole_document_scan);
  in_child(gs_flood);
  return 0;
}
