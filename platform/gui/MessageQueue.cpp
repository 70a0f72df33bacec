/*
 * Feeds the program's loops with messages and routes them to their windows. PostMessage fills a
 * queue in the shared state, GetMessage and PeekMessage both draw from it through NextMessage,
 * which makes quit, paint and timer messages on demand, and DispatchMessage hands the result on
 * after tooltip, activation and keyboard navigation work. RunModalLoop nests the same cycle, with
 * a frame on the modal stack that EndModalLoop marks as finished.
 */
#include "platform/gui/MessageQueue.h"

#include <algorithm>

#include "platform/gui/HostBackend.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

using detail::Find;
using detail::S;

bool PostMessage(Handle h, unsigned msg, WParam wp, LParam lp) {
  if (h != 0 && !Find(h)) return false;
  auto& queue = S().queue;
  // Only the latest position of a run of mouse moves matters.
  if (msg == WM_MOUSEMOVE && !queue.empty() && queue.back().message == WM_MOUSEMOVE &&
      queue.back().hwnd == h) {
    // Only the last entry is replaced, so a click queued between two moves keeps its place and
    // both moves survive.
    queue.back() = {h, msg, wp, lp};
    return true;
  }
  queue.push_back({h, msg, wp, lp});
  return true;
}

void PostQuitMessage(int exitCode) {
  // A flag rather than a queue entry: messages already posted are still taken first, and a second
  // call before then just replaces the exit code.
  S().quitPending = true;
  S().quitCode = exitCode;
}

