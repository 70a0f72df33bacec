// What the window remembers per user between runs: its place and size and
// how the pages are zoomed. Kept as "key=value" lines in a file below
// $XDG_CONFIG_HOME (~/.config when unset), replaced whole on every save.
#pragma once

#include <string>

namespace zn::window {

enum class ZoomMode { Percent, FitWidth, WholePage };

struct WindowSettings {
  int x = -1, y = -1;  // -1: let the window manager place it
  int width = 900, height = 900;
  ZoomMode zoomMode = ZoomMode::FitWidth;
  double zoomPercent = 100;
};

std::string WindowSettingsPath();
// Defaults for a missing, unreadable or garbled file; values out of range
// are brought back into range.
WindowSettings LoadWindowSettings(const std::string& path);
// False when the file could not be written (the old one then stays).
bool SaveWindowSettings(const std::string& path, const WindowSettings& settings);

inline constexpr double kMinZoomPercent = 10;
inline constexpr double kMaxZoomPercent = 500;

}  // namespace zn::window
