/*
 * Turns a form's operations into calls on its window handle. Create makes the window first and
 * then the object around it, and FromHandle leads back from a handle to that object. State lives
 * in the window record rather than in the form: a hidden form's minimise or maximise request waits
 * there as a pending flag. ShowModal blocks in a nested loop, which EndModal ends from a handler
 * running inside it.
 */
#include "platform/gui/Form.h"

#include "platform/gui/Application.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace detail {

void RegisterFormClass() {
  WindowClass wc;
  wc.name = std::string(kFormClass);
  wc.style = CS_DBLCLKS;
  RegisterWindowClass(std::move(wc));
}

}  // namespace detail

Form* Form::Create(Control* parent, std::string_view captionAnsi) {
  Handle owner = 0;
  if (parent) {
    owner = GetTopLevel(parent->handle());
  } else if (Application* app = Application::Instance()) {
    owner = app->handle();
  }
  Handle h = CreateWindowEx(0, kFormClass, captionAnsi, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                            400, 300, owner);
  // A window that could not be created gives nullptr, and no Form is made.
  return h ? new Form(h) : nullptr;
}

Form* Form::FromHandle(Handle h) {
  // The cast also gives nullptr for a control of another kind.
  return dynamic_cast<Form*>(Control::FromHandle(h));
}

void Form::SetAlphaBlend(std::uint8_t alpha) {
  if (alpha == 255) {
    SetExStyle(exStyle() & ~WS_EX_LAYERED);
    return;
  }
  SetExStyle(exStyle() | WS_EX_LAYERED);
  SetLayeredWindowAlpha(handle(), alpha);
}

WindowState Form::windowState() const {
  if (IsIconic(handle())) return WindowState::Minimized;
  if (IsZoomed(handle())) return WindowState::Maximized;
  return WindowState::Normal;
}

void Form::SetWindowState(WindowState s) {
  // Hidden: nothing is shown now. Both flags are rewritten, so asking for Normal cancels an
  // earlier pending request.
  if (!visible()) {
    if (detail::WindowRec* w = detail::Find(handle())) {
      w->top->pendingMaximize = s == WindowState::Maximized;
      w->top->pendingMinimize = s == WindowState::Minimized;
    }
    return;
  }
  switch (s) {
    case WindowState::Maximized:
      ShowWindow(handle(), SW_SHOWMAXIMIZED);
      break;
    case WindowState::Minimized:
      ShowWindow(handle(), SW_MINIMIZE);
      break;
    default:
      ShowWindow(handle(), SW_RESTORE);
      break;
  }
}

int Form::ShowModal() {
  // The handle is copied because the form may be destroyed during the loop; after it, no member is
  // touched and IsWindow decides whether there is still something to hide.
  Handle h = handle();
  int result = RunModalLoop(h);
  if (IsWindow(h)) ShowWindow(h, SW_HIDE);
  return result;
}

void Form::EndModal(int result) {
  EndModalLoop(handle(), result);
}

void Form::Close() {
  SendMessage(handle(), WM_CLOSE, 0, 0);
}

void Form::StartDragMove() {
  ReleaseCapture();
  SendMessage(handle(), WM_SYSCOMMAND, SC_DRAGMOVE, 0);
}

Rect Form::FrameInsets() const {
  detail::WindowRec* w = detail::Find(handle());
  return w ? detail::FrameInsets(*w) : Rect{};
}

}  // namespace gui
