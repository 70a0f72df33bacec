#pragma once

// The cells of the string table: its columns and its rows of texts, each row with an image
// index and an item-data word. The list view shows this grid; nothing else keeps the texts.
//
// Storage is compact because a table may have a hundred thousand rows, or thousands of columns
// that most rows leave empty: all texts live in one byte arena, and a row records where its
// texts start and keeps one 32-bit end offset per cell up to its last cell with text, so the
// empty cells at the end of a row cost nothing and memory follows the size of the texts.
// Changing a cell writes the row anew at the end of the arena (and its offsets at the end of
// the offset list when they grow); both are compacted once the parts no row uses any more
// outweigh the rest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/AnsiString.h"
#include "table/znStringTableText.h"

namespace stringtable {

struct GridColumn {
  AnsiString caption;
  std::int32_t width = 0;   // pixels, or -1 (size to contents), -2 (size to header)
  std::int32_t align = 0;   // 0 left, 1 right, 2 centre
  std::int32_t image = -1;  // header image index, -1 for none
};

class CellGrid {
 public:
  // ---- Columns. Operations on a column that does not exist do nothing. ----
  std::int32_t ColumnCount() const { return static_cast<std::int32_t>(columns_.size()); }
  const GridColumn* Column(std::int32_t index) const;
  GridColumn* Column(std::int32_t index);
  // Appends a column; the cells of existing rows in it are empty.
  void AddColumn(const AnsiString& caption, std::int32_t align, std::int32_t width);
  void ClearColumns();

  // ---- Rows ----
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  void ClearRows();
  // Appends an empty row and answers its index; -1 when the grid holds the most rows it can.
  std::int32_t AppendRow();
  // Inserts an empty row before `position` (at the end when it is the row count); -1 when the
  // position lies outside that range or the grid is full.
  std::int32_t InsertRow(std::int32_t position);

  bool HasCell(std::int32_t row, std::int32_t column) const {
    return row >= 0 && row < RowCount() && column >= 0 && column < ColumnCount();
  }
  // The text of a cell; empty outside the grid. Valid until the grid next changes.
  std::string_view Cell(std::int32_t row, std::int32_t column) const;
  // Ignored outside the grid, and for a text that would make the row's texts longer than a
  // row can hold (4 GiB).
  void SetCell(std::int32_t row, std::int32_t column, std::string_view text);
  // Sets the cells of a row from a row text split by `syntax`, from column 0 on as far as the
  // text has cells and the grid has columns; the other cells keep their texts. Answers the
  // text's leading fields (also for a row outside the grid, which is left alone).
  RowHead SetRowText(std::int32_t row, std::string_view text, const RowSyntax& syntax);

  std::int32_t RowImage(std::int32_t row) const;  // 0 outside the grid
  void SetRowImage(std::int32_t row, std::int32_t image);
  std::uint32_t RowData(std::int32_t row) const;  // 0 outside the grid
  void SetRowData(std::int32_t row, std::uint32_t data);

  // Replaces every row by the rows of the lines of `text` from `offset` on, each split by
  // `syntax` as a row text is (cells beyond the last column are dropped, missing ones are
  // empty). The grid takes the text over and keeps the cells in its memory, so a large table
  // loads without a second copy of its texts.
  void ReplaceRowsWithLines(std::string text, std::size_t offset, const RowSyntax& syntax);

  // Bytes of all cell texts together.
  std::size_t TextBytes() const { return arena_.size() - garbage_; }
  // Bytes of the arena that no row uses any more.
  std::size_t UnusedArenaBytes() const { return garbage_; }

 private:
  struct Row {
    std::size_t begin = 0;      // of its texts in the arena
    std::size_t endsBegin = 0;  // of its end offsets in `ends_`
    std::uint32_t cells = 0;    // cells kept; the ones after them are empty
    std::int32_t image = 0;
    std::uint32_t data = 0;
  };
  static constexpr std::size_t kMaxRowBytes = UINT32_MAX;

  const std::uint32_t* EndsOf(std::size_t row) const { return ends_.data() + rows_[row].endsBegin; }
  std::size_t RowBytes(std::size_t row) const;
  // Builds row `row` anew in `rowText_` and `rowEnds_` from its cells, `text` in place of
  // column `column`; false when the row would grow beyond what a row can hold.
  bool BuildRowWith(std::size_t row, std::size_t column, std::string_view text);
  // Makes `rowText_` and `rowEnds_` the row's texts, leaving out its empty last cells.
  void CommitRow(std::size_t row);
  bool CanAddRow() const;
  // Makes room for a row of up to `bytes` bytes at the end of the arena, growing it
  // geometrically so that rows written one after another cost amortised constant time.
  void ReserveForRow(std::size_t bytes);
  void CompactIfWasteful();

  std::vector<GridColumn> columns_;
  std::vector<Row> rows_;
  std::vector<std::uint32_t> ends_;  // per row, per kept cell: end of the cell's text in the row
  std::string arena_;
  std::size_t garbage_ = 0;      // arena bytes no row uses
  std::size_t endsGarbage_ = 0;  // offsets no row uses
  // The row being rewritten.
  std::string rowText_;
  std::vector<std::uint32_t> rowEnds_;
};

}  // namespace stringtable
