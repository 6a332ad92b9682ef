// Tables: the kid and row lists, the grid of placed cells with its extents and intersections,
// and the determination of each data cell's headers.
#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/unicode.hpp"
#include "validation/structure/structure_walk.hpp"

#include <bit>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace velt {
namespace {

using T = StandardType;

// Whatever the limits, a grid never holds more positions than this.
constexpr uint64_t kMaxGridPositions = uint64_t{1} << 24;

// Caps at UINT64_MAX instead of wrapping, so a column plus a huge ColSpan still exceeds the grid
// limits rather than wrapping to a small reach.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturating_multiply(uint64_t a, uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

enum class Scope : uint8_t { None, Row, Column, Both };

struct CellAttributes {
  uint64_t row_span = 1;
  uint64_t column_span = 1;
  // Set only from a non-empty Headers array of strings; empty means the cell's headers must come
  // from the grid.
  std::optional<std::vector<std::string>> headers;
  Scope scope = Scope::None;
};

struct Cell {
  bool header = false; // TH
  // Only read for TD; a TH keeps false.
  bool empty = false;  // a TD without content: no K, or a null or empty one
  std::optional<PdfObjectId> object_id;
  std::optional<std::string> id;
  CellAttributes attributes;
  uint64_t row = 0, column = 0;
};

// One table's inspection; its members accumulate across the steps of run, so each instance serves
// a single table, as inspect_table uses it.
class TableInspection {
public:
  TableInspection(const TableCheckInput &input) : input_(input) {}

  Result<TableFindings> run(const PdfDictionary &table, std::optional<PdfObjectId> object_id) {
    TableFindings out;
    std::vector<StructureKid> kids;
    VELT_TRY_VOID(table_structure_kids(input_, table, false, kids));
    check_kids(kids, object_id, out);
    // The order matters: collect_cells fills cells_ and row_starts_, place_cells builds occupied_,
    // width_ and intersecting_ from them, and both later checks read the placed grid. A limit
    // error from any step drops all of this table's findings.
    VELT_TRY_VOID(collect_cells(kids));
    VELT_TRY_VOID(place_cells());
    check_extents(object_id, out);
    check_headers(out);
    return out;
  }

private:
  uint64_t depth() const { return input_.limits.max_reference_depth; }
  const ObjectTable &objects() const { return input_.document.objects; }

  static void check_kids(const std::vector<StructureKid> &kids, std::optional<PdfObjectId> id,
                         TableFindings &out) {
    uint64_t captions = 0, theads = 0, tfoots = 0, tbodies = 0;
    bool other = false, caption_inside = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // Always has a value, since table_structure_kids keeps only typed kids.
      switch (*kids[i].standard_type) {
      case T::Caption:
        ++captions;
        // Flags a Caption that is neither first nor last: with kids TR, Caption, TR it sits at 1
        // of 3; a lone Caption is both first and last.
        caption_inside |= i != 0 && i + 1 != kids.size();
        break;
      case T::THead: ++theads; break;
      case T::TFoot: ++tfoots; break;
      case T::TBody: ++tbodies; break;
      case T::TR: break;
      default: other = true; break;
      }
    }
    auto add = [&](std::vector<RuleFailure> &list, bool condition, std::string_view text) {
      if (condition)
        list.push_back(RuleFailure{id, std::string(text)});
    };
    add(out.invalid_children, other,
        "a Table structure element contains a child other than TR, THead, TBody, TFoot, or "
        "Caption");
    add(out.multiple_captions, captions > 1,
        "a Table structure element contains more than one Caption child");
    add(out.caption_not_first_or_last, caption_inside,
        "a Table structure element contains a Caption child that is neither first nor last");
    add(out.multiple_theads, theads > 1,
        "a Table structure element contains more than one THead child");
    add(out.multiple_tfoots, tfoots > 1,
        "a Table structure element contains more than one TFoot child");
    add(out.tfoot_without_tbody, tfoots > 0 && tbodies == 0,
        "a Table structure element contains a TFoot child but no TBody child");
    add(out.thead_without_tbody, theads > 0 && tbodies == 0,
        "a Table structure element contains a THead child but no TBody child");
  }