namespace {

bool TakeDueTimer(Message& m) {
  unsigned long long now = detail::Host()->NowMs();
  for (auto& t : S().timers) {
    if (t.due <= now) {
      // Rearmed from the present time, so a late timer does not catch up: due at 1000 with
      // interval 100 and taken at 1350, it fires once and is next due at 1450.
      t.due = now + t.interval;
      m = {t.window, WM_TIMER, t.id, 0};
      return true;
    }
  }
  return false;
}

long long UntilNextTimer() {
  // -1 means that no timer exists, while 0 means that one is already due.
  if (S().timers.empty()) return -1;
  unsigned long long now = detail::Host()->NowMs();
  unsigned long long next = S().timers.front().due;
  for (const auto& t : S().timers) next = std::min(next, t.due);
  return next <= now ? 0 : static_cast<long long>(next - now);
}

// Posted messages first, then the quit request, then paint, then timers; waits in the host
// only when none of them is there.
bool NextMessage(Message& m, bool wait) {
  for (;;) {
    detail::HostBackend* host = detail::Host();
    if (!host) {
      m = {};
      return false;
    }
    if (S().queue.empty()) host->Wait(0);
    while (!S().queue.empty()) {
      m = S().queue.front();
      S().queue.pop_front();
      detail::TakeInputKeyState(m);
      if (m.hwnd == 0 || Find(m.hwnd)) return true;
    }
    // Clearing the flag means WM_QUIT is handed out once, so a nested loop that takes it must post
    // it again.
    if (S().quitPending) {
      S().quitPending = false;
      m = {0, WM_QUIT, static_cast<WParam>(S().quitCode), 0};
      return true;
    }
    if (detail::WindowRec* w = detail::FirstWindowNeedingPaint()) {
      m = {w->handle, WM_PAINT, 0, 0};
      return true;
    }
    if (TakeDueTimer(m)) return true;
    if (!wait) return false;
    // The wait may have changed the state, so everything is checked afresh. Giving up needs a
    // failed wait and no source left, not even a future timer.
    if (!host->Wait(UntilNextTimer()) && S().queue.empty() && !S().quitPending &&
        !detail::FirstWindowNeedingPaint() && UntilNextTimer() < 0) {
      m = {};
      return false;
    }
  }
}

bool IsMouseButtonDown(unsigned msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

bool IsInput(unsigned msg) {
  return (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR) ||
         (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) ||
         (msg >= WM_NCMOUSEMOVE && msg <= WM_NCLBUTTONDBLCLK);
}

}  // namespace

bool GetMessage(Message& msg) {
  if (!NextMessage(msg, true)) return false;
  return msg.message != WM_QUIT;
}

bool PeekMessage(Message& msg) {
  return NextMessage(msg, false);
}

LResult DispatchMessage(const Message& msg) {
  detail::WindowRec* w = Find(msg.hwnd);
  if (!w) return 0;
  if (msg.message == WM_PAINT) {
    // The window may have been painted since this message was made, so the need is tested again.
    if (detail::NeedsPaint(*w)) detail::PaintWindowNow(*w);
    return 0;
  }
  if (msg.message == WM_MOUSELEAVE) detail::RelayMouseToTooltip(msg.hwnd, msg.message);
  if (IsInput(msg.message)) {
    if (!IsWindowEnabled(msg.hwnd)) return 0;
    if (IsMouseButtonDown(msg.message)) {
      detail::WindowRec* top = detail::TopOf(w);
      if (top && S().active != top->handle) detail::Activate(top->handle, WA_CLICKACTIVE, false);
      detail::RelayMouseToTooltip(msg.hwnd, msg.message);
    } else if (msg.message == WM_MOUSEMOVE) {
      detail::RelayMouseToTooltip(msg.hwnd, msg.message);
    } else if (msg.message == WM_KEYDOWN) {
      // A new key press cancels a pending drop, so that a character from a later key is not
      // swallowed.
      S().dropChar = -1;
      if (detail::NavigateByKey(msg)) return 0;
    } else if (msg.message == WM_CHAR && S().dropChar >= 0 &&
               static_cast<int>(msg.wParam & 0xFF) == S().dropChar) {
      S().dropChar = -1;
      return 0;
    }
    // Activation, tooltips and navigation can run other code that destroys the window, so the
    // earlier pointer is not reused.
    w = Find(msg.hwnd);
    if (!w) return 0;
  }
  return detail::CallProc(*w, msg.message, msg.wParam, msg.lParam);
}

int RunModalLoop(Handle window) {
  if (!Find(window)) return IDCANCEL;
  S().modal.push_back({window, false, 0});
  // An index stays right when a nested loop pushes its own frame above this one.
  size_t frame = S().modal.size() - 1;
  std::vector<Handle> disabled;
  for (Handle t : S().topLevels) {
    detail::WindowRec* w = Find(t);
    // Windows that are already disabled stay off the list, so an inner loop does not re-enable
    // what an outer one disabled.
    if (!w || t == window || w->top->neverNative || (w->style & WS_DISABLED)) continue;
    disabled.push_back(t);
  }
  for (Handle t : disabled) EnableWindow(t, false);
  ShowWindow(window, SW_SHOW);

  int result = IDCANCEL;
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    // Tested before fetching, so a result set during the last dispatch ends the loop without
    // waiting for another message.
    if (S().modal[frame].ended) {
      result = S().modal[frame].result;
      break;
    }
    Message m;
    if (!GetMessage(m)) {
      if (m.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(m.wParam);
      }
      break;
    }
    DispatchMessage(m);
  }
  S().modal.erase(S().modal.begin() + static_cast<std::ptrdiff_t>(frame));
  for (Handle t : disabled) EnableWindow(t, true);
  if (quit) PostQuitMessage(quitCode);
  return result;
}

void EndModalLoop(Handle window, int result) {
  // Searches from the innermost frame and skips ended ones. It only marks the frame; the loop
  // leaves once control returns to it.
  for (auto it = S().modal.rbegin(); it != S().modal.rend(); ++it) {
    if (it->window == window && !it->ended) {
      it->ended = true;
      it->result = result;
      return;
    }
  }
}

bool IsInModalLoop(Handle window) {
  return std::any_of(S().modal.begin(), S().modal.end(),
                     [&](const detail::ModalFrame& f) { return f.window == window && !f.ended; });
}

}  // namespace gui
