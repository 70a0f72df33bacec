// A local server started ahead of need: once a class's server has been
// taken, the next one is started at once and waits, blocked on its socket,
// for the next activation of the class, which then skips the server's
// start-up. It is still one server per created object; a spare nobody takes
// ends with this process, since its socket hangs up then.
//
// A spare is handed out only while the environment and the current folder
// are what they were when it was started, so that the server an activation
// gets is the one it would have started itself. Setting ZN_SPARE_SERVERS=0
// in the environment turns spares off; so does running on fewer than three
// processors, where a spare's start-up would compete with the calls to the
// server just taken.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/automation/ServerProcess.h"

namespace zn::automation {

// The spare kept for the executable at `path`, taken out; `socket` is -1
// when there is none or it no longer fits (it is let go then).
StartedProcess TakeSpareServer(const std::string& path);

// Starts a spare for `path` unless one is kept already or spares are off.
void PrepareSpareServer(const std::string& path);

// The spare kept for `path`, 0 when there is none; for tests.
pid_t SpareServerOf(const std::string& path);

}  // namespace zn::automation
