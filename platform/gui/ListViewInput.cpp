// The list view's window procedure: mouse, keyboard, wheel, scroll requests, hover timers.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "platform/gui/Canvas.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Keys.h"
#include "platform/gui/ListViewData.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/TextMeasure.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"

namespace gui::detail {

namespace {

// Timer ids unlikely to meet the ids the list view's owner picks for its own timers.
constexpr unsigned kRepeatTimer = 0x4C560001;
constexpr unsigned kHoverTimer = 0x4C560002;
constexpr unsigned kRepeatDelayMs = 400;
constexpr unsigned kRepeatIntervalMs = 50;
constexpr unsigned kHoverMs = 400;
constexpr int kWheelRows = 3;
// The mouse has to move more than this many pixels, left or right, before a held header item
// becomes a drag: pressed at x 100, it is still a click at 104 and a drag at 105.
constexpr int kDragThreshold = 4;
constexpr int kCellPadding = 6;
constexpr int kLabelPadding = 2;

// Owns the data of every live list view from WM_NCCREATE to WM_NCDESTROY. The map holds pointers,
// so a ListViewData keeps its address when other windows are added or removed.
std::unordered_map<Handle, std::unique_ptr<ListViewData>>& Registry() {
  static std::unordered_map<Handle, std::unique_ptr<ListViewData>> registry;
  return registry;
}

// The words are read as signed because a captured mouse can lie left of or above the client area:
// a low word of 0xFFFB means x = -5, not 65531.
Point PointOf(LParam lp) {
  return {SignedLoWord(static_cast<std::uintptr_t>(lp)),
          SignedHiWord(static_cast<std::uintptr_t>(lp))};
}

int RowCount(const ListViewData& d) {
  return static_cast<int>(d.states.size());
}

void UpdateLineHeight(Handle h, ListViewData& d) {
  d.lineHeight = std::max(1, GetFontMetrics(GetWindowFont(h)).height);
}

// ---- Scrolling ----

void ScrollVertically(Handle h, unsigned code, int thumb) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  ListLayout l = ComputeLayout(*d);
  // At least one row, so that paging still moves when the view is too low to hold a whole row.
  int page = std::max(1, l.fullRows);
  switch (code) {
    case SB_LINEUP:
      ScrollRowsTo(h, d->top - 1);
      break;
    case SB_LINEDOWN:
      ScrollRowsTo(h, d->top + 1);
      break;
    case SB_PAGEUP:
      ScrollRowsTo(h, d->top - page);
      break;
    case SB_PAGEDOWN:
      ScrollRowsTo(h, d->top + page);
      break;
    // A position sent by message has only the 16 bits of the high word. DragThumb calls
    // ScrollRowsTo directly and passes a full int.
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      ScrollRowsTo(h, thumb);
      break;
    case SB_TOP:
      ScrollRowsTo(h, 0);
      break;
    case SB_BOTTOM:
      // The row count lies beyond the last possible top row; ScrollRowsTo clamps it. The line and
      // page steps above likewise leave the clamping at both ends to it.
      ScrollRowsTo(h, RowCount(*d));
      break;
    default:
      break;
  }
}

int LineWidth(Handle h) {
  return std::max(1, GetFontMetrics(GetWindowFont(h)).averageCharWidth);
}

void ScrollHorizontally(Handle h, unsigned code, int thumb) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  int page = std::max(1, ComputeLayout(*d).view.Width());
  switch (code) {
    case SB_LINELEFT:
      ScrollXTo(h, d->scrollX - LineWidth(h));
      break;
    case SB_LINERIGHT:
      ScrollXTo(h, d->scrollX + LineWidth(h));
      break;
    case SB_PAGELEFT:
      ScrollXTo(h, d->scrollX - page);
      break;
    case SB_PAGERIGHT:
      ScrollXTo(h, d->scrollX + page);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      ScrollXTo(h, thumb);
      break;
    case SB_LEFT:
      ScrollXTo(h, 0);
      break;
    case SB_RIGHT:
      ScrollXTo(h, INT32_MAX);
      break;
    default:
      break;
  }
}

