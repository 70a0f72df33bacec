#include "forms/Win.h"

#include <string_view>

#include "platform/gui/Font.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"

TFontRec MakeFontRec(const AnsiString& name, std::uint8_t size, std::uint8_t style,
                     std::uint8_t charset, TColor color) {
  TFontRec font;
  font.Name = name;
  font.Size = size;
  font.Style = style;
  font.Color = color;
  font.Charset = charset;
  return font;
}

int PointsToHeightAtDpi(int size, int dpi) {
  return (size * dpi + 36) / -72;
}

int PointsToHeight(int size) {
  static const int dpi = gui::ScreenLogPixelsY();
  return PointsToHeightAtDpi(size, dpi);
}

namespace {

// Press and release report the button as 0 left, 1 right, 2 middle.
std::int32_t ButtonValue(const gui::MouseEvent& event) {
  return event.button - 1;
}

// A move reports the one button held, or -1 when the key-state word holds
// anything else (several buttons, or a modifier key as well).
std::int32_t HeldButtonValue(unsigned keyState) {
  switch (keyState) {
    case gui::MK_LBUTTON:
      return 0;
    case gui::MK_RBUTTON:
      return 1;
    case gui::MK_MBUTTON:
      return 2;
    default:
      return -1;
  }
}

gui::Align ToAlign(std::uint8_t align) {
  return align <= static_cast<std::uint8_t>(gui::Align::Client) ? static_cast<gui::Align>(align)
                                                                : gui::Align::None;
}

}  // namespace

TZNWin::TZNWin(gui::Control* parent) : Parent(parent) {
  if (Parent) Color = Parent->colour();
}

TZNWin::~TZNWin() {
  if (!Control || destroyed_) return;
  DetachHandlers();
  Control->SetVisible(false);
  Control->Destroy();  // its child windows go with it
}

