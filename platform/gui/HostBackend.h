#pragma once

// Internal: what the toolkit needs from a host, and the entry points through which a host
// reports its events. Not for use outside platform/gui.

#include <memory>

#include "platform/gui/Geometry.h"
#include "platform/gui/Host.h"
#include "platform/gui/Types.h"

namespace gui::detail {

class HostBackend {
 public:
  virtual ~HostBackend() = default;
  virtual HostKind kind() const = 0;

  // Whether the host (its window manager) draws the frames of top-level windows. When it does,
  // a top-level window's surface covers its client area only.
  virtual bool DrawsFrames() const = 0;

  // A top-level window's native counterpart, created when the window is first shown.
  virtual void CreateNative(Handle top) = 0;
  virtual void DestroyNative(Handle top) = 0;
  virtual void ShowNative(Handle top, bool show, bool activate) = 0;
  // The window's rectangle, style, caption, icon, opacity, state or stacking changed.
  virtual void SyncGeometry(Handle top) = 0;
  virtual void SyncAttributes(Handle top) = 0;
  // Part of the window's surface (surface coordinates) has new pixels.
  virtual void Present(Handle top, const Rect& surfaceRect) = 0;
  virtual void SetCursorShape(Handle top, CursorHandle cursor) = 0;
  // The user moves the window with the mouse button held (a caption drag).
  virtual void BeginMoveDrag(Handle top, int button) = 0;
  // The window should receive the keyboard (the window manager's focus).
  virtual void RequestActivation(Handle top) = 0;

  // The screen's pixels per inch. The toolkit works in logical pixels of 96 per inch; a host
  // whose screen has more shows every window enlarged by DeviceScale(), so text and controls grow
  // together.
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
  // The whole factor by which the host's own windowing enlarges every window besides (GTK's
  // GDK_SCALE or the desktop's scaling); 1 where it has none.
  virtual int WindowScaleFactor() const = 0;
  // In logical pixels.
  virtual Size ScreenSize() const = 0;
  virtual unsigned long long NowMs() const = 0;

  // Handles the host's pending events, waiting up to timeoutMs for one when there is none
  // (0: do not wait, -1: wait as long as it takes). Answers false when no event can ever come.
  virtual bool Wait(long long timeoutMs) = 0;
};

HostBackend* Host();  // nullptr when no host is started

// Device pixels per logical pixel on the current host (1 without one). Never below 1: a screen
// coarser than 96 dpi shows windows at their logical size, as the classic desktop does.
double DeviceScale();
// Pixels of a top-level window's surface per logical pixel: the device scale times the host's
// window scale factor, so the paint is as sharp as the screen.
double SurfaceScale();
std::unique_ptr<HostBackend> MakeGtkHost(bool& noDisplay);
std::unique_ptr<HostBackend> MakeHeadlessHost();

// ---- Events from the host ----
// Positions and sizes are screen coordinates of the toolkit's own model (logical pixels).
void HostMouseMove(Point screen);
void HostMouseButton(Point screen, int button, bool down);
void HostMouseWheel(Point screen, int delta);
// The mouse left every window of ours.
void HostMouseLeave();
void HostKey(int vk, bool down);
void HostChar(char ansi);
// The window manager's close button on a top-level window.
void HostCloseRequest(Handle top);
// The window manager gave the keyboard to this window, or took it away.
void HostActivated(Handle top, bool active);
// The window manager moved the window (outer top-left) or resized its client area.
void HostMoved(Handle top, Point outerTopLeft);
void HostResized(Handle top, Size client);
void HostStateChanged(Handle top, bool minimized, bool maximized);

}  // namespace gui::detail
