#pragma once

// Internal: the records behind window handles and the toolkit's process-wide state. Not for use
// outside platform/gui.

#include <cairo.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/Font.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Types.h"
#include "platform/gui/Window.h"

namespace gui {
class Canvas;
}

namespace gui::detail {

struct ClassRec {
  WindowClass wc;
  std::shared_ptr<const WindowProc> proc;
};

// What only top-level windows have.
struct TopLevelState {
  // Back buffer; covers the window or its client area, in pixels of SurfaceScale().
  cairo_surface_t* surface = nullptr;
  bool nativeCreated = false;
  Handle lastFocus = 0;  // restored when the window is activated again
  Rect restoreRect;      // outer rectangle before minimising or maximising
  bool navigation = false;
  bool pendingMaximize = false;  // state to take at the next show
  bool pendingMinimize = false;
  bool neverNative = false;  // the application window
  Rect dirty;                // surface rectangle painted since the last Present
  ~TopLevelState() {
    if (surface) cairo_surface_destroy(surface);
  }
};

struct WindowRec {
  Handle handle = 0;
  std::shared_ptr<const ClassRec> cls;
  std::shared_ptr<const WindowProc> proc;
  Handle parent = 0;             // child windows
  Handle owner = 0;              // top-level windows
  std::vector<Handle> children;  // z-order, bottom first
  unsigned style = 0;
  unsigned exStyle = 0;
  unsigned id = 0;
  Rect rect;  // in the parent's client area (top level: on the screen), outer
  std::string text;
  Font font;
  Colour colour = 0;
  IconHandle icon = 0;
  CursorHandle cursor = 0;
  std::uint8_t alpha = 255;
  void* userData = nullptr;
  int tabOrder = 0;
  unsigned long long serial = 0;  // creation order
  bool destroying = false;        // DestroyWindow has begun
  bool dead = false;              // gone from the handle table
  bool redrawOff = false;         // WM_SETREDRAW 0
  // Painting.
  Rect invalid;  // client coordinates
  bool ncInvalid = false;
  unsigned paintScopes = 0;  // PaintScopes opened on it so far
  std::unique_ptr<TopLevelState> top;

  bool isChild() const { return (style & 0x40000000u) != 0; }
};

struct Timer {
  Handle window = 0;
  unsigned id = 0;
  unsigned interval = 0;
  unsigned long long due = 0;
  bool posted = false;  // a WM_TIMER of it waits in the queue
};

struct ModalFrame {
  Handle window = 0;
  bool ended = false;
  int result = 0;
};

struct State {
  std::unordered_map<Handle, std::shared_ptr<WindowRec>> windows;
  std::map<std::string, std::shared_ptr<const ClassRec>, std::less<>> classes;
  std::vector<Handle> topLevels;  // z-order, bottom first
  Handle nextHandle = 0x100;
  unsigned long long nextSerial = 1;
  std::deque<Message> queue;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  Handle focus = 0;
  Handle active = 0;
  Handle capture = 0;
  std::vector<ModalFrame> modal;
  // Input.
  Point cursor;
  short keys[256] = {};       // as of the input message being handled
  short asyncKeys[256] = {};  // as the host reports them now
  struct LastPress {
    Handle window = 0;
    int button = 0;
    unsigned long long time = 0;
    Point at;
  } lastPress;
  Handle hover = 0;
  int dropChar = -1;  // the character of a key that keyboard navigation consumed
};

State& S();
void ResetState();

WindowRec* Find(Handle h);  // nullptr for 0, unknown or dead handles
std::shared_ptr<WindowRec> Hold(Handle h);
WindowRec* TopOf(WindowRec* w);

// Frame insets (left, top, right, bottom) the window's style gives it.
Rect FrameInsets(const WindowRec& w);
// Offset of the window's outer rectangle from its top-level window's outer origin.
Point OffsetInTop(const WindowRec& w);
// Where a top-level window's surface starts, relative to its outer origin.
Point SurfaceOrigin(const WindowRec& top);
// The part of the window's outer rectangle that is visible inside its ancestors' client areas,
// in top-level outer coordinates; empty when it or an ancestor is hidden.
Rect VisibleOuterInTop(const WindowRec& w);
bool IsVisibleRec(const WindowRec& w);

// Painting.
void InvalidateClient(WindowRec& w, const Rect& clientRect, bool fromParent);
void InvalidateWhole(WindowRec& w);  // frame and client
bool NeedsPaint(const WindowRec& w);
WindowRec* FirstWindowNeedingPaint();
void EnsureSurface(WindowRec& top);
cairo_t* CreatePaintContext(WindowRec& w, bool wholeWindow, const Rect& clipClient);
void NoteDrawn(WindowRec& w, const Rect& clientRect, bool wholeWindow);
void PresentDirty(WindowRec& top);
void PaintAllNow();  // paints every pending window at once (for rendering and UpdateWindow)
void PaintWindowNow(WindowRec& w);

// Focus bookkeeping when a window goes away or is hidden or disabled.
void ForgetWindowState(WindowRec& w);
// Hooks of the controls that want to hear about input before dispatch.
void RelayMouseToTooltip(Handle target, unsigned msg);
void TooltipWindowGone(Handle h);
void TooltipToolGone(Handle h);

LResult CallProc(WindowRec& w, unsigned msg, WParam wp, LParam lp);
Size ClientSizeOf(const WindowRec& w);
// SetWindowPos, also for changes the host reports (which are then not sent back to it).
bool PlaceWindow(Handle h, Handle insertAfter, Rect next, unsigned flags, bool fromHost);
// SetActiveWindow with the WA_* code to report; fromHost when the window manager did it.
Handle Activate(Handle h, unsigned how, bool fromHost);
void ApplicationWindowGone(Handle h);

// Brings the key state of the message being handled up to date with an input message taken
// from the queue.
void TakeInputKeyState(const Message& m);

// Keyboard navigation: handles a key message that moves the focus; true when it consumed it.
bool NavigateByKey(const Message& msg);

// The built-in classes, registered when a host starts.
void RegisterBuiltinClasses();
void RegisterFormClass();
void RegisterButtonClass();
void RegisterTooltipClass();
void RegisterDialogClasses();
void RegisterApplicationClass();

// Frames.
void DrawFrame(WindowRec& w, Canvas& canvas);
int FrameHitTest(WindowRec& w, Point inOuter);

}  // namespace gui::detail
