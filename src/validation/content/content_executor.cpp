#include "validation/content/content_executor.hpp"

#include "pdf/try.hpp"

namespace velt {

ContentExecutor::ContentExecutor(const LoadedDocument &document, const SafetyLimits &limits,
                                 ContentDecodeCache &cache,
                                 const TaggedTextLanguage &tagged_text_language,
                                 ContentDecodeTotals &totals)
    : document_(document), limits_(limits), cache_(cache),
      tagged_text_language_(tagged_text_language), totals_(totals) {}

Result<ContentExecutionSummary> ContentExecutor::run(const std::vector<PageEntry> &pages) && {
  (void)pages;
  summary_.decoded_content_bytes = totals_.decoded;
  return std::move(summary_);
}

Result<ContentExecutionSummary>
execute_content(const LoadedDocument &document, const std::vector<PageEntry> &pages,
                ContentDecodeCache &cache, const TaggedTextLanguage &tagged_text_language,
                const SafetyLimits &limits, ContentDecodeTotals &totals) {
  return ContentExecutor(document, limits, cache, tagged_text_language, totals).run(pages);
}

} // namespace velt
