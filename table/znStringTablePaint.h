#pragma once

// How the string table paints its cells itself: colours from the row's colour value and the
// palette, the highlight of selected cells, margins of one "M", wrapping with an ellipsis, the
// literal "&", the text shadow and the 3-D cell edges.

#include <cstdint>
#include <string_view>

#include "platform/gui/Canvas.h"
#include "platform/gui/Geometry.h"

namespace stringtable {

// The sixteen-colour palette of row text colours, as 0x00BBGGRR; index 0 (and any index outside
// the palette) is no colour and gives 0.
std::uint32_t PaletteColour(std::uint32_t index);

// A row's colour value changes the colours a row is painted with: bits 0..23, when not 0, become
// the background, and a palette index in bits 24..27, when not 0, the text colour.
void ApplyRowColour(std::uint32_t rowColour, std::uint32_t& textColour,
                    std::uint32_t& backgroundColour);

// The table's settings that decide how a cell looks.
struct CellLook {
  bool rowSelect = false;
  bool gridLines = false;
  bool edge3D = false;
  std::uint8_t edgeStyle = 0;  // 1 sunken, anything else raised
  bool textShadow = false;
  std::uint32_t textColour = 0;
  std::uint32_t textBkColour = 0;
};

struct CellToPaint {
  gui::Rect bounds;  // the cell; for column 0 no wider than the column
  std::int32_t column = 0;
  std::int32_t align = 0;  // of the column: 0 left, 1 right, 2 centre
  bool selected = false;
  // The colours the row's painting passes in; 0 leaves the table's own.
  std::uint32_t textColour = 0;
  std::uint32_t backgroundColour = 0;
  std::string_view text;
  // Pixels the text starts further right than the margin: room for what the list view draws
  // over the cell's left end (a check box or a row image in column 0).
  int textIndent = 0;
};

// What a cell's layout takes from the font: the margin (the width of "M") and the line height
// (of "W"). The same for every cell of one paint, so measured once for all of them.
struct CellMetrics {
  int margin = 0;
  int lineHeight = 0;
};
CellMetrics MeasureCellMetrics(gui::Canvas& canvas);

void PaintCell(gui::Canvas& canvas, const CellToPaint& cell, const CellLook& look,
               const CellMetrics& metrics);
// Measures the metrics with the canvas's font first.
void PaintCell(gui::Canvas& canvas, const CellToPaint& cell, const CellLook& look);

}  // namespace stringtable
