#include "platform/automation/SharedRing.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/automation/Wire.h"

namespace zn::automation::wire {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough to cover a peer that is busy for a moment on another core,
// short enough that a waiting end wastes little when the peer is slow.
constexpr std::chrono::nanoseconds kMaxSpin = std::chrono::microseconds(50);
constexpr std::chrono::nanoseconds kMinSpin = std::chrono::microseconds(2);
// A futex wait is cut into slices this long so that a peer that died is
// noticed quickly (its end of the socket hangs up).
constexpr std::chrono::milliseconds kFutexSlice{1};
// After this much quiet the waiting end sleeps on the socket alone and costs
// nothing until the peer rings or goes.
constexpr std::chrono::milliseconds kFutexPhase{20};

struct Deadline {
  bool forever;
  Clock::time_point at;

  static Deadline After(std::chrono::milliseconds timeout) {
    return {timeout.count() <= 0, Clock::now() + timeout};
  }
  bool Passed(Clock::time_point now) const { return !forever && now >= at; }
};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// With a single processor to run on, the peer cannot make progress while
// this end spins.
std::chrono::nanoseconds InitialSpin() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2) {
    return std::chrono::nanoseconds(0);
  }
  return kMaxSpin;
}

std::uint32_t CurrentCpu() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? UINT32_MAX : static_cast<std::uint32_t>(cpu);
}

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen,
               std::chrono::nanoseconds span) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(span.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(span.count() % 1000000000);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Reads every wake-up byte waiting on the socket. False when the peer hung up.
bool DrainSocket(int socket) {
  std::uint8_t bytes[64];
  for (;;) {
    const ssize_t n = recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool PeerHungUp(int socket) {
  pollfd check{socket, POLLRDHUP, 0};
  const int ready = poll(&check, 1, 0);
  return ready > 0 && (check.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

// Waits on the socket until it rings or hangs up (or the deadline passes).
IoStatus SleepOnSocket(int socket, const Deadline& deadline) {
  int wait = -1;
  if (!deadline.forever) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
    wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
  }
  pollfd watch{socket, POLLIN | POLLRDHUP, 0};
  const int ready = poll(&watch, 1, wait);
  if (ready < 0) return errno == EINTR ? IoStatus::Ok : IoStatus::Closed;
  if (ready == 0) return IoStatus::TimedOut;
  if ((watch.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) return IoStatus::Closed;
  return DrainSocket(socket) ? IoStatus::Ok : IoStatus::Closed;
}

}  // namespace

SharedRing::SharedRing(RingRegion* region, Side side)
    : region_(region),
      out_(side == Side::Client ? region->toServer : region->toClient),
      in_(side == Side::Client ? region->toClient : region->toServer),
      spin_(InitialSpin()) {}

SharedRing::~SharedRing() {
  munmap(region_, sizeof(RingRegion));
}

std::unique_ptr<SharedRing> SharedRing::Create(int* descriptor) {
  const int fd = memfd_create("zn-automation-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  void* mapped = MAP_FAILED;
  if (ftruncate(fd, sizeof(RingRegion)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
    mapped = mmap(nullptr, sizeof(RingRegion), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  *descriptor = fd;
  return std::unique_ptr<SharedRing>(
      new SharedRing(static_cast<RingRegion*>(mapped), Side::Client));
}

std::unique_ptr<SharedRing> SharedRing::Attach(int descriptor) {
  // A region the client could shrink would fault this process on access.
  struct stat info {};
  const int seals = fcntl(descriptor, F_GET_SEALS);
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != static_cast<off_t>(sizeof(RingRegion)) || seals < 0 ||
      (seals & F_SEAL_SHRINK) == 0 || (seals & F_SEAL_SEAL) == 0) {
    return nullptr;
  }
  void* mapped =
      mmap(nullptr, sizeof(RingRegion), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) return nullptr;
  return std::unique_ptr<SharedRing>(
      new SharedRing(static_cast<RingRegion*>(mapped), Side::Server));
}

bool SharedRing::SpinForChange(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  if (spin_.count() == 0) return false;
  const auto until = Clock::now() + spin_;
  do {
    for (int i = 0; i < 32; ++i) {
      if (word.load(std::memory_order_acquire) != seen) {
        spin_ = kMaxSpin;
        return true;
      }
      CpuRelax();
    }
  } while (Clock::now() < until);
  spin_ = std::max(spin_ * 3 / 4, kMinSpin);
  return false;
}

IoStatus SharedRing::WaitForChange(std::atomic<std::uint32_t>& word, std::uint32_t seen,
                                   std::atomic<std::uint32_t>& waiting, int socket,
                                   std::chrono::milliseconds timeout, bool spin) {
  if (spin && SpinForChange(word, seen)) return IoStatus::Ok;
  const Deadline deadline = Deadline::After(timeout);
  const auto quietFrom = Clock::now() + kFutexPhase;
  IoStatus status = IoStatus::Ok;
  // The peer looks at `waiting` after it moves `word`: whichever of the two
  // stores comes second, one side sees the other's.
  waiting.store(kOnFutex, std::memory_order_seq_cst);
  while (word.load(std::memory_order_seq_cst) == seen) {
    const auto now = Clock::now();
    if (deadline.Passed(now)) {
      status = IoStatus::TimedOut;
      break;
    }
    if (now >= quietFrom) {
      waiting.store(kOnSocket, std::memory_order_seq_cst);
      if (word.load(std::memory_order_seq_cst) != seen) break;
      status = SleepOnSocket(socket, deadline);
      // What the peer wrote before it hung up is still taken.
      if (status == IoStatus::Closed && word.load(std::memory_order_seq_cst) != seen) {
        status = IoStatus::Ok;
      }
      if (status != IoStatus::Ok) break;
      continue;
    }
    FutexWait(word, seen, kFutexSlice);
    if (word.load(std::memory_order_seq_cst) == seen && PeerHungUp(socket)) {
      status = IoStatus::Closed;
      break;
    }
  }
  waiting.store(kAwake, std::memory_order_relaxed);
  return status;
}

// Where both ends share one processor (few processors to go round, or the
// scheduler put a woken end beside its waker), the peer runs only once this
// end stops: spinning would only delay the answer it waits for.
bool SharedRing::ProducerMayRunBeside() const {
  const std::uint32_t peer = in_.producerCpu.load(std::memory_order_relaxed);
  return peer == UINT32_MAX || peer != CurrentCpu();
}

void SharedRing::Wake(std::atomic<std::uint32_t>& word, const std::atomic<std::uint32_t>& waiting,
                      int socket) {
  switch (waiting.load(std::memory_order_seq_cst)) {
    case kOnFutex:
      FutexWake(word);
      break;
    case kOnSocket: {
      // A full socket already holds a wake-up the peer has not read.
      const std::uint8_t ring = 1;
      (void)!send(socket, &ring, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      break;
    }
    default:
      break;
  }
}

IoStatus SharedRing::Write(const std::uint8_t* data, std::size_t size, int socket,
                           std::chrono::milliseconds timeout) {
  while (size > 0) {
    // Frames are usually small: the peer's progress is looked at only when
    // the space known to be free is not enough.
    if (kRingCapacity - (written_ - peerTaken_) < size) {
      peerTaken_ = out_.tail.load(std::memory_order_acquire);
      if (written_ - peerTaken_ > kRingCapacity) return IoStatus::Malformed;
    }
    const std::uint32_t space = kRingCapacity - (written_ - peerTaken_);
    if (space == 0) {
      const IoStatus status =
          WaitForChange(out_.tail, peerTaken_, out_.producerWaiting, socket, timeout);
      if (status != IoStatus::Ok) return status;
      peerTaken_ = out_.tail.load(std::memory_order_acquire);
      if (written_ - peerTaken_ > kRingCapacity) return IoStatus::Malformed;
      continue;
    }
    const std::size_t count = std::min<std::size_t>(space, size);
    const std::size_t at = written_ % kRingCapacity;
    const std::size_t first = std::min(count, kRingCapacity - at);
    std::memcpy(out_.data + at, data, first);
    std::memcpy(out_.data, data + first, count - first);
    written_ += static_cast<std::uint32_t>(count);
    out_.producerCpu.store(CurrentCpu(), std::memory_order_relaxed);
    out_.head.store(written_, std::memory_order_seq_cst);
    Wake(out_.head, out_.consumerWaiting, socket);
    data += count;
    size -= count;
  }
  return IoStatus::Ok;
}

IoStatus SharedRing::Read(std::uint8_t* out, std::size_t room, std::size_t* got, int socket,
                          bool block, std::chrono::milliseconds timeout) {
  *got = 0;
  for (;;) {
    const std::uint32_t arrived = in_.head.load(std::memory_order_acquire);
    const std::uint32_t available = arrived - taken_;
    if (available > kRingCapacity) return IoStatus::Malformed;
    if (available > 0) {
      const std::size_t count = std::min<std::size_t>(available, room);
      const std::size_t at = taken_ % kRingCapacity;
      const std::size_t first = std::min(count, kRingCapacity - at);
      std::memcpy(out, in_.data + at, first);
      std::memcpy(out + first, in_.data, count - first);
      taken_ += static_cast<std::uint32_t>(count);
      in_.tail.store(taken_, std::memory_order_seq_cst);
      Wake(in_.tail, in_.producerWaiting, socket);
      *got = count;
      return IoStatus::Ok;
    }
    if (!block) {
      // An event loop watches the socket: ask the peer to ring it.
      in_.consumerWaiting.store(kOnSocket, std::memory_order_seq_cst);
      const bool open = DrainSocket(socket);
      if (in_.head.load(std::memory_order_seq_cst) != arrived) continue;
      return open ? IoStatus::WouldBlock : IoStatus::Closed;
    }
    const IoStatus status = WaitForChange(in_.head, arrived, in_.consumerWaiting, socket, timeout,
                                          ProducerMayRunBeside());
    if (status != IoStatus::Ok) return status;
  }
}

}  // namespace zn::automation::wire
