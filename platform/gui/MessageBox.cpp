#include "platform/gui/MessageBox.h"

#include <algorithm>

#include "platform/gui/Button.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/HostBackend.h"
#include "platform/gui/Keys.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Navigation.h"
#include "platform/gui/Paint.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace {

constexpr int kMargin = 12;
constexpr int kGap = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMaxTextWidth = 440;

LResult DialogProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LoWord(wp) == IDOK || LoWord(wp) == IDCANCEL) EndModalLoop(h, IDOK);
      return 0;
    case WM_CLOSE:
      // With a single OK button, closing the box is the same answer.
      EndModalLoop(h, IDOK);
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

LResult StaticProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  if (msg != WM_PAINT) return DefWindowProc(h, msg, wp, lp);
  HandlePaint(h, wp, [h](Canvas& c) {
    unsigned style = GetStyle(h);
    unsigned format = DT_WORDBREAK | DT_EXPANDTABS;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (style & SS_CENTER) format |= DT_CENTER;
    if (style & SS_RIGHT) format |= DT_RIGHT;
    Font font = GetWindowFont(h);
    c.SetFont(font);
    c.SetTextColour(font.colour);
    c.SetTransparentText(true);
    Rect r = GetClientRect(h);
    c.DrawText(GetWindowText(h), r, format);
  });
  return 0;
}

Size Measure(std::string_view text, const Font& font, unsigned format, int maxWidth) {
  Bitmap scratch(1, 1);
  Canvas c(scratch);
  c.SetFont(font);
  Rect r = Rect::FromSize(0, 0, maxWidth, 0);
  c.DrawText(text, r, DT_CALCRECT | format);
  return {r.Width(), r.Height()};
}

}  // namespace

namespace detail {

void RegisterDialogClasses() {
  WindowClass dialog;
  dialog.name = std::string(kDialogClass);
  dialog.proc = DialogProc;
  RegisterWindowClass(std::move(dialog));
  WindowClass text;
  text.name = std::string(kStaticClass);
  text.proc = StaticProc;
  RegisterWindowClass(std::move(text));
}

}  // namespace detail

int MessageBox(Handle owner, std::string_view textAnsi, std::string_view captionAnsi,
               unsigned /*type*/) {
  if (!detail::Host()) return 0;
  Font font;
  Size text = Measure(textAnsi, font, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX, kMaxTextWidth);
  Font bold = font;
  bold.style = kFontBold;
  Size caption = Measure(captionAnsi, bold, DT_SINGLELINE | DT_NOPREFIX, 10000);
  int clientWidth = std::max({text.cx + 2 * kMargin, kButtonWidth + 2 * kMargin, caption.cx + 40});
  int clientHeight = kMargin + text.cy + kGap + kButtonHeight + kMargin;

  Handle top = owner ? GetTopLevel(owner) : 0;
  Handle dialog = CreateWindowEx(WS_EX_DLGMODALFRAME, kDialogClass, captionAnsi,
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, top);
  if (!dialog) return 0;
  SetClientSize(dialog, clientWidth, clientHeight);
  Rect outer = GetWindowRect(dialog);
  Rect around = top && IsWindowVisible(top)
                    ? GetWindowRect(top)
                    : Rect::FromSize(0, 0, ScreenSize().cx, ScreenSize().cy);
  MoveWindow(dialog, around.left + (around.Width() - outer.Width()) / 2,
             around.top + (around.Height() - outer.Height()) / 2, outer.Width(), outer.Height());

  CreateWindowEx(0, kStaticClass, textAnsi, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, kMargin, kMargin,
                 text.cx, text.cy, dialog);
  Handle ok =
      CreateWindowEx(0, kButtonClass, "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                     (clientWidth - kButtonWidth) / 2, kMargin + text.cy + kGap, kButtonWidth,
                     kButtonHeight, dialog, IDOK);
  if (Control* okControl = Control::Attach(ok)) {
    okControl->onKeyDown = [dialog](Control&, int& key, unsigned) {
      if (key == VK_ESCAPE) {
        key = 0;
        EndModalLoop(dialog, IDOK);
      }
    };
  }
  EnableKeyboardNavigation(dialog);
  RunModalLoop(dialog);
  DestroyWindow(dialog);
  return IDOK;
}

}  // namespace gui
