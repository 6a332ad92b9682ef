/*
 * Gives access to content-stream bytes under three limits: a per-stream decoded size, a total
 * decoded size and a total executed size. decode_content_stream_cached is the one path to decoded
 * bytes. It checks the cache, decodes with the output bounded, falls back to the encoded bytes
 * when the filter chain cannot start, then checks the sizes and adds to totals.decoded.
 * charge_content_execution adds to totals.executed on every run, cache hits included.
 * check_content_streams walks a /Contents value and applies both charges without executing
 * anything. The cache and totals come from the caller, so charges add up across every call that
 * shares them.
 */
#include "validation/content/content_decode.hpp"

#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/document/object_resolution.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace velt {
namespace {

// Every execution is charged at least 128 bytes, so tiny or empty streams run many times still use
// up the budget; 1000 runs of an empty stream charge 128000.
constexpr uint64_t kMinimumExecutionCharge = 128;
// The executed total may reach 8 times the decoded-total limit before failing.
constexpr uint64_t kExecutedContentFactor = 8;

// Clamps at UINT64_MAX instead of wrapping, so a total can never fall back under its limit through
// overflow.
[[nodiscard]] uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The nesting bound is the smaller of the configured reference depth and the fixed ceiling of the
// pdf layer.
[[nodiscard]] uint64_t depth_bound(const SafetyLimits &limits) {
  return std::min<uint64_t>(limits.max_reference_depth, pdf::kMaxNestingCeiling);
}

} // namespace

Result<SharedBytes> decode_content_stream_cached(const LoadedDocument &document,
                                                 const pdf::PdfStream &stream,
                                                 std::optional<PdfObjectId> object_id,
                                                 ContentDecodeCache &cache,
                                                 const SafetyLimits &limits,
                                                 ContentDecodeTotals &totals) {
  // A hit returns the shared bytes without decoding and without charging totals.decoded. Only
  // streams with an id are ever cached, so direct streams are decoded on every call.
  if (object_id)
    if (auto hit = cache.find(*object_id); hit != cache.end())
      return hit->second;
  const uint64_t bound = limits.max_decoded_stream_size;
  // The resolver lets the decoder look up indirect objects through the loaded document.
  const pdf::ObjectResolver resolver = [&document](PdfObjectId id) { return document.get(id); };
  pdf::DecodeOptions options;
  options.resolver = &resolver;
  pdf::DecodeResult decoded = pdf::decode_stream_partial(stream, bound, options);
  std::vector<uint8_t> bytes;
  if (decoded.error) {
    // Output cut at the bound, or any failure on encoded data already longer than the bound, fails
    // with the per-stream limit instead of using partial or raw bytes.
    if (decoded.error->is_decode_bound() || stream.data.size() > bound)
      return std::unexpected(PdfError::with_limit(PdfError::Kind::ContentDecodeLimit, bound));
    // A chain that cannot start runs on the encoded bytes as they stand; any other failure keeps
    // the bytes decoded before the damage.
    if (decoded.chain_unreadable || decoded.error->code == pdf::ReaderErrorCode::UnsupportedFilter)
      bytes.assign(stream.data.begin(), stream.data.end());
    else
      bytes = std::move(decoded.data);
  } else {
    bytes = std::move(decoded.data);
  }
  // This check covers every path, the successful decode included.
  if (bytes.size() > bound)
    return std::unexpected(PdfError::with_limit(PdfError::Kind::ContentDecodeLimit, bound));
  // Only fresh decodes reach this point, so a cached stream adds to the decoded total once however
  // often it runs.
  totals.decoded = saturating_add(totals.decoded, bytes.size());
  if (totals.decoded > limits.max_total_decoded_content_size)
    return std::unexpected(PdfError::with_limit(PdfError::Kind::TotalContentDecodeLimit,
                                                limits.max_total_decoded_content_size));
  // The buffer is shared, so the cache and every caller hold the same bytes alive without copies.
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  if (object_id)
    cache.emplace(*object_id, shared);
  return shared;
}

Result<void> charge_content_execution(uint64_t decoded_length, const SafetyLimits &limits,
                                      ContentDecodeTotals &totals) {
  const uint64_t total_limit = limits.max_total_decoded_content_size;
  // With a total limit of 100 MiB the executed limit is 800 MiB. A limit so large that multiplying
  // it by 8 would overflow gives UINT64_MAX instead.
  const uint64_t executed_limit =
      total_limit > UINT64_MAX / kExecutedContentFactor ? UINT64_MAX
                                                        : total_limit * kExecutedContentFactor;
  totals.executed =
      saturating_add(totals.executed, std::max(decoded_length, kMinimumExecutionCharge));
  if (totals.executed > executed_limit)
    return std::unexpected(
        PdfError::with_limit(PdfError::Kind::TotalContentDecodeLimit, total_limit));
  return {};
}

Result<void> check_content_streams(const LoadedDocument &document, const PdfObject &contents,
                                   ContentDecodeCache &cache, const SafetyLimits &limits,
                                   ContentDecodeTotals &totals, uint64_t depth) {
  // Nested arrays on an explicit stack, elements pushed in reverse so that streams are met in
  // reading order.
  struct Pending {
    const PdfObject *object;
    uint64_t depth;
  };
  // The stack starts with the /Contents value itself at the caller's depth. Its elements are
  // pushed one level deeper.
  std::vector<Pending> stack{{&contents, depth}};
  const uint64_t max_depth = depth_bound(limits);
  while (!stack.empty()) {
    const Pending item = stack.back();
    stack.pop_back();
    // Depth is checked before resolving, so a deep chain of nested arrays fails without further
    // lookups.
    if (item.depth > max_depth)
      return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
    VELT_TRY(const PdfObject *resolved,
             resolve_optional(document.objects, *item.object, limits.max_reference_depth));
    const pdf::PdfStream *stream = resolved != nullptr ? resolved->as_stream() : nullptr;
    // An array element that is no stream is charged as an execution of empty content, as the
    // content pass charges it: a shared array reached from many pages stays bounded.
    if (stream == nullptr && item.depth > depth)
      VELT_TRY_VOID(charge_content_execution(0, limits, totals));
    if (resolved == nullptr)
      continue;
    if (const pdf::PdfArray *array = resolved->as_array()) {
      // Pushing in reverse puts the first element on top, so it is popped first.
      for (auto it = array->rbegin(); it != array->rend(); ++it)
        stack.push_back({&*it, item.depth + 1});
      continue;
    }
    if (stream == nullptr)
      continue;
    std::optional<PdfObjectId> id;
    // Only an element that is itself a reference supplies a cache id; a stream reached directly is
    // decoded on every visit.
    if (const PdfObjectId *reference = item.object->as_reference())
      id = *reference;
    VELT_TRY(SharedBytes bytes,
             decode_content_stream_cached(document, *stream, id, cache, limits, totals));
    // Each stream is charged one execution even on a cache hit, matching what executing the page
    // would charge.
    VELT_TRY_VOID(charge_content_execution(bytes->size(), limits, totals));
  }
  return {};
}

} // namespace velt
