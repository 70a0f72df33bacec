#pragma once

// List views in report style: a header of columns over rows of cells, with check boxes or state
// images, focus and selection, grid lines, full-row selection, custom drawing, hot tracking and
// scrolling. The rows are owner data: the list view keeps no texts, only one state word per
// row, and asks its owner for a cell's text and a row's image when it paints them, so it stays
// fast with a hundred thousand rows (only what is visible is painted).
//
// Notifications go to the parent as WM_NOTIFY with the classic codes and records below; a parent
// that is a Control reflects them back, and the list view's handlers run then. The handlers may
// do anything, including changing or destroying the list view.
//
// Input: a click selects and focuses a row (with Ctrl and Shift adding to or extending the
// selection when several rows may be selected); a click on a row's check box, or Space on the
// focused row, toggles the box; Up, Down, Home, End, Page Up and Page Down move the focus and
// the selection; Left and Right scroll sideways; the wheel scrolls three rows a notch. The
// header takes clicks (column-click notification), drags on a divider (column resize) and, with
// LVS_EX_HEADERDRAGDROP, drags of a column to another place (display order only). Scroll bars
// are drawn inside the client area, at its right and bottom edges, when the rows need them.
//
// Child windows (in-place editors) lie over the rows, clipped to the client area; scrolling
// repaints the rows and leaves the children where they are.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Control.h"
#include "platform/gui/Messages.h"

