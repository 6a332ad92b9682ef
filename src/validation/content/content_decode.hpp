#pragma once
// Content streams decoded under the content limits: each stream's decoded size, the decoded total
// of the call (each indirect stream once, through the cache) and the executed total (every
// execution, cache hits included).
#include "pdf/object.hpp"
#include "validation/content/content_support.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/document/model.hpp"

#include <cstdint>
#include <optional>

namespace velt {

// The decoded bytes of a content stream. Served from `cache` when `object_id` is there (not
// charged again); otherwise decoded with the output bounded by max_decoded_stream_size while it
// runs, charged to `totals.decoded` and, for an indirect stream, cached.
// - the bound reached, or a failed decoding of encoded data longer than the bound:
//   ContentDecodeLimit(max_decoded_stream_size);
// - damaged filter data: the bytes decoded before the damage;
// - a chain that cannot start (a filter we do not know, a /Filter entry that is no name): the
//   encoded bytes as they stand;
// - a decoded total above max_total_decoded_content_size: TotalContentDecodeLimit.
[[nodiscard]] Result<SharedBytes>
decode_content_stream_cached(const LoadedDocument &document, const pdf::PdfStream &stream,
                             std::optional<PdfObjectId> object_id, ContentDecodeCache &cache,
                             const SafetyLimits &limits, ContentDecodeTotals &totals);

// Charges one execution of a content stream of `decoded_length` bytes (at least 128) to
// `totals.executed`; above 8 * max_total_decoded_content_size (saturating) it fails with
// TotalContentDecodeLimit(max_total_decoded_content_size). Call it on every execution, cache
// hits included: the decoded total alone lets many pages run one large shared stream without end.
[[nodiscard]] Result<void> charge_content_execution(uint64_t decoded_length,
                                                    const SafetyLimits &limits,
                                                    ContentDecodeTotals &totals);

// Applies the decoding limits to a page's /Contents (a stream, a reference to one or an array of
// them, nested arrays included) without executing it: each stream is decoded through the cache
// and charged one execution, as executing the page would. Anything else is accepted. Nesting
// deeper than max_reference_depth (or the fixed ceiling) fails with ReferenceDepth.
[[nodiscard]] Result<void> check_content_streams(const LoadedDocument &document,
                                                 const PdfObject &contents,
                                                 ContentDecodeCache &cache,
                                                 const SafetyLimits &limits,
                                                 ContentDecodeTotals &totals, uint64_t depth = 0);

} // namespace velt
