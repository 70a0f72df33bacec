#include "platform/automation/RemoteObject.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/Activation.h"
#include "platform/automation/ServerProcess.h"
#include "platform/automation/SmallArray.h"
#include "platform/automation/SpareServer.h"
#include "platform/automation/Wire.h"

namespace zn::automation {
namespace {

std::atomic<std::int64_t> startTimeoutMs{20000};
std::atomic<std::int64_t> callTimeoutMs{60000};
std::atomic<std::size_t> liveProxies{0};
// Queued reference changes are sent early once they fill this many bytes.
constexpr std::size_t kQueueLimit = 16 * 1024;
// Names kept per connection; a client inventing names without end stops
// adding to the cache here.
constexpr std::size_t kMaxCachedNames = 16 * 1024;

// The process group of a server this process started; it is ended when the
// client gives up on a server that stopped answering.
class StartedServer {
 public:
  explicit StartedServer(pid_t pid)
      : pid_(pid), handle_(pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1) {}
  ~StartedServer() {
    if (handle_ >= 0) ::close(handle_);
  }
  StartedServer(const StartedServer&) = delete;
  StartedServer& operator=(const StartedServer&) = delete;

  void End() {
    // The handle refers to the server for good: while it is not readable
    // the server runs, so its group id is still its own.
    if (handle_ < 0) return;
    pollfd ended{handle_, POLLIN, 0};
    if (poll(&ended, 1, 0) == 0) {
      kill(-pid_, SIGKILL);
      syscall(SYS_pidfd_send_signal, handle_, SIGKILL, nullptr, 0);
    }
  }

 private:
  pid_t pid_;
  int handle_;
};

class RemoteProxy;

// One server process as seen by its client. Calls are strictly request and
// answer; once anything goes wrong the connection is given up for good and
// every later call answers RPC_S_SERVER_UNAVAILABLE without touching the
// socket.
class Connection final : public wire::ObjectMarshaller,
                         public std::enable_shared_from_this<Connection> {
 public:
  Connection(int socket, pid_t server) : channel_(socket), server_(server) {}
  // Delivers the reference changes still queued, then hangs up; the server
  // learns of the last release before it sees the connection close.
  ~Connection() { Flush(); }

  HRESULT WaitForHello(std::uint32_t* root, std::uint32_t* rootClass);
  HRESULT GetIDsOfNames(std::uint32_t object, std::uint32_t classId, const OLECHAR* const* names,
                        std::uint32_t count, DISPID* ids);
  HRESULT Invoke(std::uint32_t object, DISPID member, std::uint16_t flags, DispParams* params,
                 Variant* result, ExcepInfo* exception, std::uint32_t* argError);
  void SendReferenceChange(std::uint16_t type, std::uint32_t object);

  HRESULT ToId(IDispatch* object, std::uint32_t* id, std::uint32_t* classId) override;
  HRESULT FromId(std::uint32_t id, std::uint32_t classId, IDispatch** object) override;
  bool ClassesOnWire() const override { return classesOnWire_; }

 private:
  struct ResolvedNames {
    HRESULT hr;
    std::vector<DISPID> ids;
  };

  HRESULT Attach(std::uint8_t features, std::uint32_t* rootClass);
  HRESULT Exchange(std::uint16_t type, wire::Frame* reply, int descriptor = -1);
  HRESULT ResolveRemotely(std::uint32_t object, const OLECHAR* const* names, std::uint32_t count,
                          DISPID* ids);
  bool FindResolved(std::uint32_t classId, const OLECHAR* const* names, std::uint32_t count,
                    DISPID* ids, HRESULT* hr);
  void KeepResolved(HRESULT hr, const DISPID* ids, std::uint32_t count);
  HRESULT GiveUp(HRESULT hr);
  void ApplyCallTimeout();
  void Flush();
  HRESULT ReadInvokeReply(const wire::Frame& reply, DispParams* params, Variant* result,
                          ExcepInfo* exception, std::uint32_t* argError);

  // Recursive: releasing a proxy while a reply is being taken apart sends a
  // Release through the same connection.
  std::recursive_mutex mutex_;
  wire::Channel channel_;
  // Holds the AddRef and Release frames not yet sent, then the request: they
  // travel in one write with the next request (or at hang-up), in order,
  // which saves a wake-up of the server per reference change.
  wire::Writer writer_;
  std::uint32_t sequence_ = 0;
  std::chrono::milliseconds appliedTimeout_{-1};
  bool gone_ = false;
  bool classesOnWire_ = false;
  StartedServer server_;
  // Answers of GetIDsOfNames by class identity and names; `key_` is the key
  // of the last lookup.
  std::unordered_map<std::u16string, ResolvedNames> resolved_;
  std::u16string key_;
};

class RemoteProxy final : public IDispatch {
 public:
  RemoteProxy(std::shared_ptr<Connection> connection, std::uint32_t id, std::uint32_t classId)
      : connection_(std::move(connection)), id_(id), classId_(classId) {
    liveProxies.fetch_add(1, std::memory_order_relaxed);
  }
  RemoteProxy(const RemoteProxy&) = delete;
  RemoteProxy& operator=(const RemoteProxy&) = delete;

