// Starting a local-server executable for one activation.
#pragma once

#include <chrono>
#include <string>

namespace zn::automation {

// Starts `path` (no shell, no search path) with the argument kEmbeddingSwitch
// and one end of a new socket pair on kEmbeddingDescriptor, detached so that
// it never becomes a zombie of this process and may outlive it. Answers the
// client's end of the pair, or -1 when the program could not be started.
int StartServerProcess(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace zn::automation
