/*
 * Turns scripted user actions into the toolkit's host events and lets the resulting pixels be read
 * back. The free functions find the current host through Headless() and report input through the
 * Host* entry points, while RunUntilIdle and AdvanceTime dispatch what follows from it. A caption
 * drag, the virtual clock and the queue of idle actions are kept in the host object. While a drag
 * is recorded there, mouse input takes a different path.
 */
#include "platform/gui/Headless.h"

#include <cairo.h>

#include <algorithm>
#include <deque>

#include "platform/gui/HostBackend.h"
#include "platform/gui/Keys.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"
#include "platform/os/CodePage.h"

namespace gui {

namespace detail {

namespace {

// The headless host: top-level windows exist only as their surfaces; it is its own window
// manager (it moves windows for caption drags) and its clock runs only when told to.
class HeadlessHost final : public HostBackend {
 public:
  HostKind kind() const override { return HostKind::Headless; }
  bool DrawsFrames() const override { return false; }
  void CreateNative(Handle) override {}
  // Forgets a drag of this window, so a later MoveMouse does not go on moving a destroyed handle.
  void DestroyNative(Handle top) override {
    if (drag.window == top) drag = {};
  }
  void ShowNative(Handle, bool, bool) override {}
  void SyncGeometry(Handle) override {}
  void SyncAttributes(Handle) override {}
  void Present(Handle, const Rect&) override {}
  void SetCursorShape(Handle, CursorHandle) override {}
  // Stores where in the window the mouse took hold. With the window's left edge at 100 and the
  // cursor at 130, grab.x is 30, and MoveMouse to x 200 then puts the left edge at 170.
  void BeginMoveDrag(Handle top, int button) override {
    Rect r = GetWindowRect(top);
    Point cursor = GetCursorPos();
    drag = {top, button, {cursor.x - r.left, cursor.y - r.top}};
  }
  void RequestActivation(Handle) override {}
  int DpiX() const override { return 96; }
  int DpiY() const override { return 96; }
  int WindowScaleFactor() const override { return 1; }
  Size ScreenSize() const override { return {1280, 1024}; }
  unsigned long long NowMs() const override { return now; }

  // The order of the cases matters: a poll (0) neither runs an action nor moves the clock, and a
  // scheduled action goes before any time passes. A positive timeout is added to the clock at
  // once. A negative one with no action left answers false, since nothing could end that wait.
  bool Wait(long long timeoutMs) override {
    if (timeoutMs == 0) return true;
    if (!idle.empty()) {
      // Taken off the queue before it runs, so an action that waits again does not find itself at
      // the front.
      auto action = std::move(idle.front());
      idle.pop_front();
      action();
      return true;
    }
    if (timeoutMs > 0) {
      now += static_cast<unsigned long long>(timeoutMs);
      return true;
    }
    return false;
  }

