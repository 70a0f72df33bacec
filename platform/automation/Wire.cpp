/*
 * Encodes automation values into framed messages and carries the frames over a socket or, once one
 * is set, a shared ring. A Writer reserves a header with Begin or Append, collects fields in the
 * machine's own byte order and fills in the body length with Finish. A Reader takes the fields
 * back in the same order and keeps a failure flag, so several reads can be checked once at the
 * end. A Channel gathers incoming bytes in one buffer, from which Receive cuts whole frames; a
 * frame's body points into that buffer and holds only until the next Receive.
 */
#include "platform/automation/Wire.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zn::automation::wire {
namespace {

// The receive buffer gets at least this size when it first grows, and returns to it after a frame
// has pushed it beyond sixteen times as much, 1 MiB.
constexpr std::size_t kInitialBuffer = 64 * 1024;
constexpr std::chrono::microseconds kSpinBeforeSleep{50};

bool IsPlainType(VARTYPE type) {
  return type == VT_EMPTY || type == VT_I4 || type == VT_BOOL || type == VT_BSTR ||
         type == VT_DISPATCH;
}

// Writes the value without its type, which WriteVariant has put before it. After a failure the
// frame holds a type with no value and must not be sent.
HRESULT WritePayload(Writer& out, const Variant& value, ObjectMarshaller& objects) {
  switch (value.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_I4:
      out.I32(value.lVal);
      return S_OK;
    case VT_BOOL:
      out.U16(static_cast<std::uint16_t>(value.boolVal));
      return S_OK;
    case VT_BSTR:
      out.String(BstrView(value.bstrVal));
      return S_OK;
    case VT_DISPATCH: {
      std::uint32_t id = 0;
      std::uint32_t classId = 0;
      const HRESULT hr = objects.ToId(value.pdispVal, &id, &classId);
      if (Failed(hr)) return hr;
      out.U32(id);
      // Both ends must agree on ClassesOnWire: ReadPayload expects these four bytes under the same
      // condition, and a mismatch would shift every later field.
      if (objects.ClassesOnWire()) out.U32(classId);
      return hr;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT ReadPayload(Reader& in, VARTYPE type, Variant* value, ObjectMarshaller& objects) {
  VariantInit(value);
  switch (type) {
    case VT_EMPTY:
      break;
    case VT_I4:
      value->lVal = in.I32();
      break;
    case VT_BOOL:
      value->boolVal = static_cast<VARIANT_BOOL>(in.U16());
      break;
    case VT_BSTR:
      value->bstrVal = in.String();
      break;
    case VT_DISPATCH: {
      const std::uint32_t id = in.U32();
      const std::uint32_t classId = objects.ClassesOnWire() ? in.U32() : 0;
      // A truncated id reads as zero, so it must not reach FromId; the check after the switch
      // reports the error.
      if (!in.Ok()) break;
      IDispatch* object = nullptr;
      const HRESULT hr = objects.FromId(id, classId, &object);
      if (Failed(hr)) return hr;
      value->pdispVal = object;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  // The type is still VT_EMPTY, so this clear only resets the fields. Nothing leaks, because a
  // String that fails returns null.
  if (!in.Ok()) {
    VariantClear(value);
    return RPC_E_INVALID_DATAPACKET;
  }
  value->vt = type;
  return S_OK;
}

// Splits the span into seconds and microseconds: 1500 ms become 1 s and 500000 us. A span of zero
// means no timeout to the socket options.
timeval ToTimeval(std::chrono::milliseconds span) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(span.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((span.count() % 1000) * 1000);
  return tv;
}

}  // namespace

// Drops what the Writer held and starts a single frame. The header has the body length at offset
// 0, the type at 4, two zero bytes at 6, which Receive insists on, and the sequence at 8.
void Writer::Begin(std::uint16_t type, std::uint32_t sequence) {
  frameStart_ = 0;
  bytes_.assign(kHeaderSize, 0);
  std::memcpy(bytes_.data() + 4, &type, sizeof type);
  std::memcpy(bytes_.data() + 8, &sequence, sizeof sequence);
}

// Adds a further frame behind those already in the buffer, so that one send carries them all.
// Finish fills in the length of the latest frame only, so the one before must be finished first.
void Writer::Append(std::uint16_t type, std::uint32_t sequence) {
  frameStart_ = bytes_.size();
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header + 4, &type, sizeof type);
  std::memcpy(header + 8, &sequence, sizeof sequence);
  Raw(header, sizeof header);
}

void Writer::Raw(const void* data, std::size_t size) {
  // A frame is built field by field: growing and copying is cheaper than
  // the general insertion for a few bytes at a time.
  const std::size_t at = bytes_.size();
  bytes_.resize(at + size);
  // An empty view may have a null pointer, which memcpy must not get even for zero bytes.
  if (size > 0) std::memcpy(bytes_.data() + at, data, size);
}

void Writer::U8(std::uint8_t value) {
  bytes_.push_back(value);
}
void Writer::U16(std::uint16_t value) {
  Raw(&value, sizeof value);
}
void Writer::U32(std::uint32_t value) {
  Raw(&value, sizeof value);
}

// The length counts UTF-16 units, not bytes, and no terminator follows: "ab" takes four bytes for
// the length 2 and four for the text.
void Writer::String(std::u16string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  Raw(text.data(), text.size() * sizeof(char16_t));
}

bool Writer::Finish() {
  const std::size_t body = bytes_.size() - frameStart_ - kHeaderSize;
  // Receive applies the same limit and would call a longer frame malformed. The length field is
  // not filled in then, so a frame that fails here must not be sent.
  if (body > kMaxBody) return false;
  const auto length = static_cast<std::uint32_t>(body);
  std::memcpy(bytes_.data() + frameStart_, &length, sizeof length);
  return true;
}

bool Reader::Take(void* out, std::size_t size) {
  // Once a read has failed, all later ones fail too, even if enough bytes remain. Zeroing the
  // output gives the integer readers a defined value to return.
  if (!ok_ || static_cast<std::size_t>(end_ - at_) < size) {
    ok_ = false;
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, at_, size);
  at_ += size;
  return true;
}

std::uint8_t Reader::U8() {
  std::uint8_t value;
  Take(&value, sizeof value);
  return value;
}

std::uint16_t Reader::U16() {
  std::uint16_t value;
  Take(&value, sizeof value);
  return value;
}

std::uint32_t Reader::U32() {
  std::uint32_t value;
  Take(&value, sizeof value);
  return value;
}

BSTR Reader::String() {
  const std::uint32_t length = U32();
  // Checked before allocating, so a false length cannot ask for a huge string. Dividing the rest
  // avoids overflow in a multiplication: ten bytes left allow at most five units.
  if (!ok_ || static_cast<std::size_t>(end_ - at_) / sizeof(char16_t) < length) {
    ok_ = false;
    return nullptr;
  }
  BSTR text = SysAllocStringLen(nullptr, length);
  if (text == nullptr) {
    ok_ = false;
    return nullptr;
  }
  std::memcpy(text, at_, std::size_t{length} * sizeof(char16_t));
  at_ += std::size_t{length} * sizeof(char16_t);
  return text;
}

HRESULT WriteVariant(Writer& out, const Variant& value, ObjectMarshaller& objects,
                     bool allowByRef) {
  const bool byRef = (value.vt & VT_BYREF) != 0;
  if (byRef && !allowByRef) return DISP_E_BADVARTYPE;
  if (byRef && value.byref == nullptr) return E_INVALIDARG;
  Variant view;
  if (!Dereference(value, &view)) return DISP_E_BADVARTYPE;
  out.U16(value.vt);
  // A reference to a Variant needs a second type, that of the value inside. With a number in it,
  // 0x400C, then 3, then the four bytes are written.
  if (value.vt == (VT_VARIANT | VT_BYREF)) out.U16(view.vt);
  return WritePayload(out, view, objects);
}

// The value always arrives by value; a nonzero refType tells the caller that the sender passed a
// reference, and of which type.
HRESULT ReadVariant(Reader& in, ReceivedValue* received, ObjectMarshaller& objects,
                    bool allowByRef) {
  received->refType = 0;
  VariantInit(&received->value);
  VARTYPE type = in.U16();
  if (!in.Ok()) return RPC_E_INVALID_DATAPACKET;
  if ((type & VT_BYREF) != 0) {
    if (!allowByRef) return DISP_E_BADVARTYPE;
    const VARTYPE base = type & ~VT_BYREF;
    // VT_EMPTY counts as plain but cannot be referred to, so it is excluded separately.
    if (base != VT_VARIANT && (base == VT_EMPTY || !IsPlainType(base))) return DISP_E_BADVARTYPE;
    received->refType = type;
    type = base == VT_VARIANT ? in.U16() : base;
    if (!in.Ok()) return RPC_E_INVALID_DATAPACKET;
  }
  // This also covers the inner type of a Variant reference: with VT_BYREF set it matches no plain
  // type, so nesting ends here.
  if (!IsPlainType(type)) return DISP_E_BADVARTYPE;
  return ReadPayload(in, type, &received->value, objects);
}

std::vector<std::uint8_t> ErrorFrame(std::uint32_t sequence, HRESULT hr) {
  Writer out;
  out.Begin(kError, sequence);
  out.I32(hr);
  out.Finish();
  return out.Bytes();
}

// The order of the fields must stay the same as in ReadExcepInfo.
void WriteExcepInfo(Writer& out, const ExcepInfo& info) {
  out.U16(info.wCode);
  out.U32(info.dwHelpContext);
  out.I32(info.scode);
  out.String(BstrView(info.bstrSource));
  out.String(BstrView(info.bstrDescription));
  out.String(BstrView(info.bstrHelpFile));
}

bool ReadExcepInfo(Reader& in, ExcepInfo* info) {
  ExcepInfo read;
  read.wCode = in.U16();
  read.dwHelpContext = in.U32();
  read.scode = in.I32();
  read.bstrSource = in.String();
  read.bstrDescription = in.String();
  read.bstrHelpFile = in.String();
  // With no place to store them, the fields are still read, so that the Reader stands behind them,
  // and their strings are freed.
  if (!in.Ok() || info == nullptr) {
    ClearExcepInfo(&read);
    return in.Ok();
  }
  // Frees the strings of an earlier error, so `info` must be initialised before the call.
  ClearExcepInfo(info);
  *info = read;
  return true;
}

// Takes over the socket, which Close or the destructor closes.
Channel::Channel(int socket) : socket_(socket) {}

Channel::~Channel() {
  Close();
}

// Can be called repeatedly, as the descriptors are reset to -1. A received descriptor that nobody
// took is closed as well.
void Channel::Close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (received_ >= 0) ::close(received_);
  received_ = -1;
  ring_.reset();
}

// The caller becomes the owner and must close the descriptor; asking again gives -1 until another
// one arrives.
int Channel::TakeDescriptor() {
  const int descriptor = received_;
  received_ = -1;
  return descriptor;
}

// From here on Send and Fill go through the ring, but the socket must stay open: both pass it to
// the ring, and a closed one makes them fail. Bytes already buffered are kept.
void Channel::UseRing(std::unique_ptr<SharedRing> ring) {
  ring_ = std::move(ring);
}

void Channel::SetTimeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  // Kept besides the socket options, because the ring is given its timeout with each call.
  receiveTimeout_ = receive;
  sendTimeout_ = send;
  if (socket_ < 0) return;
  const timeval rcv = ToTimeval(receive);
  const timeval snd = ToTimeval(send);
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

IoStatus Channel::Send(const std::vector<std::uint8_t>& frame) {
  if (socket_ < 0) return IoStatus::Closed;
  if (ring_) return ring_->Write(frame.data(), frame.size(), socket_, sendTimeout_);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // With MSG_NOSIGNAL a vanished peer shows up as an error here instead of a SIGPIPE that would
    // end the process.
    const ssize_t n = ::send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Part of the frame may be gone already and the caller is not told how much, so sending it
      // again would break the framing.
      return IoStatus::TimedOut;
    } else {
      return IoStatus::Closed;
    }
  }
  return IoStatus::Ok;
}

IoStatus Channel::SendWithDescriptor(const std::vector<std::uint8_t>& frame, int descriptor) {
  // Descriptors can travel only over the socket, so this has to happen before UseRing.
  if (socket_ < 0 || ring_) return IoStatus::Closed;
  iovec part{const_cast<std::uint8_t*>(frame.data()), frame.size()};
  // Aligned because the CMSG macros access these bytes as a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
  ssize_t n;
  do {
    n = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? IoStatus::TimedOut : IoStatus::Closed;
  // The descriptor went with the first byte; the rest is an ordinary send.
  if (static_cast<std::size_t>(n) == frame.size()) return IoStatus::Ok;
  return Send(std::vector<std::uint8_t>(frame.begin() + n, frame.end()));
}

// One recvmsg into the free part of the buffer; a descriptor passed along
// is kept (the latest one wins) for TakeDescriptor.
ssize_t Channel::ReceiveSome(int flags) {
  // There must be free space: for an empty buffer recvmsg returns 0, which FillFromSocket takes
  // for a closed peer. Receive makes room before it calls Fill.
  iovec part{buffer_.data() + end_, buffer_.size() - end_};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // The flag keeps a received descriptor from leaking into programs this process starts.
  const ssize_t n = ::recvmsg(socket_, &message, flags | MSG_CMSG_CLOEXEC);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); n >= 0 && header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The control length includes its header; with that taken off, eight bytes of payload mean two
    // descriptors.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int descriptor;
      std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
      if (received_ >= 0) ::close(received_);
      received_ = descriptor;
    }
  }
  if (n > 0) end_ += static_cast<std::size_t>(n);
  return n;
}

