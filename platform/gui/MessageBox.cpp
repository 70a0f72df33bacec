/*
 * Shows a modal box with a text and one to three buttons and returns the id of the answer.
 * MessageBox measures the text, creates the dialog window with its children, centres it and then
 * waits in RunModalLoop until EndModalLoop supplies an answer. Buttons answer through DialogProc,
 * while Escape and the close button go through Cancel, which looks up the box's answer in a map
 * shared by the open boxes and keyed by dialog handle. RegisterDialogClasses has to run before the
 * first box, since it registers the window classes used here.
 */
#include "platform/gui/MessageBox.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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
#include "platform/os/CodePage.h"

namespace gui {

namespace {

constexpr int kMargin = 12;
constexpr int kGap = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kMaxTextWidth = 440;
// What a window manager's title bar needs besides the caption: the window icon and the
// minimise, maximise and close buttons with their padding (a classic title bar fits in less).
constexpr int kTitleBarExtra = 150;

// The buttons stand in the order of ids, and the first is the default one.
struct ButtonSet {
  std::vector<int> ids;
  int escape = 0;  // the answer of Escape and the close button; 0: neither ends the box
};

// Only the button bits of the type matter, and a type not listed here gets a single OK button. A
// yes/no box has no neutral answer, so its escape is 0.
ButtonSet ButtonsOf(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, IDCANCEL}, IDCANCEL};
    case MB_YESNOCANCEL:
      return {{IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO:
      return {{IDYES, IDNO}, 0};
    default:
      return {{IDOK}, IDOK};
  }
}

std::string ButtonCaption(int id) {
  switch (id) {
    case IDCANCEL:
      // The literals are UTF-8, while window texts here are in the ANSI code page, hence the
      // conversion.
      return os::Utf8ToAnsi("Отмена");
    case IDYES:
      return os::Utf8ToAnsi("Да");
    case IDNO:
      return os::Utf8ToAnsi("Нет");
    default:
      return "OK";
  }
}

// The answer Escape and the close button give, per open box.
std::map<Handle, int>& EscapeAnswers() {
  // Keyed by dialog, so a box opened on top of another keeps its own answer.
  static std::map<Handle, int> answers;
  return answers;
}

// Does nothing when the answer is 0 or the box is not in the map, so a yes/no box stays open until
// a button is chosen.
void Cancel(Handle dialog) {
  auto it = EscapeAnswers().find(dialog);
  if (it != EscapeAnswers().end() && it->second != 0) EndModalLoop(dialog, it->second);
}

LResult DialogProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = LoWord(wp);
      // Goes through Cancel and does not end the loop directly, so a cancel command cannot close a
      // yes/no box.
      if (id == IDCANCEL)
        Cancel(h);
      else if (id == IDOK || id == IDYES || id == IDNO)
        EndModalLoop(h, id);
      return 0;
    }
    // Handled without the default procedure, because MessageBox itself destroys the window after
    // its loop has ended.
    case WM_CLOSE:
      Cancel(h);
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

LResult StaticProc(Handle h, unsigned msg, WParam wp, LParam lp) {
  if (msg != WM_PAINT) return DefWindowProc(h, msg, wp, lp);
  HandlePaint(h, wp, [h](Canvas& c) {
    unsigned style = GetStyle(h);
    // The same wrapping and tab flags that MessageBox measures with, so the lines break where the
    // size was worked out.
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

// DT_CALCRECT only adjusts the rectangle and draws nothing, so a one-pixel bitmap is enough to get
// a canvas. The height starts at 0 and comes out as the height of the text.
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
               unsigned type) {
  // A result of 0 means that no box was shown, either for lack of a host or because the window
  // could not be created.
  if (!detail::Host()) return 0;
  const ButtonSet buttons = ButtonsOf(type);
  Font font;
  Size text = Measure(textAnsi, font, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX, kMaxTextWidth);
  Font bold = font;
  bold.style = kFontBold;
  // The caption is measured in bold on one line, with a limit wide enough not to matter in
  // practice.
  Size caption = Measure(captionAnsi, bold, DT_SINGLELINE | DT_NOPREFIX, 10000);
  const int count = static_cast<int>(buttons.ids.size());
  // Three buttons take 3 * 75 + 2 * 6 = 237 pixels, so with both margins the client area is at
  // least 261 wide.
  const int row = count * kButtonWidth + (count - 1) * kButtonGap;
  int clientWidth =
      std::max({text.cx + 2 * kMargin, row + 2 * kMargin, caption.cx + kTitleBarExtra});
  int clientHeight = kMargin + text.cy + kGap + kButtonHeight + kMargin;

  Handle top = owner ? GetTopLevel(owner) : 0;
  // Created without WS_VISIBLE and with no size, so it can be sized and centred before it appears.
  Handle dialog = CreateWindowEx(WS_EX_DLGMODALFRAME, kDialogClass, captionAnsi,
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, top);
  if (!dialog) return 0;
  EscapeAnswers()[dialog] = buttons.escape;
  // Sets the client area first; the outer size, frame included, is then read back for the
  // centring.
  SetClientSize(dialog, clientWidth, clientHeight);
  Rect outer = GetWindowRect(dialog);
  // A hidden owner, or none, means centring on the screen.
  Rect around = top && IsWindowVisible(top)
                    ? GetWindowRect(top)
                    : Rect::FromSize(0, 0, ScreenSize().cx, ScreenSize().cy);
  MoveWindow(dialog, around.left + (around.Width() - outer.Width()) / 2,
             around.top + (around.Height() - outer.Height()) / 2, outer.Width(), outer.Height());

  CreateWindowEx(0, kStaticClass, textAnsi, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, kMargin, kMargin,
                 text.cx, text.cy, dialog);
  int x = (clientWidth - row) / 2;
  for (int id : buttons.ids) {
    const unsigned style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == buttons.ids.front() ? BS_DEFPUSHBUTTON : 0u);
    Handle button =
        CreateWindowEx(0, kButtonClass, ButtonCaption(id), style, x, kMargin + text.cy + kGap,
                       kButtonWidth, kButtonHeight, dialog, static_cast<unsigned>(id));
    x += kButtonWidth + kButtonGap;
    if (Control* control = Control::Attach(button)) {
      // Zeroing the key marks Escape as used up. The handler captures the dialog's handle by
      // value, so it does not depend on this function's locals.
      control->onKeyDown = [dialog](Control&, int& key, unsigned) {
        if (key != VK_ESCAPE) return;
        key = 0;
        Cancel(dialog);
      };
    }
  }
  EnableKeyboardNavigation(dialog);
  const int answer = RunModalLoop(dialog);
  // Removed together with the window, so the map holds open boxes only.
  EscapeAnswers().erase(dialog);
  DestroyWindow(dialog);
  // A box with one button has one possible answer, so it returns IDOK however its loop ended.
  return buttons.ids.size() == 1 ? IDOK : answer;
}

}  // namespace gui
