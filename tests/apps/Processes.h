// Child processes of an end-to-end test: started without a shell, watched,
// and ended for certain, together with whatever they leave running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zn::apps_e2e {

using namespace std::chrono_literals;

// Polls `condition` every `interval` until it holds or `patience` has passed;
// answers whether it held.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience,
             std::chrono::milliseconds interval = 10ms);

// The current environment without the variables named in `drop`, plus `add`.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& drop,
                                         const std::vector<std::string>& add);

struct Command {
  std::vector<std::string> args;  // args[0]: a path, or a name looked up in PATH
  std::vector<std::string> env = EnvironmentWith({}, {});
  std::filesystem::path workingDirectory = {};  // empty: the test's own
  std::filesystem::path outputFile = {};        // stdout and stderr; empty: /dev/null
};

// One started command. Its own process group, so that ending it ends its
// helpers too; killed and reaped on destruction unless it has ended.
class ChildProcess {
 public:
  explicit ChildProcess(const Command& command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool Running();
  // The exit code (128 + signal for a killed one) once it has ended within `patience`.
  std::optional<int> WaitForExit(std::chrono::milliseconds patience);
  void Kill();

 private:
  bool Reap(int options);

  pid_t pid_ = 0;
  std::optional<int> exitCode_;
};

struct RunResult {
  std::optional<int> exitCode;  // empty when it was killed for running too long
  std::string output;           // stdout and stderr
};
// Runs a command to its end, or kills it with its group after `patience`.
RunResult RunToEnd(Command command, std::chrono::milliseconds patience);

// Makes this process the reaper of its descendants' orphans, so that servers
// that detach from the program under test stay within reach of the test.
void AdoptOrphans();
// Reaps adopted orphans that have ended. Call when no child of the test is
// meant to be running any more.
void ReapEndedChildren();

// Processor time (user and system) a process has used so far, in clock
// ticks; -1 when it cannot be read.
long ProcessorTicks(pid_t pid);

// Live processes whose executable lies in `folder`; with `name`, only those
// whose executable is called so.
std::vector<pid_t> ProcessesRunningFrom(const std::filesystem::path& folder,
                                        const std::string& name = {});
// Kills every process running from `folder` and reaps ended children as
// ReapEndedChildren does; answers whether all are gone within `patience`.
bool EndProcessesRunningFrom(const std::filesystem::path& folder,
                             std::chrono::milliseconds patience);

}  // namespace zn::apps_e2e