void TZNWin::Init() {
  if (!Control) return;
  Control->SetColour(Color);
  gui::SetWindowPos(Control->handle(), gui::HWND_TOP, Left, Top, 0, 0,
                    gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
  if (Width > 0) Control->SetWidth(Width);
  if (Height > 0) Control->SetHeight(Height);
  ApplyCtl3D();
  Control->SetTransparent(Transparent);
  Control->SetEnabled(Enabled);
  Control->SetCursor(Cursor);
  if (Flat) Control->SetStyle(Control->style() | gui::BS_FLAT);
  ApplyFont();
  ApplyTabOrder();
  if (!Hint.empty()) gui::Tooltip::Instance().AddTool(Control->handle(), Hint);
  InstallHandlers();
  Control->SetAlign(ToAlign(Align));
  // Hidden and raised first, so that a control initialised later lies above
  // one initialised earlier whatever order their windows were created in.
  Control->SetVisible(false);
  Control->BringToFront();
  Control->SetVisible(Visible);
}

void TZNWin::ApplyCtl3D() {
  if (Ctl3D == 0) {
    Control->SetStyle(Control->style() & ~gui::WS_BORDER);
    Control->SetExStyle(Control->exStyle() | gui::WS_EX_CLIENTEDGE);
  } else if (Ctl3D == 1) {
    Control->SetStyle(Control->style() | gui::WS_BORDER);
    Control->SetExStyle(Control->exStyle() & ~gui::WS_EX_CLIENTEDGE);
  }
}

void TZNWin::ApplyFont() {
  if (ParentFont) {
    if (Parent) Control->SetFont(Parent->font());
    return;
  }
  gui::Font font = Control->font();
  font.colour = Font.Color;
  font.style = Font.Style;
  font.face = Font.Name.str();
  font.height = PointsToHeight(Font.Size);
  font.charset = Font.Charset;
  Control->SetFont(font);
}

void TZNWin::ApplyTabOrder() {
  if (TabOrder > 0) {
    Control->SetStyle(Control->style() | gui::WS_TABSTOP);
    Control->SetTabStop(true);
    Control->SetTabOrder(TabOrder);
    return;
  }
  // On a top-level window the tab-stop bit is the maximise box, and top-level
  // windows take no part in keyboard navigation: leave their frame alone.
  if ((Control->style() & gui::WS_CHILD) != 0) Control->SetTabStop(TabOrder == 0);
}

void TZNWin::InstallHandlers() {
  previousHandler_ = Control->onMessage;
  Control->onMouseDown = [this](gui::Control&, gui::MouseEvent& e) { MouseDown(e); };
  Control->onMouseMove = [this](gui::Control&, gui::MouseEvent& e) { MouseMove(e); };
  Control->onMouseUp = [this](gui::Control&, gui::MouseEvent& e) { MouseUp(e); };
  Control->onMouseWheel = [this](gui::Control&, gui::MouseEvent& e) { MouseWheel(e); };
  Control->onMouseDblClk = [this](gui::Control&, gui::MouseEvent& e) { OnDoubleClick(e); };
  Control->onMessage = [this](gui::Message& m, gui::LResult& r) { return HandleMessage(m, r); };
  Control->onDestroy = [this](gui::Control&) {
    ControlDestroyed();
    Control = nullptr;
  };
  Control->onKeyDown = [this](gui::Control&, int& key, unsigned shift) { OnKeyDown(key, shift); };
  Control->onKeyUp = [this](gui::Control&, int& key, unsigned shift) { OnKeyUp(key, shift); };
  Control->onChar = [this](gui::Control&, char& ch, unsigned shift) { OnChar(ch, shift); };
  Control->onResize = [this](gui::Control&) { Resized(); };
}

void TZNWin::DetachHandlers() {
  // The previous handler goes too: it was handed to this component, and its
  // owner may be going with it.
  Control->onMessage = nullptr;
  Control->onMouseDown = nullptr;
  Control->onMouseMove = nullptr;
  Control->onMouseUp = nullptr;
  Control->onMouseWheel = nullptr;
  Control->onMouseDblClk = nullptr;
  Control->onKeyDown = nullptr;
  Control->onKeyUp = nullptr;
  Control->onChar = nullptr;
  Control->onDestroy = nullptr;
  Control->onResize = nullptr;
  Control->onShow = nullptr;
  Control->onHide = nullptr;
  Control->onClick = nullptr;
  Control->onPaint = nullptr;
}

// ---------------------------------------------------------------------------
// Keyboard. The parent (normally the form, itself a TZNWin) sees every key and
// character first and may swallow it by setting it to 0.

void TZNWin::OnKeyDown(int& key, unsigned shift) {
  if (KeysToParentFirst && Parent && Parent->onKeyDown) {
    Parent->onKeyDown(*Parent, key, shift);
    if (key == 0) return;
  }
  KeyReplacement = -1;
  KeyDown(key, shift);
  if (KeyReplacement >= 0)
    key = KeyReplacement;
  else if (key == 0)
    KeyReplacement = 0;  // the character this key would type is swallowed too
}

void TZNWin::OnKeyUp(int& key, unsigned shift) {
  if (KeysToParentFirst && Parent && Parent->onKeyUp) {
    Parent->onKeyUp(*Parent, key, shift);
    if (key == 0) return;
  }
  KeyReplacement = -1;
  KeyUp(key, shift);
  if (KeyReplacement >= 0) key = KeyReplacement;
}

void TZNWin::OnChar(char& ch, unsigned shift) {
  if (KeysToParentFirst && Parent && Parent->onChar) {
    Parent->onChar(*Parent, ch, shift);
    if (ch == 0) return;
  }
  if (KeyReplacement != 0) {
    KeyReplacement = -1;
    KeyChar(ch);
  }
  if (KeyReplacement >= 0) ch = static_cast<char>(KeyReplacement & 0xFF);
}

void TZNWin::KeyDown(int& key, unsigned) {
  FireInteger(onKeyDown, key);
}

void TZNWin::KeyUp(int& key, unsigned) {
  FireInteger(onKeyUp, key);
}

void TZNWin::KeyChar(char ch) {
  FireString(onChar, AnsiString(std::string_view(&ch, 1)));
}

// ---------------------------------------------------------------------------
// Mouse

void TZNWin::RecordMouse(const gui::MouseEvent& event) {
  lastMouse_.Button = static_cast<std::uint32_t>(event.button);
  lastMouse_.Shift = event.shift;
  lastMouse_.Position =
      gui::MakeLong(static_cast<std::uint32_t>(event.x), static_cast<std::uint32_t>(event.y));
}

void TZNWin::MouseDown(const gui::MouseEvent& event) {
  RecordMouse(event);
  FireInteger(onMouseDown, ButtonValue(event));
  if (MouseCapture && Control) {
    gui::ReleaseCapture();
    gui::SetCapture(Control->handle());
  }
}

void TZNWin::MouseMove(const gui::MouseEvent& event) {
  RecordMouse(event);
  FireInteger(onMouseMove, HeldButtonValue(event.shift));
}

void TZNWin::MouseUp(const gui::MouseEvent& event) {
  RecordMouse(event);
  FireInteger(onMouseUp, ButtonValue(event));
  if (MouseCapture) gui::ReleaseCapture();
}

void TZNWin::MouseWheel(const gui::MouseEvent& event) {
  RecordMouse(event);
  // The whole key-state word is divided, so a modifier bit in the low half
  // pulls a negative distance one towards zero (-120 with Ctrl gives -119).
  FireInteger(onMouseWheel, static_cast<std::int32_t>(event.shift) / 65536);
}

void TZNWin::OnDoubleClick(const gui::MouseEvent& event) {
  FireInteger(onDblClick, ButtonValue(event));
}

// ---------------------------------------------------------------------------
// Messages and lifetime

bool TZNWin::HandleMessage(gui::Message& msg, gui::LResult& result) {
  if (msg.message == gui::WM_SETFOCUS)
    FireNull(onSetFocus);
  else if (msg.message == gui::WM_KILLFOCUS)
    FireNull(onKillFocus);
  return previousHandler_ ? previousHandler_(msg, result) : false;
}

void TZNWin::ControlDestroyed() {
  destroyed_ = true;
}

void TZNWin::Resized() {
  FireNull(onResize);
}