  Result<void> add_row(const StructureKid &row) {
    const SafetyLimits &limits = input_.limits;
    // Counts before testing, so the error reports the first row past the limit; the bound covers
    // the rows of all row groups together.
    if (++row_count_ > limits.max_table_grid_rows)
      return std::unexpected(PdfError::table_grid(row_count_, 0, limits.max_table_grid_rows,
                                                  limits.max_table_grid_columns,
                                                  limits.max_table_grid_cells));
    std::vector<StructureKid> cells;
    VELT_TRY_VOID(table_structure_kids(input_, *row.dictionary, true, cells));
    // With the end marker from collect_cells, row r owns cells_ from row_starts_[r] up to
    // row_starts_[r + 1]; a row without TH or TD still gets its entry.
    row_starts_.push_back(cells_.size());
    for (const StructureKid &kid : cells) {
      // Other typed kids count toward the column bound but take no grid position.
      if (kid.standard_type != T::TH && kid.standard_type != T::TD)
        continue;
      Cell cell;
      cell.header = kid.standard_type == T::TH;
      cell.object_id = kid.object_id;
      VELT_TRY(cell.attributes, attributes_of(*kid.dictionary));
      if (cell.header) {
        VELT_TRY(cell.id, string_entry(*kid.dictionary, "ID"));
      } else {
        VELT_TRY(cell.empty, has_no_content(*kid.dictionary));
      }
      cells_.push_back(std::move(cell));
    }
    return {};
  }

  // Rows in the table's kid order: a TR gives itself, a row group its TR kids at its place.
  Result<void> collect_cells(const std::vector<StructureKid> &kids) {
    // Reused for each group; table_structure_kids clears it before filling.
    std::vector<StructureKid> group;
    // Rows keep kid order, so a TFoot before a TBody also puts its rows first; a Caption adds no
    // rows.
    for (const StructureKid &kid : kids) {
      if (kid.standard_type == T::TR) {
        VELT_TRY_VOID(add_row(kid));
      } else if (kid.standard_type == T::THead || kid.standard_type == T::TBody ||
                 kid.standard_type == T::TFoot) {
        VELT_TRY_VOID(table_structure_kids(input_, *kid.dictionary, false, group));
        for (const StructureKid &row : group)
          if (row.standard_type == T::TR)
            VELT_TRY_VOID(add_row(row));
      }
    }
    row_starts_.push_back(cells_.size());
    return {};
  }

  Result<bool> has_no_content(const PdfDictionary &element) {
    const PdfObject *entry = element.get("K");
    if (entry == nullptr)
      return true;
    VELT_TRY(const PdfObject *value, resolve_optional(objects(), *entry, depth()));
    // A K that fails to resolve, is null or is an empty array counts as empty; an integer or a
    // dictionary counts as content.
    return value == nullptr || value->is_null() || (value->as_array() && value->as_array()->empty());
  }

  Result<std::optional<std::string>> string_entry(const PdfDictionary &dictionary,
                                                  std::string_view key) {
    const PdfObject *entry = dictionary.get(key);
    if (entry == nullptr)
      return std::optional<std::string>();
    VELT_TRY(const PdfObject *value, resolve_optional(objects(), *entry, depth()));
    if (value == nullptr || value->as_string() == nullptr)
      return std::optional<std::string>();
    return std::optional<std::string>(value->as_string()->bytes);
  }

