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

// How long a waiting end spins before it sleeps. Both ends of a fill answer
// within a few microseconds, now and then within tens; a miss costs a
// wake-up, which on an idle machine (the host halts an idle processor) takes
// longer than this whole spin, and makes the peer's next wait miss in turn.
// So the spin is not shortened after a miss: it only ends early where the
// peer cannot run while this end spins.
constexpr std::chrono::nanoseconds kSpin = std::chrono::microseconds(50);
// After this end had to wake a sleeping peer, the peer's answer comes only
// once its processor is running again: the next wait spins long enough to
// cover that, so that this end is awake when the answer comes and the two
// ends do not go on missing each other.
constexpr std::chrono::nanoseconds kSpinAfterWake = std::chrono::microseconds(300);
// A client waits only for answers. While the server is not asleep it is
// making the answer (or waking up to make it), so the client goes on
// spinning up to this long: sleeping would make the answer wait for the
// client's own wake-up, which on an idle host costs more than most calls.
constexpr std::chrono::nanoseconds kSpinWhilePeerWorks = std::chrono::microseconds(1000);
// A server that finds this many records in a row written on its own
// processor moves to another one: the scheduler tends to keep two ends that
// hand work to each other on one processor, where every call then costs two
// switches instead of two cache-line transfers.
constexpr std::uint32_t kSharedProcessorRecords = 8;
// A futex wait is cut into slices this long so that a peer that died is
// noticed quickly (its end of the socket hangs up).
constexpr std::chrono::milliseconds kFutexSlice{1};
// After this much quiet the waiting end sleeps on the socket alone and costs
// nothing until the peer rings or goes.
constexpr std::chrono::milliseconds kFutexPhase{20};
// The consumer publishes its position after taking this many lines, so the
// producer rarely finds the position moved under it.
constexpr std::uint32_t kPublishEvery = kRingLines / 4;

struct Deadline {
  bool forever;
  Clock::time_point at;

  static Deadline After(std::chrono::milliseconds timeout) {
    return {timeout.count() <= 0, Clock::now() + timeout};
  }
  bool Passed(Clock::time_point now) const { return !forever && now >= at; }
};

// Every word the peer can see is read and written atomically: the peer may
// change it at any moment.
template <typename T>
std::atomic_ref<T> Shared(T& word) {
  return std::atomic_ref<T>(word);
}

// Where the record starting at `first` keeps its byte `offset`, and how
// many of its bytes follow on the same line.
std::uint8_t* RecordPiece(RingDirection& direction, std::uint32_t first, std::uint32_t offset,
                          std::uint32_t* length) {
  std::uint32_t line = 0;
  std::uint32_t within = offset;
  std::uint32_t start = kRingLineSize - kFirstLineBytes;
  *length = kFirstLineBytes - offset;
  if (offset >= kFirstLineBytes) {
    line = 1 + (offset - kFirstLineBytes) / kLineBytes;
    within = (offset - kFirstLineBytes) % kLineBytes;
    start = kRingLineSize - kLineBytes;
    *length = kLineBytes - within;
  }
  return reinterpret_cast<std::uint8_t*>(&direction.lines[(first + line) % kRingLines]) + start +
         within;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// With a single processor to run on, the peer cannot make progress while
// this end spins.
bool SeveralProcessors() {
  cpu_set_t cpus;
  return sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) >= 2;
}

std::uint32_t CurrentCpu() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? UINT32_MAX : static_cast<std::uint32_t>(cpu);
}

// Leaves the current processor for another one this thread may run on and
// then allows every processor it was allowed before: the move is made at
// once and the scheduler is free again afterwards.
void MoveToAnotherProcessor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  const int cpu = sched_getcpu();
  if (cpu < 0 || !CPU_ISSET(cpu, &allowed)) return;
  cpu_set_t others = allowed;
  CPU_CLR(cpu, &others);
  if (sched_setaffinity(0, sizeof others, &others) == 0) {
    sched_setaffinity(0, sizeof allowed, &allowed);
  }
}

