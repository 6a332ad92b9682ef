// What the bench programs share: timing, peak memory, one figure per child process, and a small
// writer for the PDF files they generate. Header-only, so that each bench stays one program.
#pragma once

#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace velt_bench {

using Clock = std::chrono::steady_clock;

// The process's CPU time: on a shared machine it is the steadier figure.
inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double cpu_ms() { return cpu_seconds() * 1000.0; }

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Wall and CPU time of one measured step.
struct Timer {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_seconds();
  [[nodiscard]] double wall_seconds() const { return seconds_since(wall); }
  [[nodiscard]] double cpu_seconds_used() const { return cpu_seconds() - cpu; }
};

inline std::span<const uint8_t> span_of(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

inline std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sorted, so that two runs over one folder measure the files in the same order.
inline std::vector<std::filesystem::path> pdf_files(const std::filesystem::path &root) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string deflate(const std::string &data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                reinterpret_cast<const Bytef *>(data.data()), static_cast<uLong>(data.size()),
                6) != Z_OK) {
    std::fprintf(stderr, "compress2 failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// A PDF file from object bodies numbered from 1; object 1 is the catalog. `trailer_entries`
// (an ID, say) go after /Root.
inline std::string pdf_file(const std::vector<std::string> &objects,
                            const std::string &trailer_entries = "") {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(out.size());
    out += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (std::size_t offset : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" +
         (trailer_entries.empty() ? "" : " " + trailer_entries) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Objects numbered from 1 in the order added; object 1 is the catalog, object 2 the page tree.
struct Writer {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::vector<std::size_t> kids;

  std::size_t add(std::string body) {
    objects.push_back(std::move(body));
    return objects.size();
  }
  std::size_t add_stream(const std::string &dictionary, const std::string &data,
                         bool compress = false) {
    const std::string stored = compress ? deflate(data) : data;
    return add("<< " + dictionary + (compress ? " /Filter /FlateDecode" : "") + " /Length " +
               std::to_string(stored.size()) + " >>\nstream\n" + stored + "\nendstream");
  }
  void add_page(const std::string &entries) {
    kids.push_back(add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + entries + " >>"));
  }
  // `page_tree_entries` are inherited by every page (shared resources, say).
  std::string build(const std::string &page_tree_entries = "") {
    std::string list;
    for (std::size_t kid : kids)
      list += std::to_string(kid) + " 0 R ";
    objects[1] = "<< /Type /Pages /Count " + std::to_string(kids.size()) + " /Kids [" + list +
                 "] " + (page_tree_entries.empty() ? "" : page_tree_entries + " ") + ">>";
    return pdf_file(objects);
  }
};

// Runs one figure in a child process, so that the peak memory printed after it is that
// figure's alone.
inline void in_child(const std::function<void()> &work) {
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

// Every figure in a child of its own; with an argument (1 to the number of figures), that
// figure alone in this process, for a profiler.
inline int run_figures(int argc, char **argv, std::span<const std::function<void()>> figures) {
  if (argc > 1) {
    const int which = std::atoi(argv[1]);
    if (which >= 1 && static_cast<std::size_t>(which) <= figures.size())
      figures[static_cast<std::size_t>(which) - 1]();
    return 0;
  }
  for (const auto &figure : figures)
    in_child(figure);
  return 0;
}

} // namespace velt_bench
