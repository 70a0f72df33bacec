// The default handling of window messages.

#include <algorithm>
#include <cstring>

#include "platform/gui/Canvas.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/HostBackend.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Navigation.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace {

using detail::WindowRec;

// The caption button pressed with the mouse, clicked when released over the same button.
struct NcPress {
  Handle window = 0;
  int hit = HTNOWHERE;
} g_ncPress;

// Focus already inside the window stays put. Otherwise it goes to the descendant that had it last,
// if that can still take it, then to the first tab stop, then to the window itself.
void RestoreFocus(WindowRec& top) {
  Handle focus = GetFocus();
  if (focus && (focus == top.handle || IsChild(top.handle, focus))) return;
  Handle last = top.top->lastFocus;
  Handle target = 0;
  if (last && IsChild(top.handle, last) && IsWindowVisible(last) && IsWindowEnabled(last)) {
    target = last;
  } else {
    target = NextTabStop(top.handle, 0, false);
  }
  SetFocus(target ? target : top.handle);
}

// Answers the button a drag should follow; with none down, as when the command comes from a
// program, it falls back to left.
int HeldButton() {
  if (GetKeyState(VK_LBUTTON) < 0) return 1;
  if (GetKeyState(VK_RBUTTON) < 0) return 2;
  if (GetKeyState(VK_MBUTTON) < 0) return 3;
  return 1;
}

