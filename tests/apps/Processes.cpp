/*
 * Starts child processes with posix_spawnp, each leading its own process group, and reads /proc to
 * find and measure processes. ChildProcess learns of its child's end only through Reap, which
 * keeps the result in exitCode_; Running, WaitForExit and Kill all build on it. WaitFor is the
 * polling loop behind WaitForExit and EndProcessesRunningFrom. ReapEndedChildren waits for any
 * child at all, so it can take a status that a ChildProcess has yet to collect, and Reap then
 * records -1.
 */
#include "tests/apps/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zn::apps_e2e {
namespace {

// The pointers lead into `strings`, which must stay alive and unchanged while the result is used.
// The closing null is how the spawn call finds the end of the array.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(Command command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output =
      command.outputFile.empty() ? std::string("/dev/null") : command.outputFile.string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added: stdout must be open before it is duplicated. Sharing one
  // open file keeps both streams at one offset, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const std::string directory = command.workingDirectory.string();
  // Comes after the opens, so a relative outputFile is resolved against the parent's directory,
  // not against workingDirectory.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which is what lets Kill address the
  // group as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> argv = CStrings(command.args);
  std::vector<char*> envp = CStrings(command.env);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? 0 : pid;
}

// "pid (name) state ppid ...": the state letter, 0 when the process is gone.
char ProcessState(pid_t pid) {
  const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  // The name may itself contain a parenthesis, so the last one is taken. In "7 (a) S 1" it is at
  // index 4 and the state at index 6.
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience,
             std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The condition is tried at least once, even with no patience, and once more after the last
  // sleep, so the wait can overrun by an interval.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& drop,
                                         const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) env.push_back(entry);
  }
  // A variable that is already set must also be named in `drop`, or the result holds it twice.
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

ChildProcess::ChildProcess(const Command& command) : pid_(Spawn(command)) {}

ChildProcess::~ChildProcess() {
  Kill();
}

bool ChildProcess::Reap(int options) {
  // Once the child is reaped its pid may be given to another process, so it is not waited for
  // again.
  if (exitCode_) return true;
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  if (reaped < 0 && errno == ECHILD) {
    exitCode_ = -1;  // reaped elsewhere: ended, with the code lost
    return true;
  }
  // With WNOHANG, waitpid answers 0 while the child is still running.
  if (reaped != pid_) return false;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ChildProcess::Running() {
  return started() && !Reap(WNOHANG);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds patience) {
  // Running out of patience leaves the child running and the result empty, as it is for a child
  // that never started.
  if (started()) WaitFor([&] { return Reap(WNOHANG); }, patience);
  return exitCode_;
}

void ChildProcess::Kill() {
  // Guards the group kill: with pid_ 0 it would signal the test's own group, and an unreaped child
  // still owns its pid.
  if (!Running()) return;
  kill(-pid_, SIGKILL);
  Reap(0);
}

RunResult RunToEnd(Command command, std::chrono::milliseconds patience) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zn-e2e-run-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  close(fd);
  command.outputFile = pattern;
  RunResult result;
  {
    // The inner scope makes the destructor kill a child that ran out of patience before its output
    // is read.
    ChildProcess child(command);
    result.exitCode = child.WaitForExit(patience);
  }
  result.output = ReadWhole(pattern);
  std::filesystem::remove(pattern);
  return result;
}

void AdoptOrphans() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void ReapEndedChildren() {
  // Stops at 0, when children remain but none has ended, and at -1, when there are none.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

long ProcessorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold spaces; the fields follow it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  long ticks = 0;
  // Fields count from 1 with the pid, so the first one after the name is 3. With 120 in field 14
  // and 30 in field 15 the result is 150.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::atol(field.c_str());  // utime and stime
  }
  return ticks;
}

std::vector<pid_t> ProcessesRunningFrom(const std::filesystem::path& folder,
                                        const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    // The link cannot be read for a process that has just gone or belongs to someone else. Only
    // executables directly in `folder` match, not those in its subfolders.
    if (error || exe.parent_path() != folder) continue;
    if (!name.empty() && exe.filename() != name) continue;
    const pid_t pid = std::stoi(id);
    // An ended child of this process stays as a zombie until it is reaped.
    if (ProcessState(pid) != 'Z') found.push_back(pid);
  }
  return found;
}

bool EndProcessesRunningFrom(const std::filesystem::path& folder,
                             std::chrono::milliseconds patience) {
  return WaitFor(
      [&] {
        const std::vector<pid_t> left = ProcessesRunningFrom(folder);
        // Each round lists afresh, so a process started after one listing is caught by the next;
        // success needs a round that finds none.
        for (pid_t pid : left) kill(pid, SIGKILL);
        ReapEndedChildren();
        return left.empty();
      },
      patience);
}

}  // namespace zn::apps_e2e
