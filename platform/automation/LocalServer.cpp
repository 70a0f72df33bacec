/*
 * Runs the server's end of a connection to one client: it publishes a root object, then receives
 * request frames, calls the objects they name and sends answers. Step takes one frame and passes
 * it to Handle, which picks a handler by type; Run repeats this blocking, ProcessPending until
 * nothing waits. Objects travel as ids from an export table, which must change together with the
 * map from pointer to id. The connection ends on a failed send, a closed or malformed stream, an
 * exit request, or when no exported object is left, and End releases what is still held.
 */
#include "platform/automation/LocalServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/automation/SmallArray.h"
#include "platform/automation/Wire.h"

namespace zn::automation {
namespace {

// A client that stops reading must not block the server for ever.
constexpr std::chrono::milliseconds kSendTimeout{60000};

// Known kinds may be combined freely; zero and unknown bits are refused.
bool IsValidFlags(std::uint16_t flags) {
  constexpr std::uint16_t kAll =
      DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
  return flags != 0 && (flags & ~kAll) == 0;
}

bool IsStreamSocket(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Where the callee sees a by-reference argument: inside the received value.
Variant ReferenceTo(wire::ReceivedValue& received) {
  // The reference points into `received`, so what the callee writes through it lands there and can
  // be sent back as an output. `received` must therefore outlive the returned Variant.
  Variant& value = received.value;
  Variant ref;
  ref.vt = received.refType;
  switch (received.refType & ~VT_BYREF) {
    case VT_I4:
      ref.plVal = &value.lVal;
      break;
    case VT_BOOL:
      ref.pboolVal = &value.boolVal;
      break;
    case VT_BSTR:
      ref.pbstrVal = &value.bstrVal;
      break;
    case VT_DISPATCH:
      ref.ppdispVal = &value.pdispVal;
      break;
    default:
      // The remaining form is a reference to a whole Variant, through which the callee may change
      // the type as well as the value.
      ref.pvarVal = &value;
      break;
  }
  return ref;
}

// The objects a client holds, by id. An id names a slot and the slot's
// generation, so slots are reused as objects come and go (a fill makes and
// drops an object on almost every call) while an id, once released, does
// not name the next object put in its slot.
class ExportTable {
 public:
  // One slot. `references` counts what the client holds, while the table itself keeps a single
  // reference on the object. A null object marks a free slot, whose old id stays so that Add can
  // derive the next generation.
  struct Export {
    IDispatch* object = nullptr;
    std::uint32_t references = 0;
    std::uint32_t id = 0;
  };

  // nullptr for an id that names no object held.
  Export* Find(std::uint32_t id) {
    const std::uint32_t slot = id & kSlotMask;
    // Slots are numbered from one because id 0 stands for a null object.
    if (slot == 0 || slot > slots_.size()) return nullptr;
    Export& entry = slots_[slot - 1];
    // Comparing the whole id rejects one from an earlier generation of the slot. The pointer leads
    // into slots_, which may move when Add grows it, so it must not be kept across a call that can
    // export.
    return entry.object != nullptr && entry.id == id ? &entry : nullptr;
  }

  // The new export's id, holding one reference; 0 when the table is full.
  std::uint32_t Add(IDispatch* object) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else if (slots_.size() < kSlotMask) {
      slots_.emplace_back();
      slot = static_cast<std::uint32_t>(slots_.size());
    } else {
      // All 1048575 slot numbers are taken; ToId turns the zero into E_OUTOFMEMORY.
      return 0;
    }
    Export& entry = slots_[slot - 1];
    // A fresh slot starts at generation 0. Slot 1 first gets id 0x00000001 and, once released and
    // reused, 0x00100001.
    const std::uint32_t generation = (entry.id >> kSlotBits) + (entry.id != 0 ? 1 : 0);
    entry = Export{object, 1, (generation << kSlotBits) | slot};
    ++count_;
    return entry.id;
  }

  void Remove(Export& entry) {
    // The object is forgotten, not released: callers copy the pointer first, erase it from `ids`
    // and release it themselves.
    entry.object = nullptr;
    free_.push_back(entry.id & kSlotMask);
    --count_;
  }

  std::size_t Count() const { return count_; }

  // Empties the table; the caller releases what it held.
  std::vector<IDispatch*> TakeAll() {
    std::vector<IDispatch*> held;
    for (const Export& entry : slots_) {
      if (entry.object != nullptr) held.push_back(entry.object);
    }
    slots_.clear();
    free_.clear();
    count_ = 0;
    return held;
  }

 private:
  static constexpr std::uint32_t kSlotBits = 20;
  static constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
  std::vector<Export> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t count_ = 0;
};

}  // namespace

// State of one connection, and also the marshaller through which the wire functions turn object
// pointers into ids and back.
struct LocalServer::State final : wire::ObjectMarshaller {
  explicit State(int socket) : channel(socket) {}
  ~State() { End(); }

