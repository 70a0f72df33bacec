/*
 * Owns the one running host and controls its lifetime. StartHost registers the window classes and
 * fills the slot that Current() holds; Host() and the scale functions read it, and StopHost
 * empties it again.
 */
#include "platform/gui/Host.h"

#include <algorithm>
#include <memory>

#include "platform/gui/Application.h"
#include "platform/gui/HostBackend.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowStore.h"

namespace gui {

namespace detail {

namespace {
std::unique_ptr<HostBackend>& Current() {
  static std::unique_ptr<HostBackend> host;
  return host;
}
}  // namespace

HostBackend* Host() {
  return Current().get();
}

double DeviceScale() {
  constexpr double kLogicalDpi = 96.0;
  HostBackend* host = Host();
  // 144 dpi gives 1.5, while 72 dpi is raised to 1.0.
  return host ? std::max(1.0, host->DpiY() / kLogicalDpi) : 1.0;
}

double SurfaceScale() {
  HostBackend* host = Host();
  return DeviceScale() * (host ? std::max(1, host->WindowScaleFactor()) : 1);
}

void RegisterBuiltinClasses() {
  RegisterApplicationClass();
  RegisterFormClass();
  RegisterButtonClass();
  RegisterTooltipClass();
  RegisterDialogClasses();
}

}  // namespace detail

HostStart StartHost(HostKind kind) {
  auto& host = detail::Current();
  if (host) return HostStart::kAlreadyStarted;
  detail::RegisterBuiltinClasses();
  if (kind == HostKind::Gtk) {
    bool noDisplay = false;
    host = detail::MakeGtkHost(noDisplay);
    // The slot stays empty here, so StartHost can be tried again with either kind.
    if (!host) return HostStart::kNoDisplay;
  } else {
    host = detail::MakeHeadlessHost();
  }
  return HostStart::kStarted;
}

void StopHost() {
  auto& host = detail::Current();
  if (!host) return;
  Application::Release();
  // Windows are destroyed while the host is still current, and the host itself goes last, after
  // the shared state is reset.
  for (Handle top : GetTopLevelWindows()) DestroyWindow(top);
  detail::ResetState();
  host.reset();
}

bool HostStarted() {
  return detail::Current() != nullptr;
}

HostKind CurrentHost() {
  detail::HostBackend* host = detail::Host();
  // Headless is also the answer when no host is started; HostStarted tells the two apart.
  return host ? host->kind() : HostKind::Headless;
}

}  // namespace gui