  std::uint32_t AddRef() override {
    connection_->SendReferenceChange(wire::kAddRef, id_);
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::uint32_t Release() override {
    connection_->SendReferenceChange(wire::kRelease, id_);
    const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) override {
    return connection_->GetIDsOfNames(id_, classId_, names, count, ids);
  }

  HRESULT Invoke(DISPID member, std::uint16_t flags, DispParams* params, Variant* result,
                 ExcepInfo* exception, std::uint32_t* argError) override {
    return connection_->Invoke(id_, member, flags, params, result, exception, argError);
  }

  // The identity holds within this proxy's connection only, so the proxy
  // does not answer it as its ClassIdentity: passed on to another client, it
  // could clash with that server's own identities.
  std::uint32_t ClassId() const { return classId_; }
  const Connection* Owner() const { return connection_.get(); }
  std::uint32_t Id() const { return id_; }

 private:
  ~RemoteProxy() { liveProxies.fetch_sub(1, std::memory_order_relaxed); }

  std::shared_ptr<Connection> connection_;
  std::uint32_t id_;
  std::uint32_t classId_;
  std::atomic<std::uint32_t> references_{1};
};

bool IsValidFlags(std::uint16_t flags) {
  constexpr std::uint16_t kAll =
      DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
  return flags != 0 && (flags & ~kAll) == 0;
}

// Whether a returned value may be stored where the caller's by-reference
// argument points.
bool FitsReference(VARTYPE refType, const Variant& value) {
  const VARTYPE base = refType & ~VT_BYREF;
  return base == VT_VARIANT || value.vt == base;
}

void StoreThroughReference(const Variant& target, Variant& value) {
  switch (target.vt & ~VT_BYREF) {
    case VT_I4:
      *target.plVal = value.lVal;
      break;
    case VT_BOOL:
      *target.pboolVal = value.boolVal;
      break;
    case VT_BSTR:
      SysFreeString(*target.pbstrVal);
      *target.pbstrVal = value.bstrVal;
      break;
    case VT_DISPATCH:
      if (*target.ppdispVal != nullptr) (*target.ppdispVal)->Release();
      *target.ppdispVal = value.pdispVal;
      break;
    case VT_VARIANT:
      VariantClear(target.pvarVal);
      *target.pvarVal = value;
      break;
    default:
      VariantClear(&value);
      return;
  }
  VariantInit(&value);
}

HRESULT Connection::GiveUp(HRESULT hr) {
  gone_ = true;
  channel_.Close();
  // A server that stopped answering would otherwise run on unnoticed.
  if (hr == RPC_E_TIMEOUT) server_.End();
  return hr;
}

// A changed timeout applies to the connections already open, too.
void Connection::ApplyCallTimeout() {
  const auto timeout = LocalServerCallTimeout();
  if (timeout == appliedTimeout_) return;
  channel_.SetTimeouts(timeout, timeout);
  appliedTimeout_ = timeout;
}

HRESULT Connection::Exchange(std::uint16_t type, wire::Frame* reply, int descriptor) {
  ApplyCallTimeout();
  const wire::IoStatus sent = descriptor >= 0
                                  ? channel_.SendWithDescriptor(writer_.Bytes(), descriptor)
                                  : channel_.Send(writer_.Bytes());
  // Releases made while the reply is taken apart queue up for the next send.
  writer_.Clear();
  switch (sent) {
    case wire::IoStatus::Ok:
      break;
    case wire::IoStatus::TimedOut:
      return GiveUp(RPC_E_TIMEOUT);
    default:
      return GiveUp(RPC_S_SERVER_UNAVAILABLE);
  }
  for (;;) {
    switch (channel_.Receive(reply, true)) {
      case wire::IoStatus::Ok:
        break;
      case wire::IoStatus::TimedOut:
        return GiveUp(RPC_E_TIMEOUT);
      case wire::IoStatus::Malformed:
        return GiveUp(RPC_E_INVALID_DATAPACKET);
      default:
        return GiveUp(RPC_S_SERVER_UNAVAILABLE);
    }
    if (reply->type == wire::kError && reply->sequence != sequence_) continue;
    if (reply->sequence != sequence_) return GiveUp(RPC_E_INVALID_DATAPACKET);
    if (reply->type == (type | wire::kReplyBit)) return S_OK;
    if (reply->type != wire::kError) return GiveUp(RPC_E_INVALID_DATAPACKET);
    wire::Reader in(reply->body, reply->size);
    const HRESULT hr = in.I32();
    if (!in.AtEnd() || Succeeded(hr)) return GiveUp(RPC_E_INVALID_DATAPACKET);
    return hr;
  }
}

HRESULT Connection::WaitForHello(std::uint32_t* root, std::uint32_t* rootClass) {
  std::lock_guard lock(mutex_);
  channel_.SetTimeouts(LocalServerStartTimeout(), LocalServerCallTimeout());
  wire::Frame hello;
  if (channel_.Receive(&hello, true) != wire::IoStatus::Ok || hello.type != wire::kHello) {
    return GiveUp(CO_E_SERVER_EXEC_FAILURE);
  }
  wire::Reader in(hello.body, hello.size);
  const std::uint32_t magic = in.U32();
  const std::uint16_t version = in.U16();
  *root = in.U32();
  // Servers that offer nothing end their greeting here.
  const std::uint8_t offered = in.Ok() && !in.AtEnd() ? in.U8() : 0;
  if (!in.AtEnd() || magic != wire::kMagic || version != wire::kVersion || *root == 0) {
    return GiveUp(CO_E_SERVER_EXEC_FAILURE);
  }
  ApplyCallTimeout();
  *rootClass = 0;
  const std::uint8_t features = offered & wire::kAllFeatures;
  if (features == 0) return S_OK;
  // A refused request keeps the plain connection; a broken one fails the start.
  Attach(features, rootClass);
  return gone_ ? CO_E_SERVER_EXEC_FAILURE : S_OK;
}

// Asks for the features; a refusal keeps the plain socket connection.
HRESULT Connection::Attach(std::uint8_t features, std::uint32_t* rootClass) {
  int descriptor = -1;
  std::unique_ptr<wire::SharedRing> ring;
  if ((features & wire::kSharedRing) != 0) ring = wire::SharedRing::Create(&descriptor);
  if (!ring) features &= static_cast<std::uint8_t>(~wire::kSharedRing);
  if (features == 0) return S_FALSE;
  writer_.Append(wire::kAttach, ++sequence_);
  writer_.U8(features);
  writer_.Finish();
  wire::Frame reply;
  const HRESULT exchanged = Exchange(wire::kAttach, &reply, descriptor);
  if (descriptor >= 0) ::close(descriptor);
  if (Failed(exchanged)) return exchanged;
  wire::Reader in(reply.body, reply.size);
  const HRESULT hr = in.I32();
  const std::uint32_t classId = in.U32();
  if (!in.AtEnd() || hr != S_OK) return GiveUp(RPC_E_INVALID_DATAPACKET);
  *rootClass = classId;
  classesOnWire_ = (features & wire::kClassIdentity) != 0;
  if (ring) channel_.UseRing(std::move(ring));
  return S_OK;
}

HRESULT Connection::GetIDsOfNames(std::uint32_t object, std::uint32_t classId,
                                  const OLECHAR* const* names, std::uint32_t count, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0 || count > wire::kMaxNames) {
    return E_INVALIDARG;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (names[i] == nullptr) return E_INVALIDARG;
  }
  std::lock_guard lock(mutex_);
  if (gone_) return RPC_S_SERVER_UNAVAILABLE;
  if (classId == 0) return ResolveRemotely(object, names, count, ids);
  HRESULT hr = S_OK;
  if (FindResolved(classId, names, count, ids, &hr)) return hr;
  hr = ResolveRemotely(object, names, count, ids);
  // Only the class's own answers are kept, not failures of the connection.
  if (!gone_ && (hr == S_OK || hr == DISP_E_UNKNOWNNAME)) KeepResolved(hr, ids, count);
  return hr;
}

// Looks the names up; leaves their key in key_ for KeepResolved.
bool Connection::FindResolved(std::uint32_t classId, const OLECHAR* const* names,
                              std::uint32_t count, DISPID* ids, HRESULT* hr) {
  key_.assign({static_cast<char16_t>(classId & 0xFFFF), static_cast<char16_t>(classId >> 16)});
  for (std::uint32_t i = 0; i < count; ++i) {
    key_.append(names[i]);
    key_.push_back(u'\0');
  }
  const auto found = resolved_.find(key_);
  if (found == resolved_.end()) return false;
  std::copy(found->second.ids.begin(), found->second.ids.end(), ids);
  *hr = found->second.hr;
  return true;
}

void Connection::KeepResolved(HRESULT hr, const DISPID* ids, std::uint32_t count) {
  if (resolved_.size() >= kMaxCachedNames) return;
  resolved_.emplace(key_, ResolvedNames{hr, std::vector<DISPID>(ids, ids + count)});
}

HRESULT Connection::ResolveRemotely(std::uint32_t object, const OLECHAR* const* names,
                                    std::uint32_t count, DISPID* ids) {
  writer_.Append(wire::kGetIDsOfNames, ++sequence_);
  writer_.U32(object);
  writer_.U32(count);
  for (std::uint32_t i = 0; i < count; ++i) writer_.String(names[i]);
  if (!writer_.Finish()) {
    writer_.Abandon();
    return E_INVALIDARG;
  }
  wire::Frame reply;
  const HRESULT exchanged = Exchange(wire::kGetIDsOfNames, &reply);
  if (Failed(exchanged)) return exchanged;
  wire::Reader in(reply.body, reply.size);
  const HRESULT hr = in.I32();
  if (in.U32() != count) return GiveUp(RPC_E_INVALID_DATAPACKET);
  std::vector<DISPID> received(count);
  for (DISPID& id : received) id = in.I32();
  if (!in.AtEnd()) return GiveUp(RPC_E_INVALID_DATAPACKET);
  std::copy(received.begin(), received.end(), ids);
  return hr;
}

HRESULT Connection::Invoke(std::uint32_t object, DISPID member, std::uint16_t flags,
                           DispParams* params, Variant* result, ExcepInfo* exception,
                           std::uint32_t* argError) {
  DispParams none;
  if (params == nullptr) params = &none;
  if (!IsValidFlags(flags) || params->cArgs > wire::kMaxArgs ||
      params->cNamedArgs > params->cArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }
  std::lock_guard lock(mutex_);
  if (gone_) return RPC_S_SERVER_UNAVAILABLE;
  writer_.Append(wire::kInvoke, ++sequence_);
  writer_.U32(object);
  writer_.I32(member);
  writer_.U16(flags);
  writer_.U8(result != nullptr ? 1 : 0);
  writer_.U32(params->cArgs);
  writer_.U32(params->cNamedArgs);
  for (std::uint32_t i = 0; i < params->cNamedArgs; ++i) writer_.I32(params->rgdispidNamedArgs[i]);
  for (std::uint32_t i = 0; i < params->cArgs; ++i) {
    const HRESULT hr = wire::WriteVariant(writer_, params->rgvarg[i], *this, true);
    if (Failed(hr)) {
      writer_.Abandon();
      if (argError != nullptr) *argError = i;
      return hr;
    }
  }
  if (!writer_.Finish()) {
    writer_.Abandon();
    return E_INVALIDARG;
  }
  wire::Frame reply;
  const HRESULT exchanged = Exchange(wire::kInvoke, &reply);
  if (Failed(exchanged)) return exchanged;
  return ReadInvokeReply(reply, params, result, exception, argError);
}

HRESULT Connection::ReadInvokeReply(const wire::Frame& reply, DispParams* params, Variant* result,
                                    ExcepInfo* exception, std::uint32_t* argError) {
  wire::Reader in(reply.body, reply.size);
  const HRESULT hr = in.I32();
  const std::uint32_t argIndex = in.U32();
  wire::ReceivedValue returned;
  // One output for each by-reference argument, in order.
  std::uint32_t references = 0;
  for (std::uint32_t i = 0; i < params->cArgs; ++i) {
    references += (params->rgvarg[i].vt & VT_BYREF) != 0 ? 1 : 0;
  }
  SmallArray<wire::ReceivedValue, 4> outputs(references);
  std::size_t read = 0;
  ExcepInfo raised;
  bool valid = in.Ok();
  if (valid && Succeeded(hr)) {
    const bool hasResult = in.U8() != 0;
    valid = hasResult == (result != nullptr);
    if (valid && hasResult) valid = Succeeded(wire::ReadVariant(in, &returned, *this, false));
    const std::uint32_t outputCount = valid ? in.U32() : 0;
    valid = valid && outputCount == references;
    for (std::uint32_t i = 0; valid && i < params->cArgs; ++i) {
      const Variant& arg = params->rgvarg[i];
      if ((arg.vt & VT_BYREF) == 0) continue;
      wire::ReceivedValue& output = outputs[read++];
      valid = Succeeded(wire::ReadVariant(in, &output, *this, false)) &&
              FitsReference(arg.vt, output.value);
    }
  } else if (valid && hr == DISP_E_EXCEPTION) {
    valid = wire::ReadExcepInfo(in, &raised);
  }
  valid = valid && in.AtEnd();
  if (!valid) {
    GiveUp(RPC_E_INVALID_DATAPACKET);
    VariantClear(&returned.value);
    for (std::size_t i = 0; i < read; ++i) VariantClear(&outputs[i].value);
    ClearExcepInfo(&raised);
    return RPC_E_INVALID_DATAPACKET;
  }
  if (result != nullptr && Succeeded(hr)) {
    VariantClear(result);
    *result = returned.value;
  }
  std::size_t next = 0;
  for (std::uint32_t i = 0; i < params->cArgs && next < read; ++i) {
    if ((params->rgvarg[i].vt & VT_BYREF) != 0) {
      StoreThroughReference(params->rgvarg[i], outputs[next++].value);
    }
  }
  if (exception != nullptr && hr == DISP_E_EXCEPTION) {
    ClearExcepInfo(exception);
    *exception = raised;
  } else {
    ClearExcepInfo(&raised);
  }
  if (argError != nullptr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)) {
    *argError = argIndex;
  }
  return hr;
}

void Connection::SendReferenceChange(std::uint16_t type, std::uint32_t object) {
  std::lock_guard lock(mutex_);
  if (gone_) return;
  writer_.Append(type, ++sequence_);
  writer_.U32(object);
  writer_.Finish();
  if (writer_.Bytes().size() >= kQueueLimit) Flush();
}

void Connection::Flush() {
  std::lock_guard lock(mutex_);
  if (gone_ || writer_.Bytes().empty()) return;
  const wire::IoStatus sent = channel_.Send(writer_.Bytes());
  writer_.Clear();
  if (sent != wire::IoStatus::Ok) GiveUp(RPC_S_SERVER_UNAVAILABLE);
}

HRESULT Connection::ToId(IDispatch* object, std::uint32_t* id, std::uint32_t* classId) {
  *classId = 0;
  if (object == nullptr) {
    *id = 0;
    return S_OK;
  }
  // Only this server's own objects can travel back to it; objects of this
  // process or of another server have no id there.
  const auto* proxy = dynamic_cast<const RemoteProxy*>(object);
  if (proxy == nullptr || proxy->Owner() != this) return RPC_E_CLIENT_CANTMARSHAL_DATA;
  *id = proxy->Id();
  *classId = proxy->ClassId();
  return S_OK;
}

HRESULT Connection::FromId(std::uint32_t id, std::uint32_t classId, IDispatch** object) {
  *object = id == 0 ? nullptr : new RemoteProxy(shared_from_this(), id, classId);
  return S_OK;
}

HRESULT Connect(int socket, pid_t server, IDispatch** object) {
  auto connection = std::make_shared<Connection>(socket, server);
  std::uint32_t root = 0;
  std::uint32_t rootClass = 0;
  const HRESULT hr = connection->WaitForHello(&root, &rootClass);
  if (Failed(hr)) return hr;
  *object = new RemoteProxy(std::move(connection), root, rootClass);
  return S_OK;
}

}  // namespace

