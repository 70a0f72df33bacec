#include "table/znStringTablePaint.h"

#include <array>

#include "platform/gui/Colour.h"

namespace stringtable {

namespace {

constexpr std::uint32_t kHighlight = 0x8000000D;
constexpr std::uint32_t kHighlightText = 0x8000000E;

constexpr std::array<std::uint32_t, 16> kPalette = {
    0,        0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

unsigned AlignmentFormat(std::int32_t align) {
  switch (align) {
    case 0:
      return gui::DT_LEFT;
    case 1:
      return gui::DT_RIGHT;
    case 2:
      return gui::DT_CENTER;
    default:
      return 0;
  }
}

bool KnownAlignment(std::int32_t align) {
  return align >= 0 && align <= 2;
}

}  // namespace

std::uint32_t PaletteColour(std::uint32_t index) {
  return index < kPalette.size() ? kPalette[index] : 0;
}

void ApplyRowColour(std::uint32_t rowColour, std::uint32_t& textColour,
                    std::uint32_t& backgroundColour) {
  if (rowColour & 0x00FFFFFF) backgroundColour = rowColour & 0x00FFFFFF;
  const std::uint32_t index = (rowColour >> 24) & 0x0F;
  if (index != 0) textColour = PaletteColour(index);
}

CellMetrics MeasureCellMetrics(gui::Canvas& canvas) {
  return CellMetrics{canvas.TextExtent("M").cx, canvas.TextExtent("W").cy};
}

void PaintCell(gui::Canvas& canvas, const CellToPaint& cell, const CellLook& look) {
  PaintCell(canvas, cell, look, MeasureCellMetrics(canvas));
}

void PaintCell(gui::Canvas& canvas, const CellToPaint& cell, const CellLook& look,
               const CellMetrics& metrics) {
  gui::Rect r = cell.bounds;
  gui::Rect edge = r;
  const bool highlighted = cell.selected && (look.rowSelect || cell.column == 0);

  std::uint32_t background = cell.backgroundColour ? cell.backgroundColour : look.textBkColour;
  canvas.FillRect(r, highlighted ? kHighlight : background);

  r.left += metrics.margin + cell.textIndent;
  r.right -= metrics.margin;

  unsigned format = gui::DT_END_ELLIPSIS | gui::DT_NOPREFIX | AlignmentFormat(cell.align);
  if (canvas.TextExtent(cell.text).cx > r.Width()) {
    // Room for half a line above and below, unless that leaves less than one line.
    const int lineHeight = metrics.lineHeight;
    const gui::Rect inset{r.left, r.top + lineHeight / 2, r.right, r.bottom - lineHeight / 2};
    if (inset.Height() >= lineHeight) r = inset;
    if (KnownAlignment(cell.align)) format |= gui::DT_WORDBREAK;
  } else {
    format |= gui::DT_SINGLELINE | gui::DT_VCENTER;
  }

  canvas.SetTransparentText(true);
  if (look.textShadow) {
    gui::Rect shadow = r;
    if (!highlighted) shadow = {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    canvas.SetTextColour(kHighlightText);
    canvas.DrawText(cell.text, shadow, format);
  }
  const std::uint32_t text = cell.textColour ? cell.textColour : look.textColour;
  canvas.SetTextColour(highlighted ? kHighlightText : text);
  canvas.DrawText(cell.text, r, format);

  if (look.gridLines && look.edge3D)
    canvas.DrawEdge(edge, look.edgeStyle == 1 ? gui::EDGE_SUNKEN : gui::EDGE_RAISED, gui::BF_RECT);
  else if (look.gridLines)
    canvas.DrawEdge(edge, gui::BDR_SUNKENINNER, gui::BF_FLAT | gui::BF_RECT);
}

}  // namespace stringtable