// The vertical codes serve both bars, as SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT and SB_PAGERIGHT
// share their values. The default stands for a forward page press: PressOnBar deals with None and
// Thumb before it asks for a scroll.
unsigned CodeFor(ScrollPart part) {
  switch (part) {
    case ScrollPart::LineBack:
      return SB_LINEUP;
    case ScrollPart::LineForward:
      return SB_LINEDOWN;
    case ScrollPart::PageBack:
      return SB_PAGEUP;
    default:
      return SB_PAGEDOWN;
  }
}

// Scroll requests go through the window's procedure, so a subclassing procedure sees them.
void RequestScroll(Handle h, bool vertical, ScrollPart part) {
  SendMessage(h, vertical ? WM_VSCROLL : WM_HSCROLL, CodeFor(part), 0);
}

const ScrollBar& BarOf(const ListLayout& l, bool vertical) {
  return vertical ? l.vertical : l.horizontal;
}

// Whether the mouse still lies over the part of the bar that was pressed (a page press stops
// once the thumb has come to the mouse).
bool StillOverPressedPart(Handle h, const ListViewData& d) {
  ListLayout l = ComputeLayout(d);
  bool vertical = d.track.what == ListTrack::VerticalBar;
  // The cursor is asked for directly because RepeatScroll comes here from a timer message, which
  // carries no mouse position.
  Point p = ScreenToClient(h, GetCursorPos());
  return BarOf(l, vertical).HitTest(p) == d.track.part;
}

void RepeatScroll(Handle h) {
  ListViewData* d = FindListView(h);
  if (!d ||
      (d->track.what != ListTrack::VerticalBar && d->track.what != ListTrack::HorizontalBar)) {
    KillTimer(h, kRepeatTimer);
    return;
  }
  bool over = StillOverPressedPart(h, *d);
  if (over != d->track.over) {
    d->track.over = over;
    InvalidateRect(h, nullptr);
  }
  // Setting the same timer id again replaces the first 400 ms delay with the 50 ms interval. The
  // timer keeps running while the mouse is off the pressed part, so scrolling resumes when it
  // returns.
  SetTimer(h, kRepeatTimer, kRepeatIntervalMs);
  // The request comes last because it runs the window procedure at once, and whatever handles it
  // may change or destroy the list view; d is not used afterwards.
  if (over) RequestScroll(h, d->track.what == ListTrack::VerticalBar, d->track.part);
}

// Answers true when the press is used up, which includes a part of a bar that does nothing and the
// corner between the bars, so that such a press does not reach the header or the rows.
bool PressOnBar(Handle h, ListViewData& d, const ListLayout& l, Point p) {
  for (bool vertical : {true, false}) {
    const ScrollBar& bar = BarOf(l, vertical);
    if (!bar.bounds.Contains(p)) continue;
    ScrollPart part = bar.HitTest(p);
    if (part == ScrollPart::None) return true;
    SetCapture(h);
    d.track = {};
    if (part == ScrollPart::Thumb) {
      Rect thumb = bar.Thumb();
      d.track.what = vertical ? ListTrack::VerticalThumb : ListTrack::HorizontalThumb;
      d.track.grab = vertical ? p.y - thumb.top : p.x - thumb.left;
      return true;
    }
    d.track.what = vertical ? ListTrack::VerticalBar : ListTrack::HorizontalBar;
    d.track.part = part;
    d.track.over = true;
    InvalidateRect(h, nullptr);
    // The press scrolls one step at once through RequestScroll; the timer adds the next after 400
    // ms and RepeatScroll the rest. Tracking and timer are set first because the request is
    // carried out before it returns.
    SetTimer(h, kRepeatTimer, kRepeatDelayMs);
    RequestScroll(h, vertical, part);
    return true;
  }
  return l.corner.Contains(p);
}

