#pragma once

// Host selection. The toolkit code is the same on every host; the host provides the top-level
// windows, the input and the screen: GTK 3 (X11 or Wayland) for real windows, headless (in
// memory, see Headless.h) for tests.

namespace gui {

enum class HostKind { Gtk, Headless };

enum class HostStart {
  kStarted,         // the host is ready
  kNoDisplay,       // GTK could not open a display (no DISPLAY / WAYLAND_DISPLAY, or it refused)
  kAlreadyStarted,  // a host is running already; nothing changed
};

// Starts the toolkit on a host. Must come before any window is created.
HostStart StartHost(HostKind kind);
// Destroys every window, releases the application object and the tooltip, drops queued
// messages and timers, and stops the host; StartHost may be called again afterwards.
void StopHost();
bool HostStarted();
HostKind CurrentHost();  // meaningful only while a host is started

}  // namespace gui
