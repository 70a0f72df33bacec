#pragma once

#include <cstdint>

#include "core/Share.h"

// Where column marker k was found: the cell's column and row, 0 when the
// marker was missing or outside a table.
struct Tmetki_ {
  std::int32_t Column = 0;
  std::int32_t Row = 0;
};

// Copies a grid of texts into a table of Word's active document. The row
// holding the column markers ###M1&, ###M2&, ... is written with the last grid
// row, and a new row is inserted above it for each earlier grid row, so the
// grid ends up in its own order starting at the marker row.
class TZNWordTable : public TObj {
 public:
  std::int32_t Table = 0;
  std::int32_t Columns = 0;
  std::int32_t Rows = 0;
  TLink TableLink;    // data input Table; the Table setting is its default
  TLink ColumnsLink;  // data input Columns; the Columns setting is its default
  TLink RowsLink;     // data input Rows; the Rows setting is its default
  TLink Matrix;       // data input: the grid, a value of kind Matrix

  void doFill(TData& value, std::uint16_t index);
};
