#pragma once

// Small file, window and text helpers shared by the programs' end-to-end tests.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zn::apps_e2e {

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder);
// What xdotool prints for these arguments.
std::string Xdo(const std::vector<std::string>& args);
// The shown top-level windows of one process, with any title or with exactly `title`.
std::vector<unsigned long> WindowsOf(pid_t pid, const std::string& title = {});
// Raises a window over the others and gives it the keyboard, with or without
// a window manager: a document server's window may have come up over it.
void BringToFront(unsigned long window);

// The share (0 to 1) of a shown window's pixels that are `colour` (as
// ImageMagick names colours, within `fuzz` percent); -1 when it cannot be
// captured. The capture is kept at `png`.
double ColourShare(unsigned long window, const std::string& colour, int fuzz,
                   const std::filesystem::path& png);

// The shown top-level windows of the document servers running from `folder`.
std::vector<unsigned long> ServerWindows(const std::filesystem::path& folder,
                                         const std::string& title = {});

// Openbox on the test's display for as long as it lives, with a
// configuration of its own; running() tells whether it came up.
class WindowManagerProcess {
 public:
  explicit WindowManagerProcess(const std::filesystem::path& folder);
  ~WindowManagerProcess();
  WindowManagerProcess(const WindowManagerProcess&) = delete;
  WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;
  bool running() const { return running_; }

 private:
  std::unique_ptr<class ChildProcess> process_;
  bool running_ = false;
};

// The first line where two texts differ, numbered from 1; empty when they are equal.
std::string FirstDifference(const std::string& expected, const std::string& actual);

}  // namespace zn::apps_e2e
