/*
 * Forks a child to run a test body and turns its wait status into a ChildEnd. A body run as nobody
 * must not return 254, which is reserved for a failed change of user.
 */
#include "tests/platform/os/OtherUser.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace os::test {

bool CanActAsOtherUser() {
  return geteuid() == 0;
}

ChildEnd RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  // _exit avoids flushing stdio buffers copied from the parent a second time.
  if (child == 0) _exit(body());
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

ChildEnd RunAsNobody(const std::function<int()>& body) {
  const ChildEnd end = RunInChild([&] {
    // Groups go first: after setuid gives up root, setgroups and setgid would be refused.
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) return 254;
    return body();
  });
  if (end.exitCode == 254) ADD_FAILURE() << "the child could not become nobody";
  return end;
}

void GiveToNobody(const std::string& path, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), kNobody, kNoGroup), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

}  // namespace os::test
