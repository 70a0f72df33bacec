/*
 * Builds a drop-down list from two window classes: the closed box, and a popup that is a child of
 * the box's top-level window and is kept for later drops. The state sits in a map keyed by box
 * handle, filled at WM_NCCREATE and emptied at WM_NCDESTROY, so the window procedures and the
 * DropDownList methods share one record; a second map leads from popup to box. While the list is
 * open the popup holds the mouse capture and the box keeps the focus and the keys. User choices
 * pass through Choose, which notifies the parent, whereas selections made by the program go
 * straight to Select and are silent.
 */
#include "platform/gui/DropDownList.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/ScrollBar.h"
#include "platform/gui/Styles.h"
#include "platform/gui/WindowStore.h"
#include "platform/os/CodePage.h"

namespace gui {

namespace {

constexpr int kTextInset = 2;
// Limits the default height of the dropped list and also sets the page keys' step, which is one
// less, 7.
constexpr int kMaxDroppedItems = 8;
constexpr int kBorder = 1;  // the dropped list's frame (WS_BORDER)

struct BoxState {
  std::vector<std::string> items;
  // Either CB_ERR or a valid index into items; Insert and Delete shift it so that it stays with
  // its item.
  int selected = CB_ERR;
  // Holds until WM_NCCREATE measures the real font.
  int lineHeight = 13;
  int droppedHeight = 0;  // from bounds taller than the closed height; 0: up to eight items
  // Created on the first drop, then only hidden on closing; 0 when there is none.
  Handle popup = 0;
  bool dropped = false;
  int hot = -1;  // the highlighted item of the dropped list
  int top = 0;   // the dropped list's first visible item
  bool draggingThumb = false;
  // Distance from the thumb's top to the point where it was grabbed.
  int thumbGrab = 0;
};

// A BoxState pointer stays good while other boxes come and go, but dies with its own box, so code
// looks it up again after calls that can run foreign handlers.
std::unordered_map<Handle, std::unique_ptr<BoxState>>& Boxes() {
  static std::unordered_map<Handle, std::unique_ptr<BoxState>> boxes;
  return boxes;
}

// Dropped lists by their box.
std::unordered_map<Handle, Handle>& PopupOwners() {
  static std::unordered_map<Handle, Handle> owners;
  return owners;
}

BoxState* BoxOf(Handle h) {
  auto it = Boxes().find(h);
  return it == Boxes().end() ? nullptr : it->second.get();
}

int Count(const BoxState& s) {
  return static_cast<int>(s.items.size());
}

int ItemHeightOf(const BoxState& s) {
  return s.lineHeight + 2;
}

// A line height of 13 gives items of 15 and a closed box of 21.
int ClosedHeightOf(const BoxState& s) {
  return ItemHeightOf(s) + 2 + 4;  // inner margin and the sunken client edge
}

// Compares without regard to case, one ANSI byte at a time. An empty prefix matches every text.
bool BeginsWith(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (os::AnsiToLower(text[i]) != os::AnsiToLower(prefix[i])) return false;
  }
  return true;
}

void SyncWindowText(Handle h, const BoxState& s) {
  // The window's text is the selected item's, as WM_GETTEXT of a drop-down list answers it.
  if (detail::WindowRec* w = detail::Find(h)) {
    // The record is written directly rather than through WM_SETTEXT, so callers invalidate the box
    // themselves.
    w->text = s.selected >= 0 ? s.items[static_cast<size_t>(s.selected)] : std::string();
  }
}

// An index outside the list clears the selection. The parent is not told.
void Select(Handle h, BoxState& s, int index) {
  s.selected = index >= 0 && index < Count(s) ? index : CB_ERR;
  SyncWindowText(h, s);
  InvalidateRect(h, nullptr);
}

void NotifySelChange(Handle h) {
  if (Handle parent = GetParent(h)) {
    // The usual WM_COMMAND layout: control id in the low word, notification code in the high word,
    // window handle in lParam.
    SendMessage(parent, WM_COMMAND, MakeLong(GetWindowId(h), CBN_SELCHANGE),
                static_cast<LParam>(h));
  }
}

// A choice of the user: selects and tells the parent (the box may be gone afterwards).
void Choose(Handle h, int index) {
  // A highlight of -1 is refused here, so confirming a list with nothing highlighted sends no
  // notification. Confirming the item already selected does send one.
  BoxState* s = BoxOf(h);
  if (!s || index < 0 || index >= Count(*s)) return;
  Select(h, *s, index);
  NotifySelChange(h);
}

// ---- The dropped list ----

int VisibleItems(Handle popup, const BoxState& s) {
  // Never below 1, so that a very low popup still has a page to scroll by.
  return std::max(1, GetClientRect(popup).Height() / ItemHeightOf(s));
}

detail::ScrollBar PopupBar(Handle popup, const BoxState& s) {
  detail::ScrollBar bar;
  int visible = VisibleItems(popup, s);
  // The default bar has empty bounds, which the callers take to mean that the list needs no
  // scrolling.
  if (Count(s) <= visible) return bar;
  Rect client = GetClientRect(popup);
  bar.bounds = {client.right - GetSystemMetrics(SM_CXVSCROLL), 0, client.right, client.bottom};
  bar.range = Count(s);
  bar.page = visible;
  bar.position = s.top;
  return bar;
}

void ScrollPopupTo(Handle popup, BoxState& s, int top) {
  // The last page stays full: 20 items with 8 visible allow tops from 0 to 12.
  top = std::clamp(top, 0, std::max(0, Count(s) - VisibleItems(popup, s)));
  if (top == s.top) return;
  s.top = top;
  InvalidateRect(popup, nullptr);
}

// Scrolls no further than needed: with 8 visible from top 0, highlighting item 10 moves the top to
// 3. A highlight of -1 ends at top 0 through the clamp.
void ShowHot(Handle popup, BoxState& s) {
  int visible = VisibleItems(popup, s);
  if (s.hot < s.top) ScrollPopupTo(popup, s, s.hot);
  if (s.hot >= s.top + visible) ScrollPopupTo(popup, s, s.hot - visible + 1);
}

void SetHot(Handle popup, BoxState& s, int hot) {
  // An empty list gives the range -1 to -1, which keeps the clamp's bounds in order; otherwise
  // some item is always highlighted.
  hot = std::clamp(hot, Count(s) > 0 ? 0 : -1, Count(s) - 1);
  if (hot == s.hot) return;
  s.hot = hot;
  ShowHot(popup, s);
  InvalidateRect(popup, nullptr);
}

int ItemAt(Handle popup, const BoxState& s, Point p) {
  Rect client = GetClientRect(popup);
  detail::ScrollBar bar = PopupBar(popup, s);
  // The scroll bar's strip does not count as part of the items.
  if (!bar.bounds.Empty()) client.right = bar.bounds.left;
  if (!client.Contains(p)) return -1;
  // With top 3 and items 15 high, y 32 falls on item 3 + 2 = 5. Space below the last item answers
  // -1.
  int index = s.top + p.y / ItemHeightOf(s);
  return index < Count(s) ? index : -1;
}

void ClosePopup(Handle box) {
  BoxState* s = BoxOf(box);
  if (!s || !s->dropped) return;
  // Cleared before the capture is released, because the resulting WM_CAPTURECHANGED would
  // otherwise enter this function again.
  s->dropped = false;
  s->draggingThumb = false;
  if (GetCapture() == s->popup) ReleaseCapture();
  ShowWindow(s->popup, SW_HIDE);
  InvalidateRect(box, nullptr);
}

// Works in the client coordinates of the top-level window, since that is the popup's parent.
Rect PopupPlace(Handle box, const BoxState& s) {
  Handle top = GetTopLevel(box);
  Rect boxOnScreen = GetWindowRect(box);
  Point origin = ClientToScreen(top, {0, 0});
  Rect area = GetClientRect(top);
  int shown = std::clamp(Count(s), 1, kMaxDroppedItems);
  // Three items of 15 make 47 with both borders; an empty list still gets one row.
  int height = s.droppedHeight > 0 ? s.droppedHeight : shown * ItemHeightOf(s) + 2 * kBorder;
  int x = boxOnScreen.left - origin.x;
  int below = boxOnScreen.bottom - origin.y;
  int above = boxOnScreen.top - origin.y - height;
  // The list opens upwards only if it would overrun the bottom and fits above. For a box from 259
  // to 280 in an area ending at 300, a height of 47 would reach 327, so it goes to 212.
  int y = below + height > area.bottom && above >= 0 ? above : below;
  return Rect::FromSize(x, y, boxOnScreen.Width(), height);
}

void OpenPopup(Handle box) {
  BoxState* s = BoxOf(box);
  if (!s || s->dropped || !IsWindowVisible(box) || !IsWindowEnabled(box)) return;
  // The keys of the dropped list come to the box, and losing the focus closes the list.
  if (GetFocus() != box) SetFocus(box);
  // SetFocus runs handlers that may destroy the box or move the focus on, so both are checked
  // afresh.
  if (!(s = BoxOf(box)) || GetFocus() != box) return;
  Handle top = GetTopLevel(box);
  // The popup is replaced if it has been destroyed or if the box now belongs to another top-level
  // window.
  if (!s->popup || !IsWindow(s->popup) || GetParent(s->popup) != top) {
    if (s->popup) PopupOwners().erase(s->popup);
    s->popup = CreateWindowEx(0, kDropDownPopupClass, "", WS_CHILD | WS_BORDER, 0, 0, 0, 0, top);
    if (!s->popup) return;
    PopupOwners()[s->popup] = box;
  }
  SetWindowFont(s->popup, GetWindowFont(box));
  Rect place = PopupPlace(box, *s);
  // Raised above its siblings but not activated, so the box keeps the focus.
  SetWindowPos(s->popup, HWND_TOP, place.left, place.top, place.Width(), place.Height(),
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  s->dropped = true;
  s->hot = s->selected;
  s->top = 0;
  // Must follow the sizing above, because the number of visible items comes from the popup's
  // client height.
  ShowHot(s->popup, *s);
  // With the capture, presses outside the list reach the popup too and can close it.
  SetCapture(s->popup);
  InvalidateRect(box, nullptr);
}

void PaintPopup(Handle popup, Canvas& c) {
  auto owner = PopupOwners().find(popup);
  BoxState* s = owner == PopupOwners().end() ? nullptr : BoxOf(owner->second);
  Rect client = GetClientRect(popup);
  Handle box = s ? owner->second : 0;
  // A popup without a living box is just filled with the window colour.
  c.FillRect(client, box ? GetWindowColour(box) : SystemColour(COLOR_WINDOW));
  if (!s) return;
  detail::ScrollBar bar = PopupBar(popup, *s);
  int right = bar.bounds.Empty() ? client.right : bar.bounds.left;
  Font font = GetWindowFont(box);
  c.SetFont(font);
  c.SetTransparentText(true);
  int h = ItemHeightOf(*s);
  // Runs until a row would start below the client area, so a last, partly visible row is drawn as
  // well.
  for (int i = s->top, y = 0; i < Count(*s) && y < client.bottom; ++i, y += h) {
    Rect row{0, y, right, y + h};
    bool hot = i == s->hot;
    if (hot) c.FillRect(row, SystemColour(COLOR_HIGHLIGHT));
    c.SetTextColour(hot ? SystemColour(COLOR_HIGHLIGHTTEXT) : font.colour);
    Rect text = row.Inflate(-kTextInset, 0);
    c.DrawText(s->items[static_cast<size_t>(i)], text,
               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  bar.Paint(c, false, detail::ScrollPart::None);
}

void PopupButtonDown(Handle popup, Handle box, BoxState& s, Point p) {
  // A press on the box itself also lands here because of the capture; it closes the list and does
  // not reach the box to open it again.
  if (!GetClientRect(popup).Contains(p)) {
    ClosePopup(box);
    return;
  }
  detail::ScrollBar bar = PopupBar(popup, s);
  switch (bar.HitTest(p)) {
    case detail::ScrollPart::LineBack:
      ScrollPopupTo(popup, s, s.top - 1);
      return;
    case detail::ScrollPart::LineForward:
      ScrollPopupTo(popup, s, s.top + 1);
      return;
    case detail::ScrollPart::PageBack:
      ScrollPopupTo(popup, s, s.top - bar.page);
      return;
    case detail::ScrollPart::PageForward:
      ScrollPopupTo(popup, s, s.top + bar.page);
      return;
    case detail::ScrollPart::Thumb:
      s.draggingThumb = true;
      // A thumb at 40 pressed at 46 stores 6, so the thumb does not jump to the pointer when the
      // drag begins.
      s.thumbGrab = p.y - bar.Thumb().top;
      return;
    default:
      break;
  }
  // A press only highlights; the choice is made on release.
  if (int item = ItemAt(popup, s, p); item >= 0) SetHot(popup, s, item);
}

void PopupMouseMove(Handle popup, BoxState& s, Point p) {
  if (s.draggingThumb) {
    detail::ScrollBar bar = PopupBar(popup, s);
    // With a grab of 6 and a track starting at 16, a pointer at 60 puts the thumb at offset 38 in
    // the track.
    ScrollPopupTo(popup, s, bar.PositionAtThumbOffset(p.y - s.thumbGrab - bar.Track().top));
    return;
  }
  if (int item = ItemAt(popup, s, p); item >= 0) SetHot(popup, s, item);
}

void PopupButtonUp(Handle popup, Handle box, BoxState& s, Point p) {
  if (s.draggingThumb) {
    // Ending a thumb drag never picks an item, wherever the pointer is by then.
    s.draggingThumb = false;
    return;
  }
  // A release over an item picks it, also the release of the press on the box that dropped the
  // list (the mouse dragged onto an item); elsewhere the list stays open.
  int item = ItemAt(popup, s, p);
  if (item < 0) return;
  // The list closes before the choice is announced, since the parent's handler may destroy the
  // box; the state is not touched after that.
  ClosePopup(box);
  Choose(box, item);
}

LResult PopupProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  auto owner = PopupOwners().find(h);
  Handle box = owner == PopupOwners().end() ? 0 : owner->second;
  BoxState* s = box ? BoxOf(box) : nullptr;
  Point p{SignedLoWord(static_cast<std::uintptr_t>(lp)),
          SignedHiWord(static_cast<std::uintptr_t>(lp))};
  switch (msg) {
    case WM_ERASEBKGND:
      // PaintPopup fills the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
      HandlePaint(h, wp, [h](Canvas& c) { PaintPopup(h, c); });
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      if (s) PopupButtonDown(h, box, *s, p);
      return 0;
    case WM_MOUSEMOVE:
      if (s && s->dropped) PopupMouseMove(h, *s, p);
      return 0;
    case WM_LBUTTONUP:
      if (s && s->dropped) PopupButtonUp(h, box, *s, p);
      return 0;
    case WM_MOUSEWHEEL:
      if (s && s->dropped) {
        // Each full notch moves three items, upwards for a positive distance: 240 is two notches
        // and lowers the top by 6. Fractions of a notch are dropped.
        int notches = static_cast<std::int16_t>(HiWord(wp)) / WHEEL_DELTA;
        ScrollPopupTo(h, *s, s->top - 3 * notches);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window taking the mouse closes the list, because outside presses would no longer
      // be seen.
      if (s && s->dropped && static_cast<Handle>(lp) != h) ClosePopup(box);
      return 0;
    case WM_NCDESTROY:
      // The popup can go before its box, for instance with the top-level window; forgetting the
      // handle makes the next drop create a new one.
      if (s && s->popup == h) {
        s->popup = 0;
        s->dropped = false;
      }
      PopupOwners().erase(h);
      return DefWindowProc(h, msg, wp, lp);
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

// ---- The box ----

void KeepClosedHeight(Handle h, BoxState& s) {
  // The font alone decides the box's height, and a taller request is taken as room for the list:
  // 121 with a closed height of 21 stores 100 and shrinks the box to 21. The resize may bring
  // WM_SIZE back here, which ends at the equality test.
  Rect r = GetWindowBounds(h);
  int closed = ClosedHeightOf(s);
  if (r.Height() == closed) return;
  if (r.Height() > closed) s.droppedHeight = r.Height() - closed;
  SetWindowPos(h, 0, 0, 0, r.Width(), closed, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int NextStartingWith(const BoxState& s, char c, int after) {
  int n = Count(s);
  for (int step = 1; step <= n; ++step) {
    // The search wraps and tries the starting item last: among 5 items after item 3 the order is
    // 4, 0, 1, 2, 3. A start of -1 begins at item 0.
    int i = ((after + step) % n + n) % n;
    if (BeginsWith(s.items[static_cast<size_t>(i)], std::string_view(&c, 1))) return i;
  }
  return -1;
}

// Answers -2 for a key that does not move, because -1 is a possible target in an empty list. From
// no selection, both Up and Down lead to item 0.
int StepTarget(const BoxState& s, int from, int vk) {
  int last = Count(s) - 1;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      return std::max(0, from - 1);
    case VK_DOWN:
    case VK_RIGHT:
      return std::min(last, from + 1);
    case VK_HOME:
      return 0;
    case VK_END:
      return last;
    case VK_PRIOR:
      return std::max(0, from - (kMaxDroppedItems - 1));
    case VK_NEXT:
      return std::min(last, from + (kMaxDroppedItems - 1));
    default:
      return -2;
  }
}

// Answers true when the key is used up; otherwise the caller passes it to the default procedure.
bool BoxKeyDown(Handle h, int vk) {
  BoxState* s = BoxOf(h);
  if (!s) return false;
  if (s->dropped) {
    if (vk == VK_ESCAPE) {
      ClosePopup(h);
      return true;
    }
    if (vk == VK_RETURN || vk == VK_F4) {
      // Copied first, as closing the list sends messages.
      int hot = s->hot;
      ClosePopup(h);
      Choose(h, hot);
      return true;
    }
    int target = StepTarget(*s, s->hot, vk);
    if (target == -2) return false;
    // In an open list the keys move only the highlight; the selection waits for Enter, F4 or a
    // click.
    SetHot(s->popup, *s, target);
    return true;
  }
  if (vk == VK_F4) {
    OpenPopup(h);
    return true;
  }
  if (Count(*s) == 0) return false;
  int target = StepTarget(*s, s->selected, vk);
  if (target == -2) return false;
  // At either end of the list the target equals the selection, so a repeated key sends no further
  // notifications.
  if (target != s->selected) Choose(h, target);
  return true;
}

void BoxChar(Handle h, unsigned char c) {
  BoxState* s = BoxOf(h);
  // Enter, Escape and Backspace also arrive as characters below 0x20 and are no search text.
  if (!s || c < 0x20 || Count(*s) == 0) return;
  // Starting after the current item makes repeated typing of one letter cycle through the items
  // that begin with it.
  int found = NextStartingWith(*s, static_cast<char>(c), s->dropped ? s->hot : s->selected);
  if (found < 0) return;
  if (s->dropped) {
    SetHot(s->popup, *s, found);
  } else if (found != s->selected) {
    Choose(h, found);
  }
}

void PaintBox(Handle h, Canvas& c) {
  BoxState* s = BoxOf(h);
  if (!s) return;
  Rect client = GetClientRect(h);
  bool enabled = IsWindowEnabled(h);
  bool focused = GetFocus() == h;
  // In a box narrower than a scroll bar the button takes the full width and the field becomes
  // empty.
  int buttonWidth = std::min(client.Width(), GetSystemMetrics(SM_CXVSCROLL));
  Rect button{client.right - buttonWidth, client.top, client.right, client.bottom};
  Rect field{client.left, client.top, button.left, client.bottom};
  c.FillRect(field, enabled ? GetWindowColour(h) : SystemColour(COLOR_BTNFACE));
  Font font = GetWindowFont(h);
  Colour ink = enabled ? font.colour : SystemColour(COLOR_GRAYTEXT);
  Rect inner = field.Inflate(-1, -1);
  // While the list is open the highlight is shown there, so the box gives up its own.
  if (focused && !s->dropped) {
    c.FillRect(inner, SystemColour(COLOR_HIGHLIGHT));
    ink = SystemColour(COLOR_HIGHLIGHTTEXT);
  }
  if (s->selected >= 0) {
    c.SetFont(font);
    c.SetTextColour(ink);
    c.SetTransparentText(true);
    Rect text = inner.Inflate(-kTextInset, 0);
    c.DrawText(s->items[static_cast<size_t>(s->selected)], text,
               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (focused && !s->dropped) c.DrawFocusRect(inner);
  if (s->dropped) {
    c.FillRect(button, SystemColour(COLOR_BTNFACE));
    c.FrameRect(button, SystemColour(COLOR_BTNSHADOW));
  } else {
    Rect edge = button;
    c.DrawEdge(edge, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  // The arrow moves by one pixel right and down to make the button look pressed.
  int shift = s->dropped ? 1 : 0;
  detail::DrawArrowGlyph(c, button.Offset(shift, shift), detail::ArrowDirection::Down, enabled);
}

LResult BoxProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto state = std::make_unique<BoxState>();
      state->lineHeight = std::max(1, GetFontMetrics(GetWindowFont(h)).height);
      // Stored this early so that the messages that follow during creation find the state.
      Boxes()[h] = std::move(state);
      return DefWindowProc(h, msg, wp, lp);
    }
    case WM_CREATE:
      if (BoxState* s = BoxOf(h)) KeepClosedHeight(h, *s);
      return 0;
    case WM_DESTROY:
      if (BoxState* s = BoxOf(h); s && s->popup) {
        Handle popup = s->popup;
        // The popup is not a child of the box, so it has to be destroyed explicitly. Both links
        // are cut first, so its WM_NCDESTROY finds no box to update.
        s->popup = 0;
        s->dropped = false;
        PopupOwners().erase(popup);
        DestroyWindow(popup);
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_NCDESTROY:
      Boxes().erase(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
      // Tells keyboard navigation to leave arrows and characters to the box.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
      if (BoxState* s = BoxOf(h)) KeepClosedHeight(h, *s);
      InvalidateRect(h, nullptr);
      return 0;
    case WM_SETFONT:
      if (BoxState* s = BoxOf(h)) {
        s->lineHeight = std::max(1, GetFontMetrics(GetWindowFont(h)).height);
        // A new font changes the closed height, so the box is resized at once.
        KeepClosedHeight(h, *s);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      HandlePaint(h, wp, [h](Canvas& c) { PaintBox(h, c); });
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(h, nullptr);
      return 0;
    case WM_KILLFOCUS:
      // Without the focus the box gets no keys, so an open list could no longer be operated.
      ClosePopup(h);
      InvalidateRect(h, nullptr);
      return 0;
    case WM_SHOWWINDOW:
      // The popup is a separate window and would stay visible after the box is hidden.
      if (!wp) ClosePopup(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_ENABLE:
      if (!wp) ClosePopup(h);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h) SetFocus(h);
      BoxState* s = BoxOf(h);
      // The focus change may have destroyed the box or been turned down by a handler.
      if (!s || GetFocus() != h) return 0;
      if (s->dropped) {
        ClosePopup(h);
      } else {
        OpenPopup(h);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (BoxKeyDown(h, static_cast<int>(wp))) return 0;
      return DefWindowProc(h, msg, wp, lp);
    case WM_SYSKEYDOWN:
      if (wp == static_cast<WParam>(VK_DOWN) || wp == static_cast<WParam>(VK_UP)) {
        BoxState* s = BoxOf(h);
        if (s && s->dropped) {
          // Alt with Up or Down closes an open list as Enter does, choosing the highlighted item.
          BoxKeyDown(h, VK_RETURN);
        } else {
          OpenPopup(h);
        }
        return 0;
      }
      return DefWindowProc(h, msg, wp, lp);
    case WM_CHAR:
      BoxChar(h, static_cast<unsigned char>(wp & 0xFF));
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

void RegisterClasses() {
  // Both classes are registered together, so testing one is enough.
  if (IsWindowClass(kDropDownListClass)) return;
  WindowClass box;
  box.name = std::string(kDropDownListClass);
  box.proc = BoxProc;
  box.style = CS_DBLCLKS;
  box.background = SystemColour(COLOR_WINDOW);
  RegisterWindowClass(std::move(box));
  WindowClass popup;
  popup.name = std::string(kDropDownPopupClass);
  popup.proc = PopupProc;
  popup.style = CS_DBLCLKS;
  popup.background = SystemColour(COLOR_WINDOW);
  RegisterWindowClass(std::move(popup));
}

}  // namespace

DropDownList* DropDownList::Create(Control& parent) {
  RegisterClasses();
  // The height of 0 is corrected during WM_CREATE to the one the font needs; the caller sets
  // position and width afterwards.
  Handle h = CreateWindowEx(WS_EX_CLIENTEDGE, kDropDownListClass, "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 0, parent.handle());
  return h ? new DropDownList(h) : nullptr;
}

DropDownList* DropDownList::FromHandle(Handle h) {
  // Answers nullptr also when the window carries a Control of another kind.
  return dynamic_cast<DropDownList*>(Control::FromHandle(h));
}

LResult DropDownList::Default(Message& msg) {
  if (msg.message == OCM_COMMAND && HiWord(msg.wParam) == CBN_SELCHANGE) {
    if (onSelChange) {
      // Calling a copy keeps the running function alive if the handler replaces onSelChange or
      // destroys the control.
      Notify call = onSelChange;
      call(*this);
    }
    return 0;
  }
  return CallPrevious(msg);
}

int DropDownList::count() const {
  BoxState* s = BoxOf(handle());
  return s ? Count(*s) : 0;
}

std::string DropDownList::item(int index) const {
  BoxState* s = BoxOf(handle());
  if (!s || index < 0 || index >= Count(*s)) return {};
  return s->items[static_cast<size_t>(index)];
}

// Position -1 appends, and one equal to the count is allowed too. An open list is repainted but
// keeps its height.
int DropDownList::Insert(int position, std::string_view ansi) {
  BoxState* s = BoxOf(handle());
  if (!s) return CB_ERR;
  if (position == -1) position = Count(*s);
  if (position < 0 || position > Count(*s)) return CB_ERR;
  s->items.insert(s->items.begin() + position, std::string(ansi));
  // Inserting at 1 while item 1 is selected makes the selection 2, the same item as before. CB_ERR
  // is below every position and stays.
  if (s->selected >= position) ++s->selected;
  if (s->dropped && s->hot >= position) ++s->hot;
  InvalidateRect(handle(), nullptr);
  if (s->dropped) InvalidateRect(s->popup, nullptr);
  return position;
}

int DropDownList::Append(std::string_view ansi) {
  return Insert(-1, ansi);
}

bool DropDownList::Delete(int index) {
  BoxState* s = BoxOf(handle());
  if (!s || index < 0 || index >= Count(*s)) return false;
  s->items.erase(s->items.begin() + index);
  // Deleting the selected item leaves nothing selected, and deleting item 1 with 3 selected makes
  // it 2. The parent is not notified.
  if (s->selected == index) {
    s->selected = CB_ERR;
  } else if (s->selected > index) {
    --s->selected;
  }
  // Keeps the highlight inside the shortened list; it becomes -1 when the last item goes.
  if (s->hot >= Count(*s)) s->hot = Count(*s) - 1;
  SyncWindowText(handle(), *s);
  InvalidateRect(handle(), nullptr);
  if (s->dropped) InvalidateRect(s->popup, nullptr);
  return true;
}

void DropDownList::Clear() {
  BoxState* s = BoxOf(handle());
  if (!s) return;
  CloseUp();
  s->items.clear();
  // Also empties the window text, which would otherwise still show the old item.
  Select(handle(), *s, CB_ERR);
}

int DropDownList::selected() const {
  BoxState* s = BoxOf(handle());
  return s ? s->selected : CB_ERR;
}

void DropDownList::SetSelected(int index) {
  if (BoxState* s = BoxOf(handle())) Select(handle(), *s, index);
}

// The first match wins. Without one the current selection stays as it was.
int DropDownList::SelectPrefix(std::string_view prefixAnsi) {
  BoxState* s = BoxOf(handle());
  if (!s) return CB_ERR;
  for (int i = 0; i < Count(*s); ++i) {
    if (BeginsWith(s->items[static_cast<size_t>(i)], prefixAnsi)) {
      Select(handle(), *s, i);
      return i;
    }
  }
  return CB_ERR;
}

int DropDownList::closedHeight() const {
  BoxState* s = BoxOf(handle());
  return s ? ClosedHeightOf(*s) : 0;
}

int DropDownList::itemHeight() const {
  BoxState* s = BoxOf(handle());
  return s ? ItemHeightOf(*s) : 0;
}

// Does nothing if the box is hidden, disabled or cannot get the focus; droppedDown tells whether
// the list opened.
void DropDownList::DropDown() {
  OpenPopup(handle());
}

// Gives up the highlight without choosing it, so the selection is unchanged.
void DropDownList::CloseUp() {
  ClosePopup(handle());
}

bool DropDownList::droppedDown() const {
  BoxState* s = BoxOf(handle());
  return s && s->dropped;
}

}  // namespace gui
