/*
 * Wraps a window in an object by replacing its window procedure, so that messages can be handled
 * on their way to the original one. Each message passes through Receive to Dispatch, which calls
 * the matching handler and, unless that swallows the message, Default. A registry maps handles to
 * controls, which is how parent, children and repeated Attach calls find the same object. The
 * object frees itself once its window is destroyed and no message is still being handled, so keep
 * no pointer beyond that. Geometry and style methods work on the window itself, while Realign
 * places the aligned children.
 */
#include "platform/gui/Control.h"

#include <algorithm>
#include <unordered_map>

#include "platform/gui/Canvas.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace {

std::unordered_map<Handle, Control*>& Registry() {
  static std::unordered_map<Handle, Control*> registry;
  return registry;
}

// Moving or sizing through the setters changes neither stacking nor activation.
constexpr unsigned kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE;

int ButtonOf(unsigned msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return 2;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

Control* Control::FromHandle(Handle h) {
  auto it = Registry().find(h);
  return it == Registry().end() || it->second->windowGone_ ? nullptr : it->second;
}

// Repeated calls for one window give the same object; null when the handle is no window. Callers
// must not delete it, as Receive does.
Control* Control::Attach(Handle h) {
  if (Control* existing = FromHandle(h)) return existing;
  if (!IsWindow(h)) return nullptr;
  return new Control(h);
}

Control::Control(Handle h) : handle_(h) {
  Registry()[h] = this;
  previous_ = SetWindowProc(h, [this](Handle, unsigned msg, WParam wp, LParam lp) {
    Message m{handle_, msg, wp, lp};
    return Receive(m);
  });
}

Control::~Control() = default;

// Counts nested messages. If a click handler destroys the window, WM_NCDESTROY arrives at depth 2
// and leaves the count at 1, so the object lives until the click's own Receive brings it to 0.
LResult Control::Receive(Message& msg) {
  ++inUse_;
  LResult result = Dispatch(msg);
  --inUse_;
  if (windowGone_ && inUse_ == 0) delete this;
  return result;
}

LResult Control::CallPrevious(const Message& msg) {
  return CallWindowProc(previous_, handle_, msg.message, msg.wParam, msg.lParam);
}

LResult Control::Default(Message& msg) {
  return CallPrevious(msg);
}

bool Control::DeliverMouse(Message& msg) {
  MouseHandler* handler = nullptr;
  switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      handler = &onMouseDown;
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      handler = &onMouseUp;
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      handler = &onMouseDblClk;
      break;
    case WM_MOUSEMOVE:
      handler = &onMouseMove;
      break;
    case WM_MOUSEWHEEL:
      handler = &onMouseWheel;
      break;
    default:
      return false;
  }
  if (!*handler) return false;
  Point p{SignedLoWord(static_cast<std::uintptr_t>(msg.lParam)),
          SignedHiWord(static_cast<std::uintptr_t>(msg.lParam))};
  // The wheel reports screen coordinates, the other mouse messages client ones.
  if (msg.message == WM_MOUSEWHEEL) p = ScreenToClient(handle_, p);
  MouseEvent e{ButtonOf(msg.message), static_cast<unsigned>(msg.wParam), p.x, p.y, false};
  MouseHandler call = *handler;  // the handler may replace itself
  call(*this, e);
  // Of the event only this flag is read back; changing its x or y does not alter what Default
  // receives.
  return e.stopHandling;
}

