/*
 * Runs the GTK main loop on a separate thread and lets callers drive the window from outside it.
 * Requests travel as closures through Post, and callers that need a result block on a promise or
 * on the frame counter. The window reports back through Shown, FrameDrawn and UserClosed, which
 * change the shared state under stateMutex_ and wake the waiting threads. StartThread has to
 * succeed before any work is posted to window_.
 */
#include "docserver/window/ServerWindow.h"

#include <gtk/gtk.h>

#include <chrono>
#include <exception>
#include <future>

#include "docserver/window/DocumentWindow.h"

namespace zn::window {
namespace {

// How long showing the window or switching its view waits for the frame
// that shows it; a window manager that never maps the window does not hold
// the client up longer than this.
constexpr std::chrono::seconds kFrameWait{3};

struct Work {
  std::function<void()> run;
};

// Removing the source makes each piece of work run once.
gboolean RunWork(gpointer data) {
  static_cast<Work*>(data)->run();
  return G_SOURCE_REMOVE;
}

void DeleteWork(gpointer data) {
  delete static_cast<Work*>(data);
}

}  // namespace

ServerWindow::ServerWindow(docserver::ApplicationRef application,
                           std::function<void()> onUserClosed)
    : application_(std::move(application)), onUserClosed_(std::move(onUserClosed)) {
  application_->guard.Observe([this] { Changed(); });
}

// The window is destroyed inside the main loop, before the loop is told to end. Without a display
// there is no loop to stop, and joining is enough.
ServerWindow::~ServerWindow() {
  if (!thread_.joinable()) return;
  if (display_ == Display::Open) {
    Post([this] {
      window_.reset();
      gtk_main_quit();
    });
  }
  thread_.join();
}

void ServerWindow::StartThread() {
  std::unique_lock lock(stateMutex_);
  // Checked under the mutex, so two callers cannot both start a thread. A failed opening is
  // remembered: later calls skip the start and throw again.
  if (display_ == Display::NotOpened) {
    thread_ = std::thread([this] { RunThread(); });
    stateChanged_.wait(lock, [this] { return display_ != Display::NotOpened; });
  }
  if (display_ == Display::Unavailable) {
    throw docserver::AutomationError(
        "The window cannot be shown: no display can be opened (is DISPLAY or WAYLAND_DISPLAY "
        "set?). The documents stay open and every other call keeps working.");
  }
}

void ServerWindow::RunThread() {
  const bool opened = gtk_init_check(nullptr, nullptr);
  // The window is built before display_ turns Open, so a caller released from StartThread finds
  // window_ set.
  if (opened) window_ = std::make_unique<DocumentWindow>(application_, *this, redrawAsked_);
  {
    std::lock_guard lock(stateMutex_);
    display_ = opened ? Display::Open : Display::Unavailable;
  }
  stateChanged_.notify_all();
  if (opened) gtk_main();
}

void ServerWindow::Post(std::function<void()> work) {
  // GLib calls DeleteWork once the work is finished with. On the thread that runs the main loop,
  // the work runs at once instead of being queued.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, RunWork, new Work{std::move(work)},
                             DeleteWork);
}

void ServerWindow::RunAndWait(const std::function<void()>& work) {
  std::promise<void> done;
  // Capturing by reference works because get() below keeps this call's locals alive until the
  // promise is fulfilled. Exceptions are caught here so that they do not unwind through GLib's C
  // frames.
  Post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

void ServerWindow::RunAndWaitForFrame(const std::function<void()>& work) {
  std::uint64_t framesBefore = 0;
  {
    std::lock_guard lock(stateMutex_);
    // Counted before the work starts, so a frame drawn while it runs also ends the wait: from 7,
    // the wait ends at 8. A timeout is not reported to the caller.
    framesBefore = framesDrawn_;
  }
  RunAndWait(work);
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait_for(lock, kFrameWait, [&] { return framesDrawn_ > framesBefore; });
}

void ServerWindow::SetVisible(bool visible) {
  // Hiding a window that was never opened must not start the thread or open the display.
  if (!visible && display_ != Display::Open) return;
  StartThread();
  if (!visible) {
    RunAndWait([this] { window_->Hide(); });
    return;
  }
  RunAndWaitForFrame([this] { window_->Show(); });
}

void ServerWindow::SetPreview(bool preview) {
  if (!preview && !visible_) {
    preview_ = false;
    return;
  }
  if (!visible_) SetVisible(true);
  // Without a change of view there may be no new frame, and the wait below could last its full
  // three seconds.
  if (preview == preview_) return;
  RunAndWaitForFrame([this, preview] { window_->SetPreview(preview); });
}

void ServerWindow::ShowMessage(const std::string& message) {
  if (!visible_ || display_ != Display::Open) return;
  Post([this, message] { window_->ShowMessage(message); });
}

// Does not wait for the window to hide: the state is changed right away, which releases
// WaitWhileShown.
void ServerWindow::Quit() {
  if (display_ != Display::Open) return;
  Post([this] { window_->Hide(); });
  Shown(false, false);
}

void ServerWindow::WaitWhileShown() {
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait(lock, [this] { return !visible_ || closedByUser_; });
}

void ServerWindow::Shown(bool visible, bool preview) {
  {
    std::lock_guard lock(stateMutex_);
    visible_ = visible;
    preview_ = preview;
  }
  stateChanged_.notify_all();
}

void ServerWindow::FrameDrawn() {
  {
    std::lock_guard lock(stateMutex_);
    ++framesDrawn_;
  }
  stateChanged_.notify_all();
}

void ServerWindow::UserClosed() {
  {
    std::lock_guard lock(stateMutex_);
    closedByUser_ = true;
    visible_ = false;
    preview_ = false;
  }
  stateChanged_.notify_all();
  // Called after the mutex is released, so the callback may use members that lock it.
  if (onUserClosed_) onUserClosed_();
}

// The exchange returns the old flag, so of five changes before a redraw the first posts and the
// other four return. While the window is hidden the flag stays untouched.
void ServerWindow::Changed() {
  // One hand-over per frame at most: the window clears the flag when it redraws.
  if (!visible_ || redrawAsked_.exchange(true)) return;
  Post([this] { window_->DocumentsChanged(); });
}

}  // namespace zn::window
