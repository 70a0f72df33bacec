/*
 * Finds a process's window by listening for map events on the root window and comparing the
 * process id stored on each mapped window. Open must come before the process is started;
 * WaitForMap then drains the events queued on that connection, and the window it answers can be
 * passed to RequestClose. All of them share the one display connection, which the destructor
 * closes.
 */
#include "bench/forms/MapWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

struct MapWatch::State {
  Display* display = nullptr;
  Atom pidAtom = 0;
};

std::unique_ptr<MapWatch> MapWatch::Open() {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(nullptr);
  if (!state->display) return nullptr;
  state->pidAtom = XInternAtom(state->display, "_NET_WM_PID", False);
  XSelectInput(state->display, DefaultRootWindow(state->display), SubstructureNotifyMask);
  // Makes the X server take in the event selection before Open returns; left in Xlib's buffer, it
  // could arrive after the new process had mapped its window.
  XSync(state->display, False);
  return std::unique_ptr<MapWatch>(new MapWatch(std::move(state)));
}

MapWatch::MapWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

MapWatch::~MapWatch() {
  XCloseDisplay(state_->display);
}

namespace {

// The _NET_WM_PID a client put on its window, or -1.
long WindowPid(Display* display, Window window, Atom pidAtom) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

}  // namespace

bool MapWatch::WaitForMap(pid_t pid, int timeoutMs, unsigned long& window) {
  Display* display = state_->display;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Drained before polling, because events Xlib has already read no longer make the socket
    // readable.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      // Override-redirect windows are typically menus and tooltips, not a form.
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      if (WindowPid(display, event.xmap.window, state_->pidAtom) != pid) continue;
      window = event.xmap.window;
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // The result is not needed: data, a timeout or a signal all lead back to the queue and the
    // deadline.
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

void MapWatch::RequestClose(unsigned long window) {
  Display* display = state_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // Nothing else is read from this connection afterwards, so without a flush the message could
  // stay in the buffer.
  XFlush(display);
}
