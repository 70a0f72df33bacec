#pragma once

// Controls: the object side of a window, as components use it. A Control is attached to one
// window; it subclasses the window (its procedure runs first and calls the class procedure for
// the rest) and turns the window's messages into replaceable handlers.
//
// Lifetime: the window owns its Control. DestroyWindow (directly, through Destroy(), or because
// the parent is destroyed) calls onDestroy, and the Control object is deleted once no message of
// it is being handled any more. Holders of a Control* learn of the destruction through onDestroy
// (or Control::FromHandle answering nullptr) and must not touch the object afterwards.
//
// Order of handling for every message: onMessage first (true: handled, its result is the
// answer); then the handler of the message, if any; then the previous procedure.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Font.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Navigation.h"
#include "platform/gui/Types.h"
#include "platform/gui/Window.h"

namespace gui {

class Canvas;

struct MouseEvent {
  int button = 0;  // 0 none, 1 left, 2 right, 3 middle
  // Key-state word: MK_* bits; for the wheel also the distance in the high 16 bits (signed,
  // WHEEL_DELTA per notch), exactly the message's wParam.
  unsigned shift = 0;
  int x = 0;  // client coordinates
  int y = 0;
  bool stopHandling = false;  // set to keep the message from the control's default handling
};

enum class Align : std::uint8_t { None = 0, Left = 1, Top = 2, Right = 3, Bottom = 4, Client = 5 };

class Control {
 public:
  using MouseHandler = std::function<void(Control&, MouseEvent&)>;
  // The key by reference: setting it to 0 swallows the key (the control's default handling
  // never sees it), any other value replaces it.
  using KeyHandler = std::function<void(Control&, int& key, unsigned shift)>;
  // The ANSI character by reference: 0 swallows it, any other value replaces it.
  using CharHandler = std::function<void(Control&, char& ch, unsigned shift)>;
  using MessageHandler = std::function<bool(Message& msg, LResult& result)>;
  using Notify = std::function<void(Control&)>;
  using PaintHandler = std::function<void(Control&, Canvas&)>;

  // The Control attached to a window; nullptr when there is none (or the window is gone).
  static Control* FromHandle(Handle h);
  // Attaches a Control to an existing window (answers the one already attached, if any).
  static Control* Attach(Handle h);

  Handle handle() const { return handle_; }
  // The parent's Control for a child window, the owner's for a top-level window.
  Control* parent() const;
  // Child controls in the order they were created.
  std::vector<Control*> children() const;
  std::string className() const { return GetClassName(handle_); }
  bool IsForm() const;

  // ---- Geometry (position in the parent's client area, or on the screen; outer size) ----
  int left() const;
  int top() const;
  int width() const;
  int height() const;
  Rect bounds() const { return GetWindowBounds(handle_); }
  void SetLeft(int x);
  void SetTop(int y);
  void SetWidth(int w);
  void SetHeight(int h);
  void SetBounds(const Rect& r);
  Size clientSize() const;
  void SetClientWidth(int w);
  void SetClientHeight(int h);

  // ---- Look ----
  Colour colour() const { return GetWindowColour(handle_); }
  void SetColour(Colour c);
  Font font() const { return GetWindowFont(handle_); }
  void SetFont(const Font& f) { SetWindowFont(handle_, f); }
  // A transparent control lets its parent's painting show through its background.
  bool transparent() const;
  void SetTransparent(bool on);
  CursorHandle cursor() const { return GetWindowCursor(handle_); }
  void SetCursor(CursorHandle c) { SetWindowCursor(handle_, c); }
  unsigned style() const { return GetStyle(handle_); }
  void SetStyle(unsigned s) { gui::SetStyle(handle_, s); }
  unsigned exStyle() const { return GetExStyle(handle_); }
  void SetExStyle(unsigned s) { gui::SetExStyle(handle_, s); }
  std::string text() const { return GetWindowText(handle_); }
  void SetText(std::string_view ansi) { SetWindowText(handle_, ansi); }

  // ---- State ----
  bool visible() const;  // its own WS_VISIBLE flag
  void SetVisible(bool v);
  bool enabled() const;  // its own flag
  void SetEnabled(bool e) { EnableWindow(handle_, e); }
  bool focused() const { return GetFocus() == handle_; }
  void Focus() { SetFocus(handle_); }
  void Invalidate() { InvalidateRect(handle_, nullptr); }
  void Update() { UpdateWindow(handle_); }
  // Top of its siblings, without moving, sizing or activating it.
  void BringToFront();

  // ---- Keyboard navigation ----
  bool tabStop() const;  // WS_TABSTOP
  void SetTabStop(bool on);
  int tabOrder() const { return GetTabOrder(handle_); }
  void SetTabOrder(int order) { gui::SetTabOrder(handle_, order); }

  // ---- Alignment in the parent ----
  // Aligned children are laid out whenever the parent's client size changes and whenever an
  // alignment is set: left/top/right/bottom ones in creation order take strips off the
  // parent's client area (less its align margin), then client-aligned ones fill what is left.
  Align align() const { return align_; }
  void SetAlign(Align a);
  // Inner margin of the client area for aligned children (0 unless set).
  int alignMargin() const { return alignMargin_; }
  void SetAlignMargin(int m);

  // Destroys the window (and so this object); see the lifetime rules above.
  void Destroy() { DestroyWindow(handle_); }

  // ---- Handlers ----
  MouseHandler onMouseDown;
  MouseHandler onMouseMove;
  MouseHandler onMouseUp;
  MouseHandler onMouseWheel;
  MouseHandler onMouseDblClk;  // a double click arrives instead of the second press
  KeyHandler onKeyDown;        // WM_KEYDOWN and WM_SYSKEYDOWN
  KeyHandler onKeyUp;
  CharHandler onChar;  // WM_CHAR
  MessageHandler onMessage;
  Notify onDestroy;  // WM_DESTROY: the window is going; the Control goes after it
  Notify onResize;   // after WM_SIZE has been handled
  Notify onShow;     // WM_SHOWWINDOW: shown
  Notify onHide;     // WM_SHOWWINDOW: hidden
  Notify onClick;    // a button's click, by mouse or keyboard
  // After the control's own painting, with the same canvas (client coordinates).
  PaintHandler onPaint;

  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

 protected:
  explicit Control(Handle h);
  virtual ~Control();
  // The control's own handling of messages no handler took; the default calls the previous
  // procedure. Derived controls override it for their reflected notifications.
  virtual LResult Default(Message& msg);
  LResult CallPrevious(const Message& msg);

 private:
  LResult Receive(Message& msg);
  LResult Dispatch(Message& msg);
  bool DeliverMouse(Message& msg);
  void Realign();

  Handle handle_;
  WindowProc previous_;
  Align align_ = Align::None;
  int alignMargin_ = 0;
  int inUse_ = 0;            // messages of this control being handled right now
  bool windowGone_ = false;  // WM_NCDESTROY has come; deleted when inUse_ drops to 0
};

}  // namespace gui
