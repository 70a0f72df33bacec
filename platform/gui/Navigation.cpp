/*
 * Moves the focus between tab stops by keyboard. NavigateByKey, called by DispatchMessage for key
 * presses, checks that the top-level window has navigation on and that the focus window does not
 * claim the key, then asks NextTabStop for the target. That function flattens the window tree
 * afresh on each call, so changes in visibility, enabling or tab order take effect at once.
 */
#include "platform/gui/Navigation.h"

#include <algorithm>

#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

using detail::Find;
using detail::WindowRec;

void EnableKeyboardNavigation(Handle topLevel, bool enable) {
  WindowRec* w = Find(topLevel);
  if (w && w->top) w->top->navigation = enable;
}

bool KeyboardNavigationEnabled(Handle topLevel) {
  WindowRec* w = Find(topLevel);
  return w && w->top && w->top->navigation;
}

void SetTabOrder(Handle h, int order) {
  if (WindowRec* w = Find(h)) w->tabOrder = order;
}

int GetTabOrder(Handle h) {
  WindowRec* w = Find(h);
  return w ? w->tabOrder : 0;
}

namespace {

// Windows that are not tab stops are listed too, so that a search can start from one of them.
struct Entry {
  Handle handle;
  bool stop;
};

// Every shown and enabled descendant in navigation order: siblings by tab order (creation order
// among equals), each followed by its own descendants.
void Collect(const WindowRec& parent, std::vector<Entry>& out) {
  std::vector<WindowRec*> kids;
  for (Handle h : parent.children) {
    WindowRec* c = Find(h);
    // A hidden or disabled window is left out together with its whole subtree.
    if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) kids.push_back(c);
  }
  std::stable_sort(kids.begin(), kids.end(), [](const WindowRec* a, const WindowRec* b) {
    return a->tabOrder != b->tabOrder ? a->tabOrder < b->tabOrder : a->serial < b->serial;
  });
  for (WindowRec* c : kids) {
    out.push_back({c->handle, (c->style & WS_TABSTOP) != 0});
    Collect(*c, out);
  }
}

}  // namespace

Handle NextTabStop(Handle topLevel, Handle from, bool previous) {
  WindowRec* top = Find(topLevel);
  if (!top) return 0;
  std::vector<Entry> order;
  Collect(*top, order);
  int n = static_cast<int>(order.size());
  if (n == 0) return 0;
  auto at =
      std::find_if(order.begin(), order.end(), [&](const Entry& e) { return e.handle == from; });
  // An unknown start lies just outside the list: -1 makes the first forward step land on 0, and n
  // makes the first backward step land on n - 1.
  int start = at == order.end() ? (previous ? n : -1) : static_cast<int>(at - order.begin());
  for (int step = 1; step <= n; ++step) {
    // The second modulo repairs negative remainders: with n = 4, one step back from 0 gives -1,
    // then 3. The last step returns to the start, so a sole tab stop finds itself.
    int i = ((start + (previous ? -step : step)) % n + n) % n;
    if (order[static_cast<size_t>(i)].stop) return order[static_cast<size_t>(i)].handle;
  }
  return 0;
}

namespace detail {

bool NavigateByKey(const Message& msg) {
  WindowRec* w = Find(msg.hwnd);
  WindowRec* top = w ? TopOf(w) : nullptr;
  if (!top || !top->top->navigation) return false;
  // Combinations with Ctrl or Alt are left to the window.
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  int vk = static_cast<int>(msg.wParam);
  bool previous = false;
  switch (vk) {
    case VK_TAB:
      previous = GetKeyState(VK_SHIFT) < 0;
      break;
    case VK_LEFT:
    case VK_UP:
    case VK_PRIOR:
      previous = true;
      break;
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NEXT:
      break;
    default:
      return false;
  }
  if (msg.hwnd != top->handle) {
    unsigned want = vk == VK_TAB ? DLGC_WANTTAB : DLGC_WANTARROWS;
    auto code = static_cast<unsigned>(
        SendMessage(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LParam>(&msg)));
    if (code & (want | DLGC_WANTALLKEYS)) return false;
  }
  Handle next = NextTabStop(top->handle, msg.hwnd == top->handle ? 0 : msg.hwnd, previous);
  if (!next) return false;
  SetFocus(next);
  // Tab also yields a character, which DispatchMessage discards by this value.
  if (vk == VK_TAB) S().dropChar = '\t';
  return true;
}

}  // namespace detail

}  // namespace gui
