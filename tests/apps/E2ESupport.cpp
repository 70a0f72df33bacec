/*
 * Helpers that let the end-to-end tests handle files, drive windows and run a window manager. The
 * window work is done by command-line tools run with a time limit, whose output or exit code tells
 * the result. Window searches and focus changes go through Xdo. WindowManagerProcess waits for a
 * root-window property that outlives its writer, so it clears that property before starting
 * openbox and again after killing it.
 */
#include "tests/apps/E2ESupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/apps/Processes.h"

namespace zn::apps_e2e {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream dies at the end of the statement, so the file is closed before the caller
// goes on.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Xdo(const std::vector<std::string>& args) {
  Command command{.args = {"xdotool"}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return RunToEnd(command, 30s).output;
}

double ColourShare(unsigned long window, const std::string& colour, int fuzz, const fs::path& png) {
  // A run that yields no exit code counts as 1, so it ends in -1 just like a failed capture.
  if (!RunToEnd(Command{.args = {"import", "-window", std::to_string(window), png.string()}}, 30s)
           .exitCode.value_or(1) == 0) {
    return -1;
  }
  const RunResult mean = RunToEnd(
      Command{.args = {"convert", png.string(), "-alpha", "off", "-fuzz",
                       std::to_string(fuzz) + "%", "-fill", "black", "+opaque", colour, "-fill",
                       "white", "-opaque", colour, "-format", "%[fx:mean]", "info:"}},
      30s);
  if (mean.exitCode.value_or(1) != 0) return -1;
  return std::atof(mean.output.c_str());
}

std::vector<unsigned long> ServerWindows(const fs::path& folder, const std::string& title) {
  std::vector<unsigned long> windows;
  for (pid_t pid : ProcessesRunningFrom(folder, "zn_docserver")) {
    for (unsigned long window : WindowsOf(pid, title)) windows.push_back(window);
  }
  return windows;
}

void BringToFront(unsigned long window) {
  Xdo({"windowraise", std::to_string(window)});
  // --sync waits until the focus has really moved; otherwise input sent next could reach another
  // window.
  Xdo({"windowfocus", "--sync", std::to_string(window)});
}

namespace {

// Where a window manager says it is running; openbox leaves it behind when it ends.
constexpr const char* kManagerCheck = "_NET_SUPPORTING_WM_CHECK";

bool ManagerAnnounced() {
  return RunToEnd(Command{.args = {"xprop", "-root", kManagerCheck}}, 5s)
             .output.find("window id") != std::string::npos;
}

void ForgetManager() {
  RunToEnd(Command{.args = {"xprop", "-root", "-remove", kManagerCheck}}, 5s);
}

}  // namespace

WindowManagerProcess::WindowManagerProcess(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path rc = folder / "rc.xml";
  WriteBytes(rc,
             "<?xml version=\"1.0\"?>\n"
             "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
             "<focus><focusNew>yes</focusNew></focus>\n"
             "<placement><policy>Smart</policy></placement>\n"
             "</openbox_config>\n");
  // A property left by an earlier manager would make ManagerAnnounced true before this openbox is
  // up.
  ForgetManager();
  process_ = std::make_unique<ChildProcess>(
      Command{.args = {"openbox", "--sm-disable", "--config-file", rc.string()},
              .env = EnvironmentWith({"XDG_CONFIG_HOME"}, {"XDG_CONFIG_HOME=" + folder.string()}),
              .outputFile = folder / "openbox.log"});
  running_ = process_->started() && WaitFor(ManagerAnnounced, 10s, 50ms);
}

WindowManagerProcess::~WindowManagerProcess() {
  if (!process_) return;
  process_->Kill();
  ForgetManager();
}

std::vector<unsigned long> WindowsOf(pid_t pid, const std::string& title) {
  // By default xdotool accepts a window that meets any one condition; --all makes it meet the
  // process id and the title together.
  std::vector<std::string> args = {"search", "--all", "--onlyvisible", "--pid",
                                   std::to_string(pid)};
  // --name takes a regular expression that may match part of a title; the anchors keep "Form" from
  // matching "Form 2".
  if (!title.empty()) args.insert(args.end(), {"--name", "^" + title + "$"});
  std::vector<unsigned long> ids;
  std::istringstream out(Xdo(args));
  for (unsigned long id; out >> id;) ids.push_back(id);
  return ids;
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string expectedLine, actualLine;
  for (int line = 1;; ++line) {
    const bool moreExpected = static_cast<bool>(std::getline(e, expectedLine));
    const bool moreActual = static_cast<bool>(std::getline(a, actualLine));
    if (!moreExpected && !moreActual) return {};
    if (moreExpected != moreActual || expectedLine != actualLine)
      return "line " + std::to_string(line) + ": expected \"" + expectedLine + "\", got \"" +
             actualLine + "\"";
  }
}

}  // namespace zn::apps_e2e