HRESULT ActivateLocalServer(const std::string& path, IDispatch** object) {
  // A spare that went away meanwhile fails its greeting; a new server is
  // started then, as without a spare.
  const StartedProcess spare = TakeSpareServer(path);
  HRESULT hr = spare.socket >= 0 ? Connect(spare.socket, spare.pid, object) : E_FAIL;
  if (Failed(hr)) {
    const StartedProcess started = StartServerProcess(path, LocalServerStartTimeout());
    if (started.socket < 0) return CO_E_SERVER_EXEC_FAILURE;
    hr = Connect(started.socket, started.pid, object);
  }
  if (Succeeded(hr)) PrepareSpareServer(path);
  return hr;
}

HRESULT ConnectLocalServer(int socket, IDispatch** object) {
  return Connect(socket, 0, object);
}

void SetLocalServerTimeouts(std::chrono::milliseconds startUp, std::chrono::milliseconds call) {
  startTimeoutMs.store(startUp.count());
  callTimeoutMs.store(call.count());
}

std::chrono::milliseconds LocalServerStartTimeout() {
  return std::chrono::milliseconds(startTimeoutMs.load());
}

std::chrono::milliseconds LocalServerCallTimeout() {
  return std::chrono::milliseconds(callTimeoutMs.load());
}

std::size_t LiveProxyCount() {
  return liveProxies.load(std::memory_order_relaxed);
}

}  // namespace zn::automation
