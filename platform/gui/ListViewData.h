#pragma once

// Internal: what a list view window keeps, and the pieces of its class procedure (layout, state
// changes, painting, input), which live in separate modules. Not for use outside platform/gui.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/Colour.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/ListView.h"
#include "platform/gui/ScrollBar.h"

namespace gui::detail {

struct ListColumn {
  std::string caption;
  int align = LVCFMT_LEFT;
  int width = 0;
  int image = -1;
};

// What the left mouse button is doing since it went down.
enum class ListTrack : std::uint8_t {
  None,
  VerticalBar,  // an arrow or the track of the vertical bar, repeating while held
  HorizontalBar,
  VerticalThumb,  // dragging a thumb
  HorizontalThumb,
  HeaderPress,   // a header item held down: a click when released over it
  HeaderDrag,    // a header item carried to another place
  HeaderResize,  // a column divider dragged
};

struct ListViewData {
  Handle handle = 0;
  ListViewStyle style = ListViewStyle::Report;
  unsigned options = 0;
  bool multiSelect = false;

  std::vector<ListColumn> columns;
  std::vector<int> order;             // columns as shown, left to right
  std::vector<std::uint16_t> states;  // one state word per row
  int focused = -1;
  int anchor = -1;  // where a Shift selection starts
  int selectedCount = 0;
  int firstSelected = -1;

  int top = 0;        // first visible row
  int scrollX = 0;    // pixels
  int wheelRest = 0;  // wheel distance not yet turned into rows

  Colour textColour = SystemColour(COLOR_WINDOWTEXT);
  Colour textBackground = SystemColour(COLOR_WINDOW);
  ImageList* normalImages = nullptr;
  ImageList* smallImages = nullptr;
  ImageList* stateImages = nullptr;
  int lineHeight = 13;  // of the window font
  int updateDepth = 0;

  int hotRow = -1;
  int tipRow = -1;  // the cell whose full text the info tip shows
  int tipColumn = -1;
  bool tipIsOurs = false;

  struct Tracking {
    ListTrack what = ListTrack::None;
    ScrollPart part = ScrollPart::None;
    bool over = false;  // the mouse is still over what was pressed
    int column = -1;
    int startX = 0;
    int startWidth = 0;
    int grab = 0;       // thumb: the mouse's offset into it
    int dropSlot = -1;  // header drag: the display position it would go to
  } track;
};

ListViewData* FindListView(Handle h);

// ---- Layout (ListViewLayout.cpp) ----
struct ListLayout {
  Rect client;
  Rect header;  // empty without a header
  Rect view;    // where the rows show
  ScrollBar vertical;
  ScrollBar horizontal;
  Rect corner;  // between the two bars
  int rowHeight = 0;
  int totalWidth = 0;  // of all shown columns
  int fullRows = 0;    // rows that fit wholly in the view
};

bool IsReport(const ListViewData& d);
bool HasHeader(const ListViewData& d);
int RowHeightOf(const ListViewData& d);
int HeaderHeightOf(const ListViewData& d);
ListLayout ComputeLayout(const ListViewData& d);
// The shown columns in display order (column 0 alone outside the report styles).
std::vector<int> ShownColumns(const ListViewData& d);
int ShownWidth(const ListViewData& d, int column, const ListLayout& layout);
// Left edge of a shown column in client coordinates, or INT_MIN for a column not shown.
int ColumnLeft(const ListViewData& d, int column, const ListLayout& layout);
Rect RowRect(const ListViewData& d, int row, const ListLayout& layout);
// One column's part of a row (for column 0 only its own width).
Rect CellRect(const ListViewData& d, int row, int column, const ListLayout& layout);
// Column 0's parts: the state image (check box), the row image, and the label after them.
struct FirstCellParts {
  Rect state;
  Rect image;
  int labelLeft = 0;
};
FirstCellParts PartsOfFirstCell(const ListViewData& d, const Rect& cell);
ListViewHit HitTestAt(const ListViewData& d, Point p, const ListLayout& layout);
// The column whose right edge lies within a few pixels of x in the header; -1 for none.
int DividerAt(const ListViewData& d, int x, const ListLayout& layout);
// The display position a header item dropped at x goes to.
int DropSlotAt(const ListViewData& d, int x, const ListLayout& layout);
int MaxTop(const ListViewData& d, const ListLayout& layout);
int MaxScrollX(const ListViewData& d, const ListLayout& layout);
// The width LVSCW_AUTOSIZE or LVSCW_AUTOSIZE_USEHEADER gives a column.
int AutoWidth(Handle h, const ListViewData& d, int column, int how);
// Scrolls (clamped) and repaints; false when nothing moved.
bool ScrollRowsTo(Handle h, int top);
bool ScrollXTo(Handle h, int x);
void EnsureRowVisible(Handle h, int row);
void InvalidateRow(Handle h, int row);

// ---- State changes (ListViewState.cpp); they notify, so the window may be gone after them ----
std::uint16_t NewRowState(const ListViewData& d);
// Sets one row's state word and tells the parent; false when the window went away meanwhile.
bool ChangeRowState(Handle h, int row, unsigned newState);
// Public SetItemState: the focus and single selection move from the rows that had them first.
void SetRowStates(Handle h, int row, unsigned state, unsigned mask);
// The focus and the selection on this row alone (-1: no row selected, the focus kept).
void SelectOnly(Handle h, int row);
void SelectRange(Handle h, int from, int to, int focus);
void ToggleSelected(Handle h, int row);
void ToggleCheckBox(Handle h, int row);
int NextSelectedAfter(const ListViewData& d, int after);
void InsertRows(ListViewData& d, int position, int count);
void EraseRows(ListViewData& d, int position, int count);

// ---- Painting (ListViewPaint.cpp) ----
void PaintListView(Handle h, Canvas& canvas, const Rect& update);

// ---- The class procedure (ListViewInput.cpp) ----
void RegisterListViewClass();

// Sends a notification record to the parent and answers its result.
LResult NotifyParent(Handle h, NotifyHeader& header, int code);

}  // namespace gui::detail