LResult Control::Dispatch(Message& msg) {
  if (msg.message == WM_NCDESTROY) {
    // The original procedure runs first, while the handle still resolves to this control.
    // onMessage does not see this message.
    LResult r = CallPrevious(msg);
    Registry().erase(handle_);
    windowGone_ = true;
    return r;
  }
  if (onMessage) {
    MessageHandler call = onMessage;
    LResult result = 0;
    if (call(msg, result)) return result;
  }
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      KeyHandler call = down ? onKeyDown : onKeyUp;
      if (!call) break;
      int key = static_cast<int>(msg.wParam);
      call(*this, key, GetShiftState());
      // The handler can swallow the key by setting it to 0, or replace it: 13 changed to 9 goes on
      // to Default as 9.
      if (key == 0) return 0;
      msg.wParam = static_cast<WParam>(key);
      break;
    }
    case WM_CHAR: {
      if (!onChar) break;
      CharHandler call = onChar;
      char ch = static_cast<char>(msg.wParam & 0xFF);
      call(*this, ch, GetShiftState());
      if (ch == 0) return 0;
      // Through unsigned char so that bytes above 127 stay positive: where char is signed, 0xE4 is
      // -28 and would be sign-extended, but goes on as 228.
      msg.wParam = static_cast<unsigned char>(ch);
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      if (DeliverMouse(msg)) return 0;
      break;
    case WM_DESTROY:
      if (onDestroy) {
        Notify call = onDestroy;
        call(*this);
      }
      break;
    case WM_SIZE: {
      LResult r = Default(msg);
      // Children are placed after the default handling and before onResize, so the handler sees
      // them in their new places.
      Realign();
      if (onResize) {
        Notify call = onResize;
        call(*this);
      }
      return r;
    }
    case WM_SHOWWINDOW: {
      LResult r = Default(msg);
      Notify call = msg.wParam ? onShow : onHide;
      if (call) call(*this);
      return r;
    }
    case WM_PAINT:
      if (onPaint) {
        PaintHandler call = onPaint;
        // The original procedure paints into the same canvas, passed in wParam of a copied
        // message, and onPaint then draws over it. The window may be gone after that first step,
        // hence the check.
        HandlePaint(handle_, msg.wParam, [&](Canvas& canvas) {
          Message inner = msg;
          inner.wParam = CanvasParam(canvas);
          Default(inner);
          if (IsWindow(handle_)) call(*this, canvas);
        });
        return 0;
      }
      break;
    case WM_COMMAND:
      // Controls hear their own notifications back from their parent.
      if (msg.lParam != 0 && IsWindow(static_cast<Handle>(msg.lParam))) {
        // The sender's answer becomes the result and this window's Default is skipped; an lParam
        // of 0 names no control and goes on to Default.
        return SendMessage(static_cast<Handle>(msg.lParam), OCM_COMMAND, msg.wParam, msg.lParam);
      }
      break;
    case WM_NOTIFY:
      if (auto* header = reinterpret_cast<NotifyHeader*>(msg.lParam);
          header && IsWindow(header->hwndFrom)) {
        return SendMessage(header->hwndFrom, OCM_NOTIFY, msg.wParam, msg.lParam);
      }
      break;
    case OCM_COMMAND:
      // Only a click with a handler ends here; other notifications go on to Default.
      if (HiWord(msg.wParam) == BN_CLICKED && onClick) {
        Notify call = onClick;
        call(*this);
        return 0;
      }
      break;
    default:
      break;
  }
  return Default(msg);
}

Control* Control::parent() const {
  Handle p = GetParent(handle_);
  // A window without a parent answers with its owner; null if that has no control attached.
  return FromHandle(p ? p : GetOwner(handle_));
}

std::vector<Control*> Control::children() const {
  std::vector<std::pair<unsigned long long, Control*>> found;
  for (Handle h : GetChildren(handle_)) {
    detail::WindowRec* w = detail::Find(h);
    Control* c = FromHandle(h);
    if (w && c) found.emplace_back(w->serial, c);
  }
  // Sorting by serial makes the result independent of the order GetChildren gives, and Realign
  // docks in this order.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Control*> out;
  for (auto& [serial, c] : found) out.push_back(c);
  return out;
}

bool Control::IsForm() const {
  return className() == kFormClass;
}

int Control::left() const {
  return bounds().left;
}
int Control::top() const {
  return bounds().top;
}
int Control::width() const {
  return bounds().Width();
}
int Control::height() const {
  return bounds().Height();
}