  // Table attributes of an element's A (a dictionary or an array of them); read once per A
  // object, which many cells may share.
  Result<CellAttributes> attributes_of(const PdfDictionary &element) {
    const PdfObject *entry = element.get("A");
    if (entry == nullptr)
      return CellAttributes{};
    VELT_TRY(const PdfObject *value, resolve_optional(objects(), *entry, depth()));
    if (value == nullptr)
      return CellAttributes{};
    // Cached by resolved object, so cells whose A points at one indirect object share a single
    // reading.
    if (auto it = attributes_.find(value); it != attributes_.end())
      return it->second;
    CellAttributes attributes;
    if (const pdf::PdfArray *array = value->as_array()) {
      uint64_t read = 0;
      for (const PdfObject &item : *array) {
        if (read++ >= input_.limits.max_object_count)
          break;
        // Entries merge into the same attributes, so a later Table dictionary overrides the spans,
        // Headers or Scope of an earlier one.
        VELT_TRY_VOID(read_attributes(item, attributes));
      }
    } else {
      VELT_TRY_VOID(read_attributes(*value, attributes));
    }
    attributes_.emplace(value, attributes);
    return attributes;
  }

  Result<void> read_attributes(const PdfObject &item, CellAttributes &attributes) {
    VELT_TRY(const PdfObject *value, resolve_optional(objects(), item, depth()));
    const PdfDictionary *dictionary = value ? value->dictionary_like() : nullptr;
    if (dictionary == nullptr)
      return {};
    VELT_TRY(auto owner, resolved_name(objects(), *dictionary, "O", depth()));
    if (owner != "Table")
      return {};
    const SafetyLimits &limits = input_.limits;
    for (auto [key, span] : {std::pair{"RowSpan", &attributes.row_span},
                             std::pair{"ColSpan", &attributes.column_span}}) {
      VELT_TRY(auto number, resolved_integer(objects(), *dictionary, key, depth()));
      if (!number)
        continue;
      // Zero or negative spans count as 1 (RowSpan -3 gives 1), so each cell covers at least one
      // position and mark gets a non-empty range; a span above max_table_span aborts the table
      // instead of being clamped.
      const uint64_t value = *number > 0 ? static_cast<uint64_t>(*number) : 1;
      if (value > limits.max_table_span)
        return std::unexpected(PdfError::table_span(value, limits.max_table_span));
      *span = value;
    }
    if (const PdfObject *headers = dictionary->get("Headers")) {
      VELT_TRY(const PdfObject *resolved, resolve_optional(objects(), *headers, depth()));
      const pdf::PdfArray *array = resolved ? resolved->as_array() : nullptr;
      std::optional<std::vector<std::string>> ids;
      // One non-string entry drops the whole list, and a missing, empty or dropped list leaves
      // Headers from an earlier dictionary in place.
      if (array != nullptr && !array->empty()) {
        ids.emplace();
        for (const PdfObject &id : *array) {
          if (ids->size() >= limits.max_object_count)
            break;
          VELT_TRY(const PdfObject *text, resolve_optional(objects(), id, depth()));
          if (text == nullptr || text->as_string() == nullptr) {
            ids.reset();
            break;
          }
          ids->push_back(text->as_string()->bytes);
        }
      }
      if (ids)
        attributes.headers = std::move(ids);
    }
    // An absent or unknown name leaves the earlier scope unchanged.
    VELT_TRY(auto scope, resolved_name(objects(), *dictionary, "Scope", depth()));
    if (scope == "Row")
      attributes.scope = Scope::Row;
    else if (scope == "Column")
      attributes.scope = Scope::Column;
    else if (scope == "Both")
      attributes.scope = Scope::Both;
    return {};
  }

  Result<void> grid_error(uint64_t columns) const {
    const SafetyLimits &limits = input_.limits;
    return std::unexpected(PdfError::table_grid(row_count_, columns, limits.max_table_grid_rows,
                                                limits.max_table_grid_columns,
                                                limits.max_table_grid_cells));
  }

  // Words beyond the row's vector read as free; column 130 is bit 2 of word 2.
  bool taken(uint64_t row, uint64_t column) const {
    const auto &bits = occupied_[row];
    const uint64_t word = column / 64;
    return word < bits.size() && (bits[word] >> (column % 64) & 1) != 0;
  }

