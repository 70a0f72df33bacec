#pragma once

// Forms: top-level windows with a frame, a caption, an icon, opacity, minimise and maximise, and
// a modal mode.
//
// The frame follows the style bits: WS_CAPTION gives a caption (small with WS_EX_TOOLWINDOW),
// WS_THICKFRAME a sizeable frame, WS_DLGFRAME or WS_EX_DLGMODALFRAME a fixed dialog frame,
// WS_BORDER alone a single line; WS_MINIMIZEBOX, WS_MAXIMIZEBOX and WS_SYSMENU the caption
// buttons. The outer size includes the frame the style asks for. The headless host draws that
// frame itself; under GTK the window manager draws its own frame of the same kind (and the
// window's client area keeps the size the style gives it).
//
// A close request (the frame's close button, Alt+F4, the window manager) arrives as WM_CLOSE
// with wParam 0; the default handling destroys the window.

#include <string_view>

#include "platform/gui/Control.h"

namespace gui {

enum class WindowState : std::uint8_t { Normal = 0, Minimized = 1, Maximized = 2 };

class Form : public Control {
 public:
  // Creates a hidden form with a sizeable frame, caption, system menu, minimise and maximise
  // buttons, at the screen's top-left corner and 400 x 300 large. Owned by the top-level window of
  // `parent`, or by the application window when parent is nullptr and one exists.
  static Form* Create(Control* parent, std::string_view captionAnsi);
  static Form* FromHandle(Handle h);  // nullptr when h is not a form with a Control

  void SetCaption(std::string_view ansi) { SetText(ansi); }
  std::string caption() const { return text(); }

  void SetIcon(IconHandle icon) { SetWindowIcon(handle(), icon); }
  IconHandle icon() const { return GetWindowIcon(handle()); }

  // 255 makes the form opaque and removes WS_EX_LAYERED; any other value makes it layered with
  // that constant opacity (0 is fully transparent).
  void SetAlphaBlend(std::uint8_t alpha);
  std::uint8_t alphaBlend() const { return GetLayeredWindowAlpha(handle()); }

  WindowState windowState() const;
  // Minimises, maximises or restores; a hidden form takes the state when it is next shown.
  void SetWindowState(WindowState s);

  // Shows the form and runs a nested loop until EndModal; answers its result (IDCANCEL when the
  // form was destroyed, or the loop ended by WM_QUIT).
  int ShowModal();
  void EndModal(int result);
  bool modal() const { return IsInModalLoop(handle()); }

  // Asks the form to close, as its close button does (WM_CLOSE, wParam 0).
  void Close();
  // Starts moving the form with the mouse button that is held, as a drag of its caption.
  void StartDragMove();

  void EnableKeyboardNavigation(bool on = true) { gui::EnableKeyboardNavigation(handle(), on); }

  // Frame thickness and caption height the current style gives (the outer size minus these is
  // the client size).
  Rect FrameInsets() const;

 protected:
  explicit Form(Handle h) : Control(h) {}
};

}  // namespace gui
