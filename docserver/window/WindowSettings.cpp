/*
 * Loads and saves the window's settings as text lines. Loading starts from the defaults and lets
 * each recognised line replace one field, so unknown keys and unreadable values change nothing.
 * Saving writes the same keys that Apply compares against, and the two have to be changed
 * together.
 */
#include "docserver/window/WindowSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "platform/os/FileSave.h"
#include "platform/os/WholeFile.h"

namespace zn::window {
namespace {

constexpr int kLargestPlace = 100000;
constexpr int kSmallestSize = 200;

// These names must match the ones Apply accepts, or a saved mode is ignored on the next load.
const char* ZoomModeName(ZoomMode mode) {
  switch (mode) {
    case ZoomMode::FitWidth:
      return "fit-width";
    case ZoomMode::WholePage:
      return "whole-page";
    case ZoomMode::Percent:
      break;
  }
  return "percent";
}

// The number must take up the whole text: "900" is accepted, while "900px" and an empty value are
// refused.
bool ReadNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

void Apply(WindowSettings& settings, const std::string& key, const std::string& value) {
  if (key == "zoom-mode") {
    if (value == "fit-width") settings.zoomMode = ZoomMode::FitWidth;
    if (value == "whole-page") settings.zoomMode = ZoomMode::WholePage;
    if (value == "percent") settings.zoomMode = ZoomMode::Percent;
    return;
  }
  double number = 0;
  if (!ReadNumber(value, number)) return;
  if (key == "zoom") settings.zoomPercent = std::clamp(number, kMinZoomPercent, kMaxZoomPercent);
  // Clamped before the cast, because converting a double outside the range of int is undefined. A
  // value of 1e12 becomes 100000, and -50 becomes -1, which leaves the placing to the window
  // manager.
  const int whole = static_cast<int>(std::clamp<double>(number, -1, kLargestPlace));
  if (key == "x") settings.x = whole;
  if (key == "y") settings.y = whole;
  // A stored width of 50 comes back as 200, so the window cannot open too small to use.
  if (key == "width") settings.width = std::max(kSmallestSize, whole);
  if (key == "height") settings.height = std::max(kSmallestSize, whole);
}

void MakeFolders(const std::string& folder) {
  // The search starts at 1 to pass over the leading slash. For /home/u/.config the loop makes
  // /home and /home/u, and the call after it makes the last folder. Results are ignored because
  // existing folders fail too.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(folder.c_str(), 0700);
}

}  // namespace

std::string WindowSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A relative XDG_CONFIG_HOME counts as unset. With no HOME either, the settings go below /tmp.
  if (config && *config == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return folder + "/znflow/docserver-window.conf";
}

WindowSettings LoadWindowSettings(const std::string& path) {
  WindowSettings settings;
  std::string contents;
  if (os::ReadWholeFile(path, contents) != os::FileReadResult::Ok) return settings;
  std::istringstream lines(contents);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    // Splits at the first equals sign and skips lines without one. When a key is repeated, the
    // last usable value wins.
    if (equals != std::string::npos)
      Apply(settings, line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

bool SaveWindowSettings(const std::string& path, const WindowSettings& settings) {
  // On a first run the folder may not exist yet, so it is made before the file is written.
  MakeFolders(os::FolderOf(path));
  std::ostringstream out;
  out << "x=" << settings.x << "\ny=" << settings.y << "\nwidth=" << settings.width
      << "\nheight=" << settings.height << "\nzoom-mode=" << ZoomModeName(settings.zoomMode)
      << "\nzoom=" << settings.zoomPercent << "\n";
  return static_cast<bool>(os::SaveFile(path, out.str(), 0600));
}

}  // namespace zn::window
