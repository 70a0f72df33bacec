#pragma once

// The window model: windows with handles, a parent (child windows) or an owner (top-level
// windows), children in z-order, a class, style and extended-style bits, a rectangle, visibility,
// enabled state, text, font, background colour and a replaceable window procedure.
//
// Child windows live inside their top-level window and are drawn by the toolkit; each top-level
// window is one window of the host (a GTK window, or an image in memory for the headless host).
// All calls run on the one GUI thread. Every call on a handle that is not (or no longer) a window
// does nothing and answers 0 / false / empty.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Font.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Types.h"

namespace gui {

// A window procedure. Subclassing a window replaces its procedure and keeps the previous one,
// which the new procedure calls (CallWindowProc) for everything it does not handle itself.
using WindowProc = std::function<LResult(Handle, unsigned, WParam, LParam)>;

// The built-in window classes.
inline constexpr std::string_view kApplicationClass = "Application";
inline constexpr std::string_view kFormClass = "Form";
inline constexpr std::string_view kButtonClass = "Button";
inline constexpr std::string_view kTooltipClass = "Tooltip";
inline constexpr std::string_view kDialogClass = "Dialog";  // message boxes
inline constexpr std::string_view kStaticClass = "Static";  // plain text or panel

struct WindowClass {
  std::string name;
  WindowProc proc;     // the procedure new windows of the class start with; DefWindowProc if empty
  unsigned style = 0;  // CS_*
  Colour background = 0xFF00000F;  // the colour a new window is erased with (button face)
  CursorHandle cursor = 0;         // 0: the arrow
};
// False when the name is taken (the built-in classes are registered from the start).
bool RegisterWindowClass(WindowClass wc);
bool IsWindowClass(std::string_view name);

// Given to WM_NCCREATE and WM_CREATE in lParam.
struct CreateStruct {
  void* createParam = nullptr;
  Handle parent = 0;  // parent of a child window, owner of a top-level one
  unsigned style = 0;
  unsigned exStyle = 0;
  Rect rect;  // position in the parent's client area (top level: on the screen) and outer size
  std::string_view className;
  std::string_view text;
};

// Creates a window. With WS_CHILD, `parent` is its parent and the position is in the parent's
// client area; otherwise the window is a top-level window owned by `parent` (0: unowned) and the
// position is on the screen. A new child lies on top of its siblings. WM_NCCREATE and WM_CREATE
// are sent before this returns; an answer of 0 to WM_NCCREATE or -1 to WM_CREATE destroys the
// window again and the result is 0. WS_VISIBLE in the style shows the window at once.
Handle CreateWindowEx(unsigned exStyle, std::string_view className, std::string_view textAnsi,
                      unsigned style, int x, int y, int width, int height, Handle parent,
                      unsigned id = 0, void* createParam = nullptr);

// Destroys the window, its children and the top-level windows it owns: hides it, sends
// WM_DESTROY to it and then to its descendants (parents first), then WM_NCDESTROY to each
// (children first). Focus, capture and activation leave it first. Safe to call from inside any
// of its own messages; a window being destroyed receives no further messages afterwards.
bool DestroyWindow(Handle h);
bool IsWindow(Handle h);

// ---- Tree ----
Handle GetParent(Handle h);    // child: its parent; top level: 0
Handle GetOwner(Handle h);     // top level: its owner; child: 0
Handle GetTopLevel(Handle h);  // the top-level window containing h (h itself for a top level)
std::vector<Handle> GetChildren(Handle h);  // z-order, topmost first
std::vector<Handle> GetTopLevelWindows();   // z-order, topmost first
bool IsChild(Handle parent, Handle h);      // h is a descendant of parent
std::string GetClassName(Handle h);
unsigned GetWindowId(Handle h);

// ---- Styles ----
unsigned GetStyle(Handle h);
unsigned GetExStyle(Handle h);
// Set the whole style word; frame changes recompute the client area and repaint. WS_VISIBLE and
// WS_DISABLED are kept as they are (ShowWindow and EnableWindow change those).
void SetStyle(Handle h, unsigned style);
void SetExStyle(Handle h, unsigned exStyle);

// ---- Geometry ----
// Outer rectangle on the screen.
Rect GetWindowRect(Handle h);
// Outer rectangle in the parent's client area (top level: on the screen).
Rect GetWindowBounds(Handle h);
// Client rectangle: always at (0, 0).
Rect GetClientRect(Handle h);
// Where the client area starts inside the outer rectangle (the frame's left and top).
Point GetClientOrigin(Handle h);
Point ClientToScreen(Handle h, Point p);
Point ScreenToClient(Handle h, Point p);

// SetWindowPos flags and insertion points.
constexpr unsigned SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
                   SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020,
                   SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
constexpr Handle HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = 2, HWND_NOTOPMOST = 3;
// Moves, sizes, restacks, shows or hides. A change of position sends WM_MOVE, a change of size
// WM_SIZE (after the new rectangle is in place); the areas uncovered and covered are repainted.
// `insertAfter` is HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a sibling to go below.
bool SetWindowPos(Handle h, Handle insertAfter, int x, int y, int width, int height,
                  unsigned flags);
bool MoveWindow(Handle h, int x, int y, int width, int height);
// Sizes the window so that its client area is width x height (frame kept).
bool SetClientSize(Handle h, int width, int height);

// ---- Visibility, state ----
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// Answers whether the window was visible before. Sends WM_SHOWWINDOW when the visibility
// changes; showing a top-level window normally also activates it.
bool ShowWindow(Handle h, int command);
bool IsWindowVisible(Handle h);  // it and all its ancestors have WS_VISIBLE
bool IsIconic(Handle h);         // minimised
bool IsZoomed(Handle h);         // maximised
// Answers whether it was disabled before; sends WM_ENABLE on a change. A disabled window gets no
// mouse or keyboard input; disabling the focus window moves the focus away.
bool EnableWindow(Handle h, bool enable);
bool IsWindowEnabled(Handle h);  // it and all its ancestors are enabled

// ---- Text, font, colour, icon, cursor, opacity ----
// The text (caption) of a window, ANSI. SetWindowText sends WM_SETTEXT, so a subclassing
// procedure sees it; the default handling stores the text, NUL bytes included, and repaints.
bool SetWindowText(Handle h, std::string_view textAnsi);
std::string GetWindowText(Handle h);
void SetWindowFont(Handle h, const Font& font);  // then sends WM_SETFONT and repaints
Font GetWindowFont(Handle h);
// Background colour the default WM_ERASEBKGND fills with (starts as the class background).
void SetWindowColour(Handle h, Colour c);
Colour GetWindowColour(Handle h);
void SetWindowIcon(Handle h, IconHandle icon);  // sends WM_SETICON (ICON_BIG)
IconHandle GetWindowIcon(Handle h);
void SetWindowCursor(Handle h, CursorHandle cursor);  // 0: the class cursor
CursorHandle GetWindowCursor(Handle h);
// Constant opacity of a layered window (WS_EX_LAYERED): 0 transparent .. 255 opaque.
void SetLayeredWindowAlpha(Handle h, std::uint8_t alpha);
std::uint8_t GetLayeredWindowAlpha(Handle h);  // 255 for a window that is not layered

// A pointer-sized value the window's owner keeps with it.
void SetWindowUserData(Handle h, void* data);
void* GetWindowUserData(Handle h);

// ---- Procedures ----
WindowProc GetWindowProc(Handle h);
// Installs a new procedure and answers the previous one.
WindowProc SetWindowProc(Handle h, WindowProc proc);
LResult CallWindowProc(const WindowProc& proc, Handle h, unsigned msg, WParam wp, LParam lp);
// The default handling of every message (painting the background and the frame, WM_CLOSE
// destroying the window, WM_SYSCOMMAND, text storage, hit testing, activation on click, ...).
LResult DefWindowProc(Handle h, unsigned msg, WParam wp, LParam lp);

// ---- Focus, activation, capture ----
// The focus window receives the keyboard. Answers the previous focus window. Sends WM_KILLFOCUS
// to the old one, then WM_SETFOCUS to the new one; a window in an inactive top-level window
// activates that window first. A disabled or hidden window does not take the focus.
Handle SetFocus(Handle h);
Handle GetFocus();
// The active top-level window (the one that receives the keyboard). Sends WM_ACTIVATE with
// WA_INACTIVE to the old one, then WA_ACTIVE to the new one.
Handle SetActiveWindow(Handle h);
Handle GetActiveWindow();
// While a window has the capture it receives every mouse message, wherever the mouse is.
Handle SetCapture(Handle h);
bool ReleaseCapture();  // sends WM_CAPTURECHANGED to the window that had it
Handle GetCapture();

// ---- Painting ----
// Marks a rectangle of the client area (nullptr: all of it) as needing paint. Paint messages are
// generated when the message queue is empty, parents before their children.
void InvalidateRect(Handle h, const Rect* r);
void ValidateRect(Handle h, const Rect* r);
// Paints the window's invalid part now.
void UpdateWindow(Handle h);
// The invalid part of the client area (empty when the window needs no paint).
Rect GetUpdateRect(Handle h);
// Marks the whole window, frame included, for repainting.
void RedrawWindow(Handle h);

// ---- Timers ----
// Posts WM_TIMER (wParam id) every `ms` milliseconds (at least 10) while the window exists;
// setting an existing id restarts it.
bool SetTimer(Handle h, unsigned id, unsigned ms);
bool KillTimer(Handle h, unsigned id);

// ---- Hit testing ----
// The deepest visible window at a screen point (disabled ones included); 0 for none of ours.
// Top-level windows with WS_EX_TRANSPARENT (the tooltip) let the mouse through.
Handle WindowFromPoint(Point screen);

}  // namespace gui
