#pragma once

// Watches the X display for a process's first top-level window to be mapped,
// as a user would first see it. Kept apart from the benchmarks because Xlib's
// macros clash with other headers.

#include <sys/types.h>

#include <memory>

class MapWatch {
 public:
  // Starts listening before the process exists, so no map is missed. Empty
  // when the display cannot be opened.
  static std::unique_ptr<MapWatch> Open();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Waits until a top-level window of `pid` is mapped; false after timeoutMs.
  // Answers the window through `window`.
  bool WaitForMap(pid_t pid, int timeoutMs, unsigned long& window);
  // What a window manager's close button sends: WM_DELETE_WINDOW.
  void RequestClose(unsigned long window);

 private:
  struct State;
  explicit MapWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
