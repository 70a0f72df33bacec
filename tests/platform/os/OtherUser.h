#pragma once

// Runs a piece of a test as the unprivileged user "nobody", so that file permissions apply to it
// as they do to the people using the programs (the tests themselves run as the superuser).

#include <sys/types.h>

#include <functional>
#include <string>

namespace os::test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// True when this process may become another user.
bool CanActAsOtherUser();

// How a child process ended.
struct ChildEnd {
  int exitCode = -1;  // the value `body` returned, -1 when a signal ended it
  int signal = 0;     // the signal that ended it, 0 when it returned
};

// Runs `body` in a child process as this process's user.
ChildEnd RunInChild(const std::function<int()>& body);

// Runs `body` in a child process that has become uid kNobody, gid kNoGroup without supplementary
// groups. `body` returns the child's exit code (0 to 255).
ChildEnd RunAsNobody(const std::function<int()>& body);

// Hands the file or folder to kNobody and gives it `mode`.
void GiveToNobody(const std::string& path, mode_t mode);

}  // namespace os::test

// Skips the test, with a reason, where another user cannot be acted as.
#define ZN_REQUIRE_OTHER_USER()                                              \
  do {                                                                       \
    if (!::os::test::CanActAsOtherUser())                                    \
      GTEST_SKIP() << "acting as another user needs the superuser's rights"; \
  } while (false)