void DragThumb(Handle h, ListViewData& d, Point p) {
  ListLayout l = ComputeLayout(d);
  bool vertical = d.track.what == ListTrack::VerticalThumb;
  const ScrollBar& bar = BarOf(l, vertical);
  Rect track = bar.Track();
  // Where the thumb's leading edge should be, measured from the start of the track. With the thumb
  // at 40 and the press at 47, grab is 7; a mouse at 60 and a track starting at 16 then give 60 -
  // 7 - 16 = 37.
  int edge = vertical ? p.y - d.track.grab - track.top : p.x - d.track.grab - track.left;
  int position = bar.PositionAtThumbOffset(edge);
  if (vertical) {
    ScrollRowsTo(h, position);
  } else {
    ScrollXTo(h, position);
  }
}

// ---- Header ----

void PressOnHeader(Handle h, ListViewData& d, const ListLayout& l, Point p) {
  d.track = {};
  // Dividers are tried before items, since the few pixels around a divider also belong to the
  // items beside it; the other way round a resize could not begin there.
  int divider = DividerAt(d, p.x, l);
  if (divider >= 0) {
    d.track.what = ListTrack::HeaderResize;
    d.track.column = divider;
    d.track.startX = p.x;
    d.track.startWidth = d.columns[static_cast<size_t>(divider)].width;
    SetCapture(h);
    return;
  }
  ListViewHit hit = HitTestAt(d, p, l);
  // No item lies here, so tracking stays at None, the mouse is not captured and the later button
  // release does nothing.
  if (hit.column < 0) return;
  d.track.what = ListTrack::HeaderPress;
  d.track.column = hit.column;
  d.track.startX = p.x;
  d.track.over = true;
  SetCapture(h);
  InvalidateRect(h, &l.header);
}

void MoveOverHeader(Handle h, ListViewData& d, Point p) {
  if (d.track.column >= static_cast<int>(d.columns.size())) return;  // deleted meanwhile
  ListLayout l = ComputeLayout(d);
  switch (d.track.what) {
    case ListTrack::HeaderResize: {
      // Always worked out from the width and position at the press, so clamping loses nothing on
      // the way back. A column 80 wide pressed at x 200 is 65 wide at x 185, 0 at x 100, and 80
      // again at x 200.
      int width = std::max(0, d.track.startWidth + p.x - d.track.startX);
      ListColumn& c = d.columns[static_cast<size_t>(d.track.column)];
      if (width != c.width) {
        c.width = width;
        ScrollXTo(h, d.scrollX);  // keeps the offset inside the new total width
        InvalidateRect(h, nullptr);
      }
      break;
    }
    case ListTrack::HeaderPress: {
      // Without the drag option the item stays a press however far the mouse goes. Once it has
      // become a drag it does not turn back, so its release moves the column and sends no click.
      if ((d.options & LVS_EX_HEADERDRAGDROP) && std::abs(p.x - d.track.startX) > kDragThreshold) {
        d.track.what = ListTrack::HeaderDrag;
        d.track.dropSlot = DropSlotAt(d, p.x, l);
        InvalidateRect(h, &l.header);
        break;
      }
      ListViewHit hit = HitTestAt(d, p, l);
      // Leaving the item only suspends the click: Release sends it if the mouse is back over the
      // same item when the button goes up.
      bool over = hit.onHeader && hit.column == d.track.column;
      if (over != d.track.over) {
        d.track.over = over;
        InvalidateRect(h, &l.header);
      }
      break;
    }
    case ListTrack::HeaderDrag: {
      int slot = DropSlotAt(d, p.x, l);
      if (slot != d.track.dropSlot) {
        d.track.dropSlot = slot;
        InvalidateRect(h, &l.header);
      }
      break;
    }
    default:
      break;
  }
}

// The slot counts positions with the column still in place, so it drops by one when the column is
// taken out before it. In the order 0 1 2 3, moving column 1 to slot 3 leaves 0 2 3, makes the
// slot 2 and gives 0 2 1 3. Slots 1 and 2 both leave the order as it was.
void MoveColumnToSlot(ListViewData& d, int column, int slot) {
  auto& order = d.order;
  auto at = std::find(order.begin(), order.end(), column);
  if (at == order.end()) return;
  int from = static_cast<int>(at - order.begin());
  order.erase(at);
  if (slot > from) --slot;
  order.insert(order.begin() + std::clamp(slot, 0, static_cast<int>(order.size())), column);
}