namespace gui {

class Canvas;
class ImageList;

inline constexpr std::string_view kListViewClass = "ListView";

// View styles. Only the report styles show every column; the others show column 0 alone, as a
// plain list of rows.
enum class ListViewStyle : std::uint8_t {
  LargeIcons = 0,
  SmallIcons = 1,
  List = 2,
  Report = 3,
  ReportNoHeader = 4,
};

// Options (the classic extended-style bits).
constexpr unsigned LVS_EX_GRIDLINES = 0x0001, LVS_EX_CHECKBOXES = 0x0004,
                   LVS_EX_TRACKSELECT = 0x0008,  // hovering selects the row under the mouse
    LVS_EX_HEADERDRAGDROP = 0x0010, LVS_EX_FULLROWSELECT = 0x0020,
                   LVS_EX_FLATSB = 0x0100,  // flat scroll bars
    LVS_EX_INFOTIP = 0x0400,                // the full text of a cut-off cell as a tip
    LVS_EX_UNDERLINEHOT = 0x0800;           // the row under the mouse is underlined

// State words: one per row.
constexpr unsigned LVIS_FOCUSED = 0x0001, LVIS_SELECTED = 0x0002, LVIS_STATEIMAGEMASK = 0xF000;
// The state image index a state word carries (1: cleared check box, 2: set check box).
constexpr unsigned StateImageIndex(unsigned state) {
  return (state & LVIS_STATEIMAGEMASK) >> 12;
}
constexpr unsigned IndexToStateImageMask(unsigned index) {
  return (index << 12) & LVIS_STATEIMAGEMASK;
}

// Column alignments.
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
// Column widths that ask for a size: to the widest cell text, or to the header caption.
constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;

// Scroll requests (WM_VSCROLL, WM_HSCROLL low word; the position of the thumb codes in the high
// word).
constexpr unsigned SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
                   SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7,
                   SB_ENDSCROLL = 8;
constexpr unsigned SB_LINELEFT = SB_LINEUP, SB_LINERIGHT = SB_LINEDOWN, SB_PAGELEFT = SB_PAGEUP,
                   SB_PAGERIGHT = SB_PAGEDOWN, SB_LEFT = SB_TOP, SB_RIGHT = SB_BOTTOM;

// Image lists.
enum class ListViewImages : std::uint8_t { Normal = 0, Small = 1, State = 2 };

// ---- Notifications (WM_NOTIFY codes and records) ----
constexpr int LVN_ITEMCHANGED = -101, LVN_COLUMNCLICK = -108;
constexpr int HDN_ENDTRACK = -307;  // the user finished resizing a column
constexpr unsigned LVIF_STATE = 0x0008;

struct NMLISTVIEW {
  NotifyHeader hdr;
  int iItem = -1;
  int iSubItem = 0;  // LVN_COLUMNCLICK: the column
  unsigned uNewState = 0;
  unsigned uOldState = 0;
  unsigned uChanged = 0;  // LVIF_STATE for a state change
  Point ptAction;
  LParam lParam = 0;
};

struct NMHEADER {
  NotifyHeader hdr;
  int iItem = 0;  // the column
  int width = 0;  // its new width
};

// Custom draw (NM_CUSTOMDRAW): stages, answers and item states.
constexpr unsigned CDDS_PREPAINT = 0x00001, CDDS_POSTPAINT = 0x00002, CDDS_ITEM = 0x10000,
                   CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
                   CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT, CDDS_SUBITEM = 0x20000;
constexpr unsigned CDRF_DODEFAULT = 0x00, CDRF_SKIPDEFAULT = 0x04, CDRF_NOTIFYPOSTPAINT = 0x10,
                   CDRF_NOTIFYITEMDRAW = 0x20, CDRF_NOTIFYSUBITEMDRAW = 0x20;
constexpr unsigned CDIS_SELECTED = 0x01, CDIS_FOCUS = 0x10, CDIS_HOT = 0x40;

// The painting of the control (CDDS_PREPAINT, CDDS_POSTPAINT), of a row (CDDS_ITEM...) or of one
// cell (CDDS_ITEMPREPAINT | CDDS_SUBITEM). The colours are plain 0x00BBGGRR; changed in an
// item-stage answer they hold for the row's cells, changed in a sub-item stage for that cell.
struct NMLVCUSTOMDRAW {
  NotifyHeader hdr;
  unsigned dwDrawStage = 0;
  Canvas* canvas = nullptr;       // client coordinates
  Rect rc;                        // the control, the row, or the cell
  std::uintptr_t dwItemSpec = 0;  // the row
  unsigned uItemState = 0;        // CDIS_*
  LParam lItemlParam = 0;
  Colour clrText = 0;
  Colour clrTextBk = 0;
  int iSubItem = 0;
};

// Where a point of the client area lies.
struct ListViewHit {
  int row = -1;     // -1: no row
  int column = -1;  // -1: no column
  bool onCheckBox = false;
  bool onHeader = false;
  bool onScrollBar = false;  // either bar or the corner between them
};

class ListView : public Control {
 public:
  // Creates a visible list view (WS_TABSTOP, sunken client edge) at (0, 0), 200 x 150, in the
  // parent's client area. Selection is single unless multiSelect; it shows also while the list
  // view lacks the focus.
  static ListView* Create(Control& parent, ListViewStyle style, unsigned options,
                          bool multiSelect = false);
  // The list view of a window, or nullptr.
  static ListView* FromHandle(Handle h);

  ListViewStyle viewStyle() const;
  void SetViewStyle(ListViewStyle style);
  unsigned options() const;  // LVS_EX_*
  // Turning check boxes on gives every row without a state image the cleared box.
  void SetOptions(unsigned options);
  bool multiSelect() const;
  void SetMultiSelect(bool on);

  // ---- Owner data ----
  // The text of a cell (ANSI). Asked while painting and measuring; the view must stay valid
  // until the next call. Without it every cell is empty.
  std::function<std::string_view(int row, int column)> cellText;
  // The row's index into the small image list (-1: none). Without it no row has an image.
  std::function<int(int row)> rowImage;

  // ---- Rows ----
  int itemCount() const;
  // Rows beyond the old count start with no state (the cleared box with check boxes); rows
  // beyond the new count are dropped with their state. At most 100 000 000 rows.
  void SetItemCount(int count);
  // Inserts a row before `position` (0 .. count); false outside that range or when full.
  bool InsertItem(int position);
  bool DeleteItem(int row);
  void DeleteAllItems();
  // Repaints rows whose owner data changed.
  void RedrawItems(int first, int last);

