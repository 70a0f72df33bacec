// The client side of local-server activation: one connection per started
// server and a proxy for every object reference received from it. Every
// Invoke, AddRef and Release on a proxy crosses the wire (reference changes
// travel with the next request); GetIDsOfNames does too, except for names
// already resolved on an object of the same class identity, which the
// connection answers itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"

namespace zn::automation {

// Starts the server at `path` (or takes the spare started for it, see
// SpareServer.h) and answers a proxy for the object it publishes, or
// CO_E_SERVER_EXEC_FAILURE. Then starts the spare for the next activation.
HRESULT ActivateLocalServer(const std::string& path, IDispatch** object);

// Serves an already connected socket as if a server had been started on it
// (takes ownership of `socket`); for tests that play the server themselves.
HRESULT ConnectLocalServer(int socket, IDispatch** object);

std::chrono::milliseconds LocalServerStartTimeout();
std::chrono::milliseconds LocalServerCallTimeout();

// Proxies alive in this process, for leak checks in tests.
std::size_t LiveProxyCount();

}  // namespace zn::automation
