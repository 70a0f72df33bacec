#include "platform/automation/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/automation/LocalServer.h"

extern char** environ;

namespace zn::automation {
namespace {

// Descriptors the child works with are moved above this number so that
// placing the connection on kEmbeddingDescriptor cannot clobber them.
constexpr int kHighDescriptor = 10;

int MoveHigh(int fd) {
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
  ::close(fd);
  return high;
}

void CloseIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

// What the report pipe carries: the server's pid from the intermediate
// child, then nothing (exec succeeded, the pipe closes) or an errno.
struct Report {
  std::int32_t kind;  // kStarted or kFailed
  std::int32_t value;
};
constexpr std::int32_t kStarted = 1;
constexpr std::int32_t kFailed = 2;

void SendReport(int report, std::int32_t kind, std::int32_t value) {
  const Report message{kind, value};
  (void)!write(report, &message, sizeof message);
}

// Where and with which environment the server runs; null members keep the
// starting process's.
struct ExecPlace {
  const char* folder = nullptr;
  char* const* environment = nullptr;
};

// Runs in the forked child; only async-signal-safe calls from here on.
[[noreturn]] void ExecServer(const char* path, char* const* argv, const ExecPlace& place,
                             int connection, int report) {
  const pid_t server = fork();
  if (server != 0) {
    if (server < 0) {
      SendReport(report, kFailed, errno);
    } else {
      // Set on both sides of the fork so that it holds before either runs on.
      setpgid(server, server);
      SendReport(report, kStarted, server);
    }
    _exit(0);
  }
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, nullptr);
  if (dup2(connection, kEmbeddingDescriptor) < 0) {
    SendReport(report, kFailed, errno);
    _exit(127);
  }
  if (place.folder != nullptr && chdir(place.folder) != 0) {
    SendReport(report, kFailed, errno);
    _exit(127);
  }
  // Nothing else of the client's reaches the server.
  close_range(kEmbeddingDescriptor + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  if (place.environment != nullptr) {
    execve(path, argv, place.environment);
  } else {
    execv(path, argv);
  }
  SendReport(report, kFailed, errno);
  _exit(127);
}

// The server's pid when it was started and exec succeeded (the pipe closed
// after the pid alone); 0 otherwise.
pid_t ServerStarted(int report, std::chrono::milliseconds timeout) {
  pollfd wait{report, POLLIN, 0};
  pid_t server = 0;
  for (;;) {
    const int ready = poll(&wait, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    Report message{};
    const ssize_t n = read(report, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return server;
    if (n != sizeof message || message.kind != kStarted || server != 0) return 0;
    server = message.value;
  }
}

}  // namespace

ServerSurroundings ServerSurroundings::Current() {
  ServerSurroundings now;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    now.environment.emplace_back(*variable);
  }
  std::error_code error;
  now.folder = std::filesystem::current_path(error).string();
  return now;
}

StartedProcess StartServerProcess(const std::string& path, std::chrono::milliseconds timeout,
                                  const ServerSurroundings* surroundings) {
  // Built before the fork: the child may not allocate.
  std::vector<char*> environment;
  ExecPlace place;
  if (surroundings != nullptr) {
    for (const std::string& variable : surroundings->environment) {
      environment.push_back(const_cast<char*>(variable.c_str()));
    }
    environment.push_back(nullptr);
    place.environment = environment.data();
    if (!surroundings->folder.empty()) place.folder = surroundings->folder.c_str();
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return {};
  }
  const int client = pair[0];
  const int connection = MoveHigh(pair[1]);
  const int reportWrite = MoveHigh(report[1]);
  const int reportRead = report[0];
  if (connection < 0 || reportWrite < 0) {
    CloseIfOpen(connection);
    CloseIfOpen(reportWrite);
    ::close(reportRead);
    ::close(client);
    return {};
  }

  std::string argument(kEmbeddingSwitch);
  char* argv[] = {const_cast<char*>(path.c_str()), argument.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) ExecServer(path.c_str(), argv, place, connection, reportWrite);
  ::close(connection);
  ::close(reportWrite);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  const pid_t server = child > 0 ? ServerStarted(reportRead, timeout) : 0;
  ::close(reportRead);
  if (server <= 0) {
    ::close(client);
    return {};
  }
  return {client, server};
}

}  // namespace zn::automation
