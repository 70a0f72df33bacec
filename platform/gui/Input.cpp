// Turns the host's input events into queued input messages: hit testing, capture, double
// clicks, the key state, and where keys and characters go.

#include <cstdlib>

#include "platform/gui/HostBackend.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui::detail {

namespace {

// The high bit of a key's short means held, so a held key reads as negative; the low bit is the
// toggle state and plays no part here.
bool KeyDown(int vk) {
  return S().asyncKeys[vk & 0xFF] < 0;
}

unsigned MouseKeyState() {
  unsigned state = 0;
  if (KeyDown(VK_LBUTTON)) state |= MK_LBUTTON;
  if (KeyDown(VK_RBUTTON)) state |= MK_RBUTTON;
  if (KeyDown(VK_MBUTTON)) state |= MK_MBUTTON;
  if (KeyDown(VK_SHIFT)) state |= MK_SHIFT;
  if (KeyDown(VK_CONTROL)) state |= MK_CONTROL;
  return state;
}

// A window with the capture gets the mouse wherever it is. A capture handle whose window is gone
// is passed over in favour of the window under the point.
Handle MouseTarget(Point screen) {
  if (S().capture && Find(S().capture)) return S().capture;
  return WindowFromPoint(screen);
}

int HitTest(Handle target, Point screen) {
  // Captured input counts as client input even outside the window, so a drag keeps getting client
  // messages with no hit-test message sent.
  if (target == S().capture) return HTCLIENT;
  return static_cast<int>(SendMessage(target, WM_NCHITTEST, 0, MakePointParam(screen.x, screen.y)));
}

void TrackHover(Handle target) {
  if (target == S().hover) return;
  // The old window may have been destroyed since the last move, hence the lookup before posting.
  // One leave message goes out per change of target, as the new target is stored at once.
  if (S().hover && Find(S().hover)) PostMessage(S().hover, WM_MOUSELEAVE);
  S().hover = target;
}

int ButtonVk(int button) {
  switch (button) {
    case 1:
      return VK_LBUTTON;
    case 2:
      return VK_RBUTTON;
    default:
      return VK_MBUTTON;
  }
}

unsigned ButtonMessage(int button, bool down, bool dbl) {
  unsigned base = button == 1 ? WM_LBUTTONDOWN : button == 2 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  // Relies on each button's messages being numbered in the order down, up, double click.
  if (!down) return base + 1;
  return dbl ? base + 2 : base;
}

bool IsDoubleClick(Handle target, int button, Point screen) {
  auto& last = S().lastPress;
  unsigned long long now = Host()->NowMs();
  bool dbl = last.window == target && last.button == button &&
             now - last.time <= GetDoubleClickTime() &&
             std::abs(screen.x - last.at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
             std::abs(screen.y - last.at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  if (dbl) {
    // Forgetting the press stops a third quick press from pairing with the second: three fast
    // presses give single, double, single, and the third is stored as a new first press.
    last = {};
  } else {
    last = {target, button, now, screen};
  }
  return dbl;
}

// Keys go to the focused window, else to the active one; 0 means there is nobody to receive them
// and callers drop the input.
Handle KeyboardTarget() {
  if (S().focus && Find(S().focus)) return S().focus;
  return Find(S().active) ? S().active : 0;
}

}  // namespace

void HostMouseMove(Point screen) {
  S().cursor = screen;
  Handle target = MouseTarget(screen);
  TrackHover(target);
  if (!target) return;
  int hit = HitTest(target, screen);
  // Sent rather than posted, so the cursor is settled before the move is queued. The low word
  // carries the hit code, the high word the mouse message.
  SendMessage(target, WM_SETCURSOR, target,
              static_cast<LParam>(MakeLong(static_cast<std::uint32_t>(hit), WM_MOUSEMOVE)));
  if (hit == HTCLIENT) {
    // Client moves carry client coordinates and the held keys; non-client moves carry the hit code
    // and screen coordinates.
    Point p = ScreenToClient(target, screen);
    PostMessage(target, WM_MOUSEMOVE, MouseKeyState(), MakePointParam(p.x, p.y));
  } else {
    PostMessage(target, WM_NCMOUSEMOVE, static_cast<WParam>(hit),
                MakePointParam(screen.x, screen.y));
  }
}

void HostMouseButton(Point screen, int button, bool down) {
  S().cursor = screen;
  // Recorded before the target is looked up, so a release over no window still clears the button,
  // and the key flags of the message below already include this press.
  S().asyncKeys[ButtonVk(button)] = down ? static_cast<short>(0x8000) : 0;
  Handle target = MouseTarget(screen);
  TrackHover(target);
  if (!target) return;
  int hit = HitTest(target, screen);
  // Releases must not reach IsDoubleClick, as it overwrites the record of the last press.
  bool dbl = down && IsDoubleClick(target, button, screen);
  if (hit == HTCLIENT) {
    WindowRec* w = Find(target);
    // A class without CS_DBLCLKS gets a second plain press instead of a double click.
    if (dbl && !(w->cls->wc.style & CS_DBLCLKS)) dbl = false;
    Point p = ScreenToClient(target, screen);
    PostMessage(target, ButtonMessage(button, down, dbl), MouseKeyState(),
                MakePointParam(p.x, p.y));
  } else if (button == 1) {
    // Outside the client area only the left button is reported; the other buttons are dropped
    // there.
    unsigned msg = !down ? WM_NCLBUTTONUP : dbl ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN;
    PostMessage(target, msg, static_cast<WParam>(hit), MakePointParam(screen.x, screen.y));
  }
}

void HostMouseWheel(Point screen, int delta) {
  S().cursor = screen;
  Handle target = MouseTarget(screen);
  // With no window under the mouse, the wheel goes where the keys go.
  if (!target) target = KeyboardTarget();
  if (!target) return;
  PostMessage(target, WM_MOUSEWHEEL, MakeLong(MouseKeyState(), static_cast<std::uint32_t>(delta)),
              MakePointParam(screen.x, screen.y));
}

void HostMouseLeave() {
  TrackHover(0);
}

// Keeps the second key table, which changes with the message passed in, while asyncKeys changes as
// soon as the host reports an event. The two can differ while input is still queued.
void TakeInputKeyState(const Message& m) {
  auto set = [](int vk, bool down) {
    short& k = S().keys[vk & 0xFF];
    bool was = k < 0;
    short toggle = static_cast<short>(k & 1);
    // The toggle flips only on the step from up to down, so auto-repeat leaves it alone. From 0,
    // press, release, press, release gives 0x8001, 0x0001, 0x8000, 0.
    if (down && !was) toggle = static_cast<short>(toggle ^ 1);
    k = static_cast<short>((down ? 0x8000 : 0) | toggle);
  };
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      set(static_cast<int>(m.wParam), m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
      break;
    // A double-click message stands for the second press, so it marks the button as held just like
    // a plain press.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      set(VK_LBUTTON, true);
      break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
      set(VK_LBUTTON, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      set(VK_RBUTTON, true);
      break;
    case WM_RBUTTONUP:
      set(VK_RBUTTON, false);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      set(VK_MBUTTON, true);
      break;
    case WM_MBUTTONUP:
      set(VK_MBUTTON, false);
      break;
    default:
      break;
  }
}

void HostKey(int vk, bool down) {
  vk &= 0xFF;
  // Read before the table is overwritten, since both the toggle and the previous-state bit of the
  // message depend on it.
  bool wasDown = KeyDown(vk);
  short toggle = static_cast<short>(S().asyncKeys[vk] & 1);
  if (down && !wasDown) toggle = static_cast<short>(toggle ^ 1);
  S().asyncKeys[vk] = static_cast<short>((down ? 0x8000 : 0) | toggle);
  Handle target = KeyboardTarget();
  if (!target) return;
  bool alt = KeyDown(VK_MENU) && !KeyDown(VK_CONTROL);
  // When Alt itself is released the table already shows it as up, so alt is false; the separate
  // VK_MENU test still makes that release a system key. Holding Ctrl along with Alt turns the keys
  // back into ordinary ones, F10 excepted.
  bool sys = alt || vk == VK_F10 || (vk == VK_MENU && !KeyDown(VK_CONTROL));
  unsigned msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // The low bits hold a repeat count of 1, bit 30 says the key was down before, and bit 31 marks a
  // release: a first press gives 1, a repeat 0x40000001, a release 0xC0000001.
  LParam lp = 1;
  if (wasDown) lp |= LParam{1} << 30;
  if (!down) lp |= static_cast<LParam>(3u << 30);
  PostMessage(target, msg, static_cast<WParam>(vk), lp);
}

void HostChar(char ansi) {
  Handle target = KeyboardTarget();
  if (!target) return;
  bool alt = KeyDown(VK_MENU) && !KeyDown(VK_CONTROL);
  // Going through unsigned char keeps characters above 127 from sign-extending: byte 0xE4 arrives
  // as 228.
  PostMessage(target, alt ? WM_SYSCHAR : WM_CHAR, static_cast<unsigned char>(ansi), 1);
}

void HostCloseRequest(Handle top) {
  // Posted as a system command instead of destroying the window here, so the window's own message
  // handling decides what closing does.
  if (Find(top)) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void HostActivated(Handle top, bool active) {
  WindowRec* w = Find(top);
  if (!w) return;
  if (!active) {
    // Keys held while the keyboard went elsewhere (Alt of Alt+Tab) never report their release.
    for (short& k : S().keys) k = static_cast<short>(k & 1);
    // Only the toggle bit survives, so Caps Lock and the like keep their state while held keys are
    // let go.
    for (short& k : S().asyncKeys) k = static_cast<short>(k & 1);
    // A late deactivation of a window that is no longer the active one must not take activation
    // from its successor.
    if (S().active == top) Activate(0, WA_INACTIVE, true);
    return;
  }
  if (w->style & WS_DISABLED) {
    // The window manager picked a window that a modal one disables: the modal one gets it.
    for (auto it = S().modal.rbegin(); it != S().modal.rend(); ++it) {
      if (!it->ended && Find(it->window)) {
        Activate(it->window, WA_ACTIVE, false);
        return;
      }
    }
    return;
  }
  Activate(top, WA_ACTIVE, true);
}

void HostMoved(Handle top, Point outerTopLeft) {
  // Only the position counts; SWP_NOSIZE makes the zero size irrelevant.
  PlaceWindow(top, 0, Rect::FromSize(outerTopLeft.x, outerTopLeft.y, 0, 0),
              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, true);
}

void HostResized(Handle top, Size client) {
  WindowRec* w = Find(top);
  if (!w) return;
  // The host reports the client size, while PlaceWindow takes the outer one. A 300 x 200 client
  // with insets of 4 left, right and bottom and 30 on top becomes 308 x 234.
  Rect in = FrameInsets(*w);
  PlaceWindow(top, 0,
              Rect::FromSize(0, 0, client.cx + in.left + in.right, client.cy + in.top + in.bottom),
              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE, true);
}

void HostStateChanged(Handle top, bool minimized, bool maximized) {
  auto w = Hold(top);
  if (!w) return;
  unsigned before = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  unsigned after = (minimized ? WS_MINIMIZE : 0) | (maximized ? WS_MAXIMIZE : 0);
  if (before == after) return;
  // Saved only when leaving the normal state, so going from maximized to minimized keeps the
  // earlier normal rectangle.
  if (!before) w->top->restoreRect = w->rect;
  w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | after;
  Size cs = ClientSizeOf(*w);
  // When both flags are set, minimized wins.
  WParam kind = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  SendMessage(top, WM_SIZE, kind, static_cast<LParam>(MakeLong(cs.cx, cs.cy)));
}

}  // namespace gui::detail
