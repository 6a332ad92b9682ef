// bench_load FOLDER [--max-stream BYTES] [--no-qpdf]
//
// Loads every .pdf under FOLDER (recursively) with the reader, strict first and lenient after a
// strict InvalidIndirectObject (as the validator does), decodes every stream with a bound, and
// prints files/s, MB/s and peak memory. Then runs `qpdf --check` on the same files and prints
// its time and the ratio. Files that fail to load are counted and listed, never fatal.
#include "pdf/decode.hpp"
#include "pdf/document.hpp"

#include "bench_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Declared here so posix_spawnp can hand the benchmark's own environment, and with it PATH, to
// each qpdf child.
extern char **environ;

namespace {

using namespace velt_bench;

// Sums over every file: bytes is the raw file sizes, decode_failures counts streams not fully
// decoded within the bound, and decoded_bytes includes the partial output of those streams.
struct Totals {
  std::size_t files = 0;
  std::size_t load_failures = 0;
  uint64_t bytes = 0;
  uint64_t objects = 0;
  uint64_t streams = 0;
  uint64_t decode_failures = 0;
  uint64_t decoded_bytes = 0;
};

// Runs `qpdf --check FILE` with its output discarded; true when qpdf could be started.
bool run_qpdf_check(const std::string &file) {
  // The file actions point the child's stdout (1) and stderr (2) at /dev/null, so qpdf's report
  // does not mix with the printed figures.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string prog = "qpdf";
  std::string flag = "--check";
  std::string arg = file;
  char *argv[] = {prog.data(), flag.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH; a nonzero rc means qpdf could not be started, and the file is not
  // counted as run.
  int rc = posix_spawnp(&pid, "qpdf", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return false;
  int status = 0;
  // Waiting makes the timed loop include the whole check; the exit status is ignored, so a file
  // qpdf rejects still counts as run.
  waitpid(pid, &status, 0);
  return true;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--max-stream BYTES] [--no-qpdf]\n", argv[0]);
    return 2;
  }
  // Default per-stream bound is 256 MiB; unknown flags are skipped, and a trailing --max-stream
  // without a value leaves the default.
  uint64_t max_stream = 256ULL << 20;
  bool with_qpdf = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-qpdf") == 0)
      with_qpdf = false;
    else if (std::strcmp(argv[i], "--max-stream") == 0 && i + 1 < argc)
      max_stream = std::strtoull(argv[++i], nullptr, 10);
  }

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // On an iteration error the walk stops and keeps the files found so far; entries whose type
  // cannot be read are skipped.
  for (auto it = std::filesystem::recursive_directory_iterator(argv[1], ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec)
      break;
    if (!it->is_regular_file(ec))
      continue;
    std::string ext = it->path().extension().string();
    // ASCII lowercasing lets ".PDF" and ".Pdf" match too.
    for (char &c : ext)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (ext == ".pdf")
      files.push_back(it->path());
  }
  // Sorting fixes the order, so both passes and the failure list go through the files in the same
  // sequence.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no PDF files under %s\n", argv[1]);
    return 1;
  }

  Totals totals;
  std::vector<std::string> failures;
  Clock::duration ours{};
  for (const auto &path : files) {
    const std::string bytes = read_file(path);
    // Reading the file stays outside the timed span; the load, any lenient retry and all stream
    // decoding fall inside it.
    auto start = Clock::now();
    velt::pdf::LoadOptions options;
    options.max_decompressed_size = max_stream;
    auto loaded = velt::pdf::load_document(span_of(bytes), options);
    // Only this error gets the lenient second attempt; any other load error counts as a failure at
    // once.
    if (!loaded && loaded.error().code == velt::pdf::ReaderErrorCode::InvalidIndirectObject) {
      options.strict = false;
      loaded = velt::pdf::load_document(span_of(bytes), options);
    }
    if (loaded) {
      totals.objects += loaded->object_count();
      for (const auto &[id, object] : loaded->objects) {
        const velt::pdf::PdfStream *stream = object.as_stream();
        if (stream == nullptr)
          continue;
        ++totals.streams;
        auto decoded = velt::pdf::decode_stream_partial(*stream, max_stream);
        totals.decoded_bytes += decoded.data.size();
        if (!decoded.ok())
          ++totals.decode_failures;
      }
    } else {
      ++totals.load_failures;
      failures.push_back(path.string() + ": " + loaded.error().message());
    }
    // Files that fail to load still add their time and bytes, so the MB/s covers the whole folder.
    ours += Clock::now() - start;
    ++totals.files;
    totals.bytes += bytes.size();
  }

  const double t = seconds(ours);
  const double mb = static_cast<double>(totals.bytes) / 1e6;
  std::printf("velt: %zu files, %.1f MB, %.3f s: %.1f files/s, %.1f MB/s, peak RSS %.1f MiB\n",
              totals.files, mb, t, totals.files / t, mb / t, peak_memory_kib() / 1024.0);
  std::printf("      %llu objects, %llu streams (%llu not fully decoded), %.1f MB decoded, "
              "%zu files not loaded\n",
              static_cast<unsigned long long>(totals.objects),
              static_cast<unsigned long long>(totals.streams),
              static_cast<unsigned long long>(totals.decode_failures),
              static_cast<double>(totals.decoded_bytes) / 1e6, totals.load_failures);
  for (const auto &f : failures)
    std::printf("      not loaded: %s\n", f.c_str());

  if (with_qpdf) {
    auto start = Clock::now();
    std::size_t ran = 0;
    for (const auto &path : files)
      ran += run_qpdf_check(path.string()) ? 1 : 0;
    const double q = seconds(Clock::now() - start);
    // ran is zero only when no spawn succeeded, taken to mean qpdf is absent.
    if (ran == 0) {
      std::printf("qpdf: not found\n");
    } else {
      std::printf("qpdf --check: %zu files, %.3f s: %.1f files/s, %.1f MB/s\n", ran, q, ran / q,
                  mb / q);
      // For example, 2 s for velt against 1 s for qpdf prints 2.00x.
      std::printf("ratio: velt load+decode takes %.2fx the time of qpdf --check\n", t / q);
    }
  }
  return 0;
}
