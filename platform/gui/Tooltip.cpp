/*
 * Keeps one balloon window for the program and a text for each tool window. Relayed mouse messages
 * choose the hovered tool and start the show timer; when it fires, TooltipProc shows the balloon,
 * and the hide timer, a press or a move off the tool hides it. ShowBalloon skips the delay. The
 * texts and the hovered tool live in Tools, the tool whose balloon is up in the Tooltip itself.
 * Relayed messages do nothing until Instance has created the window.
 */
#include "platform/gui/Tooltip.h"

#include <cairo.h>

#include <algorithm>
#include <map>

#include "platform/gui/Application.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

// Lets the free functions here create the Tooltip and set its shownTool_. `instance` owns the
// object and is null before the first Instance call and after the window is gone.
struct TooltipAccess {
  static Tooltip* instance;
  static Tooltip* Make(Handle h) { return new Tooltip(h); }
  static void Destroy() {
    delete instance;
    instance = nullptr;
  }
  static void SetShown(Tooltip& t, Handle tool) { t.shownTool_ = tool; }
};
Tooltip* TooltipAccess::instance = nullptr;

namespace {

constexpr unsigned kShowTimer = 1;
constexpr unsigned kHideTimer = 2;
constexpr unsigned kInitialDelayMs = 500;
constexpr unsigned kAutoPopMs = 10000;
constexpr int kPadding = 8;
// Height of the strip above the balloon's body that holds the stem.
constexpr int kStem = 12;
constexpr int kStemX = 14;  // where the stem's point lies from the balloon's left
constexpr int kMaxTextWidth = 300;
constexpr double kPi = 3.14159265358979323846;

struct Tools {
  std::map<Handle, std::string> texts;
  Handle hover = 0;  // the tool under the mouse
};

Tools& ToolsOf() {
  static Tools tools;
  return tools;
}

Font TipFont() {
  return Font{};
}

// The width limit, font and flags must match those PaintBalloon draws with, or the text would wrap
// differently from the size measured here.
Size MeasureTip(const std::string& text) {
  Bitmap scratch(1, 1);
  Canvas c(scratch);
  c.SetFont(TipFont());
  Rect r = Rect::FromSize(0, 0, kMaxTextWidth, 0);
  c.DrawText(text, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return {r.Width(), r.Height()};
}

void Hide(Tooltip& tip) {
  KillTimer(tip.handle(), kHideTimer);
  if (!tip.shownTool()) return;
  // Cleared before the window is hidden, so a call to Hide made meanwhile finds nothing left to
  // do.
  TooltipAccess::SetShown(tip, 0);
  ShowWindow(tip.handle(), SW_HIDE);
}

// Shows the balloon with its stem at `target` (screen coordinates), kept on the screen.
void ShowAt(Tooltip& tip, Handle tool, const std::string& textAnsi, Point target) {
  Size text = MeasureTip(textAnsi);
  // A text of 100 by 16 gives a window of 116 by 44, the stem's strip included.
  int width = text.cx + 2 * kPadding;
  int height = text.cy + 2 * kPadding + kStem;
  Size screen = ScreenSize();
  // The inner max keeps clamp's upper bound from falling below 0 when the balloon is larger than
  // the screen. Near an edge the balloon slides and its stem no longer meets the target: on a
  // screen 1920 wide, a width of 116 and target.x 1900 give x = 1804, not 1886.
  int x = std::clamp(target.x - kStemX, 0, std::max(0, screen.cx - width));
  int y = std::clamp(target.y, 0, std::max(0, screen.cy - height));
  // PaintBalloon reads the text back from the window, so it is set before showing.
  SetWindowText(tip.handle(), textAnsi);
  TooltipAccess::SetShown(tip, tool);
  SetWindowPos(tip.handle(), HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Needed when a new text leaves the window's place and size as they were.
  InvalidateRect(tip.handle(), nullptr);
  // Setting a running timer again restarts its period, so each showing gets the full time.
  SetTimer(tip.handle(), kHideTimer, kAutoPopMs);
}

void Show(Tooltip& tip, Handle tool) {
  auto it = ToolsOf().texts.find(tool);
  if (it == ToolsOf().texts.end()) return;
  Point cursor = GetCursorPos();
  ShowAt(tip, tool, it->second, {cursor.x - 16 + kStemX, cursor.y + 4});
}

void PaintBalloon(Handle h, Canvas& c) {
  cairo_t* cr = c.cairo();
  Rect client = GetClientRect(h);
  cairo_save(cr);
  // Clears colour and alpha, so nothing of an earlier shape stays outside the outline.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);

  // Half-pixel coordinates centre the one-pixel outline on whole pixels, which keeps its straight
  // edges sharp.
  double l = 0.5;
  double t = kStem + 0.5;
  double r = client.right - 0.5;
  double b = client.bottom - 0.5;
  double rad = 6;
  cairo_new_path(cr);
  cairo_move_to(cr, l + rad, t);
  cairo_line_to(cr, 12, t);
  cairo_line_to(cr, kStemX, 0.5);  // the stem points at the mouse
  cairo_line_to(cr, 26, t);
  cairo_arc(cr, r - rad, t + rad, rad, -kPi / 2, 0);
  cairo_arc(cr, r - rad, b - rad, rad, 0, kPi / 2);
  cairo_arc(cr, l + rad, b - rad, rad, kPi / 2, kPi);
  cairo_arc(cr, l + rad, t + rad, rad, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  Colour bk = SysColour(COLOR_INFOBK);
  cairo_set_source_rgb(cr, RedOf(bk) / 255.0, GreenOf(bk) / 255.0, BlueOf(bk) / 255.0);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);

  c.SetFont(TipFont());
  c.SetTextColour(SystemColour(COLOR_INFOTEXT));
  c.SetTransparentText(true);
  Rect text{kPadding, kStem + kPadding, client.right - kPadding, client.bottom - kPadding};
  c.DrawText(GetWindowText(h), text, DT_WORDBREAK | DT_NOPREFIX);
}

LResult TooltipProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  Tooltip* tip = TooltipAccess::instance;
  switch (msg) {
    case WM_TIMER:
      if (!tip) return 0;
      if (wp == kShowTimer) {
        // Timers repeat until killed; this one is meant to fire once per hover.
        KillTimer(h, kShowTimer);
        Handle tool = ToolsOf().hover;
        // The tool may have been removed or hidden during the delay.
        if (tool && IsWindowVisible(tool)) Show(*tip, tool);
      } else if (wp == kHideTimer) {
        Hide(*tip);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      HandlePaint(h, wp, [h](Canvas& c) { PaintBalloon(h, c); });
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

namespace detail {

void RegisterTooltipClass() {
  WindowClass wc;
  wc.name = std::string(kTooltipClass);
  wc.proc = TooltipProc;
  RegisterWindowClass(std::move(wc));
}

// Follows the mouse from tool to tool. A window without a text counts as no tool, so moving onto
// one hides the balloon; messages over the balloon itself are ignored.
void RelayMouseToTooltip(Handle target, unsigned msg) {
  Tooltip* tip = TooltipAccess::instance;
  if (!tip || target == tip->handle()) return;
  Tools& tools = ToolsOf();
  if (msg != WM_MOUSEMOVE && msg != WM_MOUSELEAVE) {
    // Any press hides the balloon until the mouse comes to a tool again.
    Hide(*tip);
    KillTimer(tip->handle(), kShowTimer);
    tools.hover = 0;
    return;
  }
  Handle tool = msg == WM_MOUSEMOVE && tools.texts.count(target) ? target : 0;
  // A leave message may come after the move onto the next tool, and must not cancel that tool's
  // delay.
  if (msg == WM_MOUSELEAVE && target != tools.hover) return;
  // Moves within one tool do not restart the delay, nor bring back a balloon that timed out. After
  // a press hover is 0, so the next move over the same tool starts afresh.
  if (tool == tools.hover) return;
  Hide(*tip);
  KillTimer(tip->handle(), kShowTimer);
  tools.hover = tool;
  if (tool) SetTimer(tip->handle(), kShowTimer, kInitialDelayMs);
}

// Deletes the Tooltip along with its window and forgets all tools. References from Instance are
// dead after this; the next Instance call starts with no tools.
void TooltipWindowGone(Handle h) {
  if (TooltipAccess::instance && TooltipAccess::instance->handle() == h) {
    TooltipAccess::Destroy();
    ToolsOf() = Tools{};
  }
}

// A show timer still running for this tool is left alone: it finds hover 0 and shows nothing.
void TooltipToolGone(Handle h) {
  if (Tooltip* tip = TooltipAccess::instance; tip && tip->shownTool() == h) Hide(*tip);
  Tools& tools = ToolsOf();
  if (!tools.texts.erase(h)) return;
  if (tools.hover == h) tools.hover = 0;
}

}  // namespace detail

// Creates the window on first use, hidden and owned by the application's window if there is one.
// Until CreateWindowEx returns, `instance` is null, which TooltipProc allows for.
Tooltip& Tooltip::Instance() {
  if (!TooltipAccess::instance) {
    Application* app = Application::Instance();
    Handle h = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, kTooltipClass,
                              "", WS_POPUP, 0, 0, 1, 1, app ? app->handle() : 0);
    TooltipAccess::instance = TooltipAccess::Make(h);
  }
  return *TooltipAccess::instance;
}

Tooltip* Tooltip::Existing() {
  return TooltipAccess::instance;
}

// Sets or replaces the text; an empty one removes the tool. If the tool's balloon is up, it is
// shown again at once with the new text, at the current mouse position.
void Tooltip::AddTool(Handle window, std::string_view textAnsi) {
  if (textAnsi.empty()) {
    RemoveTool(window);
    return;
  }
  if (!IsWindow(window)) return;
  ToolsOf().texts[window] = std::string(textAnsi);
  if (shownTool_ == window) Show(*this, window);
}

void Tooltip::RemoveTool(Handle window) {
  Tools& tools = ToolsOf();
  tools.texts.erase(window);
  if (tools.hover == window) {
    tools.hover = 0;
    KillTimer(handle_, kShowTimer);
  }
  if (shownTool_ == window) Hide(*this);
}

bool Tooltip::HasTool(Handle window) const {
  return ToolsOf().texts.count(window) != 0;
}

// Empty means no tool, since AddTool stores no empty text.
std::string Tooltip::ToolText(Handle window) const {
  auto it = ToolsOf().texts.find(window);
  return it == ToolsOf().texts.end() ? std::string() : it->second;
}

int Tooltip::ToolCount() const {
  return static_cast<int>(ToolsOf().texts.size());
}

// The window need not be a tool, and the text is not kept for later hovering. A pending hover is
// cancelled so that it does not replace this balloon.
void Tooltip::ShowBalloon(Handle window, std::string_view textAnsi) {
  if (!IsWindow(window) || textAnsi.empty()) return;
  KillTimer(handle_, kShowTimer);
  const Rect client = GetClientRect(window);
  // The stem points at the window's lower edge, 16 pixels in, or at the middle of a window
  // narrower than 32: width 20 gives 10.
  const Point target =
      ClientToScreen(window, {std::min(kStemX + 2, client.Width() / 2), client.bottom});
  ShowAt(*this, window, std::string(textAnsi), target);
}

void Tooltip::HideBalloon(Handle window) {
  // Leaves another window's balloon alone. 0 is ruled out because shownTool_ is 0 when nothing is
  // shown.
  if (window && shownTool_ == window) Hide(*this);
}

}  // namespace gui
