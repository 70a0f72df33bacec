/*
 * Fills a Word table from a grid, using text markers to find the target cells. All markers are
 * located before anything is written, since filling the marker row overwrites them. Grid indexes
 * start at 0, while markers and Word's cells start at 1.
 */
#include "word/znWordTable.h"

#include <string>
#include <vector>

#include "word/KOLMyWord.h"

namespace {

AnsiString ColumnMarker(std::int32_t k) {
  return AnsiString("###M" + std::to_string(k) + "&");
}

// The positions of the column markers 1 ... count, each searched for from
// the start of the document.
std::vector<Tmetki_> FindColumnMarkers(std::int32_t count) {
  std::vector<Tmetki_> positions(static_cast<std::size_t>(count));
  for (std::int32_t k = 1; k <= count; ++k) {
    SelectionToStart();
    Tmetki_& position = positions[static_cast<std::size_t>(k - 1)];
    if (FindForward(ColumnMarker(k)) && SelectionInTable()) {
      GetSelectionCell(position.Column, position.Row);
    }
  }
  return positions;
}

AnsiString CellText(const TMatrix& matrix, std::int32_t column, std::int32_t row) {
  TData cell;
  if (matrix.GetCell.Code != nullptr) matrix.GetCell(column, row, cell);
  return ToString(cell);
}

}  // namespace

void TZNWordTable::doFill(TData& value, std::uint16_t) {
  TMatrix* matrix = ReadMatrix(Matrix);
  if (matrix == nullptr) return;
  const std::int32_t columns = ReadInteger(value, ColumnsLink, Columns);
  const std::int32_t rows = ReadInteger(value, RowsLink, Rows);
  const std::int32_t table = ReadInteger(value, TableLink, Table);
  if (columns < 1) return;  // no marker 1, so no target row: the document stays as it is
  const std::vector<Tmetki_> positions = FindColumnMarkers(columns);
  const std::int32_t targetRow = positions[0].Row;
  for (std::int32_t j = 1; j <= rows; ++j) {
    // With rows = 3 the grid rows go out as 2, 1, 0, always into targetRow.
    const std::int32_t gridRow = rows - j;
    for (std::int32_t k = 1; k <= columns; ++k) {
      SetCellText(table, targetRow, positions[static_cast<std::size_t>(k - 1)].Column,
                  CellText(*matrix, k - 1, gridRow));
    }
    // The inserted row takes over the number targetRow and pushes the filled one down; after the
    // last grid row none is added, so no blank row remains.
    if (j != rows) InsertRowBefore(table, targetRow);
  }
}
