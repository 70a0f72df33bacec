// The fast path of a local-server connection: two rings in one shared
// memory region, one per direction, that carry the same byte stream the
// socket would. The socket stays open beside it: its hang-up tells that the
// peer has gone, and a byte on it wakes a peer that has gone to sleep for
// long.
//
// The stream travels in records of whole cache lines. Every line carries
// its stamp (its position in the stream, stored after its bytes); a
// record's first line also carries the record's size and the producer's
// processor, and its stamp is stored last. The consumer watches the line
// where the next record will start, so a small frame (a call, an answer)
// costs one line moved between processors, the one the consumer was waiting
// on. Since every line's stamp tells which lap wrote it, the consumer knows
// exactly what its line must hold before the record comes and after. The
// consumer tells how far it has read only now and then: after a quarter of
// the ring, or at once when the producer waits for space.
//
// Waiting for the peer is spinning for a bounded time, then a futex wait in
// short slices (checking the socket for a hang-up after each), then, once the
// peer has been quiet for a while, sleeping in poll on the socket until it
// rings. An idle end therefore uses no processor time. A client waiting for
// an answer spins longer (up to a millisecond) while the server is awake,
// since the answer is then being made and a sleeping client would add its own
// wake-up to the call. A server that keeps finding the client's records
// written on its own processor moves to another one.
//
// The peer may write anything into the region at any moment: each end keeps
// its own copy of its own position, checks what the peer wrote against the
// ring's capacity and the position it expects, and copies bytes out before
// anyone looks at them. Frames are streamed through the ring, so a frame of
// any size fits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zn::automation::wire {

enum class IoStatus;

// The layout both ends agree on; exposed for tests that play a peer.
inline constexpr std::uint32_t kRingLineSize = 64;
inline constexpr std::uint32_t kRingLines = 4096;
// A record is at most this many lines, so that a long frame is taken (and
// its space given back) piece by piece.
inline constexpr std::uint32_t kMaxRecordLines = kRingLines / 16;

// A line of the ring. The first line of a record holds its header and the
// first bytes; the record's other lines hold their stamp and bytes only.
struct RingLine {
  // The line's position in lines (wrapping) plus one.
  std::uint32_t stamp;
  // First line only: the bytes in the record.
  std::uint16_t size;
  // First line only: the processor the producer ran on. A consumer on the
  // same processor knows that spinning cannot bring the next record. Only a
  // hint.
  std::uint16_t producerCpu;
  std::uint8_t bytes[kRingLineSize - 8];
};
static_assert(sizeof(RingLine) == kRingLineSize);
inline constexpr std::uint32_t kFirstLineBytes = sizeof(RingLine::bytes);
inline constexpr std::uint32_t kLineBytes = kRingLineSize - sizeof(RingLine::stamp);

// The lines a record of `size` bytes takes.
constexpr std::uint32_t RecordLines(std::size_t size) {
  return size <= kFirstLineBytes ? 1
                                 : static_cast<std::uint32_t>(
                                       1 + (size - kFirstLineBytes + kLineBytes - 1) / kLineBytes);
}
// The most bytes a record of `lines` lines holds.
constexpr std::uint32_t RecordRoom(std::uint32_t lines) {
  return kFirstLineBytes + (lines - 1) * kLineBytes;
}

// How an end sleeps (the value of its waiting word).
enum RingWaiter : std::uint32_t { kAwake = 0, kOnFutex = 1, kOnSocket = 2 };

// What a sleeping end shows its waker; on a line of its own, written only
// when the end goes to sleep or is woken, so looking at it costs no
// transfer between processors. While it reads kAwake the end is spinning or
// busy, and the waker makes no system call.
struct alignas(64) RingSleeper {
  // A RingWaiter; also the word the end waits on with a futex.
  std::uint32_t waiting;
};

struct RingDirection {
  // Lines taken so far (wrapping), published by the consumer now and then.
  alignas(64) std::uint32_t tail;
  // The producer waiting for space.
  RingSleeper producer;
  // The consumer waiting for a record.
  RingSleeper consumer;
  alignas(64) RingLine lines[kRingLines];
};

struct RingRegion {
  RingDirection toServer;
  RingDirection toClient;
};

class SharedRing {
 public:
  enum class Side { Client, Server };

  // A new region for a client; `descriptor` receives a sealed memory file
  // to hand to the server. nullptr when the system refuses.
  static std::unique_ptr<SharedRing> Create(int* descriptor);
  // Maps a region received from a client. nullptr unless it is a memory file
  // sealed against resizing, of exactly the region's size.
  static std::unique_ptr<SharedRing> Attach(int descriptor);

  ~SharedRing();
  SharedRing(const SharedRing&) = delete;
  SharedRing& operator=(const SharedRing&) = delete;

  // Writes every byte, waiting for space while the peer is slow; `timeout`
  // zero waits for ever. `socket` is the connection's socket.
  IoStatus Write(const std::uint8_t* data, std::size_t size, int socket,
                 std::chrono::milliseconds timeout);
  // Copies what has arrived (up to `room` bytes) to `out`; with `block`,
  // waits for at least one byte. Answers WouldBlock when nothing came and
  // `block` is false; the peer then rings the socket when it sends.
  IoStatus Read(std::uint8_t* out, std::size_t room, std::size_t* got, int socket, bool block,
                std::chrono::milliseconds timeout);

 private:
  SharedRing(RingRegion* region, Side side);
  IoStatus WaitForSpace(int socket, std::chrono::milliseconds timeout);
  IoStatus WaitForRecord(int socket, bool block, std::chrono::milliseconds timeout);
  // Takes the record at this end's position when it is complete.
  IoStatus OpenRecord(bool* opened);
  void LeaveTheClientsProcessor();
  std::size_t CopyFromRecord(std::uint8_t* out, std::size_t room, int socket);
  void PutRecord(const std::uint8_t* data, std::uint32_t size, std::uint16_t cpu);
  void GiveBackSpace(int socket);
  // With `worker`, the spin goes on (for a bounded time) while that end of
  // the peer is awake: the change is then on its way.
  IoStatus WaitForChange(std::uint32_t& word, std::uint32_t seen, RingSleeper& sleeper, int socket,
                         std::chrono::milliseconds timeout, bool spin, const RingSleeper* worker);
  bool SpinForChange(std::uint32_t& word, std::uint32_t seen, const RingSleeper* worker);
  void Wake(RingSleeper& sleeper, int socket);

  RingRegion* region_;
  RingDirection& out_;
  RingDirection& in_;
  // This end's own positions, in lines; the shared copies are for the peer.
  std::uint32_t written_ = 0;
  std::uint32_t taken_ = 0;
  // The peer's consumer position as last read: it is read again only when
  // the space it leaves runs out.
  std::uint32_t peerTaken_ = 0;
  // The consumer position last published to the peer.
  std::uint32_t published_ = 0;
  // The record being taken: its size and the bytes already copied.
  std::uint32_t recordSize_ = 0;
  std::uint32_t recordCopied_ = 0;
  // The stamp found at this end's position before the record came.
  std::uint32_t staleStamp_ = 0;
  std::uint32_t peerCpu_ = UINT32_MAX;
  // Records in a row that the peer wrote on the processor this end waits on.
  std::uint32_t sharedProcessorRecords_ = 0;
  Side side_;
  // The last wake-up this end sent found the peer asleep.
  bool wokePeer_ = false;
  // False with a single processor to run on: the peer cannot run while this
  // end spins.
  bool mayRunBeside_;
};

}  // namespace zn::automation::wire
