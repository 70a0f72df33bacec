// The probe program started for real on the X display and driven with real
// input through xdotool: clicks and keys reach its outputs, a close request
// ends it with exit code 0, "/ih" shows only the message box, and without a
// display it says so and fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/WindowManager.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
// The upper bound of a wait, not its usual length: WaitFor returns as soon as its condition holds,
// so only a failing step costs the full ten seconds.
constexpr auto kPatience = 10s;

constexpr const char* kProbeCaption = "zn forms probe";
// For a probe built with the sanitizers: leaks that are GTK's own.
constexpr const char* kLeakSuppressions =
    "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" ZN_GTK_LEAKS;
// Button centres in the form's client area, as the probe places them.
constexpr int kFirstX = 90, kFirstY = 125, kSecondX = 230, kSecondY = 125;

// A missing file gives an empty string rather than an error, so the log can be polled before the
// probe has created it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Lines ReadLines(const std::string& path) {
  Lines lines;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Tests the condition before looking at the clock, so it runs at least once, and stops calling it
// after the first true. Callers count on that, since some conditions store a result or reap the
// child as they run.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The pointers lead into the caller's strings, which must stay alive and unchanged until the spawn
// call has returned. The closing nullptr is how posix_spawn finds the end of argv and envp.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The current environment without the named variables, plus the given ones.
std::vector<std::string> Environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) env.push_back(entry);
  }
  // Additions do not replace an entry of the same name, so a variable to be overridden has to be
  // in drop as well, as ProbeEnv does with LSAN_OPTIONS.
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

// Runs a command to its end and answers what it wrote on stdout.
std::string Capture(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv = CStrings(args);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its own write end, or the read below would never see end of file and
  // would block after the command has ended.
  close(out[1]);
  std::string text;
  char buffer[256];
  // Reads to end of file before waiting for the child: a command that fills the pipe would
  // otherwise block on its write while the parent blocks in waitpid. After a failed spawn nothing
  // is read and the answer is empty.
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  return text;
}

void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  Capture(args);
}

// The visible top-level windows of one process with exactly this title.
std::vector<unsigned long> WindowsNamed(pid_t pid, const std::string& title) {
  std::vector<unsigned long> ids;
  // The title goes into a regular expression, with ^ and $ shutting out longer titles, so
  // characters special to one would need escaping. --all demands that process and name both match.
  std::istringstream out(Capture({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                  std::to_string(pid), "--name", "^" + title + "$"}));
  for (unsigned long id; out >> id;) ids.push_back(id);
  return ids;
}

struct Origin {
  int x = 0;
  int y = 0;
};
Origin WindowOrigin(unsigned long window) {
  Origin o;
  std::istringstream out(
      Capture({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}));
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("X=", 0) == 0) o.x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) o.y = std::stoi(line.substr(2));
  }
  return o;
}

