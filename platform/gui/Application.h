#pragma once

// The application object: the process's one application window and its run loop.
//
// The application window is a top-level window that never appears on the screen itself; it
// stands for the program: its caption is the program's title, its icon the default icon of every
// window, and WS_EX_TOOLWINDOW in its extended style removes the taskbar buttons of the forms it
// owns. Forms created without a parent are owned by it.

#include <string>
#include <string_view>

#include "platform/gui/Types.h"

namespace gui {

class Application {
 public:
  // Creates the application object (the host must be started). There is at most one: while one
  // exists, Create answers it unchanged.
  static Application& Create(std::string_view titleAnsi);
  // The application object, or nullptr when there is none.
  static Application* Instance();

  Handle handle() const { return handle_; }

  void SetCaption(std::string_view titleAnsi);
  std::string caption() const;
  void SetIcon(IconHandle icon);
  IconHandle icon() const;
  // The application window's visibility flag (it is never drawn; hidden or shown it only decides
  // whether the program counts as showing a window).
  void SetVisible(bool visible);
  bool visible() const;

  // The window whose destruction terminates the application (the owning main form).
  void SetMainWindow(Handle h) { mainWindow_ = h; }
  Handle mainWindow() const { return mainWindow_; }

  // The run loop: marks the application running, then until it is terminated waits for a
  // message, dispatches all pending ones and lets idle painting run. Afterwards it destroys the
  // application window (and every window it still owns) and releases the application object,
  // so Instance() answers nullptr. Answers the exit code given to Terminate (or to WM_QUIT).
  int Run();
  // Ends the run loop after the current message (posts WM_QUIT).
  void Terminate(int exitCode = 0);
  bool running() const { return running_; }
  bool terminated() const { return terminated_; }

  // Dispatches every pending message and paints, without waiting.
  void ProcessMessages();

  // Releases the application object without running it (destroys its window).
  static void Release();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  explicit Application(Handle h) : handle_(h) {}
  ~Application() = default;
  friend struct ApplicationAccess;

  Handle handle_;
  Handle mainWindow_ = 0;
  bool running_ = false;
  bool terminated_ = false;
};

}  // namespace gui
