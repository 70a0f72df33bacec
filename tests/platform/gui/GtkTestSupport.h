// What the tests on the GTK host share: a shell command's output, helper
// programs and a private X server, and the message loop run for a while.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace gui::test {

// What the command prints, without trailing blanks and line ends.
std::string Shell(const std::string& command);

// Starts a program with its output thrown away; `outFd`, when given, becomes
// its descriptor 3. The program is ended when the test process dies.
pid_t Spawn(const std::vector<std::string>& args, int outFd = -1);

// Starts an X server of the test's own on a display number it picks, and
// points DISPLAY at it. It does not reset when its last client goes. Answers
// its process, or -1 when it did not start.
pid_t StartPrivateDisplay();

// Ends a process started by Spawn and waits for it; nothing for pid <= 0.
void Stop(pid_t pid);

// Runs the message loop until done() holds or the time is up; answers done().
// A quit met on the way stays posted for the loop that owns it.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the message loop for `ms` milliseconds.
void Pump(int ms);

}  // namespace gui::test
