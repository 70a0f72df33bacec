#include "platform/automation/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/automation/LocalServer.h"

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

// Runs in the forked child; only async-signal-safe calls from here on.
[[noreturn]] void ExecServer(const char* path, char* const* argv, int connection, int report) {
  const pid_t server = fork();
  if (server != 0) {
    if (server < 0) {
      const int error = errno;
      (void)!write(report, &error, sizeof error);
    }
    _exit(0);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, nullptr);
  if (dup2(connection, kEmbeddingDescriptor) < 0) {
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
  }
  // Nothing else of the client's reaches the server.
  close_range(kEmbeddingDescriptor + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  execv(path, argv);
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

// The report pipe stays silent and closes when exec succeeds; otherwise it
// carries the errno of the failed fork or exec.
bool ExecSucceeded(int report, std::chrono::milliseconds timeout) {
  pollfd wait{report, POLLIN, 0};
  for (;;) {
    const int ready = poll(&wait, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    int error = 0;
    const ssize_t n = read(report, &error, sizeof error);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

}  // namespace

int StartServerProcess(const std::string& path, std::chrono::milliseconds timeout) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return -1;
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
    return -1;
  }

  std::string argument(kEmbeddingSwitch);
  char* argv[] = {const_cast<char*>(path.c_str()), argument.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) ExecServer(path.c_str(), argv, connection, reportWrite);
  ::close(connection);
  ::close(reportWrite);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  const bool started = child > 0 && ExecSucceeded(reportRead, timeout);
  ::close(reportRead);
  if (!started) {
    ::close(client);
    return -1;
  }
  return client;
}

}  // namespace zn::automation
