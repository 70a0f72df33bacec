// Initialisation counting, class lookup by ProgID and object creation.
//
// Classes are found in the class registry (ClassRegistry.h): a ProgID names
// either an in-process factory that this process registered under a name, or
// a local-server executable that is started for every created object and
// reached over a private Unix socket (LocalServer.h is its side). The server
// for the next object of a class is started ahead (SpareServer.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"

namespace zn::automation {

// Per-thread initialisation count. The first call on a thread answers S_OK,
// later ones S_FALSE; each successful call needs one uninitialise. A non-null
// reserved argument is E_INVALIDARG and counts nothing.
HRESULT CoInitialize(void* reserved);
HRESULT OleInitialize(void* reserved);
void CoUninitialize();
void OleUninitialize();
// The calling thread's count, for tests.
std::uint32_t InitializationCount();

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;

enum class ServerKind : std::uint8_t { InProcess, LocalServer };

// The class a ProgID resolved to: an in-process factory name or the
// absolute path of a local-server executable.
struct CLSID {
  std::u16string progId;
  ServerKind kind = ServerKind::InProcess;
  std::string target;  // factory name, or executable path (UTF-8)
};

// Looks the ProgID up in the class registry (per-user entries first):
// CO_E_CLASSSTRING for an empty ProgID or one with blanks, REGDB_E_CLASSNOTREG
// when no registry names it.
HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);

// Creates a new object of the class (never an existing instance) and hands
// back its dispatch interface with one reference. Needs initialisation on the
// calling thread (CO_E_NOTINITIALIZED). The class context selects which kinds
// of server may be used (REGDB_E_CLASSNOTREG otherwise). A local server that
// cannot be started or does not publish its object in time answers
// CO_E_SERVER_EXEC_FAILURE.
HRESULT CoCreateInstance(const CLSID& clsid, std::uint32_t classContext, IDispatch** object);

// An in-process class: makes a new object with one reference.
using ClassFactory = std::function<HRESULT(IDispatch** object)>;

// Registers `factory` under `name` for registry entries of kind "inproc".
// Registering a name again replaces the earlier factory.
void RegisterClassFactory(std::string_view name, ClassFactory factory);
void RevokeClassFactory(std::string_view name);

// How long a client waits for a local server: to publish its object after
// start-up, and to answer one call. A server that overruns is cut off and
// every later call through it fails with RPC_S_SERVER_UNAVAILABLE.
void SetLocalServerTimeouts(std::chrono::milliseconds startUp, std::chrono::milliseconds call);

}  // namespace zn::automation