  // Tests and marks columns [from, to) of a row, a word at a time; true when any was taken.
  bool mark(uint64_t row, uint64_t from, uint64_t to) {
    auto &bits = occupied_[row];
    // Needs from < to. With from 62 and to 66, words is 2: word 0 gets bits 62 and 63 (lo 62, hi
    // 64), word 1 bits 0 and 1 (lo 0, hi 2).
    const uint64_t words = (to + 63) / 64;
    if (bits.size() < words)
      bits.resize(words, 0);
    bool overlap = false;
    for (uint64_t word = from / 64; word < words; ++word) {
      const uint64_t lo = word == from / 64 ? from % 64 : 0;
      const uint64_t hi = word == (to - 1) / 64 ? (to - 1) % 64 + 1 : 64;
      // A hi of 64 takes its own all-ones case because shifting a 64-bit value by 64 is undefined.
      const uint64_t mask = (hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1) &
                            ~((uint64_t{1} << lo) - 1);
      overlap |= (bits[word] & mask) != 0;
      bits[word] |= mask;
    }
    return overlap;
  }

  // Places each row's cells at the first free column, checks the grid size before it grows,
  // and notes the cells that overlap or reach below the last row.
  Result<void> place_cells() {
    const SafetyLimits &limits = input_.limits;
    const uint64_t rows = row_count_;
    occupied_.assign(rows, {});
    intersecting_.assign(cells_.size(), false);
    for (uint64_t row = 0; row < rows; ++row) {
      uint64_t column = 0;
      for (std::size_t i = row_starts_[row]; i < row_starts_[row + 1]; ++i) {
        Cell &cell = cells_[i];
        while (taken(row, column))
          ++column;
        const uint64_t reach = saturating_add(column, cell.attributes.column_span);
        // Checked before any bit is set, as if every row reached this far: 10 rows and a reach of
        // 5 give 50 positions. As width_ is the largest accepted reach, rows times width_ also
        // stays within these bounds.
        const uint64_t positions = saturating_multiply(rows, reach);
        if (reach > limits.max_table_grid_columns || positions > limits.max_table_grid_cells ||
            positions > kMaxGridPositions)
          return grid_error(reach);
        width_ = std::max(width_, reach);
        cell.row = row;
        cell.column = column;
        // row is below rows, so rows - row never underflows; longer spans stop at the last row.
        const uint64_t last = cell.attributes.row_span > rows - row
                                  ? rows
                                  : row + cell.attributes.row_span;
        // A cell reaching below the table counts as an intersection: with 3 rows, a RowSpan 2 cell
        // in row 2 gets last 3, covers one row, and 1 < 2 sets overlap. Only the cell being placed
        // is flagged, not the one it hits.
        bool overlap = last - row < cell.attributes.row_span;
        for (uint64_t r = row; r < last; ++r)
          overlap |= mark(r, column, reach);
        intersecting_[i] = overlap;
        // The next cell starts after this span, never back in a gap to its left.
        column = reach;
      }
    }
    return {};
  }