  HRESULT ToId(IDispatch* object, std::uint32_t* id, std::uint32_t* classId) override;
  HRESULT FromId(std::uint32_t id, std::uint32_t classId, IDispatch** object) override;
  bool ClassesOnWire() const override { return classesOnWire; }

  bool Step(bool block);
  void Handle(const wire::Frame& frame);
  void HandleGetIDsOfNames(const wire::Frame& frame);
  void HandleInvoke(const wire::Frame& frame);
  HRESULT CallInvoke(wire::Reader& in, std::uint32_t sequence);
  void HandleReferenceChange(const wire::Frame& frame);
  void HandleAttach(const wire::Frame& frame);
  void Reply();
  void ReplyError(std::uint32_t sequence, HRESULT hr);
  void UndoPendingExports();
  void End();

  wire::Channel channel;
  wire::Writer writer;
  ExportTable exports;
  // The reverse of `exports`, so that an object sent again keeps its id and only gains a client
  // reference.
  std::unordered_map<IDispatch*, std::uint32_t> ids;
  // Exports made while building the current reply, undone if it fails.
  std::vector<std::uint32_t> pendingExports;
  // Kept from Publish because the greeting has no class field; the answer to an attach request
  // delivers it.
  std::uint32_t rootClass = 0;
  bool published = false;
  bool attached = false;
  bool classesOnWire = false;
  bool exitRequested = false;
  bool handling = false;
  bool ended = false;
};

HRESULT LocalServer::State::ToId(IDispatch* object, std::uint32_t* id, std::uint32_t* classId) {
  if (object == nullptr) {
    *id = 0;
    *classId = 0;
    return S_OK;
  }
  *classId = object->ClassIdentity();
  auto known = ids.find(object);
  if (known != ids.end()) {
    *id = known->second;
    ++exports.Find(*id)->references;
  } else {
    *id = exports.Add(object);
    if (*id == 0) return E_OUTOFMEMORY;
    // The table takes one reference however often the object is sent, and gives it back when the
    // client's count reaches zero.
    object->AddRef();
    ids.emplace(object, *id);
  }
  // Listed once for each reference given, so an object written twice in one reply is also undone
  // twice.
  pendingExports.push_back(*id);
  return S_OK;
}

HRESULT LocalServer::State::FromId(std::uint32_t id, std::uint32_t, IDispatch** object) {
  if (id == 0) {
    *object = nullptr;
    return S_OK;
  }
  const ExportTable::Export* known = exports.Find(id);
  if (known == nullptr) return RPC_E_DISCONNECTED;
  // The receiver gets a reference of its own, which clearing the decoded argument gives back.
  known->object->AddRef();
  *object = known->object;
  return S_OK;
}

void LocalServer::State::UndoPendingExports() {
  for (std::uint32_t id : pendingExports) {
    ExportTable::Export* known = exports.Find(id);
    // Takes back one reference per entry: an object first exported by the failed reply disappears,
    // while one the client already held returns to its earlier count.
    if (known != nullptr && --known->references == 0) {
      IDispatch* object = known->object;
      ids.erase(object);
      exports.Remove(*known);
      object->Release();
    }
  }
  pendingExports.clear();
}

void LocalServer::State::Reply() {
  // Without an answer the client could not stay in step, so a reply that cannot be completed or
  // sent ends the connection.
  if (!writer.Finish() || channel.Send(writer.Bytes()) != wire::IoStatus::Ok) End();
}

void LocalServer::State::ReplyError(std::uint32_t sequence, HRESULT hr) {
  if (channel.Send(wire::ErrorFrame(sequence, hr)) != wire::IoStatus::Ok) End();
}

void LocalServer::State::HandleGetIDsOfNames(const wire::Frame& frame) {
  wire::Reader in(frame.body, frame.size);
  const std::uint32_t object = in.U32();
  const std::uint32_t count = in.U32();
  if (!in.Ok() || count == 0 || count > wire::kMaxNames) {
    ReplyError(frame.sequence, RPC_E_INVALID_DATAPACKET);
    return;
  }
  std::vector<BSTR> names;
  // Reading stops at the first bad field; the strings read until then are freed below.
  for (std::uint32_t i = 0; i < count && in.Ok(); ++i) names.push_back(in.String());
  std::vector<DISPID> found(count, DISPID_UNKNOWN);
  // Replaced only when the body was read exactly to its end, so leftover bytes are refused like
  // missing ones.
  HRESULT hr = RPC_E_INVALID_DATAPACKET;
  const ExportTable::Export* target = exports.Find(object);
  if (in.AtEnd()) hr = target == nullptr ? RPC_E_DISCONNECTED : S_OK;
  if (Succeeded(hr)) {
    try {
      hr = target->object->GetIDsOfNames(names.data(), count, found.data());
    } catch (...) {
      hr = RPC_E_SERVERFAULT;
    }
  }
  for (BSTR name : names) SysFreeString(name);
  // A malformed request gets an error frame. Other failures, such as an unknown name, use the
  // normal reply, which still carries the ids that were found.
  if (hr == RPC_E_INVALID_DATAPACKET) {
    ReplyError(frame.sequence, hr);
    return;
  }
  writer.Begin(wire::kGetIDsOfNames | wire::kReplyBit, frame.sequence);
  writer.I32(hr);
  writer.U32(count);
  for (DISPID id : found) writer.I32(id);
  Reply();
}

void LocalServer::State::HandleInvoke(const wire::Frame& frame) {
  wire::Reader in(frame.body, frame.size);
  const HRESULT hr = CallInvoke(in, frame.sequence);
  // On success CallInvoke has already replied, even when the object's own call failed, so an error
  // frame here never follows another answer.
  if (Failed(hr)) ReplyError(frame.sequence, hr);
}

// Decodes the call, makes it and sends the answer; a failure it returns is a
// request that could not be made at all.
HRESULT LocalServer::State::CallInvoke(wire::Reader& in, std::uint32_t sequence) {
  const std::uint32_t object = in.U32();
  const DISPID member = in.I32();
  const std::uint16_t flags = in.U16();
  const std::uint8_t wantsResult = in.U8();
  const std::uint32_t argCount = in.U32();
  const std::uint32_t namedCount = in.U32();
  // The counts come from the client and are bounded before arrays are sized by them.
  if (!in.Ok() || argCount > wire::kMaxArgs || namedCount > argCount || wantsResult > 1) {
    return RPC_E_INVALID_DATAPACKET;
  }
  if (!IsValidFlags(flags)) return E_INVALIDARG;
  SmallArray<DISPID, 4> named(namedCount);
  for (DISPID& id : named) id = in.I32();
  SmallArray<wire::ReceivedValue, 4> received(argCount);
  HRESULT hr = S_OK;
  for (std::uint32_t i = 0; i < argCount && Succeeded(hr); ++i) {
    hr = wire::ReadVariant(in, &received[i], *this, true);
  }
  if (Succeeded(hr) && !in.AtEnd()) hr = RPC_E_INVALID_DATAPACKET;
  const ExportTable::Export* target = exports.Find(object);
  if (Succeeded(hr) && target == nullptr) hr = RPC_E_DISCONNECTED;
  if (Failed(hr)) {
    // Arguments decoded before the failure may own strings and references, so they are cleared on
    // this path too.
    for (auto& value : received) VariantClear(&value.value);
    return hr;
  }

  SmallArray<Variant, 4> args(argCount);
  for (std::uint32_t i = 0; i < argCount; ++i) {
    // `args` only borrows what `received` owns. It is not cleared later, as that would free
    // strings and release objects twice.
    args[i] = received[i].refType != 0 ? ReferenceTo(received[i]) : received[i].value;
  }
  DispParams params{args.data(), named.data(), argCount, namedCount};
  Variant result;
  ExcepInfo raised;
  std::uint32_t argError = 0;
  // Copied out of the entry, because the table may change while the call runs; `target` is not
  // used after this.
  IDispatch* callee = target->object;
  callee->AddRef();  // the call may release the client's last reference
  try {
    hr = callee->Invoke(member, flags, &params, wantsResult != 0 ? &result : nullptr, &raised,
                        &argError);
  } catch (...) {
    // An object that throws fails its call, not the server.
    VariantClear(&result);
    ClearExcepInfo(&raised);
    hr = RPC_E_SERVERFAULT;
  }
  callee->Release();

  // Starts an empty list, so that an undo touches only what this reply exports.
  pendingExports.clear();
  writer.Begin(wire::kInvoke | wire::kReplyBit, sequence);
  writer.I32(hr);
  writer.U32(argError);
  HRESULT encoded = S_OK;
  if (Succeeded(hr)) {
    writer.U8(wantsResult);
    if (wantsResult != 0) encoded = wire::WriteVariant(writer, result, *this, false);
    // Every by-reference argument is sent back, changed or not, in argument order and preceded by
    // their number. The client can match them up without indexes.
    std::uint32_t outputs = 0;
    for (const auto& value : received) outputs += value.refType != 0 ? 1 : 0;
    writer.U32(outputs);
    for (std::uint32_t i = 0; i < argCount && Succeeded(encoded); ++i) {
      if (received[i].refType != 0) {
        encoded = wire::WriteVariant(writer, received[i].value, *this, false);
      }
    }
  } else if (hr == DISP_E_EXCEPTION) {
    wire::WriteExcepInfo(writer, raised);
  }
  // Cleared only after encoding. Objects in the reply now have the table's reference, so they
  // survive the release of the callee's.
  VariantClear(&result);
  ClearExcepInfo(&raised);
  for (auto& value : received) VariantClear(&value.value);
  if (Failed(encoded)) {
    // The object answered with something that cannot travel.
    UndoPendingExports();
    // The reply is begun anew in place of the half-written one and carries a failure code without
    // results.
    writer.Begin(wire::kInvoke | wire::kReplyBit, sequence);
    writer.I32(RPC_E_SERVERFAULT);
    writer.U32(0);
  }
  // The references in the reply now belong to the client, which gives them up with its own
  // requests.
  pendingExports.clear();
  Reply();
  // S_OK means that an answer was dealt with, not that the object's call succeeded.
  return S_OK;
}

void LocalServer::State::HandleReferenceChange(const wire::Frame& frame) {
  // A change that works gets no answer; only a failure sends a frame back.
  wire::Reader in(frame.body, frame.size);
  const std::uint32_t object = in.U32();
  if (!in.AtEnd()) {
    ReplyError(frame.sequence, RPC_E_INVALID_DATAPACKET);
    return;
  }
  ExportTable::Export* target = exports.Find(object);
  if (target == nullptr) {
    ReplyError(frame.sequence, RPC_E_DISCONNECTED);
    return;
  }
  ExportTable::Export& entry = *target;
  if (frame.type == wire::kAddRef) {
    // One more would wrap the count to zero while the client still holds references.
    if (entry.references == UINT32_MAX) {
      ReplyError(frame.sequence, E_UNEXPECTED);
      return;
    }
    ++entry.references;
    return;
  }
  if (--entry.references > 0) return;
  // Saved because Remove clears the entry. The release comes last, when neither table names the
  // object, since it may destroy the object and run its code.
  IDispatch* released = entry.object;
  ids.erase(released);
  exports.Remove(entry);
  released->Release();
}

// A client asks once, right after the greeting, for the features the
// greeting offered; they apply from the answer on. A refused request leaves
// the connection as it was.
void LocalServer::State::HandleAttach(const wire::Frame& frame) {
  wire::Reader in(frame.body, frame.size);
  const std::uint8_t wanted = in.U8();
  // Taken before any check, so that the descriptor of a refused request is closed as well.
  const int descriptor = channel.TakeDescriptor();
  std::unique_ptr<wire::SharedRing> ring;
  HRESULT hr = S_OK;
  if (!in.AtEnd() || (wanted & ~wire::kAllFeatures) != 0) {
    hr = RPC_E_INVALID_DATAPACKET;
  } else if (attached) {
    hr = E_UNEXPECTED;
  } else if ((wanted & wire::kSharedRing) != 0) {
    ring = descriptor >= 0 ? wire::SharedRing::Attach(descriptor) : nullptr;
    if (!ring) hr = E_INVALIDARG;
  }
  // Closed whether or not a ring was made, so the ring cannot depend on this descriptor staying
  // open.
  if (descriptor >= 0) ::close(descriptor);
  if (Failed(hr)) {
    ReplyError(frame.sequence, hr);
    return;
  }
  attached = true;
  writer.Begin(wire::kAttach | wire::kReplyBit, frame.sequence);
  writer.I32(S_OK);
  writer.U32(rootClass);
  Reply();
  // Both switches wait until the reply is out: the client has to read that reply from the socket
  // before it can expect the ring.
  classesOnWire = (wanted & wire::kClassIdentity) != 0;
  if (ring) channel.UseRing(std::move(ring));
}

void LocalServer::State::Handle(const wire::Frame& frame) {
  handling = true;
  try {
    switch (frame.type) {
      case wire::kGetIDsOfNames:
        HandleGetIDsOfNames(frame);
        break;
      case wire::kInvoke:
        HandleInvoke(frame);
        break;
      case wire::kAddRef:
      case wire::kRelease:
        HandleReferenceChange(frame);
        break;
      case wire::kAttach:
        HandleAttach(frame);
        break;
      default:
        ReplyError(frame.sequence, RPC_E_INVALID_DATAPACKET);
        break;
    }
  } catch (...) {
    // Out of memory while decoding or answering.
    pendingExports.clear();
    ReplyError(frame.sequence, RPC_E_SERVERFAULT);
  }
  handling = false;
}

bool LocalServer::State::Step(bool block) {
  // The result tells the caller whether to go on: false once the connection has ended or, when not
  // blocking, if no frame is waiting.
  if (ended) return false;
  wire::Frame frame;
  switch (channel.Receive(&frame, block)) {
    case wire::IoStatus::Ok:
      Handle(frame);
      break;
    case wire::IoStatus::WouldBlock:
      return false;
    case wire::IoStatus::TimedOut:
      return !ended;
    case wire::IoStatus::Malformed:
      // The stream cannot be resynchronised after a bad header.
      ReplyError(0, RPC_E_INVALID_DATAPACKET);
      End();
      return false;
    case wire::IoStatus::Closed:
      End();
      return false;
  }
  // Before Publish the table is empty as well, so an empty table ends the connection only after
  // publishing.
  if (exitRequested || (published && exports.Count() == 0)) End();
  return !ended;
}

void LocalServer::State::End() {
  if (ended) return;
  // Set first, because releasing objects below can run code that calls RequestExit and so comes
  // back here.
  ended = true;
  channel.Close();
  // The tables are emptied before the first release, so code run by a release finds no
  // half-removed entries.
  const std::vector<IDispatch*> held = exports.TakeAll();
  ids.clear();
  for (IDispatch* object : held) object->Release();
}

LocalServer::LocalServer(int socket) : state_(std::make_unique<State>(socket)) {
  state_->channel.SetTimeouts(std::chrono::milliseconds(0), kSendTimeout);
}

LocalServer::~LocalServer() = default;

std::unique_ptr<LocalServer> LocalServer::Attach(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i) embedding = embedding || argv[i] == kEmbeddingSwitch;
  // Without both the switch and a stream socket at the agreed descriptor, the program was not
  // started as a server and gets nullptr.
  if (!embedding || !IsStreamSocket(kEmbeddingDescriptor)) return nullptr;
  // Keeps programs started by this server from inheriting the socket, which would hold the
  // connection open after the server has gone.
  fcntl(kEmbeddingDescriptor, F_SETFD, FD_CLOEXEC);
  return FromSocket(kEmbeddingDescriptor);
}

