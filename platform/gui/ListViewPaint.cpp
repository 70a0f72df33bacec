// List view painting: only the rows and columns inside the part being painted, each through
// the custom-draw stages its owner asks for.

#include <algorithm>
#include <climits>

#include "platform/gui/Canvas.h"
#include "platform/gui/CellText.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/ListViewData.h"
#include "platform/gui/Window.h"

namespace gui::detail {

namespace {

// These paddings repeat those in the layout code. AutoWidth adds its own copies to the text width,
// so changing only one side makes fitted columns too narrow or too wide.
constexpr int kLabelPadding = 2;
constexpr int kCellPadding = 6;
constexpr int kCheckBoxSize = 13;

unsigned AlignFormat(int align) {
  switch (align) {
    case LVCFMT_RIGHT:
      return DT_RIGHT;
    case LVCFMT_CENTER:
      return DT_CENTER;
    default:
      return DT_LEFT;
  }
}

// Centres the box in the state image cell: in a 16-pixel cell it starts (16 - 13) / 2 = 1 pixel
// in.
void DrawCheckBox(Canvas& canvas, const Rect& cell, bool checked) {
  Rect box =
      Rect::FromSize(cell.left + (cell.Width() - kCheckBoxSize) / 2,
                     cell.top + (cell.Height() - kCheckBoxSize) / 2, kCheckBoxSize, kCheckBoxSize);
  canvas.FillRect(box, SystemColour(COLOR_WINDOW));
  // The edge is drawn from a copy, so the tick below is still placed from the untouched box.
  Rect edge = box;
  canvas.DrawEdge(edge, EDGE_SUNKEN, BF_RECT);
  if (!checked) return;
  // The classic tick: a V of three-pixel columns, seven wide.
  static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
  // The tick covers pixels 3 to 9 of the 13-pixel box both ways, which leaves an even border
  // around it.
  for (int x = 0; x < 7; ++x) {
    canvas.FillRect(Rect::FromSize(box.left + 3 + x, box.top + 3 + kTop[x], 1, 3),
                    SystemColour(COLOR_WINDOWTEXT));
  }
}

// Lives for one paint. Each notification runs the parent's code, which may change the list or
// destroy the window, so the data is looked up again after a notification before it is used.
class Painter {
 public:
  Painter(Handle h, Canvas& canvas, const Rect& update)
      : h_(h), canvas_(canvas), update_(update), owner_(ListView::FromHandle(h)) {}

  void Run();

 private:
  ListViewData* Data() const { return FindListView(h_); }
  unsigned Notify(unsigned stage, int row, int subItem, unsigned itemState, Colour& text,
                  Colour& background, const Rect& rc);
  bool PaintRow(int row, unsigned controlAnswer);
  void PaintCell(const ListViewData& d, int row, int column, const Rect& cell, Colour text,
                 Colour background, bool selected);
  void PaintStateImage(const ListViewData& d, int row, const Rect& firstCell);
  void PaintGrid(const ListViewData& d);
  void PaintHeader(const ListViewData& d);
  std::string_view TextOf(int row, int column);