// The probe program as a child process, killed at the end if it is still there.
class Probe {
 public:
  Probe(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), ZN_FORMS_PROBE);
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, StderrPath().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Probe() {
    // Once exitCode_ is set the child has been reaped and its pid may belong to another process,
    // so it must not be signalled again.
    if (pid_ > 0 && !exitCode_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(StderrPath(), ignored);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit code, once the program has ended by itself within the patience.
  std::optional<int> WaitForExit() {
    // Polls with WNOHANG so that a hanging program costs the patience, not the whole run;
    // exitCode_ then stays empty and the destructor kills it.
    WaitFor([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
      // A death by signal is reported the shell's way: signal 11 becomes 139 and cannot be
      // mistaken for exit code 0.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    });
    return exitCode_;
  }
  std::string Stderr() const { return ReadText(StderrPath()); }

 private:
  std::string StderrPath() const {
    // The pid is the test process's own, which keeps test processes running side by side apart.
    // Two Probe objects alive in one process would share the file.
    return (std::filesystem::current_path() / ("probe-stderr-" + std::to_string(getpid())))
        .string();
  }
  pid_t pid_ = 0;
  std::optional<int> exitCode_;
};

class FormsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
    log_ = (std::filesystem::current_path() / ("probe-log-" + std::to_string(getpid()))).string();
    // The probe appends to its log, so lines left under the same pid would upset the exact
    // comparisons in the tests.
    std::filesystem::remove(log_);
  }
  void TearDown() override { std::filesystem::remove(log_); }

  std::vector<std::string> ProbeEnv() const {
    return Environment({"LSAN_OPTIONS"}, {"ZN_E2E_LOG=" + log_, kLeakSuppressions});
  }
  Lines Log() const { return ReadLines(log_); }
  bool Logged(const std::string& line) const {
    const Lines lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Waits for the probe's window and answers it.
  unsigned long ProbeWindow(const Probe& probe) {
    std::vector<unsigned long> found;
    WaitFor([&] {
      // A visible window alone is not enough: the first test compares the log right afterwards, so
      // the show line must have been written too. found keeps the last search result for the
      // return below.
      return !(found = WindowsNamed(probe.pid(), kProbeCaption)).empty() && Logged("show=");
    });
    return found.empty() ? 0 : found.front();
  }
  void ClickAt(unsigned long window, int x, int y) {
    const Origin o = WindowOrigin(window);
    Xdo({"mousemove", "--sync", std::to_string(o.x + x), std::to_string(o.y + y)});
    Xdo({"click", "1"});
  }

  std::string log_;
};

TEST_F(FormsE2E, ClicksAndKeysReachTheOutputsAndACloseEndsTheProgramWithZero) {
  Probe probe({}, ProbeEnv());
  ASSERT_TRUE(probe.started());
  const unsigned long window = ProbeWindow(probe);
  ASSERT_NE(window, 0u) << probe.Stderr();
  EXPECT_EQ(Log(), (Lines{"start=", "show="}));

  ClickAt(window, kFirstX, kFirstY);
  // The hub fires output 1 before output 2, so first.2 is the last line of this click, and waiting
  // for it covers both.
  EXPECT_TRUE(WaitFor([&] { return Logged("first.2="); })) << ::testing::PrintToString(Log());
  ClickAt(window, kSecondX, kSecondY);
  EXPECT_TRUE(WaitFor([&] { return Logged("second=two"); })) << ::testing::PrintToString(Log());
  EXPECT_EQ(Log(), (Lines{"start=", "show=", "first.1=", "first.2=", "second=two"}));

  // Keys typed into the focused button reach the form's outputs first.
  Xdo({"windowfocus", "--sync", std::to_string(window)});
  Xdo({"key", "a"});
  EXPECT_TRUE(WaitFor([&] { return Logged("char=a"); })) << ::testing::PrintToString(Log());
  EXPECT_TRUE(Logged("key=65"));
  Xdo({"type", "я"});
  // The letter is outside ASCII, so this line matches only if it survives the probe's conversion
  // to UTF-8.
  EXPECT_TRUE(WaitFor([&] { return Logged("char=я"); })) << ::testing::PrintToString(Log());

  // Tab moves on to the other button and Space clicks it from the keyboard.
  Xdo({"key", "Tab"});
  Xdo({"key", "space"});
  EXPECT_TRUE(WaitFor([&] {
    const Lines l = Log();
    // The mouse click already left one first.2 line, so only a second one proves that Space
    // worked.
    return std::count(l.begin(), l.end(), "first.2=") == 2;
  })) << ::testing::PrintToString(Log());

  ASSERT_TRUE(wm::RequestClose(window));
  const std::optional<int> exitCode = probe.WaitForExit();
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close request";
  EXPECT_EQ(*exitCode, 0) << probe.Stderr();
  EXPECT_EQ(Log().back(), "close=");
}

TEST_F(FormsE2E, InformationSwitchShowsTheMessageBoxAndNoForm) {
  Probe probe({"/ih"}, ProbeEnv());
  ASSERT_TRUE(probe.started());
  std::vector<unsigned long> boxes;
  ASSERT_TRUE(WaitFor([&] { return !(boxes = WindowsNamed(probe.pid(), "Zinnor Info")).empty(); }))
      << probe.Stderr();
  // Asked only once the box is up; before that, a missing form would prove nothing.
  EXPECT_TRUE(WindowsNamed(probe.pid(), kProbeCaption).empty());
  EXPECT_TRUE(Log().empty());  // no scheme: not even onStart

  Xdo({"windowfocus", "--sync", std::to_string(boxes.front())});
  Xdo({"key", "Return"});
  const std::optional<int> exitCode = probe.WaitForExit();
  ASSERT_TRUE(exitCode.has_value()) << "the message box did not go on Enter";
  EXPECT_EQ(*exitCode, 0) << probe.Stderr();
  EXPECT_TRUE(Log().empty());
}

// Uses no fixture, because FormsE2E skips when DISPLAY is unset. Both display variables go, as GTK
// could otherwise connect through Wayland.
TEST(FormsNoDisplay, SaysSoOnStderrAndFails) {
  Probe probe({}, Environment({"DISPLAY", "WAYLAND_DISPLAY", "LSAN_OPTIONS"}, {kLeakSuppressions}));
  ASSERT_TRUE(probe.started());
  const std::optional<int> exitCode = probe.WaitForExit();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_NE(*exitCode, 0);
  EXPECT_NE(probe.Stderr().find("display"), std::string::npos) << probe.Stderr();
}

}  // namespace