  struct Drag {
    Handle window = 0;
    int button = 0;
    Point grab;  // the mouse's offset from the window's corner
  } drag;
  unsigned long long now = 0;
  std::deque<std::function<void()>> idle;
};

// Null when no host is started or another kind is running; the callers use this as their guard.
HeadlessHost* Headless() {
  return dynamic_cast<HeadlessHost*>(Host());
}

int ButtonVk(int button) {
  return button == 1 ? VK_LBUTTON : button == 2 ? VK_RBUTTON : VK_MBUTTON;
}

// The character a key types on a US layout with the modifiers held now; -1 for none.
int CharFor(int vk) {
  bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  bool ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
  // Ctrl is tested first, so Shift makes no difference to it: Ctrl+C gives 'C' - 'A' + 1 = 3, and
  // Ctrl with a non-letter types nothing.
  if (ctrl) return vk >= 'A' && vk <= 'Z' ? vk - 'A' + 1 : -1;
  if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk + ('a' - 'A');
  // The string is indexed by the digit, so Shift+2 picks the entry at index 2, '@'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return '0' + (vk - VK_NUMPAD0);
  struct Punct {
    int vk;
    char plain;
    char shifted;
  };
  static const Punct kPunct[] = {
      {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
      {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
      {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
      {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},     {VK_MULTIPLY, '*', '*'},
      {VK_ADD, '+', '+'},       {VK_SUBTRACT, '-', '-'},   {VK_DECIMAL, '.', '.'},
      {VK_DIVIDE, '/', '/'},    {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},
      {VK_TAB, '\t', '\t'},     {VK_BACK, '\b', '\b'},     {VK_ESCAPE, 27, 27},
  };
  for (const Punct& p : kPunct) {
    if (p.vk == vk) return shift ? p.shifted : p.plain;
  }
  return -1;
}

}  // namespace

std::unique_ptr<HostBackend> MakeHeadlessHost() {
  return std::make_unique<HeadlessHost>();
}

}  // namespace detail

namespace headless {

void MoveMouse(Point screen) {
  detail::HeadlessHost* host = detail::Headless();
  if (!host) return;
  if (host->drag.window) {
    // HostMouseMove is not called during a drag, so the cursor is stored here. The window keeps
    // its size, stacking and activation; the two zero sizes are ignored because of SWP_NOSIZE.
    detail::S().cursor = screen;
    SetWindowPos(host->drag.window, 0, screen.x - host->drag.grab.x, screen.y - host->drag.grab.y,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  detail::HostMouseMove(screen);
}

void PressButton(int button) {
  if (!detail::Headless()) return;
  detail::HostMouseButton(GetCursorPos(), button, true);
}

void ReleaseButton(int button) {
  detail::HeadlessHost* host = detail::Headless();
  if (!host) return;
  // Only the button that began the drag ends it; another button is reported as usual.
  if (host->drag.window && host->drag.button == button) {
    // The end of a caption drag belongs to the move, not to a window.
    host->drag = {};
    // This path returns before HostMouseButton, so both key tables are cleared here; otherwise the
    // button would still read as held.
    detail::S().keys[detail::ButtonVk(button)] = 0;
    detail::S().asyncKeys[detail::ButtonVk(button)] = 0;
    return;
  }
  detail::HostMouseButton(GetCursorPos(), button, false);
}

void Click(Handle window, Point client, int button) {
  MoveMouse(ClientToScreen(window, client));
  PressButton(button);
  ReleaseButton(button);
}

void DoubleClick(Handle window, Point client, int button) {
  Click(window, client, button);
  Click(window, client, button);
}

void Wheel(int delta) {
  if (detail::Headless()) detail::HostMouseWheel(GetCursorPos(), delta);
}

void PressKey(int vk) {
  if (!detail::Headless()) return;
  // The key goes down before CharFor reads the modifiers, so characters follow the state after
  // this press.
  detail::HostKey(vk, true);
  int ch = detail::CharFor(vk);
  if (ch >= 0) detail::HostChar(static_cast<char>(ch));
}

void ReleaseKey(int vk) {
  if (detail::Headless()) detail::HostKey(vk, false);
}

void TapKey(int vk) {
  PressKey(vk);
  ReleaseKey(vk);
}

void TypeText(std::string_view utf8) {
  if (!detail::Headless()) return;
  for (char c : os::Utf8ToAnsi(utf8)) detail::HostChar(c);
}

void RequestClose(Handle topLevel) {
  if (detail::Headless()) detail::HostCloseRequest(topLevel);
}

void Activate(Handle topLevel) {
  if (detail::Headless()) detail::HostActivated(topLevel, true);
}

void RunUntilIdle() {
  if (!detail::Headless()) return;
  Message m;
  while (PeekMessage(m)) {
    if (m.message == WM_QUIT) {
      // Left for the loop that is meant to end.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    DispatchMessage(m);
  }
}

void AdvanceTime(unsigned ms) {
  detail::HeadlessHost* host = detail::Headless();
  if (!host) return;
  // The target is fixed before anything runs. From 0 with ms 100 and a timer due at 40 that is set
  // again for 80, the clock stops at 40, 80 and 100.
  unsigned long long target = host->now + ms;
  RunUntilIdle();
  for (;;) {
    unsigned long long next = target;
    // An overdue timer counts as due now, so it cannot pull the clock back.
    for (const auto& t : detail::S().timers) next = std::min(next, std::max(t.due, host->now));
    host->now = next;
    // Runs before the exit test, so a timer due exactly at the target still gets its turn.
    RunUntilIdle();
    if (next >= target) break;
  }
}

unsigned long long Now() {
  detail::HeadlessHost* host = detail::Headless();
  return host ? host->now : 0;
}

void WhenIdle(std::function<void()> action) {
  if (detail::HeadlessHost* host = detail::Headless()) host->idle.push_back(std::move(action));
}

Bitmap Render(Handle window) {
  detail::PaintAllNow();
  detail::WindowRec* w = detail::Find(window);
  detail::WindowRec* top = w ? detail::TopOf(w) : nullptr;
  if (!top || !top->top->surface) return {};
  Point origin = detail::SurfaceOrigin(*top);
  // A top-level window takes its whole surface. A child takes its visible part, shifted from the
  // top window's coordinates to the surface's: with the origin at x 10, a left edge of 30 becomes
  // column 20.
  Rect area = w == top ? Rect::FromSize(0, 0, cairo_image_surface_get_width(top->top->surface),
                                        cairo_image_surface_get_height(top->top->surface))
                       : detail::VisibleOuterInTop(*w).Offset(-origin.x, -origin.y);
  if (area.Empty()) return {};
  cairo_surface_t* s = top->top->surface;
  // Cairo requires a flush before the pixels are read directly, so that pending drawing is in
  // them.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  // The stride is in bytes and may exceed four times the width, so rows are located by it.
  int stride = cairo_image_surface_get_stride(s);
  std::uint32_t alpha = GetLayeredWindowAlpha(top->handle);
  Bitmap out(area.Width(), area.Height());
  for (int y = 0; y < area.Height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        data + static_cast<size_t>(y + area.top) * static_cast<size_t>(stride));
    for (int x = 0; x < area.Width(); ++x) {
      std::uint32_t p = row[x + area.left];
      if (alpha != 255) {
        // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. All four
        // channels are scaled alike, alpha included.
        auto scale = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
        p = (scale(p >> 24) << 24) | (scale((p >> 16) & 0xFF) << 16) |
            (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
      }
      out.SetPixel(x, y, p);
    }
  }
  return out;
}

bool RenderToPng(Handle window, const std::string& pathUtf8) {
  return Render(window).SavePng(pathUtf8);
}

}  // namespace headless

}  // namespace gui