  Handle h_;
  Canvas& canvas_;
  Rect update_;
  ListView* owner_;
  ListLayout layout_;
  Font font_;
  bool focused_ = false;
};

// The colours go both ways: the parent sees the current ones in the structure, and whatever it
// leaves there becomes the caller's. Without a parent the answer is 0, which means default drawing
// and no further stages.
unsigned Painter::Notify(unsigned stage, int row, int subItem, unsigned itemState, Colour& text,
                         Colour& background, const Rect& rc) {
  NMLVCUSTOMDRAW cd;
  cd.dwDrawStage = stage;
  cd.canvas = &canvas_;
  cd.rc = rc;
  cd.dwItemSpec = static_cast<std::uintptr_t>(row);
  cd.uItemState = itemState;
  cd.clrText = text;
  cd.clrTextBk = background;
  cd.iSubItem = subItem;
  auto answer = static_cast<unsigned>(NotifyParent(h_, cd.hdr, NM_CUSTOMDRAW));
  text = cd.clrText;
  background = cd.clrTextBk;
  return answer;
}

// Without a text callback the cell is simply empty, and PaintCell stops after the background and
// highlight.
std::string_view Painter::TextOf(int row, int column) {
  if (!owner_ || !owner_->cellText) return {};
  return owner_->cellText(row, column);
}

// Asks the parent first, then paints the rows, then the header and scroll bars. The answer to the
// first stage decides whether rows are announced at all.
void Painter::Run() {
  ListViewData* d = Data();
  if (!d) return;
  layout_ = ComputeLayout(*d);
  font_ = GetWindowFont(h_);
  focused_ = GetFocus() == h_;
  Colour text = ResolveColour(d->textColour);
  // CLR_NONE stands for no fill and is kept unresolved, because PaintCell compares against it.
  Colour background = d->textBackground == CLR_NONE ? CLR_NONE : ResolveColour(d->textBackground);
  unsigned answer = Notify(CDDS_PREPAINT, 0, 0, 0, text, background, layout_.client);
  if (!(d = Data())) return;
  if (!(answer & CDRF_SKIPDEFAULT)) {
    // When only the header or a bar needs painting this is empty, and the row work is skipped.
    Rect view = layout_.view.Intersect(update_);
    if (!view.Empty()) {
      canvas_.PushClip(view);
      canvas_.FillRect(view, GetWindowColour(h_));
      // The grid goes down before the rows, which keep off its pixels by shrinking their cells.
      if (d->options & LVS_EX_GRIDLINES) PaintGrid(*d);
      int rh = std::max(1, layout_.rowHeight);
      int first = d->top + (view.top - layout_.view.top) / rh;
      // The bottom edge is exclusive, hence the -1. With rows 17 high, an update covering the
      // first 34 pixels ends at 33 / 17 = 1, two rows in all; without the -1 a third would be
      // painted.
      int last = d->top + (view.bottom - 1 - layout_.view.top) / rh;
      for (int row = first; row <= last; ++row) {
        // The parent may have removed rows while an earlier one was painted, so the count is read
        // again for each row.
        if (!(d = Data()) || row >= static_cast<int>(d->states.size())) break;
        if (!PaintRow(row, answer)) return;
      }
      canvas_.PopClip();
    }
    if (!(d = Data())) return;
    // The row handlers may have changed rows or columns, so the header and bars are placed from a
    // fresh layout.
    layout_ = ComputeLayout(*d);
    PaintHeader(*d);
    // A pressed part looks pressed only while the pointer is over it; dragging off it shows the
    // bar at rest.
    layout_.vertical.Paint(canvas_, d->options & LVS_EX_FLATSB,
                           d->track.what == ListTrack::VerticalBar && d->track.over
                               ? d->track.part
                               : ScrollPart::None);
    layout_.horizontal.Paint(canvas_, d->options & LVS_EX_FLATSB,
                             d->track.what == ListTrack::HorizontalBar && d->track.over
                                 ? d->track.part
                                 : ScrollPart::None);
    canvas_.FillRect(layout_.corner, SystemColour(COLOR_BTNFACE));
  }
  // This stage depends only on the parent having asked for it, so it is sent even when the default
  // drawing was skipped.
  if (answer & CDRF_NOTIFYPOSTPAINT)
    Notify(CDDS_POSTPAINT, 0, 0, 0, text, background, layout_.client);
}

// Returns false only when the window is gone, which ends the whole paint. Colours pass from the
// list through the row stage to each cell, and the parent can change them at either step.
bool Painter::PaintRow(int row, unsigned controlAnswer) {
  ListViewData* d = Data();
  unsigned state = d->states[static_cast<size_t>(row)];
  bool selected = (state & LVIS_SELECTED) != 0;
  unsigned itemState = (selected ? CDIS_SELECTED : 0u) |
                       (row == d->focused && focused_ ? CDIS_FOCUS : 0u) |
                       (row == d->hotRow ? CDIS_HOT : 0u);
  Colour text = ResolveColour(d->textColour);
  Colour background = d->textBackground == CLR_NONE ? CLR_NONE : ResolveColour(d->textBackground);
  Rect rowRect = RowRect(*d, row, layout_);
  unsigned itemAnswer = 0;
  if (controlAnswer & CDRF_NOTIFYITEMDRAW) {
    itemAnswer = Notify(CDDS_ITEMPREPAINT, row, 0, itemState, text, background, rowRect);
    if (!(d = Data())) return false;
  }
  // Skipping the row also leaves out its cells, its focus rectangle and its post-paint stage.
  if (itemAnswer & CDRF_SKIPDEFAULT) return true;
  bool skippedAny = false;
  for (int column : ShownColumns(*d)) {
    // The loop runs over a copy of the column order, and a handler may have removed columns since
    // it was made.
    if (column >= static_cast<int>(d->columns.size())) break;
    Rect cell = CellRect(*d, row, column, layout_);
    // Cells outside the update are passed over before the parent is asked, so it hears only about
    // cells that will be drawn.
    if (cell.Intersect(update_).Intersect(layout_.view).Empty()) continue;
    // Each cell starts from the row's colours, so a change made for one cell does not carry over
    // to the next.
    Colour cellText = text;
    Colour cellBackground = background;
    unsigned answer = 0;
    if (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) {
      answer = Notify(CDDS_ITEMPREPAINT | CDDS_SUBITEM, row, column, itemState, cellText,
                      cellBackground, cell);
      if (!(d = Data())) return false;
      // The handler may have deleted this very row; the window still exists, so painting goes on
      // with the next.
      if (row >= static_cast<int>(d->states.size())) return true;
    }
    if (answer & CDRF_SKIPDEFAULT) {
      skippedAny = true;
      // The box stays clickable whoever paints the cell, so it stays visible too.
      if (column == 0) PaintStateImage(*d, row, cell);
    } else {
      PaintCell(*d, row, column, cell, cellText, cellBackground, selected);
    }
  }
  // Drawn after the cells so they do not cover it. One visible cell that the parent painted itself
  // is enough to leave it out.
  if (!skippedAny && row == d->focused && focused_) {
    Rect first = CellRect(*d, row, 0, layout_);
    // The focus rectangle starts at the label, so the state image and the small image stay outside
    // it.
    int left = PartsOfFirstCell(*d, first).labelLeft;
    Rect focus = (d->options & LVS_EX_FULLROWSELECT)
                     ? Rect{left, rowRect.top, rowRect.right, rowRect.bottom}
                     : Rect{left, first.top, first.right, first.bottom};
    if (d->options & LVS_EX_GRIDLINES) focus.bottom -= 1;
    canvas_.DrawFocusRect(focus);
  }
  if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
    Notify(CDDS_ITEMPOSTPAINT, row, 0, itemState, text, background, rowRect);
    if (!Data()) return false;
  }
  return true;
}

void Painter::PaintStateImage(const ListViewData& d, int row, const Rect& firstCell) {
  FirstCellParts parts = PartsOfFirstCell(d, firstCell);
  if (parts.state.Empty()) return;
  // Image numbers start at 1 and 0 means none, so an image list is indexed with one less. For the
  // built-in box 1 is unchecked and 2 is checked.
  unsigned index = StateImageIndex(d.states[static_cast<size_t>(row)]);
  if (d.stateImages) {
    if (index > 0) {
      d.stateImages->Draw(canvas_, static_cast<int>(index) - 1, parts.state.left, parts.state.top);
    }
  } else if (index == 1 || index == 2) {
    DrawCheckBox(canvas_, parts.state, index == 2);
  }
}

// Paints from back to front: background, state image, small image, highlight, text.
void Painter::PaintCell(const ListViewData& d, int row, int column, const Rect& cell, Colour text,
                        Colour background, bool selected) {
  Rect area = cell;
  if (d.options & LVS_EX_GRIDLINES) {
    // Leaves the last pixel column and row alone, or the background would wipe out the lines
    // PaintGrid drew.
    area.right -= 1;
    area.bottom -= 1;
  }
  if (background != CLR_NONE) canvas_.FillRect(area, background);
  Rect label = area;
  int padding = kCellPadding;
  if (column == 0) {
    // Uses the full cell and not the reduced area, as HitTestAt does, so the box is drawn exactly
    // where it can be clicked.
    PaintStateImage(d, row, cell);
    FirstCellParts parts = PartsOfFirstCell(d, cell);
    if (d.smallImages && owner_ && owner_->rowImage) {
      d.smallImages->Draw(canvas_, owner_->rowImage(row), parts.image.left, parts.image.top);
    }
    // The label start is limited to the cell's edge, which lies one pixel past the area when there
    // are grid lines.
    label.left = std::min(parts.labelLeft, label.right);
    padding = kLabelPadding;
  }
  // Without full row selection only the label in column 0 shows that the row is selected.
  bool highlighted = selected && (column == 0 || (d.options & LVS_EX_FULLROWSELECT));
  if (highlighted) {
    canvas_.FillRect(label, SystemColour(focused_ ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    // An unfocused selection has a grey bar and keeps the cell's own text colour.
    if (focused_) text = SystemColour(COLOR_HIGHLIGHTTEXT);
  }
  std::string_view content = TextOf(row, column);
  // Comes after the highlight, so empty cells of a selected row are still filled.
  if (content.empty()) return;
  // A copy, so the underline of the hot row does not spread to cells painted later.
  Font font = font_;
  if (row == d.hotRow && (d.options & LVS_EX_UNDERLINEHOT)) font.style |= kFontUnderline;
  Rect r{label.left + padding, label.top, label.right - padding, label.bottom};
  DrawCellText(canvas_, content, r, font, text,
               AlignFormat(d.columns[static_cast<size_t>(column)].align), true);
}

// Lines lie on the last pixel of each column and row, and the horizontal ones go on below the last
// item to the end of the view. Scrolling moves by whole rows, so counting from the view's top
// always matches them.
void Painter::PaintGrid(const ListViewData& d) {
  Colour line = SystemColour(COLOR_BTNFACE);
  const Rect& view = layout_.view;
  for (int column : ShownColumns(d)) {
    int x = ColumnLeft(d, column, layout_) + ShownWidth(d, column, layout_) - 1;
    if (x >= view.left && x < view.right) canvas_.FillRect({x, view.top, x + 1, view.bottom}, line);
  }
  // A height of at least 1 makes sure the loop below moves on.
  int rh = std::max(1, layout_.rowHeight);
  for (int y = view.top + rh - 1; y < view.bottom; y += rh) {
    canvas_.FillRect({view.left, y, view.right, y + 1}, line);
  }
}

void Painter::PaintHeader(const ListViewData& d) {
  const Rect& header = layout_.header;
  if (header.Intersect(update_).Empty()) return;
  canvas_.PushClip(header);
  // Uses the same horizontal offset as the rows, which keeps captions above their columns.
  int x = header.left - d.scrollX;
  for (int column : ShownColumns(d)) {
    const ListColumn& c = d.columns[static_cast<size_t>(column)];
    Rect item{x, header.top, x + c.width, header.bottom};
    // Moves on before the zero-width check, so the position stays right whichever columns are
    // skipped.
    x = item.right;
    if (item.Width() <= 0) continue;
    bool pressed =
        d.track.what == ListTrack::HeaderPress && d.track.column == column && d.track.over;
    if (pressed) {
      canvas_.FillRect(item, SystemColour(COLOR_BTNFACE));
      canvas_.FrameRect(item, SystemColour(COLOR_BTNSHADOW));
    } else {
      Rect edge = item;
      canvas_.DrawEdge(edge, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
    Rect content = item.Inflate(-kCellPadding, 0);
    // The one-pixel shift makes the item look pushed in.
    if (pressed) content = content.Offset(1, 1);
    if (c.image >= 0 && d.smallImages && c.image < d.smallImages->count()) {
      int size = d.smallImages->size();
      d.smallImages->Draw(canvas_, c.image, content.left, item.top + (item.Height() - size) / 2);
      content.left += size + 4;
    }
    DrawCellText(canvas_, c.caption, content, font_, SystemColour(COLOR_BTNTEXT),
                 AlignFormat(c.align), true);
  }
  // Fills the space after the last column, so the header reaches across the whole view.
  if (x < header.right) {
    Rect rest{x, header.top, header.right, header.bottom};
    canvas_.DrawEdge(rest, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  // The mark stands on the left edge of the slot's column, or after the last column for the final
  // slot. With widths 100 and 60, no scrolling and slot 1, it covers pixels 99 and 100.
  if (d.track.what == ListTrack::HeaderDrag && d.track.dropSlot >= 0) {
    std::vector<int> shown = ShownColumns(d);
    int markX = header.left - d.scrollX;
    for (int i = 0; i < d.track.dropSlot && i < static_cast<int>(shown.size()); ++i) {
      markX += d.columns[static_cast<size_t>(shown[static_cast<size_t>(i)])].width;
    }
    canvas_.FillRect({markX - 1, header.top, markX + 1, header.bottom},
                     SystemColour(COLOR_WINDOWTEXT));
  }
  canvas_.PopClip();
}

}  // namespace

void PaintListView(Handle h, Canvas& canvas, const Rect& update) {
  Painter(h, canvas, update).Run();
}

}  // namespace gui::detail
