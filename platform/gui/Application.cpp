/*
 * Keeps the process's one application object behind a single pointer in ApplicationAccess and runs
 * the message loop for it. Create makes the popup window and the object, Run dispatches messages
 * until WM_QUIT, and Release destroys both. ApplicationWindowGone links window destruction back to
 * the loop: losing the main window posts the quit message that ends Run.
 */
#include "platform/gui/Application.h"

#include "platform/gui/HostBackend.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

struct ApplicationAccess {
  static Application* instance;
  static Application* Make(Handle h) { return new Application(h); }
  static void Delete(Application* app) { delete app; }
  static void Forget(Application& app) { app.handle_ = 0; }
};
Application* ApplicationAccess::instance = nullptr;

namespace detail {

void RegisterApplicationClass() {
  WindowClass wc;
  wc.name = std::string(kApplicationClass);
  RegisterWindowClass(std::move(wc));
}

void ApplicationWindowGone(Handle h) {
  Application* app = ApplicationAccess::instance;
  if (!app) return;
  if (h == app->mainWindow()) app->Terminate(0);
  // Clearing the handle keeps Release from destroying the window a second time.
  if (h == app->handle()) ApplicationAccess::Forget(*app);
}

}  // namespace detail

Application& Application::Create(std::string_view titleAnsi) {
  if (!ApplicationAccess::instance) {
    Handle h = CreateWindowEx(0, kApplicationClass, titleAnsi, WS_POPUP, 0, 0, 0, 0, 0);
    ApplicationAccess::instance = ApplicationAccess::Make(h);
  }
  return *ApplicationAccess::instance;
}

Application* Application::Instance() {
  return ApplicationAccess::instance;
}

void Application::SetCaption(std::string_view titleAnsi) {
  SetWindowText(handle_, titleAnsi);
}
std::string Application::caption() const {
  return GetWindowText(handle_);
}
void Application::SetIcon(IconHandle icon) {
  SetWindowIcon(handle_, icon);
}
IconHandle Application::icon() const {
  return GetWindowIcon(handle_);
}
void Application::SetVisible(bool visible) {
  ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}
bool Application::visible() const {
  return (GetStyle(handle_) & WS_VISIBLE) != 0;
}

int Application::Run() {
  running_ = true;
  int exitCode = 0;
  Message m;
  while (GetMessage(m)) DispatchMessage(m);
  if (m.message == WM_QUIT) exitCode = static_cast<int>(m.wParam);
  // Set before Release, which deletes this object; after that only the local exitCode may be
  // touched.
  running_ = false;
  Release();
  return exitCode;
}

void Application::Terminate(int exitCode) {
  terminated_ = true;
  PostQuitMessage(exitCode);
}

void Application::ProcessMessages() {
  Message m;
  while (PeekMessage(m)) {
    if (m.message == WM_QUIT) {
      // The quit message has already been taken off the queue, so it is posted again with its
      // code; otherwise the outer loop in Run would never see it.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    DispatchMessage(m);
  }
}

void Application::Release() {
  Application* app = ApplicationAccess::instance;
  if (!app) return;
  // Cleared before the window goes, so that an ApplicationWindowGone call during DestroyWindow
  // finds no object and posts no further quit.
  ApplicationAccess::instance = nullptr;
  if (app->handle_) DestroyWindow(app->handle_);
  ApplicationAccess::Delete(app);
}

}  // namespace gui
