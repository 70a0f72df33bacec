// What the tests on the GTK host share: a shell command's output, and the
// message loop run for a while.
#pragma once

#include <functional>
#include <string>

namespace gui::test {

// What the command prints, without trailing blanks and line ends.
std::string Shell(const std::string& command);

// Runs the message loop until done() holds or the time is up; answers done().
// A quit met on the way stays posted for the loop that owns it.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the message loop for `ms` milliseconds.
void Pump(int ms);

}  // namespace gui::test
