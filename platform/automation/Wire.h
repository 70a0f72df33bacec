// The local-server transport: frames on a connected stream socket and the
// encoding of their contents. Shared by the client's proxies and the
// server's stubs; neither side trusts what it receives.
//
// A frame is a 12-byte header (body length, message type, zero, sequence
// number) and a body of at most kMaxBody bytes. Requests carry an object id;
// every request except AddRef and Release is answered by a frame of type
// (request | kReplyBit) with the request's sequence number, whose body starts
// with the HRESULT. A request the server cannot understand, AddRef and
// Release included, is answered by kError with its sequence number and the
// HRESULT; the client skips such notices for messages it did not wait on.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"
#include "platform/automation/SharedRing.h"
#include "platform/automation/Variant.h"

namespace zn::automation::wire {

inline constexpr std::uint32_t kMagic = 0x5A4E4155;
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint32_t kMaxBody = 64u << 20;
inline constexpr std::uint32_t kMaxNames = 64;
inline constexpr std::uint32_t kMaxArgs = 64;

enum MessageType : std::uint16_t {
  kHello = 1,          // server -> client: magic, version, root object id[, features offered]
  kGetIDsOfNames = 2,  // object id, name count, names
  kInvoke = 3,         // object id, member, flags, wants result, counts, named ids, arguments
  kAddRef = 4,         // object id; not answered
  kRelease = 5,        // object id; not answered
  kAttach = 6,         // client -> server: features wanted; the ring's memory file attached
  kReplyBit = 0x80,
  kError = 0xFF,
};

// What a server may offer in its greeting and a client ask for with kAttach
// (answered with the HRESULT and the root object's class identity). Both
// take effect for the messages after the answer.
enum Feature : std::uint8_t {
  kSharedRing = 1,     // frames travel through a SharedRing
  kClassIdentity = 2,  // every object reference carries its class identity
  kAllFeatures = kSharedRing | kClassIdentity,
};

// Builds frames; several may be gathered to go out in one send.
class Writer {
 public:
  // Starts a frame of `type` in place of what was written; Finish fills in
  // the length.
  void Begin(std::uint16_t type, std::uint32_t sequence);
  // Starts a frame of `type` after the frames already written.
  void Append(std::uint16_t type, std::uint32_t sequence);
  // Drops the frame being written, keeping those before it.
  void Abandon() { bytes_.resize(frameStart_); }
  void Clear() {
    bytes_.clear();
    frameStart_ = 0;
  }
  void U8(std::uint8_t value);
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void String(std::u16string_view text);
  // False when the body grew beyond kMaxBody; the frame is then left
  // unfinished for Abandon.
  bool Finish();
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void Raw(const void* data, std::size_t size);
  std::vector<std::uint8_t> bytes_;
  std::size_t frameStart_ = 0;
};

// Reads a body; any overrun sets a sticky failure and yields zeros.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // A freshly allocated BSTR (caller frees); nullptr on failure.
  BSTR String();
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && at_ == end_; }
  void Fail() { ok_ = false; }

 private:
  bool Take(void* out, std::size_t size);
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

// How each side turns objects into ids and back. With class identities on
// the wire, a reference travels as its id and its class's identity (0 for
// objects whose dispatch ids are not fixed by their class).
class ObjectMarshaller {
 public:
  // Id of an object being sent; 0 for null. Fails for objects that cannot
  // travel to this peer.
  virtual HRESULT ToId(IDispatch* object, std::uint32_t* id, std::uint32_t* classId) = 0;
  // The object for a received id (one reference); null for 0.
  virtual HRESULT FromId(std::uint32_t id, std::uint32_t classId, IDispatch** object) = 0;
  virtual bool ClassesOnWire() const = 0;

 protected:
  ~ObjectMarshaller() = default;
};

// Writes a value. `allowByRef`: the value may be by reference, in which case
// the type goes out with VT_BYREF and the designated value follows (results
// and outputs are always by value).
HRESULT WriteVariant(Writer& out, const Variant& value, ObjectMarshaller& objects, bool allowByRef);

// A received value: `value` is by value and owned; `refType` is the
// by-reference type it arrived as (VT_I4 | VT_BYREF, VT_VARIANT | VT_BYREF,
// ...) or 0.
struct ReceivedValue {
  Variant value;
  VARTYPE refType = 0;
};
HRESULT ReadVariant(Reader& in, ReceivedValue* received, ObjectMarshaller& objects,
                    bool allowByRef);

// A complete kError frame.
std::vector<std::uint8_t> ErrorFrame(std::uint32_t sequence, HRESULT hr);

void WriteExcepInfo(Writer& out, const ExcepInfo& info);
// Fills `info` (when not null; the strings are freed otherwise).
bool ReadExcepInfo(Reader& in, ExcepInfo* info);

struct Frame {
  std::uint16_t type = 0;
  std::uint32_t sequence = 0;
  const std::uint8_t* body = nullptr;
  std::uint32_t size = 0;
};

enum class IoStatus { Ok, Closed, TimedOut, Malformed, WouldBlock };

// One end of a connection: sends whole frames, receives them through a
// buffer so that a frame usually costs one system call, or none once a
// shared ring carries the frames.
class Channel {
 public:
  explicit Channel(int socket);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int Descriptor() const { return socket_; }
  // Timeouts for blocking sends and receives; zero waits for ever.
  void SetTimeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send);

  IoStatus Send(const std::vector<std::uint8_t>& frame);
  // Sends over the socket with `descriptor` passed along.
  IoStatus SendWithDescriptor(const std::vector<std::uint8_t>& frame, int descriptor);
  // The next frame; its body stays valid until the next Receive. With
  // `block` false, answers WouldBlock when no complete frame has arrived.
  IoStatus Receive(Frame* frame, bool block);
  // The last descriptor that arrived with the frames (the caller owns it);
  // -1 when none did.
  int TakeDescriptor();
  // From now on frames travel through `ring`; the socket only wakes the
  // peer and tells when it has gone.
  void UseRing(std::unique_ptr<SharedRing> ring);
  void Close();

 private:
  IoStatus Fill(bool block);
  IoStatus FillFromSocket(bool block);
  ssize_t ReceiveSome(int flags);
  int socket_;
  int received_ = -1;
  std::unique_ptr<SharedRing> ring_;
  std::chrono::milliseconds receiveTimeout_{0};
  std::chrono::milliseconds sendTimeout_{0};
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace zn::automation::wire