  // The state word of a row (0 for a row that does not exist), masked.
  unsigned itemState(int row, unsigned mask = 0xFFFFFFFFu) const;
  // Sets the bits of `mask` in a row's state word to those of `state`; row -1 sets them in every
  // row. Changes are notified (LVN_ITEMCHANGED) one row at a time; a row that gains the focus
  // takes it from the row that had it, and in single selection a row that gains the selection
  // takes it from the others (their changes come first).
  void SetItemState(int row, unsigned state, unsigned mask);
  int firstSelected() const;          // -1 for none
  int nextSelected(int after) const;  // the first selected row after `after`; -1 for none
  int selectedCount() const;
  int focusedRow() const;  // -1 for none

  // ---- Columns ----
  // Appends a column (alignment LVCFMT_*, width in pixels or LVSCW_*); answers its index.
  int AddColumn(std::string_view captionAnsi, int align, int width);
  int columnCount() const;
  bool DeleteColumn(int column);
  void DeleteAllColumns();
  std::string columnCaption(int column) const;
  void SetColumnCaption(int column, std::string_view captionAnsi);
  int columnAlign(int column) const;
  void SetColumnAlign(int column, int align);
  int columnImage(int column) const;  // -1: none
  void SetColumnImage(int column, int image);
  // The width in pixels (after any LVSCW_* sizing).
  int columnWidth(int column) const;
  // Pixels, or LVSCW_AUTOSIZE (the widest cell text now) or LVSCW_AUTOSIZE_USEHEADER (the
  // caption); anything below -2 counts as -2.
  void SetColumnWidth(int column, int width);
  // Columns from left to right as shown (the header drag changes only this order).
  std::vector<int> columnOrder() const;
  bool SetColumnOrder(const std::vector<int>& order);

  // ---- Geometry ----
  int rowHeight() const;
  int headerHeight() const;  // 0 without a header
  // The row's rectangle across all columns, in client coordinates; empty at (0, 0) for a row
  // that does not exist.
  Rect ItemRect(int row) const;
  // One cell's rectangle; for column 0 the whole row (as ItemRect).
  Rect SubItemRect(int row, int column) const;
  ListViewHit HitTest(Point client) const;
  int topIndex() const;          // the first visible row
  int countPerPage() const;      // rows that fit wholly in view
  int horizontalOffset() const;  // pixels scrolled to the right
  // Scrolls by pixels: dy is rounded to whole rows.
  void Scroll(int dx, int dy);
  void EnsureVisible(int row);

  // ---- Look ----
  Colour textColour() const;
  void SetTextColour(Colour c);
  Colour textBackground() const;
  void SetTextBackground(Colour c);
  // The control's own colour (the background outside the rows) is Control::colour().
  ImageList* imageList(ListViewImages which) const;
  // Borrowed, not owned. Small images show in front of column 0 and in the header; state images
  // replace the built-in check box (state image index i draws image i - 1); the normal list is
  // kept for its owner, as no style draws large icons.
  void SetImageList(ListViewImages which, ImageList* list);

  // Painting is suppressed until the matching EndUpdate (WM_SETREDRAW); nested pairs count.
  void BeginUpdate();
  void EndUpdate();

  // ---- Handlers (reflected notifications) ----
  std::function<void(ListView&, int column)> onColumnClick;
  std::function<void(ListView&, int row, unsigned oldState, unsigned newState)> onItemStateChanged;
  // Answers CDRF_*; stage CDDS_*, itemState CDIS_*.
  std::function<unsigned(ListView&, unsigned stage, int row, int subItem, unsigned itemState,
                         Colour& textColour, Colour& backgroundColour, Canvas& canvas)>
      onCustomDraw;
  std::function<void(ListView&, int column, int width)> onColumnResized;

 protected:
  explicit ListView(Handle h) : Control(h) {}
  LResult Default(Message& msg) override;
};

}  // namespace gui
