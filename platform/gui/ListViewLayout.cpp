// List view geometry: header, rows, columns, scroll bars, hit testing and scrolling.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/gui/ImageList.h"
#include "platform/gui/ListViewData.h"
#include "platform/gui/Screen.h"
#include "platform/gui/TextMeasure.h"
#include "platform/gui/Window.h"

namespace gui::detail {

namespace {

constexpr int kCheckBoxCell = 16;    // the built-in check box's state image size
constexpr int kDividerSlack = 3;     // pixels either side of a divider that grab it
constexpr int kFirstCellMargin = 2;  // between state image or image and the label
constexpr int kLabelPadding = 2;     // text inside column 0's label
constexpr int kCellPadding = 6;      // text inside the other cells

// An image list set by the owner wins over the built-in check box. A result of 0 means no state
// image, and PartsOfFirstCell then reserves no room for it.
int StateImageSize(const ListViewData& d) {
  if (d.stateImages) return d.stateImages->size();
  return (d.options & LVS_EX_CHECKBOXES) ? kCheckBoxCell : 0;
}

int SmallImageSize(const ListViewData& d) {
  return d.smallImages ? d.smallImages->size() : 0;
}

}  // namespace

bool IsReport(const ListViewData& d) {
  return d.style == ListViewStyle::Report || d.style == ListViewStyle::ReportNoHeader;
}

bool HasHeader(const ListViewData& d) {
  return d.style == ListViewStyle::Report;
}

// With a line height of 13, check boxes and no grid, the row is max(16, 16, 0) = 16 pixels high.
// Grid lines make it 17; the extra pixel at the bottom holds the line, which PaintCell leaves
// uncovered.
int RowHeightOf(const ListViewData& d) {
  int h = std::max({d.lineHeight + 3, StateImageSize(d), SmallImageSize(d)});
  return h + ((d.options & LVS_EX_GRIDLINES) ? 1 : 0);
}

int HeaderHeightOf(const ListViewData& d) {
  return HasHeader(d) ? d.lineHeight + 7 : 0;
}

// The result holds column indexes in display order, not positions. Outside report mode only column
// 0 is shown, so loops over this list work for both modes.
std::vector<int> ShownColumns(const ListViewData& d) {
  if (!IsReport(d)) return d.columns.empty() ? std::vector<int>{} : std::vector<int>{0};
  return d.order;
}

// Outside report mode column 0 takes the whole view, so layout.view must be filled in before this
// is called.
int ShownWidth(const ListViewData& d, int column, const ListLayout& layout) {
  if (column < 0 || column >= static_cast<int>(d.columns.size())) return 0;
  if (!IsReport(d)) return column == 0 ? layout.view.Width() : 0;
  return d.columns[static_cast<size_t>(column)].width;
}

// Works everything out afresh from the data and the client area. It copies the scroll positions as
// they are; ScrollRowsTo and ScrollXTo do the clamping.
ListLayout ComputeLayout(const ListViewData& d) {
  ListLayout l;
  l.client = GetClientRect(d.handle);
  l.rowHeight = RowHeightOf(d);
  int headerHeight = HeaderHeightOf(d);
  long long total = 0;
  if (IsReport(d)) {
    for (const ListColumn& c : d.columns) total += c.width;
  }
  // The sum is kept in 64 bits and capped at half of INT_MAX, so adding an offset to the width
  // later still fits an int.
  l.totalWidth = static_cast<int>(std::min<long long>(total, INT_MAX / 2));
  int bar = GetSystemMetrics(SM_CXVSCROLL);
  long long rowsHeight = static_cast<long long>(d.states.size()) * l.rowHeight;
  bool needVertical = false;
  bool needHorizontal = false;
  // A bar takes room from the other direction, so the second pass settles both.
  for (int pass = 0; pass < 2; ++pass) {
    // Take a 200 by 100 client with 17-pixel bars, no header, columns 210 wide and rows 96 high.
    // Pass one needs only the horizontal bar. Pass two has 83 pixels of height left, so the rows
    // need the vertical bar too.
    int viewWidth = l.client.Width() - (needVertical ? bar : 0);
    int viewHeight = l.client.Height() - headerHeight - (needHorizontal ? bar : 0);
    needVertical = rowsHeight > std::max(0, viewHeight);
    needHorizontal = IsReport(d) && l.totalWidth > std::max(0, viewWidth);
  }
  int right = std::max(0, l.client.Width() - (needVertical ? bar : 0));
  // The bottom never rises above the header, so a very short window gives an empty view, not an
  // inverted one.
  int bottom = std::max(headerHeight, l.client.Height() - (needHorizontal ? bar : 0));
  l.view = {0, std::min(headerHeight, bottom), right, bottom};
  if (headerHeight > 0) l.header = {0, 0, right, l.view.top};
  // Counts whole rows only; a row cut off at the bottom is painted and can be hit but is not part
  // of a page.
  l.fullRows = l.rowHeight > 0 ? l.view.Height() / l.rowHeight : 0;
  if (needVertical) {
    l.vertical.bounds = {right, 0, l.client.right, bottom};
    l.vertical.vertical = true;
    // The vertical bar counts in rows, while the horizontal one below counts in pixels.
    l.vertical.range = static_cast<int>(d.states.size());
    l.vertical.page = std::max(1, l.fullRows);
    l.vertical.position = d.top;
  }
  if (needHorizontal) {
    l.horizontal.bounds = {0, bottom, right, l.client.bottom};
    l.horizontal.vertical = false;
    l.horizontal.range = l.totalWidth;
    l.horizontal.page = std::max(1, l.view.Width());
    l.horizontal.position = d.scrollX;
  }
  if (needVertical && needHorizontal) l.corner = {right, bottom, l.client.right, l.client.bottom};
  return l;
}

// Adds up the widths of the columns shown before this one. With widths 50 and 80 and scrollX 20,
// the second column starts at 30. The result may be negative when scrolled, so INT_MIN is what
// marks a column that is not shown.
int ColumnLeft(const ListViewData& d, int column, const ListLayout& layout) {
  int x = layout.view.left - (IsReport(d) ? d.scrollX : 0);
  for (int c : ShownColumns(d)) {
    if (c == column) return x;
    x += ShownWidth(d, c, layout);
  }
  return INT_MIN;
}

// Gives an empty rectangle for a row that does not exist. The rectangle of an existing row is not
// clipped to the view, so callers intersect it where that matters.
Rect RowRect(const ListViewData& d, int row, const ListLayout& layout) {
  if (row < 0 || row >= static_cast<int>(d.states.size())) return {};
  // Rows far above or below the view lie far outside it, without overflowing.
  long long offset = static_cast<long long>(row - d.top) * layout.rowHeight;
  int top = layout.view.top + static_cast<int>(std::clamp<long long>(offset, -(1 << 30), 1 << 30));
  int left = layout.view.left - (IsReport(d) ? d.scrollX : 0);
  int width = IsReport(d) ? layout.totalWidth : layout.view.Width();
  return Rect::FromSize(left, top, width, layout.rowHeight);
}

Rect CellRect(const ListViewData& d, int row, int column, const ListLayout& layout) {
  Rect r = RowRect(d, row, layout);
  int left = ColumnLeft(d, column, layout);
  if (r.Empty() || left == INT_MIN) return {};
  return {left, r.top, left + ShownWidth(d, column, layout), r.bottom};
}

// Painting, hit testing and AutoWidth share this split, which keeps the box that is drawn and the
// box that takes clicks in the same place. A cell at x 0 with a 16-pixel state image and a
// 16-pixel image has them at 0 and 16, and its label at 34.
FirstCellParts PartsOfFirstCell(const ListViewData& d, const Rect& cell) {
  FirstCellParts parts;
  int x = cell.left;
  int middle = cell.top + cell.Height() / 2;
  if (int s = StateImageSize(d)) {
    parts.state = Rect::FromSize(x, middle - s / 2, s, s);
    x += s;
  }
  if (int s = SmallImageSize(d)) {
    parts.image = Rect::FromSize(x, middle - s / 2, s, s);
    x += s;
  }
  // The margin belongs to the state image: with a small image alone, the label begins right at the
  // image's edge.
  if (!parts.state.Empty()) x += kFirstCellMargin;
  // In a narrow column the label shrinks to nothing at the right edge and never starts beyond it.
  parts.labelLeft = std::min(x, cell.right);
  return parts;
}

// Tries the scroll bars and their corner first, then the header, then the cells. A point below the
// last row still reports its column, but no row.
ListViewHit HitTestAt(const ListViewData& d, Point p, const ListLayout& layout) {
  ListViewHit hit;
  auto columnAt = [&](int x) {
    for (int c : ShownColumns(d)) {
      int left = ColumnLeft(d, c, layout);
      if (x >= left && x < left + ShownWidth(d, c, layout)) return c;
    }
    return -1;
  };
  if (layout.vertical.bounds.Contains(p) || layout.horizontal.bounds.Contains(p) ||
      layout.corner.Contains(p)) {
    hit.onScrollBar = true;
    return hit;
  }
  if (layout.header.Contains(p)) {
    hit.onHeader = true;
    hit.column = columnAt(p.x);
    return hit;
  }
  if (!layout.view.Contains(p) || layout.rowHeight <= 0) return hit;
  hit.column = columnAt(p.x);
  if (hit.column < 0) return hit;
  // With top 10, rows 17 high and a point 40 pixels into the view, 40 / 17 = 2 gives row 12.
  int row = d.top + (p.y - layout.view.top) / layout.rowHeight;
  if (row < 0 || row >= static_cast<int>(d.states.size())) return hit;
  hit.row = row;
  if (hit.column == 0) {
    FirstCellParts parts = PartsOfFirstCell(d, CellRect(d, row, 0, layout));
    // Custom state images count as a check box only while the check box option is set.
    hit.onCheckBox = (d.options & LVS_EX_CHECKBOXES) && parts.state.Contains(p);
  }
  return hit;
}

// Returns the column to the left of the divider, or -1. An edge at x 100 is grabbed from 97 to
// 103.
int DividerAt(const ListViewData& d, int x, const ListLayout& layout) {
  int found = -1;
  for (int c : ShownColumns(d)) {
    int right = ColumnLeft(d, c, layout) + ShownWidth(d, c, layout);
    // Of columns whose edges meet here (zero widths), the last one shown is the one to widen.
    if (std::abs(x - right) <= kDividerSlack) found = c;
  }
  return found;
}

// Slot i lies before the i-th shown column, and the slot after the last equals the column count.
// With widths 100 and 60, x 40 gives slot 0, x 50 gives slot 1 and x 130 gives slot 2.
int DropSlotAt(const ListViewData& d, int x, const ListLayout& layout) {
  std::vector<int> shown = ShownColumns(d);
  for (size_t i = 0; i < shown.size(); ++i) {
    int left = ColumnLeft(d, shown[i], layout);
    if (x < left + ShownWidth(d, shown[i], layout) / 2) return static_cast<int>(i);
  }
  return static_cast<int>(shown.size());
}

// The last top row that still fills the page: 10 rows with 4 in view give 6. Counting at least one
// row per page keeps the last row reachable in a tiny view.
int MaxTop(const ListViewData& d, const ListLayout& layout) {
  int count = static_cast<int>(d.states.size());
  return std::max(0, count - std::max(1, layout.fullRows));
}

int MaxScrollX(const ListViewData& d, const ListLayout& layout) {
  return IsReport(d) ? std::max(0, layout.totalWidth - layout.view.Width()) : 0;
}

// The column must be a valid index, as it is used unchecked.
int AutoWidth(Handle h, const ListViewData& d, int column, int how) {
  const ListColumn& c = d.columns[static_cast<size_t>(column)];
  Font font = GetWindowFont(h);
  if (how == LVSCW_AUTOSIZE_USEHEADER) {
    // The 4 pixels match the gap PaintHeader leaves between image and caption.
    int image = c.image >= 0 && d.smallImages ? d.smallImages->size() + 4 : 0;
    return CaretOffsets(font, c.caption).back() + image + 2 * kCellPadding;
  }
  int widest = 0;
  if (ListView* lv = ListView::FromHandle(h); lv && lv->cellText) {
    auto text = lv->cellText;  // the owner may replace it while it runs
    for (int row = 0; row < static_cast<int>(d.states.size()); ++row) {
      widest = std::max(widest, EstimateTextWidth(font, text(row, column)));
    }
  }
  if (column != 0) return widest + 2 * kCellPadding;
  // The cell is made enormous so that PartsOfFirstCell does not cut labelLeft short. With a check
  // box the label starts at 18, so text 50 wide gives 18 + 50 + 4 = 72.
  FirstCellParts parts = PartsOfFirstCell(d, Rect::FromSize(0, 0, INT_MAX / 4, 1));
  return parts.labelLeft + widest + 2 * kLabelPadding;
}

// Returns true only if the top row really moved, so a request beyond either end that changes
// nothing causes no repaint.
bool ScrollRowsTo(Handle h, int top) {
  ListViewData* d = FindListView(h);
  if (!d) return false;
  top = std::clamp(top, 0, MaxTop(*d, ComputeLayout(*d)));
  if (top == d->top) return false;
  d->top = top;
  InvalidateRect(h, nullptr);
  return true;
}

bool ScrollXTo(Handle h, int x) {
  ListViewData* d = FindListView(h);
  if (!d) return false;
  // Outside report mode the maximum is 0, so any request leads back to 0.
  x = std::clamp(x, 0, MaxScrollX(*d, ComputeLayout(*d)));
  if (x == d->scrollX) return false;
  d->scrollX = x;
  InvalidateRect(h, nullptr);
  return true;
}

// Scrolls by the least that brings the row into view, and not at all if it is already wholly
// visible.
void EnsureRowVisible(Handle h, int row) {
  ListViewData* d = FindListView(h);
  if (!d || row < 0 || row >= static_cast<int>(d->states.size())) return;
  ListLayout l = ComputeLayout(*d);
  int page = std::max(1, l.fullRows);
  if (row < d->top) {
    ScrollRowsTo(h, row);
  } else if (row >= d->top + page) {
    // With top 10 and a page of 4, asking for row 15 makes 12 the top row, so 15 becomes the last
    // full row.
    ScrollRowsTo(h, row - page + 1);
  }
}

void InvalidateRow(Handle h, int row) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  ListLayout l = ComputeLayout(*d);
  Rect r = RowRect(*d, row, l);
  // Takes the full view width, so the space right of the last column is repainted too. Rows out of
  // view or out of range end up empty here and are dropped.
  r = Rect{l.view.left, r.top, l.view.right, r.bottom}.Intersect(l.view);
  if (!r.Empty()) InvalidateRect(h, &r);
}

}  // namespace gui::detail
