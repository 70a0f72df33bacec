// Starting a local-server executable for one activation.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zn::automation {

struct StartedProcess {
  int socket = -1;  // the client's end of the connection; -1 when nothing started
  pid_t pid = 0;    // the server, leader of its own process group
};

// Starts `path` (no shell, no search path) with the argument kEmbeddingSwitch
// and one end of a new socket pair on kEmbeddingDescriptor, detached so that
// it never becomes a zombie of this process and may outlive it, in a process
// group of its own so that it and whatever it starts can be ended together.
StartedProcess StartServerProcess(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace zn::automation
