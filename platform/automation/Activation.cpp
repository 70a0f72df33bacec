/*
 * Turns a class name into a live object: a ProgID is looked up as a CLSID, whose kind then decides
 * between a factory registered in this process and a local server. Factories sit in one
 * mutex-guarded map shared by all threads, while initialisation is counted per thread. A thread
 * therefore has to initialise itself before it creates objects, and an in-process factory has to
 * be registered by then.
 */
#include "platform/automation/Activation.h"

#include <map>
#include <mutex>

#include "platform/automation/ClassRegistry.h"
#include "platform/automation/RemoteObject.h"

namespace zn::automation {
namespace {

thread_local std::uint32_t initializations = 0;

std::mutex factoriesMutex;
std::map<std::string, ClassFactory, std::less<>>& Factories() {
  static std::map<std::string, ClassFactory, std::less<>> factories;
  return factories;
}

// The factory is copied out under the lock and called after it is released, so a factory may
// itself register or revoke classes without deadlock.
bool FindFactory(const std::string& name, ClassFactory* factory) {
  std::lock_guard lock(factoriesMutex);
  auto found = Factories().find(name);
  if (found == Factories().end()) return false;
  *factory = found->second;
  return true;
}

HRESULT CreateInProcess(const CLSID& clsid, IDispatch** object) {
  ClassFactory factory;
  if (!FindFactory(clsid.target, &factory)) return REGDB_E_CLASSNOTREG;
  IDispatch* created = nullptr;
  const HRESULT hr = factory(&created);
  if (Failed(hr)) {
    // A factory that fails yet hands back an object has its reference dropped here, as the caller
    // only sees the error.
    if (created != nullptr) created->Release();
    return hr;
  }
  if (created == nullptr) return E_NOINTERFACE;
  *object = created;
  return S_OK;
}

bool IsValidProgId(std::u16string_view progId) {
  if (progId.empty() || progId.size() > 255) return false;
  for (char16_t c : progId) {
    // The comparison refuses control characters as well as the blank.
    if (c <= u' ' || c == u'#') return false;
  }
  return true;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  // The first call on a thread takes the count from 0 to 1 and answers S_OK, the next answers
  // S_FALSE; both count and need their own CoUninitialize.
  return initializations++ == 0 ? S_OK : S_FALSE;
}

HRESULT OleInitialize(void* reserved) {
  return CoInitialize(reserved);
}

void CoUninitialize() {
  // Without the test, a surplus call would wrap the unsigned count and leave the thread looking
  // initialised.
  if (initializations > 0) --initializations;
}

void OleUninitialize() {
  CoUninitialize();
}

std::uint32_t InitializationCount() {
  return initializations;
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::u16string_view name(progId);
  if (!IsValidProgId(name)) return CO_E_CLASSSTRING;
  auto found = LookupClass(name);
  if (!found) return REGDB_E_CLASSNOTREG;
  *clsid = std::move(*found);
  return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, std::uint32_t classContext, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (initializations == 0) return CO_E_NOTINITIALIZED;
  switch (clsid.kind) {
    case ServerKind::InProcess:
      if ((classContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
      return CreateInProcess(clsid, object);
    case ServerKind::LocalServer:
      if ((classContext & CLSCTX_LOCAL_SERVER) == 0) return REGDB_E_CLASSNOTREG;
      return ActivateLocalServer(clsid.target, object);
  }
  return REGDB_E_CLASSNOTREG;
}

void RegisterClassFactory(std::string_view name, ClassFactory factory) {
  std::lock_guard lock(factoriesMutex);
  // Registering a name again replaces its earlier factory.
  Factories().insert_or_assign(std::string(name), std::move(factory));
}

void RevokeClassFactory(std::string_view name) {
  std::lock_guard lock(factoriesMutex);
  auto found = Factories().find(name);
  if (found != Factories().end()) Factories().erase(found);
}

}  // namespace zn::automation
