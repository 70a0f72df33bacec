/*
 * Draws push buttons and turns mouse, keyboard and button messages into clicks. ButtonProc keeps a
 * ButtonState per window handle in one shared map, changes the pressed look through SetPressed and
 * reports clicks through NotifyClicked; PaintButton draws from that state. RegisterButtonClass
 * ties the procedure to the class name that Button::Create uses, so it has to run first. Click and
 * pressed send messages to the window and so go through the same procedure as user input.
 */
#include "platform/gui/Button.h"

#include <unordered_map>

#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Styles.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace {

// pressed and tracking are separate because dragging off the button with the mouse held clears
// pressed but keeps tracking, so dragging back presses it again.
struct ButtonState {
  bool pressed = false;   // shown pressed
  bool tracking = false;  // the left mouse button went down on it
  bool space = false;     // Space went down on it
};

std::unordered_map<Handle, ButtonState>& States() {
  static std::unordered_map<Handle, ButtonState> states;
  return states;
}

void SetPressed(Handle h, bool pressed) {
  ButtonState& s = States()[h];
  // Mouse moves and key repeats call this again and again; returning early avoids a repaint when
  // nothing changed.
  if (s.pressed == pressed) return;
  s.pressed = pressed;
  InvalidateRect(h, nullptr);
}

// Tells the parent; the button may be gone when this returns.
void NotifyClicked(Handle h) {
  Handle parent = GetParent(h);
  SendMessage(parent ? parent : h, WM_COMMAND, MakeLong(GetWindowId(h), BN_CLICKED),
              static_cast<LParam>(h));
}

void PaintButton(Handle h, Canvas& c) {
  unsigned style = GetStyle(h);
  bool pressed = States()[h].pressed;
  bool focused = GetFocus() == h;
  bool enabled = IsWindowEnabled(h);
  bool isDefault = (style & BS_DEFPUSHBUTTON) != 0;
  Rect r = GetClientRect(h);
  c.FillRect(r, GetWindowColour(h));
  // Each border shrinks r so that the next part lies inside it: a 64 x 22 default button loses one
  // pixel a side to this frame, leaving 62 x 20, and the raised edge takes two more a side,
  // leaving 58 x 16 for the caption.
  if (isDefault || focused) {
    c.FrameRect(r, SystemColour(COLOR_WINDOWFRAME));
    r = r.Inflate(-1, -1);
  }
  if (style & BS_FLAT) {
    c.FrameRect(r, SystemColour(pressed ? COLOR_BTNSHADOW : COLOR_WINDOWFRAME));
    r = r.Inflate(-1, -1);
  } else if (pressed) {
    c.FrameRect(r, SystemColour(COLOR_BTNSHADOW));
    r = r.Inflate(-1, -1);
  } else {
    c.DrawEdge(r, EDGE_RAISED, BF_RECT | BF_ADJUST);
  }
  Rect text = pressed ? r.Offset(1, 1) : r;
  Font font = GetWindowFont(h);
  c.SetFont(font);
  c.SetTransparentText(true);
  constexpr unsigned kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  std::string caption = GetWindowText(h);
  if (enabled) {
    c.SetTextColour(font.colour);
    c.DrawText(caption, text, kFormat);
  } else {
    // A light copy one pixel down and right goes first, so the grey text on top looks engraved.
    Rect shadow = text.Offset(1, 1);
    c.SetTextColour(SystemColour(COLOR_BTNHIGHLIGHT));
    c.DrawText(caption, shadow, kFormat);
    c.SetTextColour(SystemColour(COLOR_GRAYTEXT));
    c.DrawText(caption, text, kFormat);
  }
  if (focused) c.DrawFocusRect(GetClientRect(h).Inflate(-4, -4));
}

LResult ButtonProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_BUTTON |
             ((GetStyle(h) & BS_DEFPUSHBUTTON) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != h) SetFocus(h);
      // Capture keeps the moves and the release coming here when the pointer leaves the button.
      SetCapture(h);
      States()[h].tracking = true;
      SetPressed(h, true);
      return 0;
    case WM_MOUSEMOVE:
      if (States()[h].tracking) {
        // Signed, since under capture the pointer may be left of or above the client area, giving
        // negative coordinates.
        Point p{SignedLoWord(static_cast<std::uintptr_t>(lp)),
                SignedHiWord(static_cast<std::uintptr_t>(lp))};
        SetPressed(h, GetClientRect(h).Contains(p));
      }
      return 0;
    case WM_LBUTTONUP: {
      ButtonState& s = States()[h];
      if (!s.tracking) return 0;
      bool click = s.pressed;
      // Cleared before ReleaseCapture, so that a resulting WM_CAPTURECHANGED is not taken for a
      // lost press. NotifyClicked comes last because the button, and s with it, may be gone
      // afterwards.
      s.tracking = false;
      SetPressed(h, false);
      ReleaseCapture();
      if (click) NotifyClicked(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the press is dropped without a click.
      if (States()[h].tracking && static_cast<Handle>(lp) != h) {
        States()[h].tracking = false;
        SetPressed(h, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == static_cast<WParam>(VK_SPACE)) {
        States()[h].space = true;
        SetPressed(h, true);
      } else if (wp == static_cast<WParam>(VK_RETURN)) {
        NotifyClicked(h);
      }
      return 0;
    case WM_KEYUP:
      // Needs the matching key down, so releasing a Space that was pressed in another window does
      // not click.
      if (wp == static_cast<WParam>(VK_SPACE) && States()[h].space) {
        States()[h].space = false;
        SetPressed(h, false);
        NotifyClicked(h);
      }
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(h, nullptr);
      return 0;
    case WM_KILLFOCUS:
      if (States()[h].space) {
        States()[h].space = false;
        SetPressed(h, false);
      }
      InvalidateRect(h, nullptr);
      return 0;
    case BM_CLICK:
      NotifyClicked(h);
      return 0;
    case BM_GETSTATE:
      return (States()[h].pressed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPressed(h, wp != 0);
      return 0;
    case WM_ERASEBKGND:
      // PaintButton fills the whole client area, so erasing it first would be wasted work.
      return 1;
    case WM_PAINT:
      HandlePaint(h, wp, [h](Canvas& c) { PaintButton(h, c); });
      return 0;
    case WM_NCDESTROY:
      States().erase(h);
      return DefWindowProc(h, msg, wp, lp);
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

namespace detail {

void RegisterButtonClass() {
  WindowClass wc;
  wc.name = std::string(kButtonClass);
  wc.proc = ButtonProc;
  // With this style the second press of a quick pair arrives as WM_LBUTTONDBLCLK, which ButtonProc
  // treats like any other press.
  wc.style = CS_DBLCLKS;
  RegisterWindowClass(std::move(wc));
}

}  // namespace detail

Button* Button::Create(Control& parent, std::string_view captionAnsi) {
  Handle h = CreateWindowEx(0, kButtonClass, captionAnsi,
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, kDefaultWidth,
                            kDefaultHeight, parent.handle());
  return h ? new Button(h) : nullptr;
}

void Button::Click() {
  SendMessage(handle(), BM_CLICK);
}

bool Button::pressed() const {
  return (SendMessage(handle(), BM_GETSTATE) & BST_PUSHED) != 0;
}

}  // namespace gui