IoStatus Channel::Fill(bool block) {
  if (!ring_) return FillFromSocket(block);
  std::size_t got = 0;
  const IoStatus status = ring_->Read(buffer_.data() + end_, buffer_.size() - end_, &got, socket_,
                                      block, receiveTimeout_);
  // Added whatever the status is, so bytes delivered along with an error are not lost.
  end_ += got;
  return status;
}

IoStatus Channel::FillFromSocket(bool block) {
  if (block) {
    // Calls come in quick succession: polling briefly before sleeping saves
    // the wake-up latency of both ends on most round trips.
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    do {
      const ssize_t n = ReceiveSome(MSG_DONTWAIT);
      if (n > 0) return IoStatus::Ok;
      if (n == 0) return IoStatus::Closed;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return IoStatus::Closed;
    } while (std::chrono::steady_clock::now() < until);
  }
  for (;;) {
    const ssize_t n = ReceiveSome(block ? 0 : MSG_DONTWAIT);
    if (n > 0) return IoStatus::Ok;
    if (n == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    // The same error has two meanings: a blocking call ran into the receive timeout, a
    // non-blocking one just found nothing.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return block ? IoStatus::TimedOut : IoStatus::WouldBlock;
    }
    return IoStatus::Closed;
  }
}

IoStatus Channel::Receive(Frame* frame, bool block) {
  if (socket_ < 0) return IoStatus::Closed;
  // All frames have been handed out, so the buffer can be filled from the front again. This
  // overwrites the body of the previous frame.
  if (start_ == end_) {
    start_ = end_ = 0;
    // A very large frame should not pin its buffer for the rest of the session.
    if (buffer_.size() > 16 * kInitialBuffer) buffer_.resize(kInitialBuffer);
  }
  for (;;) {
    const std::size_t available = end_ - start_;
    std::size_t needed = kHeaderSize;
    if (available >= kHeaderSize) {
      std::uint32_t length;
      std::uint16_t type;
      std::uint16_t reserved;
      std::memcpy(&length, buffer_.data() + start_, sizeof length);
      std::memcpy(&type, buffer_.data() + start_ + 4, sizeof type);
      std::memcpy(&reserved, buffer_.data() + start_ + 6, sizeof reserved);
      // Tested before the length is used, so the buffer does not grow for a frame over the limit.
      // The bad frame is not skipped, and the next call meets it again.
      if (reserved != 0 || length > kMaxBody) return IoStatus::Malformed;
      needed = kHeaderSize + length;
      if (available >= needed) {
        frame->type = type;
        std::memcpy(&frame->sequence, buffer_.data() + start_ + 8, sizeof frame->sequence);
        frame->body = buffer_.data() + start_ + kHeaderSize;
        frame->size = length;
        start_ += needed;
        return IoStatus::Ok;
      }
    }
    // Moves the partial frame to the front if its end would not fit. With a buffer of 65536, a
    // start of 65000 and 1000 bytes needed, 66000 is too far, but after the move no growth is
    // necessary.
    if (start_ + needed > buffer_.size()) {
      if (start_ > 0) std::memmove(buffer_.data(), buffer_.data() + start_, available);
      start_ = 0;
      end_ = available;
      if (needed > buffer_.size()) buffer_.resize(std::max(needed, kInitialBuffer));
    }
    const IoStatus status = Fill(block);
    // The bytes of an incomplete frame stay buffered, so a later call carries on where this one
    // stopped.
    if (status != IoStatus::Ok) return status;
  }
}

}  // namespace zn::automation::wire
