/*
 * Asks the X server about windows and pings them. Each public function opens its own connection
 * and closes it on return; window ids belong to the server, so they can be passed from one call to
 * the next. Without a display the answers are empty or false.
 */
#include "tests/apps/XWindows.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <memory>

namespace zn::apps_e2e {
namespace {

// Windows come and go while they are looked at; a query about one that has
// just gone must not end the test process, as Xlib's default handler would.
int IgnoreError(Display*, XErrorEvent*) {
  // The failed request still shows as a zero result of the Xlib call that waited for its reply.
  return 0;
}

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, CloseDisplay>;

DisplayConnection Connect() {
  // The handler holds for the whole process, not just for this connection.
  XSetErrorHandler(IgnoreError);
  return DisplayConnection(XOpenDisplay(nullptr));
}

// A pong is the ping sent back with its data unchanged, so the stamp tells it from a late answer
// to an earlier ping.
bool IsPong(const XEvent& event, Atom protocols, Atom ping, long stamp, Window window) {
  return event.type == ClientMessage && event.xclient.message_type == protocols &&
         static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp &&
         static_cast<Window>(event.xclient.data.l[2]) == window;
}

}  // namespace

std::vector<unsigned long> ShownTopLevelWindows() {
  std::vector<unsigned long> shown;
  const DisplayConnection display = Connect();
  if (!display) return shown;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children,
                  &count))
    return shown;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A window gone since the query yields zero here and is skipped.
    if (XGetWindowAttributes(display.get(), children[i], &attributes) &&
        attributes.map_state == IsViewable)
      shown.push_back(children[i]);
  }
  if (children) XFree(children);
  return shown;
}

std::optional<ScreenPoint> OnScreen(unsigned long window, int x, int y) {
  const DisplayConnection display = Connect();
  if (!display) return std::nullopt;
  ScreenPoint point;
  Window child = 0;
  if (!XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), x, y,
                             &point.x, &point.y, &child))
    return std::nullopt;
  return point;
}

bool AnswersPing(unsigned long window, std::chrono::milliseconds patience) {
  static std::atomic<long> lastStamp{1000};
  // Unique within the process: the first ping carries 1001, the next 1002.
  const long stamp = ++lastStamp;
  const DisplayConnection display = Connect();
  if (!display) return false;
  Display* d = display.get();
  // The answer goes to the root window, as to a window manager.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  // With an empty event mask the message goes to the client that created the window. A vanished
  // window is not noticed here: the error arrives later, is ignored, and the wait runs out.
  if (!XSendEvent(d, window, False, NoEventMask, &event)) return false;
  XFlush(d);

  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Events Xlib has already read wait in its own queue, where poll on the socket would not see
    // them, so the queue is emptied before each poll.
    while (XPending(d)) {
      XNextEvent(d, &event);
      if (IsPong(event, protocols, ping, stamp, window)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Whole milliseconds only: a remainder of 0.4 ms counts as 0 and ends the wait.
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    // The result is not needed: after an event, a timeout or a signal the loop checks the queue
    // and the time left again.
    poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace zn::apps_e2e
