#include "tests/platform/gui/GtkTestSupport.h"

#include <chrono>
#include <cstdio>

#include "platform/gui/Form.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"

namespace gui::test {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  // A hidden window's timer wakes the loop regularly, so the deadline is noticed.
  Handle ticker = CreateWindowEx(0, kFormClass, "", WS_POPUP, 0, 0, 1, 1, 0);
  SetTimer(ticker, 1, 20);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    Message m;
    if (!GetMessage(m)) {
      if (m.message == WM_QUIT) PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    DispatchMessage(m);
  }
  DestroyWindow(ticker);
  return done();
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace gui::test