std::unique_ptr<LocalServer> LocalServer::FromSocket(int socket) {
  if (socket < 0) return nullptr;
  return std::unique_ptr<LocalServer>(new LocalServer(socket));
}

HRESULT LocalServer::Publish(IDispatch* root) {
  State& s = *state_;
  if (root == nullptr) return E_POINTER;
  if (s.published || s.ended) return E_UNEXPECTED;
  std::uint32_t id = 0;
  std::uint32_t classId = 0;
  // The table adds its own reference for the client, so the caller still owns the one it came with
  // and must release it.
  s.ToId(root, &id, &classId);
  s.rootClass = classId;
  // The root is not part of any reply, so no later undo may take it back.
  s.pendingExports.clear();
  s.writer.Begin(wire::kHello, 0);
  s.writer.U32(wire::kMagic);
  s.writer.U16(wire::kVersion);
  s.writer.U32(id);
  s.writer.U8(wire::kAllFeatures);
  s.published = true;
  s.Reply();
  // Reply returns nothing; a failed send shows only in the connection having ended.
  return s.ended ? RPC_S_SERVER_UNAVAILABLE : S_OK;
}

void LocalServer::Run() {
  while (state_->Step(true)) {
  }
}

int LocalServer::Descriptor() const {
  return state_->ended ? -1 : state_->channel.Descriptor();
}

bool LocalServer::ProcessPending() {
  while (state_->Step(false)) {
  }
  // Step also answers false when merely nothing is waiting, so the ended flag decides.
  return !state_->ended;
}

void LocalServer::RequestExit() {
  state_->exitRequested = true;
  // While a request is being handled only the flag is set, and Step ends the connection after the
  // answer has gone out. Otherwise no frame may ever come to trigger that, so it ends at once.
  if (!state_->handling) state_->End();
}

bool LocalServer::Ended() const {
  return state_->ended;
}

std::size_t LocalServer::ExportedCount() const {
  // Counts distinct objects, not the references the client holds on them.
  return state_->exports.Count();
}

}  // namespace zn::automation
