// The document server's window, seen from the automation side: it runs GTK
// on a thread of its own, started the first time the window is shown, so a
// server nobody makes visible never opens the display. Calls are handed to
// that thread; the ones with an answer wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "docserver/objects/WordState.h"

namespace zn::window {

class DocumentWindow;

class ServerWindow final : public docserver::DocumentsView {
 public:
  // `onUserClosed` runs on the window's thread once the user has closed the
  // window and its documents: it ends the automation session.
  ServerWindow(docserver::ApplicationRef application, std::function<void()> onUserClosed);
  ~ServerWindow() override;
  ServerWindow(const ServerWindow&) = delete;
  ServerWindow& operator=(const ServerWindow&) = delete;

  void SetVisible(bool visible) override;
  void SetPreview(bool preview) override;
  bool Visible() const override { return visible_; }
  bool InPreview() const override { return preview_; }
  void ShowMessage(const std::string& message) override;
  void Quit() override;

  // For the server's main thread once its client has gone: returns when the
  // window is not (or no longer) shown.
  void WaitWhileShown();

  // Called by the window's thread.
  void Shown(bool visible, bool preview);
  void FrameDrawn();
  void UserClosed();

 private:
  void StartThread();
  void RunThread();
  // Runs `work` on the window's thread and waits for it; rethrows what it throws.
  void RunAndWait(const std::function<void()>& work);
  // The same, and then waits until the window has drawn a frame.
  void RunAndWaitForFrame(const std::function<void()>& work);
  void Post(std::function<void()> work);
  void Changed();

  docserver::ApplicationRef application_;
  std::function<void()> onUserClosed_;
  std::thread thread_;
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  enum class Display { NotOpened, Open, Unavailable } display_ = Display::NotOpened;
  std::unique_ptr<DocumentWindow> window_;  // lives on the window's thread
  std::atomic<bool> visible_{false};
  std::atomic<bool> preview_{false};
  std::atomic<bool> redrawAsked_{false};
  std::uint64_t framesDrawn_ = 0;  // guarded by stateMutex_
  bool closedByUser_ = false;      // guarded by stateMutex_
};

}  // namespace zn::window
