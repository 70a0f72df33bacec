// What the tests ask of the X display directly, kept apart from them because
// Xlib's macros clash with GoogleTest's names.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace zn::apps_e2e {

// The top-level windows of the display that are shown now, in stacking order.
std::vector<unsigned long> ShownTopLevelWindows();

struct ScreenPoint {
  int x = 0;
  int y = 0;
};
// Where a point of a window's client area is on the screen.
std::optional<ScreenPoint> OnScreen(unsigned long window, int x, int y);

// Sends the window manager's ping to `window` and waits for the program's
// answer, which its event loop gives only when it is not busy.
bool AnswersPing(unsigned long window, std::chrono::milliseconds patience);

}  // namespace zn::apps_e2e
