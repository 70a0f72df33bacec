/*
 * Runs shell commands and helper processes for the GUI tests and turns the message loop under a
 * deadline. The private X server is one such child process: it writes its display number into a
 * pipe, and that number then becomes DISPLAY for this process. It has to be started before the
 * host connects to a display, and its pid goes to Stop at the end.
 */
#include "tests/platform/gui/GtkTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/gui/Form.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"

namespace gui::test {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

pid_t Spawn(const std::vector<std::string>& args, int outFd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
  if (outFd >= 0) dup2(outFd, 3);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when exec failed; _exit keeps the forked copy from running the test's exit
  // handlers or flushing its buffers.
  _exit(127);
}

pid_t StartPrivateDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t xvfb = Spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      fds[1]);
  // With the parent's write end still open, the read below would never see end of file if the
  // server died without a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    Stop(xvfb);
    return -1;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return xvfb;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  // A hidden window's timer wakes the loop regularly, so the deadline is noticed.
  Handle ticker = CreateWindowEx(0, kFormClass, "", WS_POPUP, 0, 0, 1, 1, 0);
  SetTimer(ticker, 1, 20);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    Message m;
    if (!GetMessage(m)) {
      if (m.message == WM_QUIT) PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    DispatchMessage(m);
  }
  DestroyWindow(ticker);
  // Asked again because the last message may have fulfilled it as time ran out, so done() must
  // bear repeated calls.
  return done();
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace gui::test