void Control::SetLeft(int x) {
  SetWindowPos(handle_, 0, x, top(), 0, 0, kPlaceFlags | SWP_NOSIZE);
}
void Control::SetTop(int y) {
  SetWindowPos(handle_, 0, left(), y, 0, 0, kPlaceFlags | SWP_NOSIZE);
}
void Control::SetWidth(int w) {
  SetWindowPos(handle_, 0, 0, 0, w, height(), kPlaceFlags | SWP_NOMOVE);
}
void Control::SetHeight(int h) {
  SetWindowPos(handle_, 0, 0, 0, width(), h, kPlaceFlags | SWP_NOMOVE);
}
void Control::SetBounds(const Rect& r) {
  SetWindowPos(handle_, 0, r.left, r.top, r.Width(), r.Height(), kPlaceFlags);
}

Size Control::clientSize() const {
  Rect r = GetClientRect(handle_);
  return {r.Width(), r.Height()};
}

void Control::SetClientWidth(int w) {
  SetClientSize(handle_, w, clientSize().cy);
}
void Control::SetClientHeight(int h) {
  SetClientSize(handle_, clientSize().cx, h);
}

void Control::SetColour(Colour c) {
  SetWindowColour(handle_, c);
}

bool Control::transparent() const {
  return (exStyle() & WS_EX_TRANSPARENT) != 0;
}

void Control::SetTransparent(bool on) {
  SetExStyle(on ? exStyle() | WS_EX_TRANSPARENT : exStyle() & ~WS_EX_TRANSPARENT);
}

bool Control::visible() const {
  return (style() & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool v) {
  bool child = (style() & WS_CHILD) != 0;
  // A child is shown without activation, a top-level window with it.
  ShowWindow(handle_, v ? (child ? SW_SHOWNA : SW_SHOW) : SW_HIDE);
}

bool Control::enabled() const {
  return (style() & WS_DISABLED) == 0;
}

void Control::BringToFront() {
  SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool Control::tabStop() const {
  return (style() & WS_TABSTOP) != 0;
}

void Control::SetTabStop(bool on) {
  SetStyle(on ? style() | WS_TABSTOP : style() & ~WS_TABSTOP);
}

void Control::SetAlign(Align a) {
  align_ = a;
  // The parent does the placing, so nothing moves if it has no control attached.
  if (Control* p = FromHandle(GetParent(handle_))) p->Realign();
}

void Control::SetAlignMargin(int m) {
  alignMargin_ = m;
  Realign();
}

// Docks the visible aligned children in the order of children(), each cutting its strip from what
// is left. In a 200 by 100 area, a Top child 20 high takes the full width, then a Left child 50
// wide gets (0, 20) to (50, 100), and a client-aligned child the rest from (50, 20).
void Control::Realign() {
  Rect area = GetClientRect(handle_).Inflate(-alignMargin_, -alignMargin_);
  std::vector<Control*> clientAligned;
  for (Control* c : children()) {
    if (c->align_ == Align::None || !c->visible()) continue;
    int w = c->width();
    int h = c->height();
    switch (c->align_) {
      case Align::Left:
        c->SetBounds({area.left, area.top, area.left + w, area.bottom});
        area.left += w;
        break;
      case Align::Top:
        c->SetBounds({area.left, area.top, area.right, area.top + h});
        area.top += h;
        break;
      case Align::Right:
        c->SetBounds({area.right - w, area.top, area.right, area.bottom});
        area.right -= w;
        break;
      case Align::Bottom:
        c->SetBounds({area.left, area.bottom - h, area.right, area.bottom});
        area.bottom -= h;
        break;
      default:
        // Deferred until the edge-aligned children have taken their strips; several such children
        // all get the same rectangle.
        clientAligned.push_back(c);
        break;
    }
  }
  for (Control* c : clientAligned) c->SetBounds(area);
}

}  // namespace gui
