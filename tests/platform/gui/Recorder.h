#pragma once

// A window class whose windows write every message they get into one shared log, so a test can
// check which messages arrived, in which order.

#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"

namespace gui::test {

struct Entry {
  Handle window;
  unsigned message;
  WParam wParam;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline std::vector<Entry>& Log() {
  static std::vector<Entry> log;
  return log;
}

// The log's entries of the given messages only, in order.
inline std::vector<Entry> Only(std::initializer_list<unsigned> messages) {
  std::vector<Entry> out;
  for (const Entry& e : Log()) {
    for (unsigned m : messages) {
      if (e.message == m) out.push_back(e);
    }
  }
  return out;
}

// Per-class answer to WM_GETDLGCODE, for windows that want some keys for themselves.
inline unsigned& RecorderDlgCode() {
  static unsigned code = 0;
  return code;
}

inline constexpr std::string_view kRecorderClass = "Recorder";

inline void RegisterRecorder() {
  WindowClass wc;
  wc.name = std::string(kRecorderClass);
  wc.style = CS_DBLCLKS;
  wc.proc = [](Handle h, unsigned msg, WParam wp, LParam lp) -> LResult {
    Log().push_back({h, msg, wp});
    if (msg == WM_GETDLGCODE) return RecorderDlgCode();
    return DefWindowProc(h, msg, wp, lp);
  };
  RegisterWindowClass(std::move(wc));
  Log().clear();
  RecorderDlgCode() = 0;
}

inline Handle MakeTop(int x = 100, int y = 100, int w = 300, int h = 200,
                      unsigned style = WS_OVERLAPPEDWINDOW) {
  return CreateWindowEx(0, kRecorderClass, "top", style, x, y, w, h, 0);
}

inline Handle MakeChild(Handle parent, int x, int y, int w, int h, unsigned extra = 0) {
  return CreateWindowEx(0, kRecorderClass, "child", WS_CHILD | WS_VISIBLE | extra, x, y, w, h,
                        parent);
}

}  // namespace gui::test
