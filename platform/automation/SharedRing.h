// The fast path of a local-server connection: two byte rings in one shared
// memory region, one per direction, that carry the same frames the socket
// would. The socket stays open beside it: its hang-up tells that the peer
// has gone, and a byte on it wakes a peer that has gone to sleep for long.
//
// Waiting for the peer is bounded spinning, then a futex wait in short
// slices (checking the socket for a hang-up after each), then, once the peer
// has been quiet for a while, sleeping in poll on the socket until it rings.
// An idle end therefore uses no processor time.
//
// The peer may write anything into the region at any moment: each end keeps
// its own copy of its own index, checks the peer's index against the ring's
// capacity, and copies bytes out before anyone looks at them. Frames are
// streamed through the ring, so a frame of any size fits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zn::automation::wire {

enum class IoStatus;

// The layout both ends agree on; exposed for tests that play a peer.
inline constexpr std::uint32_t kRingCapacity = 256 * 1024;

// Each word on a cache line of its own: the indexes move on every frame,
// the waiting words only when an end goes to sleep, so looking at them
// costs no transfer between processors.
struct RingDirection {
  // Bytes written so far (wrapping); written by the producer.
  alignas(64) std::atomic<std::uint32_t> head;
  // The processor the producer ran on when it last wrote: a consumer on the
  // same processor knows that spinning cannot bring the next frame. Only a
  // hint; on the same line as `head`, so reading it costs no transfer.
  std::atomic<std::uint32_t> producerCpu;
  // Bytes taken so far (wrapping); written by the consumer.
  alignas(64) std::atomic<std::uint32_t> tail;
  // How the producer sleeps waiting for space (a RingWaiter).
  alignas(64) std::atomic<std::uint32_t> producerWaiting;
  // How the consumer sleeps waiting for data.
  alignas(64) std::atomic<std::uint32_t> consumerWaiting;
  alignas(64) std::uint8_t data[kRingCapacity];
};

struct RingRegion {
  RingDirection toServer;
  RingDirection toClient;
};

// How a sleeping end wants to be woken (the value of its waiting word).
enum RingWaiter : std::uint32_t { kAwake = 0, kOnFutex = 1, kOnSocket = 2 };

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
  IoStatus WaitForChange(std::atomic<std::uint32_t>& word, std::uint32_t seen,
                         std::atomic<std::uint32_t>& waiting, int socket,
                         std::chrono::milliseconds timeout, bool spin = true);
  // Whether the peer, as far as it last told, runs on another processor.
  bool ProducerMayRunBeside() const;
  bool SpinForChange(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
  void Wake(std::atomic<std::uint32_t>& word, const std::atomic<std::uint32_t>& waiting,
            int socket);

  RingRegion* region_;
  RingDirection& out_;
  RingDirection& in_;
  // This end's own indexes; the shared copies are for the peer only.
  std::uint32_t written_ = 0;
  std::uint32_t taken_ = 0;
  // The peer's consumer index as last read: it is read again only when the
  // space it leaves is not enough.
  std::uint32_t peerTaken_ = 0;
  // Adapts to a peer that keeps taking long: shortened after each spin that
  // found nothing, back to the full length after one that succeeded.
  std::chrono::nanoseconds spin_;
};

}  // namespace zn::automation::wire
