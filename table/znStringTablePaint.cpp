#include "table/znStringTablePaint.h"

#include <algorithm>
#include <array>
#include <string>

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

namespace {
// The part of a cell's text that can show in `room`: every glyph is at least a pixel wide, and
// no more lines show than fit, plus one cut by the edge. A cell may hold megabytes; laying out
// the rest only costs time and, far enough along, overflows the layout's coordinates. A text
// cut here ends in an ellipsis (0x85 in the ANSI code page) of its own, so that the cut shows
// even where the part fits.
std::string_view VisiblePart(std::string_view text, const gui::Rect& room, int lineHeight,
                             std::string& cut) {
  const auto lines =
      static_cast<std::size_t>(std::max(0, room.Height()) / std::max(1, lineHeight) + 2);
  const auto perLine = static_cast<std::size_t>(std::max(0, room.Width()) + 1);
  const std::size_t limit = lines * perLine;
  if (text.size() <= limit) return text;
  cut.assign(text.substr(0, limit));
  cut += '\x85';
  return cut;
}
}  // namespace

void PaintCell(gui::Canvas& canvas, const CellToPaint& cell, const CellLook& look,
               const CellMetrics& metrics) {
  gui::Rect r = cell.bounds;
  gui::Rect edge = r;
  const bool highlighted = cell.selected && (look.rowSelect || cell.column == 0);

  std::uint32_t background = cell.backgroundColour ? cell.backgroundColour : look.textBkColour;
  canvas.FillRect(r, highlighted ? kHighlight : background);

  r.left += metrics.margin + cell.textIndent;
  r.right -= metrics.margin;

  std::string cut;
  const std::string_view shown = VisiblePart(cell.text, r, metrics.lineHeight, cut);
  unsigned format = gui::DT_END_ELLIPSIS | gui::DT_NOPREFIX | AlignmentFormat(cell.align);
  if (canvas.TextExtent(shown).cx > r.Width()) {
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
    canvas.DrawText(shown, shadow, format);
  }
  const std::uint32_t text = cell.textColour ? cell.textColour : look.textColour;
  canvas.SetTextColour(highlighted ? kHighlightText : text);
  canvas.DrawText(shown, r, format);

  if (look.gridLines && look.edge3D)
    canvas.DrawEdge(edge, look.edgeStyle == 1 ? gui::EDGE_SUNKEN : gui::EDGE_RAISED, gui::BF_RECT);
  else if (look.gridLines)
    canvas.DrawEdge(edge, gui::BDR_SUNKENINNER, gui::BF_FLAT | gui::BF_RECT);
}

}  // namespace stringtable
