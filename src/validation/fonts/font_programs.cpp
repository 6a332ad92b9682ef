// The scanner's font-program caches: each /FontFile, /FontFile2 and /FontFile3 stream is
// decoded through the font-stream cache and parsed at most once per call.
#include "pdf/try.hpp"

#include <algorithm>
#include "validation/fonts/cff.hpp"
#include "validation/fonts/font_embedding.hpp"
#include "validation/fonts/sfnt.hpp"
#include "validation/fonts/type1.hpp"

namespace velt::font_embedding {

namespace {

// Looks `entry` up in `cache` (by reference id) or builds it from the stream's bytes; a direct
// stream is built each time.
template <typename Program, typename Cache, typename Make>
Result<std::shared_ptr<Program>> cached_program(Scanner &scanner, Cache &cache,
                                                const PdfObject &entry,
                                                const pdf::PdfStream &stream, Make make) {
  const PdfObjectId *id = entry.as_reference();
  if (id != nullptr) {
    if (const auto hit = cache.find(*id); hit != cache.end()) return hit->second;
  }
  // A damaged filter leaves the stored bytes, read as they stand (they give no facts).
  VELT_TRY(FontStream decoded, scanner.cached_font_stream(entry, stream));
  std::shared_ptr<Program> program = make(std::move(decoded.bytes));
  if (id != nullptr) cache.emplace(*id, program);
  return program;
}

} // namespace

Result<std::shared_ptr<CachedType1Program>>
Scanner::cached_type1_program(const PdfObject &entry, const pdf::PdfStream &stream) {
  return cached_program<CachedType1Program>(*this, type1_programs, entry, stream,
                                            [](SharedBytes bytes) {
                                              return std::make_shared<CachedType1Program>(
                                                  std::move(bytes));
                                            });
}

Result<std::shared_ptr<CachedType1Program>>
Scanner::cached_embedded_type1_program(const PdfDictionary *descriptor) {
  VELT_TRY(StreamEntry file, stream_entry(document_, descriptor, "FontFile", depth_));
  if (!file) return nullptr;
  return cached_type1_program(*file.entry, *file.stream);
}

Result<std::shared_ptr<CachedCffProgram>>
Scanner::cached_cff_program(const PdfObject &entry, const pdf::PdfStream &stream) {
  if (!freetype) {
    // The library's own tables over a program of the largest decodable size.
    const uint64_t program = limits_.max_decoded_stream_size;
    const uint64_t cap = program > (UINT64_MAX >> 3) ? UINT64_MAX : std::max<uint64_t>(program * 4, 64u << 20);
    freetype = make_freetype_library(cap);
  }
  return cached_program<CachedCffProgram>(*this, cff_programs, entry, stream,
                                          [this](SharedBytes bytes) {
                                            return std::make_shared<CachedCffProgram>(
                                                std::move(bytes), freetype);
                                          });
}

Result<std::shared_ptr<CachedTrueTypeProgram>>
Scanner::cached_truetype_program(const PdfObject &entry, const pdf::PdfStream &stream) {
  return cached_program<CachedTrueTypeProgram>(
      *this, truetype_programs, entry, stream, [](SharedBytes bytes) {
        auto program = std::make_shared<CachedTrueTypeProgram>();
        program->bytes = std::move(bytes);
        program->raw = RawTrueType::parse(*program->bytes);
        return program;
      });
}

} // namespace velt::font_embedding