// Ends what the mouse was doing; notifications come last, after the list view is settled.
void Release(Handle h) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  // The tracking is copied and cleared before the capture is let go, because ReleaseCapture brings
  // WM_CAPTURECHANGED, whose handler treats a track still in progress as cancelled.
  ListViewData::Tracking track = d->track;
  d->track = {};
  KillTimer(h, kRepeatTimer);
  if (GetCapture() == h) ReleaseCapture();
  InvalidateRect(h, nullptr);
  // Giving up the capture can run other code, so the data is looked up again and the column
  // checked against the current count before either is used.
  if (!(d = FindListView(h)) || track.column >= static_cast<int>(d->columns.size())) return;
  switch (track.what) {
    case ListTrack::HeaderResize: {
      NMHEADER nm;
      nm.iItem = track.column;
      nm.width = d->columns[static_cast<size_t>(track.column)].width;
      NotifyParent(h, nm.hdr, HDN_ENDTRACK);
      break;
    }
    case ListTrack::HeaderPress:
      if (track.over) {
        NMLISTVIEW nm;
        nm.iSubItem = track.column;
        NotifyParent(h, nm.hdr, LVN_COLUMNCLICK);
      }
      break;
    case ListTrack::HeaderDrag:
      // InvalidateRect above only marked the window for painting, so the next paint already shows
      // the new order.
      MoveColumnToSlot(*d, track.column, track.dropSlot);
      break;
    default:
      break;
  }
}

// ---- Rows ----

void PressOnRows(Handle h, ListViewData& d, const ListViewHit& hit, int button, bool dbl) {
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  // This returns before the selection rules below. The second press of a double click also counts
  // as button 1, so two quick clicks on a check box toggle it twice.
  if (hit.onCheckBox && button == 1) {
    ToggleCheckBox(h, hit.row);
    return;
  }
  if (hit.row < 0) {
    // A press on no row clears the selection but keeps the focus. With Ctrl held in a multiple
    // selection nothing changes, so a near miss does not lose the rows gathered so far.
    if (!(d.multiSelect && ctrl)) SelectOnly(h, -1);
    return;
  }
  // A right press on a selected row moves only the focus, so a multiple selection survives for a
  // context menu. On an unselected row it follows the same rules as a left press.
  if (button == 2 && (d.states[static_cast<size_t>(hit.row)] & LVIS_SELECTED)) {
    SetRowStates(h, hit.row, LVIS_FOCUSED, LVIS_FOCUSED);
    return;
  }
  // Shift wins over Ctrl. With the anchor at row 3, a press on row 7 selects 3 to 7 and puts the
  // focus on 7. Without an anchor, or on a double click, the later branches decide.
  if (d.multiSelect && shift && d.anchor >= 0 && !dbl) {
    SelectRange(h, d.anchor, hit.row, hit.row);
  } else if (d.multiSelect && ctrl && !dbl) {
    ToggleSelected(h, hit.row);
  } else {
    SelectOnly(h, hit.row);
  }
}

void OnButtonDown(Handle h, unsigned msg, Point p) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  int button = msg == WM_RBUTTONDOWN ? 2 : 1;
  ListLayout l = ComputeLayout(*d);
  ListViewHit hit = HitTestAt(*d, p, l);
  // The scroll bars and the header stand for windows of their own, which take no focus: a
  // press there leaves the focus where it is (in an edit box over the rows, say).
  if (!hit.onScrollBar && !hit.onHeader && GetFocus() != h) SetFocus(h);
  if (button == 1 && PressOnBar(h, *d, l, p)) return;
  if (hit.onHeader) {
    if (button == 1) PressOnHeader(h, *d, l, p);
    return;
  }
  PressOnRows(h, *d, hit, button, msg == WM_LBUTTONDBLCLK);
}

// ---- Hover: hot row, track selection, info tips ----

constexpr std::size_t kMaxTipText = 4096;