  void check_extents(std::optional<PdfObjectId> id, TableFindings &out) {
    const uint64_t rows = row_count_;
    if (rows == 0)
      return;
    std::vector<uint64_t> column_extent(width_, 0);
    std::optional<uint64_t> row_extent;
    bool rows_differ = false;
    for (uint64_t row = 0; row < rows; ++row) {
      uint64_t count = 0;
      const auto &bits = occupied_[row];
      for (std::size_t word = 0; word < bits.size(); ++word) {
        uint64_t w = bits[word];
        // count is the row's covered columns, spans included; the loop adds this row to each
        // covered column's count, clearing the lowest set bit per pass.
        count += static_cast<uint64_t>(std::popcount(w));
        while (w != 0) {
          const int bit = std::countr_zero(w);
          ++column_extent[word * 64 + static_cast<uint64_t>(bit)];
          w &= w - 1;
        }
      }
      // Row 0 covering columns 0 and 1 with row 1 covering only column 0 gives counts 2 and 1, so
      // rows differ; the columns cover 2 and 1 rows, so they differ too.
      if (row_extent && *row_extent != count)
        rows_differ = true;
      row_extent = count;
    }
    bool columns_differ = false;
    for (uint64_t c = 1; c < width_; ++c)
      columns_differ |= column_extent[c] != column_extent[0];
    if (columns_differ)
      out.unequal_column_row_spans.push_back(
          {id, "a Table structure element has columns spanning different numbers of rows"});
    if (rows_differ)
      out.unequal_row_column_spans.push_back(
          {id, "a Table structure element has rows spanning different numbers of columns"});
    for (std::size_t i = 0; i < cells_.size(); ++i)
      if (intersecting_[i])
        out.cell_intersections.push_back(
            {cells_[i].object_id, "a table cell has an intersection with another table cell"});
  }

  // For every position, whether the nearest TH at or above it (skipping TD and empty positions)
  // begins an upward run of TH positions with a column scope; and the same leftwards for rows.
  // ISO 14289-1, 7.5 asks that headers be tagged TH and be determinable, not that every table
  // have them: a table without any TH (a plain data grid) gives no finding for a cell without
  // /Headers. An empty cell (the corner above row headers, say) has nothing to explain and
  // needs no header at all.
  void check_headers(TableFindings &out) {
    const uint64_t rows = row_count_, width = width_;
    bool any_data = false, any_header = false;
    for (const Cell &cell : cells_) {
      any_data |= !cell.header && !cell.empty;
      any_header |= cell.header;
    }
    // Tables with no non-empty TD, or with no placed column, give no header findings.
    if (!any_data || width == 0)
      return;
    constexpr uint32_t kEmpty = UINT32_MAX;
    // Index of the first cell covering each position, kEmpty where none does. Cells in a row take
    // distinct columns, so there are at most rows times width of them, at most 2^24, and indexes
    // fit 32 bits.
    std::vector<uint32_t> owner(rows * width, kEmpty);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const Cell &cell = cells_[i];
      const uint64_t last_row = std::min(rows, cell.row + std::min(cell.attributes.row_span,
                                                                   rows - cell.row));
      const uint64_t last_column = cell.column + cell.attributes.column_span;
      for (uint64_t r = cell.row; r < last_row; ++r)
        for (uint64_t c = cell.column; c < last_column; ++c)
          if (owner[r * width + c] == kEmpty)
            owner[r * width + c] = static_cast<uint32_t>(i);
    }
    auto is_header = [&](uint64_t at) {
      return owner[at] != kEmpty && cells_[owner[at]].header;
    };
    auto scope_of = [&](uint64_t at) { return cells_[owner[at]].attributes.scope; };
    std::vector<uint8_t> up(rows * width, 0), left(rows * width, 0);
    std::vector<uint8_t> up_run(rows * width, 0), left_run(rows * width, 0);
    for (uint64_t r = 0; r < rows; ++r)
      for (uint64_t c = 0; c < width; ++c) {
        const uint64_t at = r * width + c;
        if (is_header(at)) {
          const Scope s = scope_of(at);
          // A TH is in a column run if scoped Column or Both, or if the TH above is in one, so an
          // unscoped TH under a column-scoped one extends it; left_run is the same rule along the
          // row.
          up_run[at] = s == Scope::Column || s == Scope::Both ||
                       (r > 0 && is_header(at - width) && up_run[at - width]);
          left_run[at] = s == Scope::Row || s == Scope::Both ||
                         (c > 0 && is_header(at - 1) && left_run[at - 1]);
          up[at] = up_run[at];
          left[at] = left_run[at];
        } else {
          // TD and empty positions pass the flag on from above or left, while at a TH the flag is
          // its own run: a Column-scoped TH in row 0 makes up true for the TDs below it until a TH
          // that is not in a column run stops it.
          up[at] = r > 0 && up[at - width];
          left[at] = c > 0 && left[at - 1];
        }
      }
    std::unordered_set<std::string> header_ids;
    for (const Cell &cell : cells_)
      if (cell.header && cell.id)
        header_ids.insert(*cell.id);
    for (const Cell &cell : cells_) {
      if (cell.header || cell.empty)
        continue;
      // Row headers are sought only left of the cell's top-left position, column headers in the
      // row above any column it spans.
      bool determinable = cell.column > 0 && left[cell.row * width + cell.column - 1];
      if (!determinable && cell.row > 0) {
        const uint64_t last_column = cell.column + cell.attributes.column_span;
        for (uint64_t c = cell.column; c < last_column && !determinable; ++c)
          determinable = up[(cell.row - 1) * width + c];
      }
      if (determinable)
        continue;
      // A cell without Headers is reported only when the table has some TH.
      if (!cell.attributes.headers) {
        if (!any_header)
          continue;
        out.undetermined_headers.push_back(
            {cell.object_id,
             "a TD has no /Headers attribute and its headers cannot be determined "
             "algorithmically"});
        continue;
      }
      std::string undefined;
      // Each Headers ID not matching a TH's ID is listed in lossy UTF-8, comma-joined; if all
      // match, the TD gives no finding even though its headers are not determinable.
      for (const std::string &header : *cell.attributes.headers) {
        if (header_ids.contains(header))
          continue;
        if (!undefined.empty())
          undefined += ", ";
        undefined += unicode::utf8_lossy(header);
      }
      if (!undefined.empty())
        out.undefined_headers.push_back(
            {cell.object_id, format("a TD references undefined header(s) {} and its headers "
                                    "cannot be determined algorithmically",
                                    undefined)});
    }
  }

  const TableCheckInput &input_;
  // Counts all rows, direct TR kids and those in row groups alike.
  uint64_t row_count_ = 0;
  std::vector<std::size_t> row_starts_;
  // Row-major order; intersecting_ is indexed in parallel.
  std::vector<Cell> cells_;
  // One bit per column per row, set wherever a cell covers that position.
  std::vector<std::vector<uint64_t>> occupied_;
  std::vector<bool> intersecting_;
  uint64_t width_ = 0;
  std::unordered_map<const PdfObject *, CellAttributes> attributes_;
};

} // namespace

