// Starting a local-server executable for one activation.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zn::automation {

// What a server takes over from the process that starts it, fixed ahead:
// the environment's variables ("NAME=value") and the current folder.
struct ServerSurroundings {
  std::vector<std::string> environment;
  std::string folder;

  // This process's, now.
  static ServerSurroundings Current();
  bool operator==(const ServerSurroundings&) const = default;
};

struct StartedProcess {
  int socket = -1;  // the client's end of the connection; -1 when nothing started
  pid_t pid = 0;    // the server, leader of its own process group
};

// Starts `path` (no shell, no search path) with the argument kEmbeddingSwitch
// and one end of a new socket pair on kEmbeddingDescriptor, detached so that
// it never becomes a zombie of this process and may outlive it, in a process
// group of its own so that it and whatever it starts can be ended together.
// With `surroundings` the server gets those instead of this process's.
StartedProcess StartServerProcess(const std::string& path, std::chrono::milliseconds timeout,
                                  const ServerSurroundings* surroundings = nullptr);

}  // namespace zn::automation