void ShowInfoTip(Handle h, ListViewData& d, const ListViewHit& hit, const ListLayout& l) {
  // Mouse moves arrive in numbers, so the text is fetched and measured only when the cell changes.
  // LeaveHover resets the remembered cell, which makes the next entry measure afresh.
  if (hit.row == d.tipRow && hit.column == d.tipColumn) return;
  d.tipRow = hit.row;
  d.tipColumn = hit.column;
  Tooltip* existing = Tooltip::Existing();
  // A hint the owner gave the control is its own; the info tip does not replace it.
  if (existing && existing->HasTool(h) && !d.tipIsOurs) return;
  std::string text;
  ListView* lv = ListView::FromHandle(h);
  if (hit.row >= 0 && hit.column >= 0 && lv && lv->cellText) {
    std::string_view content = lv->cellText(hit.row, hit.column);
    Rect cell = CellRect(d, hit.row, hit.column, l);
    int room = cell.Width() - 2 * kCellPadding;
    // The label of column 0 starts after the state and row images, so its room is counted from
    // there and with its own padding.
    if (hit.column == 0)
      room = cell.right - PartsOfFirstCell(d, cell).labelLeft - 2 * kLabelPadding;
    // Every glyph is at least a pixel wide, so what lies beyond `room` characters cannot decide
    // whether the text fits; nor does the tip show more than a screenful of a huge cell.
    const std::string_view measured =
        content.substr(0, static_cast<std::size_t>(std::max(0, room)) + 1);
    // The last caret offset is the width of the measured text. In a cell 100 wide, room is 100 -
    // 12 = 88, so at most 89 characters are measured; those alone take 89 pixels or more, enough
    // to show that the text is cut off.
    if (!content.empty() && CaretOffsets(GetWindowFont(h), measured).back() > room) {
      text = std::string(content.substr(0, kMaxTipText));
      if (content.size() > kMaxTipText) text += '\x85';  // an ellipsis in the ANSI code page
    }
  }
  if (text.empty()) {
    if (d.tipIsOurs && existing) existing->RemoveTool(h);
    d.tipIsOurs = false;
    return;
  }
  Tooltip::Instance().AddTool(h, text);
  d.tipIsOurs = true;
}

void Hover(Handle h, ListViewData& d, Point p) {
  constexpr unsigned kHoverOptions = LVS_EX_UNDERLINEHOT | LVS_EX_TRACKSELECT | LVS_EX_INFOTIP;
  if (!(d.options & kHoverOptions)) return;
  ListLayout l = ComputeLayout(d);
  ListViewHit hit = HitTestAt(d, p, l);
  if (hit.row != d.hotRow) {
    int old = d.hotRow;
    d.hotRow = hit.row;
    if (d.options & LVS_EX_UNDERLINEHOT) {
      InvalidateRow(h, old);
      InvalidateRow(h, hit.row);
    }
    if (d.options & LVS_EX_TRACKSELECT) {
      if (hit.row >= 0) {
        // Restarted on each change of row, not on each move, so the mouse must stay on one row for
        // the full time before TrackSelect selects it.
        SetTimer(h, kHoverTimer, kHoverMs);
      } else {
        KillTimer(h, kHoverTimer);
      }
    }
  }
  if (d.options & LVS_EX_INFOTIP) ShowInfoTip(h, d, hit, l);
}

// The tool itself stays registered and tipIsOurs keeps its value, so the next ShowInfoTip still
// knows that it may replace or remove it.
void LeaveHover(Handle h, ListViewData& d) {
  KillTimer(h, kHoverTimer);
  int old = d.hotRow;
  d.hotRow = -1;
  d.tipRow = d.tipColumn = -1;
  if (d.options & LVS_EX_UNDERLINEHOT) InvalidateRow(h, old);
}

void TrackSelect(Handle h) {
  // A timer repeats until it is killed, and one hover should select only once.
  KillTimer(h, kHoverTimer);
  ListViewData* d = FindListView(h);
  // Rows may have been removed since the hot row was noted, hence the check against the count.
  // While the mouse is captured, a press is in progress and hovering selects nothing.
  if (!d || d->hotRow < 0 || d->hotRow >= RowCount(*d) || GetCapture() == h) return;
  SelectOnly(h, d->hotRow);
}

