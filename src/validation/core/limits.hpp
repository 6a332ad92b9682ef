#pragma once
// Every dimension of work that an input can inflate is bounded by one of these. A value equal to
// a limit is accepted; only a greater one is an error.
#include <cstdint>
#include <limits>

namespace velt {

struct SafetyLimits {
  static constexpr uint64_t DEFAULT_MAX_INPUT_SIZE = 268435456;
  static constexpr uint64_t DEFAULT_MAX_DECODED_STREAM_SIZE = 33554432;
  static constexpr uint64_t DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE = 268435456;
  static constexpr uint64_t DEFAULT_MAX_FORM_INVOCATIONS = 10000;
  static constexpr uint64_t DEFAULT_MAX_OBJECT_COUNT = 1000000;
  static constexpr uint64_t DEFAULT_MAX_REFERENCE_DEPTH = 256;
  static constexpr uint64_t DEFAULT_MAX_XREF_REVISIONS = 1024;
  static constexpr uint64_t DEFAULT_MAX_TABLE_SPAN = 1024;
  static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_ROWS = 1024;
  static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_COLUMNS = 1024;
  static constexpr uint64_t DEFAULT_MAX_TABLE_GRID_CELLS = 1000000;
  static constexpr uint64_t DEFAULT_MAX_UNICODE_CMAP_MAPPINGS = 1000000;

  uint64_t max_input_size = DEFAULT_MAX_INPUT_SIZE;
  uint64_t max_decoded_stream_size = DEFAULT_MAX_DECODED_STREAM_SIZE;
  uint64_t max_total_decoded_content_size = DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE;
  uint64_t max_form_invocations = DEFAULT_MAX_FORM_INVOCATIONS;
  uint64_t max_object_count = DEFAULT_MAX_OBJECT_COUNT;
  uint64_t max_reference_depth = DEFAULT_MAX_REFERENCE_DEPTH;
  uint64_t max_xref_revisions = DEFAULT_MAX_XREF_REVISIONS;
  uint64_t max_table_span = DEFAULT_MAX_TABLE_SPAN;
  uint64_t max_table_grid_rows = DEFAULT_MAX_TABLE_GRID_ROWS;
  uint64_t max_table_grid_columns = DEFAULT_MAX_TABLE_GRID_COLUMNS;
  uint64_t max_table_grid_cells = DEFAULT_MAX_TABLE_GRID_CELLS;
  uint64_t max_unicode_cmap_mappings = DEFAULT_MAX_UNICODE_CMAP_MAPPINGS;

  // Every field at the largest value: no comparison can fail. Only for trusted files.
  static constexpr SafetyLimits unlimited() {
    constexpr uint64_t m = std::numeric_limits<uint64_t>::max();
    return SafetyLimits{m, m, m, m, m, m, m, m, m, m, m, m};
  }
  friend constexpr bool operator==(const SafetyLimits &, const SafetyLimits &) = default;
};

} // namespace velt
