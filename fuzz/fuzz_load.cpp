// libFuzzer target: load a document (strict, then lenient after a strict InvalidIndirectObject,
// as the validator does), decode every stream with a small bound, and decode each stream's
// bytes into content operations.
#include "pdf/decode.hpp"
#include "pdf/document.hpp"
#if __has_include("pdf/content.hpp")
#include "pdf/content.hpp"
#define VELT_FUZZ_CONTENT 1
#endif

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Small bounds keep each run fast; a bomb still has to stop at them.
constexpr uint64_t kMaxStream = 1 << 20;
constexpr uint64_t kMaxTotal = 8 << 20;
constexpr uint64_t kMaxObjects = 100000;

void exercise(const velt::pdf::LoadedDocument &document) {
  for (const auto &[id, object] : document.objects) {
    const velt::pdf::PdfStream *stream = object.as_stream();
    if (stream == nullptr)
      continue;
    auto decoded = velt::pdf::decode_stream_partial(*stream, kMaxStream);
#ifdef VELT_FUZZ_CONTENT
    // Every stream's decoded bytes go through the content decoder, not only page /Contents:
    // the fuzzer reaches far more operator syntax that way.
    (void)velt::pdf::decode_content(std::span<const uint8_t>(decoded.data));
#endif
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  std::span<const uint8_t> bytes(data, size);
  velt::pdf::LoadOptions options;
  options.max_decompressed_size = kMaxStream;
  options.max_total_decoded_size = kMaxTotal;
  options.max_object_count = kMaxObjects;
  auto loaded = velt::pdf::load_document(bytes, options);
  if (!loaded && loaded.error().code == velt::pdf::ReaderErrorCode::InvalidIndirectObject) {
    options.strict = false;
    loaded = velt::pdf::load_document(bytes, options);
  }
  if (loaded) {
    exercise(*loaded);
  } else {
    (void)loaded.error().message();
  }
  return 0;
}