void OnMouseMove(Handle h, Point p) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  switch (d->track.what) {
    case ListTrack::None:
      Hover(h, *d, p);
      break;
    case ListTrack::VerticalThumb:
    case ListTrack::HorizontalThumb:
      DragThumb(h, *d, p);
      break;
    case ListTrack::VerticalBar:
    case ListTrack::HorizontalBar:
      // Only the pressed look is updated here; the scrolling itself waits for the next tick of the
      // repeat timer.
      if (bool over = StillOverPressedPart(h, *d); over != d->track.over) {
        d->track.over = over;
        InvalidateRect(h, nullptr);
      }
      break;
    default:
      MoveOverHeader(h, *d, p);
      break;
  }
}

// ---- Keyboard ----

int KeyTarget(const ListViewData& d, int vk) {
  int count = RowCount(d);
  int page = std::max(1, ComputeLayout(d).fullRows);
  int focus = d.focused;
  switch (vk) {
    case VK_UP:
      return focus < 0 ? 0 : std::max(0, focus - 1);
    case VK_DOWN:
      return focus < 0 ? 0 : std::min(count - 1, focus + 1);
    case VK_HOME:
      return 0;
    case VK_END:
      return count - 1;
    case VK_PRIOR:
      // To the top row in view first, then a page further.
      if (focus < 0) return 0;
      // With top 20 and 10 full rows, Page Up goes from row 25 to 20, then from 20 to 11: nine
      // rows, so that one row of the old page stays in view.
      return focus > d.top ? std::min(d.top, count - 1) : std::max(0, focus - (page - 1));
    case VK_NEXT: {
      if (focus < 0) return 0;
      // The same the other way: with top 20 and 10 full rows the bottom is 29, so Page Down goes
      // from 25 to 29 and then to 38, stopping at the last row.
      int bottom = std::min(count - 1, d.top + page - 1);
      return focus < bottom ? bottom : std::min(count - 1, focus + (page - 1));
    }
    default:
      return -1;
  }
}