LResult SysCommand(Handle h, WParam wp) {
  // The low four bits of the command are masked off, so 0xF012 is handled like SC_MOVE, 0xF010.
  switch (wp & 0xFFF0) {
    case SC_CLOSE:
      SendMessage(h, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(h, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(h, SW_SHOWMAXIMIZED);
      break;
    case SC_RESTORE:
      ShowWindow(h, SW_RESTORE);
      break;
    case SC_MOVE:
      if (detail::HostBackend* host = detail::Host()) {
        Handle top = GetTopLevel(h);
        // A child's move request drags its top-level window; a maximized window stays where it is.
        if (top && !IsZoomed(top)) host->BeginMoveDrag(top, HeldButton());
      }
      break;
    default:
      break;
  }
  return 0;
}

void CaptionButtonUp(Handle h, int hit) {
  bool same = g_ncPress.window == h && g_ncPress.hit == hit;
  // The press is forgotten before any command is sent, because the command can destroy the window
  // or bring in further messages. A release elsewhere clears it too.
  g_ncPress = {};
  if (!same) return;
  unsigned style = GetStyle(h);
  if (hit == HTCLOSE) {
    SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (hit == HTMINBUTTON && (style & WS_MINIMIZEBOX)) {
    SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (hit == HTMAXBUTTON && (style & WS_MAXIMIZEBOX)) {
    SendMessage(h, WM_SYSCOMMAND, IsZoomed(h) ? SC_RESTORE : SC_MAXIMIZE, 0);
  }
}

// For the client area the window's own cursor wins over its class's, and the arrow is the last
// resort.
CursorHandle CursorFor(const WindowRec& w, int hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT:
      return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
      return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      return IDC_SIZENESW;
    case HTCLIENT:
      if (w.cursor) return w.cursor;
      if (w.cls->wc.cursor) return w.cls->wc.cursor;
      return IDC_ARROW;
    default:
      return IDC_ARROW;
  }
}

}  // namespace

LResult DefWindowProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  WindowRec* w = detail::Find(h);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      // A nonzero answer lets the creation go on.
      return 1;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lp);
      if (!text)
        w->text.clear();
      else if (wp != 0)
        w->text.assign(text, static_cast<std::size_t>(wp) - 1);
      else
        w->text = text;
      // The host is told only for a top-level window whose native window exists.
      if (!w->isChild() && w->top->nativeCreated) {
        if (detail::HostBackend* host = detail::Host()) host->SyncAttributes(h);
      }
      detail::InvalidateWhole(*w);
      return 1;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lp);
      if (!buffer || wp == 0) return 0;
      // One byte is kept for the terminator: "Hello" into a buffer of 4 copies "Hel" and answers
      // 3.
      size_t n = std::min(static_cast<size_t>(wp) - 1, w->text.size());
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LResult>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LResult>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_ERASEBKGND:
      // A transparent window keeps what is already painted beneath it, yet still reports the
      // background as handled.
      if (Canvas* c = CanvasOf(wp); c && !(w->exStyle & WS_EX_TRANSPARENT)) {
        c->FillRect(GetClientRect(h), w->colour);
      }
      return 1;
    case WM_PAINT:
      // Nothing is drawn by default; without a canvas in wParam a paint scope is opened and closed
      // at once.
      if (!CanvasOf(wp)) PaintScope scope(h);
      return 0;
    case WM_NCPAINT:
      if (Canvas* c = CanvasOf(wp)) detail::DrawFrame(*w, *c);
      return 0;
    case WM_NCHITTEST: {
      Rect wr = GetWindowRect(h);
      // The screen point becomes relative to the window's corner. The words are read as signed
      // because screen coordinates can be negative: 0xFFF6 is -10.
      return detail::FrameHitTest(*w, {SignedLoWord(static_cast<std::uintptr_t>(lp)) - wr.left,
                                       SignedHiWord(static_cast<std::uintptr_t>(lp)) - wr.top});
    }
    case WM_NCLBUTTONDOWN:
      // A caption press starts the move at once, while a button press is only remembered until
      // WM_NCLBUTTONUP decides whether it was a click.
      if (static_cast<int>(wp) == HTCAPTION) {
        SendMessage(h, WM_SYSCOMMAND, SC_DRAGMOVE, lp);
      } else if (wp == HTCLOSE || wp == HTMINBUTTON || wp == HTMAXBUTTON) {
        g_ncPress = {h, static_cast<int>(wp)};
      }
      return 0;
    case WM_NCLBUTTONUP:
      CaptionButtonUp(h, static_cast<int>(wp));
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<int>(wp) == HTCAPTION && (w->style & WS_MAXIMIZEBOX) && !w->isChild()) {
        SendMessage(h, WM_SYSCOMMAND, IsZoomed(h) ? SC_RESTORE : SC_MAXIMIZE, 0);
      } else if (static_cast<int>(wp) == HTSYSMENU) {
        SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      return SysCommand(h, wp);
    case WM_SYSKEYDOWN:
      if (wp == static_cast<WParam>(VK_F4)) {
        // Alt+F4 closes the whole top-level window even when a child received the key.
        SendMessage(GetTopLevel(h), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_ACTIVATE:
      if (LoWord(wp) != WA_INACTIVE && !w->isChild()) RestoreFocus(*w);
      return 0;
    case WM_NCACTIVATE:
      // The frame is marked for repainting in its new state, and 1 lets the activation change
      // proceed.
      w->ncInvalid = true;
      return 1;
    case WM_SETCURSOR: {
      if (detail::HostBackend* host = detail::Host()) {
        if (WindowRec* top = detail::TopOf(w); top && top->top->nativeCreated) {
          host->SetCursorShape(
              top->handle,
              CursorFor(*w, static_cast<std::int16_t>(LoWord(static_cast<std::uintptr_t>(lp)))));
        }
      }
      return 1;
    }
    case WM_MOUSEWHEEL:
      // An unhandled wheel message climbs from parent to parent until a procedure takes it or the
      // top-level window drops it.
      if (w->isChild()) return SendMessage(w->parent, WM_MOUSEWHEEL, wp, lp);
      return 0;
    case WM_SETREDRAW:
      w->redrawOff = wp == 0;
      // Turning drawing back on invalidates everything, since changes made meanwhile may not have
      // been shown.
      if (wp) detail::InvalidateWhole(*w);
      return 0;
    case WM_SETICON: {
      IconHandle old = w->icon;
      w->icon = static_cast<IconHandle>(lp);
      if (!w->isChild() && w->top->nativeCreated) {
        if (detail::HostBackend* host = detail::Host()) host->SyncAttributes(h);
      }
      w->ncInvalid = true;
      return static_cast<LResult>(old);
    }
    case WM_NEXTDLGCTL: {
      Handle top = GetTopLevel(h);
      // The search starts at the focused control; a nonzero wParam makes it run backwards.
      if (Handle next = NextTabStop(top, GetFocus(), wp != 0)) SetFocus(next);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace gui