void FutexWait(std::uint32_t& word, std::uint32_t seen, std::chrono::nanoseconds span) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(span.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(span.count() % 1000000000);
  syscall(SYS_futex, &word, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void FutexWake(std::uint32_t& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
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
      side_(side),
      mayRunBeside_(SeveralProcessors()) {}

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

bool SharedRing::SpinForChange(std::uint32_t& word, std::uint32_t seen, const RingSleeper* worker) {
  const auto start = Clock::now();
  const auto until = start + (wokePeer_ ? kSpinAfterWake : kSpin);
  const auto limit = start + kSpinWhilePeerWorks;
  wokePeer_ = false;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (Shared(word).load(std::memory_order_acquire) != seen) return true;
      CpuRelax();
    }
    const auto now = Clock::now();
    if (now < until) continue;
    // The sleeper's line changes only when the peer sleeps or is woken, so
    // watching it costs no transfer between processors.
    const bool working =
        worker != nullptr && Shared(worker->waiting).load(std::memory_order_relaxed) == kAwake;
    if (!working || now >= limit) return false;
  }
}

IoStatus SharedRing::WaitForChange(std::uint32_t& word, std::uint32_t seen, RingSleeper& sleeper,
                                   int socket, std::chrono::milliseconds timeout, bool spin,
                                   const RingSleeper* worker) {
  if (spin && mayRunBeside_ && SpinForChange(word, seen, worker)) return IoStatus::Ok;
  const Deadline deadline = Deadline::After(timeout);
  const auto quietFrom = Clock::now() + kFutexPhase;
  const auto changed = [&] { return Shared(word).load(std::memory_order_seq_cst) != seen; };
  std::atomic_ref<std::uint32_t> waiting = Shared(sleeper.waiting);
  IoStatus status = IoStatus::Ok;
  // The peer looks at `waiting` after it moves `word`: whichever of the two
  // stores comes second, one side sees the other's.
  for (;;) {
    waiting.store(kOnFutex, std::memory_order_seq_cst);
    if (changed()) break;
    const auto now = Clock::now();
    if (deadline.Passed(now)) {
      status = IoStatus::TimedOut;
      break;
    }
    if (now >= quietFrom) {
      waiting.store(kOnSocket, std::memory_order_seq_cst);
      if (changed()) break;
      status = SleepOnSocket(socket, deadline);
      // What the peer wrote before it hung up is still taken.
      if (status == IoStatus::Closed && changed()) status = IoStatus::Ok;
      if (status != IoStatus::Ok) break;
      continue;
    }
    // The waker turns the word back to kAwake before it wakes the futex.
    FutexWait(sleeper.waiting, kOnFutex, kFutexSlice);
    if (!changed() && PeerHungUp(socket)) {
      status = IoStatus::Closed;
      break;
    }
  }
  if (waiting.load(std::memory_order_relaxed) != kAwake) {
    waiting.store(kAwake, std::memory_order_relaxed);
  }
  return status;
}

void SharedRing::Wake(RingSleeper& sleeper, int socket) {
  std::atomic_ref<std::uint32_t> waiting = Shared(sleeper.waiting);
  std::uint32_t state = waiting.load(std::memory_order_seq_cst);
  if (state == kAwake) return;
  if (state == kOnFutex &&
      waiting.compare_exchange_strong(state, kAwake, std::memory_order_seq_cst)) {
    FutexWake(sleeper.waiting);
    wokePeer_ = true;
    return;
  }
  if (state == kOnSocket) {
    // A full socket already holds a wake-up the peer has not read.
    const std::uint8_t ring = 1;
    (void)!send(socket, &ring, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    wokePeer_ = true;
  }
}

IoStatus SharedRing::WaitForSpace(int socket, std::chrono::milliseconds timeout) {
  const IoStatus status =
      WaitForChange(out_.tail, peerTaken_, out_.producer, socket, timeout, true, nullptr);
  if (status != IoStatus::Ok) return status;
  peerTaken_ = Shared(out_.tail).load(std::memory_order_acquire);
  return written_ - peerTaken_ > kRingLines ? IoStatus::Malformed : IoStatus::Ok;
}

IoStatus SharedRing::Write(const std::uint8_t* data, std::size_t size, int socket,
                           std::chrono::milliseconds timeout) {
  const auto cpu = static_cast<std::uint16_t>(CurrentCpu());
  bool unannounced = false;
  while (size > 0) {
    const std::uint32_t at = written_ % kRingLines;
    const std::uint32_t wanted = std::min({RecordLines(size), kMaxRecordLines, kRingLines - at});
    // The peer's progress is looked at only when the space known to be free
    // is not enough.
    if (kRingLines - (written_ - peerTaken_) < wanted) {
      peerTaken_ = Shared(out_.tail).load(std::memory_order_acquire);
      if (written_ - peerTaken_ > kRingLines) return IoStatus::Malformed;
    }
    const std::uint32_t space = kRingLines - (written_ - peerTaken_);
    if (space == 0) {
      // The peer must see what came so far, or it would not make room.
      if (unannounced) Wake(out_.consumer, socket);
      unannounced = false;
      const IoStatus status = WaitForSpace(socket, timeout);
      if (status != IoStatus::Ok) return status;
      continue;
    }
    const auto count = static_cast<std::uint32_t>(
        std::min<std::size_t>(size, RecordRoom(std::min(wanted, space))));
    PutRecord(data, count, cpu);
    unannounced = true;
    data += count;
    size -= count;
  }
  if (unannounced) Wake(out_.consumer, socket);
  return IoStatus::Ok;
}

// The record's other lines first, its first line last: a consumer that
// sees the first line's stamp finds the whole record written.
void SharedRing::PutRecord(const std::uint8_t* data, std::uint32_t size, std::uint16_t cpu) {
  const std::uint32_t lines = RecordLines(size);
  for (std::uint32_t copied = 0; copied < size;) {
    std::uint32_t length = 0;
    std::uint8_t* piece = RecordPiece(out_, written_, copied, &length);
    length = std::min(length, size - copied);
    std::memcpy(piece, data + copied, length);
    copied += length;
  }
  for (std::uint32_t line = 1; line < lines; ++line) {
    Shared(out_.lines[(written_ + line) % kRingLines].stamp)
        .store(written_ + line + 1, std::memory_order_relaxed);
  }
  RingLine& first = out_.lines[written_ % kRingLines];
  Shared(first.size).store(static_cast<std::uint16_t>(size), std::memory_order_relaxed);
  Shared(first.producerCpu).store(cpu, std::memory_order_relaxed);
  Shared(first.stamp).store(written_ + 1, std::memory_order_seq_cst);
  written_ += lines;
}

// Before its record comes, the consumer's line holds the stamp of the lap
// before (or nothing, on the first lap); anything else there was written by
// a peer that does not keep to the layout.
IoStatus SharedRing::OpenRecord(bool* opened) {
  *opened = false;
  const std::uint32_t expected = taken_ + 1;
  RingLine& record = in_.lines[taken_ % kRingLines];
  const std::uint32_t stamp = Shared(record.stamp).load(std::memory_order_acquire);
  if (stamp != expected) {
    staleStamp_ = stamp;
    const bool stale = stamp == expected - kRingLines || (stamp == 0 && taken_ < kRingLines);
    return stale ? IoStatus::Ok : IoStatus::Malformed;
  }
  const std::uint32_t size = Shared(record.size).load(std::memory_order_relaxed);
  const std::uint32_t most = std::min(kMaxRecordLines, kRingLines - taken_ % kRingLines);
  if (size == 0 || RecordLines(size) > most) return IoStatus::Malformed;
  for (std::uint32_t line = 1; line < RecordLines(size); ++line) {
    const std::uint32_t lineStamp =
        Shared(in_.lines[(taken_ + line) % kRingLines].stamp).load(std::memory_order_relaxed);
    if (lineStamp != expected + line) return IoStatus::Malformed;
  }
  peerCpu_ = Shared(record.producerCpu).load(std::memory_order_relaxed);
  recordSize_ = size;
  recordCopied_ = 0;
  *opened = true;
  if (side_ == Side::Server) LeaveTheClientsProcessor();
  return IoStatus::Ok;
}

// The client's placement is its program's business; the server moves.
void SharedRing::LeaveTheClientsProcessor() {
  if (!mayRunBeside_) return;
  const bool shared = peerCpu_ == CurrentCpu();
  sharedProcessorRecords_ = shared ? sharedProcessorRecords_ + 1 : 0;
  if (sharedProcessorRecords_ < kSharedProcessorRecords) return;
  MoveToAnotherProcessor();
  sharedProcessorRecords_ = 0;
}

std::size_t SharedRing::CopyFromRecord(std::uint8_t* out, std::size_t room, int socket) {
  std::size_t copied = 0;
  while (copied < room && recordCopied_ < recordSize_) {
    std::uint32_t length = 0;
    const std::uint8_t* piece = RecordPiece(in_, taken_, recordCopied_, &length);
    const std::size_t count =
        std::min({std::size_t{length}, room - copied, std::size_t{recordSize_ - recordCopied_}});
    std::memcpy(out + copied, piece, count);
    copied += count;
    recordCopied_ += static_cast<std::uint32_t>(count);
  }
  if (recordCopied_ == recordSize_) {
    taken_ += RecordLines(recordSize_);
    recordSize_ = 0;
    GiveBackSpace(socket);
  }
  return copied;
}

// The producer waits for space only with the ring full, and a full ring
// taken to its end always crosses a publishing point: publishing lazily
// never leaves the producer waiting on a consumer that has read everything.
void SharedRing::GiveBackSpace(int socket) {
  const bool producerWaits = Shared(in_.producer.waiting).load(std::memory_order_seq_cst) != kAwake;
  if (taken_ - published_ < kPublishEvery && !producerWaits) return;
  Shared(in_.tail).store(taken_, std::memory_order_seq_cst);
  published_ = taken_;
  Wake(in_.producer, socket);
}

IoStatus SharedRing::WaitForRecord(int socket, bool block, std::chrono::milliseconds timeout) {
  std::uint32_t& stamp = in_.lines[taken_ % kRingLines].stamp;
  const std::uint32_t seen = staleStamp_;
  if (!block) {
    // An event loop watches the socket: ask the peer to ring it.
    Shared(in_.consumer.waiting).store(kOnSocket, std::memory_order_seq_cst);
    const bool open = DrainSocket(socket);
    if (Shared(stamp).load(std::memory_order_seq_cst) != seen) return IoStatus::Ok;
    return open ? IoStatus::WouldBlock : IoStatus::Closed;
  }
  const bool peerElsewhere = peerCpu_ == UINT32_MAX || peerCpu_ != CurrentCpu();
  const RingSleeper* worker = side_ == Side::Client ? &out_.consumer : nullptr;
  return WaitForChange(stamp, seen, in_.consumer, socket, timeout, peerElsewhere, worker);
}

IoStatus SharedRing::Read(std::uint8_t* out, std::size_t room, std::size_t* got, int socket,
                          bool block, std::chrono::milliseconds timeout) {
  *got = 0;
  while (*got < room) {
    if (recordSize_ == 0) {
      bool opened = false;
      const IoStatus status = OpenRecord(&opened);
      if (status != IoStatus::Ok) return status;
      if (!opened) {
        if (*got > 0) break;
        const IoStatus waited = WaitForRecord(socket, block, timeout);
        if (waited != IoStatus::Ok) return waited;
        continue;
      }
    }
    *got += CopyFromRecord(out + *got, room - *got, socket);
  }
  return IoStatus::Ok;
}

}  // namespace zn::automation::wire