bool OnKeyDown(Handle h, int vk) {
  ListViewData* d = FindListView(h);
  if (!d) return false;
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
      // Sent as a message for the same reason as in RequestScroll; the focused row does not
      // change.
      SendMessage(h, WM_HSCROLL, vk == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
      return true;
    case VK_SPACE:
      if (d->focused < 0) return true;
      // Check boxes take the space bar before any selection rule. Without them Ctrl+Space toggles
      // the focused row, and plain Space only ever selects it.
      if (d->options & LVS_EX_CHECKBOXES) {
        ToggleCheckBox(h, d->focused);
      } else if (d->multiSelect && GetKeyState(VK_CONTROL) < 0) {
        ToggleSelected(h, d->focused);
      } else {
        SetRowStates(h, d->focused, LVIS_SELECTED, LVIS_SELECTED);
      }
      return true;
    default:
      break;
  }
  int target = KeyTarget(*d, vk);
  // End gives -1 in an empty list, so the navigation keys still count as handled here; other keys
  // go on to the default procedure.
  if (target < 0)
    return vk == VK_UP || vk == VK_DOWN || vk == VK_HOME || vk == VK_END || vk == VK_PRIOR ||
           vk == VK_NEXT;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (d->multiSelect && shift) {
    // Without an anchor the range starts and ends on the target, so just that row is selected.
    SelectRange(h, d->anchor >= 0 ? d->anchor : target, target, target);
  } else if (d->multiSelect && ctrl) {
    // Ctrl moves the focus and leaves the selection alone, so that Ctrl+Space can then toggle rows
    // that lie apart.
    SetRowStates(h, target, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    SelectOnly(h, target);
  }
  // The selection calls above notify the parent, which may destroy the window, so from here on
  // only the handle is used and not d.
  EnsureRowVisible(h, target);
  return true;
}

void OnWheel(Handle h, WParam wp) {
  ListViewData* d = FindListView(h);
  if (!d) return;
  // Fine wheels send less than one WHEEL_DELTA (120) at a time, so the remainder is carried over.
  // Three turns of 50 add up to 150: one notch, three rows up, and 30 kept. Division rounds
  // towards zero, so -150 likewise gives one notch down and keeps -30.
  d->wheelRest += static_cast<std::int16_t>(HiWord(wp));
  int notches = d->wheelRest / WHEEL_DELTA;
  d->wheelRest -= notches * WHEEL_DELTA;
  if (notches != 0) ScrollRowsTo(h, d->top - notches * kWheelRows);
}

void OnPaint(Handle h, WParam wp) {
  // A canvas passed in wParam is painted in full, whatever the update region holds; PaintScope is
  // used only for an ordinary paint.
  if (Canvas* given = CanvasOf(wp)) {
    PaintListView(h, *given, GetClientRect(h));
    return;
  }
  PaintScope scope(h);
  if (!scope.updateRect().Empty()) PaintListView(h, scope.canvas(), scope.updateRect());
}

LResult ListViewProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto data = std::make_unique<ListViewData>();
      data->handle = h;
      UpdateLineHeight(h, *data);
      // Until this entry exists, and again after WM_NCDESTROY, FindListView gives null; that is
      // why the handlers test its result.
      Registry()[h] = std::move(data);
      return DefWindowProc(h, msg, wp, lp);
    }
    case WM_NCDESTROY:
      // This frees the data, so any ListViewData pointer still held further up the call stack is
      // dead from here on.
      Registry().erase(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
      // Inside a dialog this keeps the arrow keys coming to the list instead of moving the focus
      // to another control.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND:
      return 1;  // the painting covers every pixel
    case WM_PAINT:
      OnPaint(h, wp);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr);
      return 0;
    case WM_SETFONT:
      if (ListViewData* d = FindListView(h)) UpdateLineHeight(h, *d);
      InvalidateRect(h, nullptr);
      return 0;
    case WM_SIZE:
      // The new size may leave the rows scrolled further than they can go now.
      if (ListViewData* d = FindListView(h)) {
        ScrollRowsTo(h, d->top);
        ScrollXTo(h, d->scrollX);
      }
      InvalidateRect(h, nullptr);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      OnButtonDown(h, msg, PointOf(lp));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(h, PointOf(lp));
      return 0;
    case WM_LBUTTONUP:
      if (ListViewData* d = FindListView(h); d && d->track.what != ListTrack::None) Release(h);
      return 0;
    case WM_CAPTURECHANGED:
      if (ListViewData* d = FindListView(h);
          d && d->track.what != ListTrack::None && static_cast<Handle>(lp) != h) {
        d->track = {};
        KillTimer(h, kRepeatTimer);
        InvalidateRect(h, nullptr);
      }
      return 0;
    case WM_MOUSELEAVE:
      if (ListViewData* d = FindListView(h)) LeaveHover(h, *d);
      return 0;
    case WM_MOUSEWHEEL:
      OnWheel(h, wp);
      return 0;
    case WM_VSCROLL:
      ScrollVertically(h, LoWord(wp), HiWord(wp));
      return 0;
    case WM_HSCROLL:
      ScrollHorizontally(h, LoWord(wp), HiWord(wp));
      return 0;
    case WM_TIMER:
      // Timers with other ids belong to someone else and go to the default procedure.
      if (wp == kRepeatTimer) {
        RepeatScroll(h);
        return 0;
      }
      if (wp == kHoverTimer) {
        TrackSelect(h);
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_KEYDOWN:
      if (OnKeyDown(h, static_cast<int>(wp))) return 0;
      return DefWindowProc(h, msg, wp, lp);
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

ListViewData* FindListView(Handle h) {
  auto it = Registry().find(h);
  return it == Registry().end() ? nullptr : it->second.get();
}

void RegisterListViewClass() {
  if (IsWindowClass(kListViewClass)) return;
  WindowClass wc;
  wc.name = std::string(kListViewClass);
  wc.proc = ListViewProc;
  // Without this style the second press of a double click would arrive as another WM_LBUTTONDOWN,
  // and PressOnRows would never be told of a double click.
  wc.style = CS_DBLCLKS;
  wc.background = SystemColour(COLOR_WINDOW);
  RegisterWindowClass(std::move(wc));
}

}  // namespace gui::detail