Result<void> table_structure_kids(const TableCheckInput &input, const PdfDictionary &element,
                                  bool row_cells, std::vector<StructureKid> &out) {
  const SafetyLimits &limits = input.limits;
  // Rows for a Table or row group, columns for a row's cells.
  const uint64_t bound = row_cells ? limits.max_table_grid_columns : limits.max_table_grid_rows;
  // Kids without a standard type are no table finding; the bound applies to those kept.
  out.clear();
  VELT_TRY_VOID(for_each_structure_kid(input.document, element, input.role_map,
                                       limits.max_reference_depth, [&](const StructureKid &kid) {
                                         if (kid.standard_type)
                                           out.push_back(kid);
                                         // Stops once past the bound, so at most bound + 1 typed
                                         // kids are kept; untyped kids never count.
                                         return out.size() <= bound;
                                       }));
  if (out.size() > bound) {
    // Reports bound + 1 as the row or column count, with the other 0.
    const uint64_t count = bound + 1;
    return std::unexpected(PdfError::table_grid(row_cells ? 0 : count, row_cells ? count : 0,
                                                limits.max_table_grid_rows,
                                                limits.max_table_grid_columns,
                                                limits.max_table_grid_cells));
  }
  return {};
}

Result<TableFindings> inspect_table(const TableCheckInput &input, const PdfDictionary &table,
                                    std::optional<PdfObjectId> object_id) {
  // A fresh inspection per Table, so no grid or cache carries over from another table.
  TableInspection inspection(input);
  return inspection.run(table, object_id);
}

} // namespace velt
