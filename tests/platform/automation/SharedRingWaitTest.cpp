// How the two ends of a shared ring wait for each other: a client keeps
// spinning (for a bounded time) while the server works on its request
// rather than sleeping, and a server that finds itself on the client's
// processor moves away.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/automation/SharedRing.h"
#include "platform/automation/Wire.h"

namespace zn::automation {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr milliseconds kPatience{10000};

// A client ring and a server ring over one region, with their socket pair.
class RingPair {
 public:
  RingPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
    int memory = -1;
    client_ = wire::SharedRing::Create(&memory);
    if (client_) server_ = wire::SharedRing::Attach(memory);
    if (memory >= 0) close(memory);
  }
  ~RingPair() {
    close(sockets_[0]);
    close(sockets_[1]);
  }
  bool Ready() const { return client_ && server_; }

  // One byte out and one back, from the client's side.
  bool Call() {
    std::uint8_t byte = 1;
    if (client_->Write(&byte, 1, sockets_[0], kPatience) != wire::IoStatus::Ok) return false;
    std::size_t got = 0;
    return client_->Read(&byte, 1, &got, sockets_[0], true, kPatience) == wire::IoStatus::Ok &&
           got == 1;
  }
  // Serves `calls` calls, running `work` before each answer.
  template <typename Work>
  void Serve(int calls, Work work) {
    for (int i = 0; i < calls; ++i) {
      std::uint8_t byte = 0;
      std::size_t got = 0;
      if (server_->Read(&byte, 1, &got, sockets_[1], true, kPatience) != wire::IoStatus::Ok) return;
      work();
      if (server_->Write(&byte, 1, sockets_[1], kPatience) != wire::IoStatus::Ok) return;
    }
  }

 private:
  int sockets_[2] = {-1, -1};
  std::unique_ptr<wire::SharedRing> client_;
  std::unique_ptr<wire::SharedRing> server_;
};

void BusyFor(std::chrono::nanoseconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
  }
}

struct ThreadUsage {
  long voluntarySwitches;
  std::chrono::microseconds processorTime;
};

ThreadUsage UsageOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto time = [](const timeval& tv) {
    return microseconds(tv.tv_sec * 1000000 + tv.tv_usec);
  };
  return {usage.ru_nvcsw, time(usage.ru_utime) + time(usage.ru_stime)};
}

// The first two processors this thread may use; fewer when it may use fewer.
std::vector<int> TwoProcessors() {
  cpu_set_t allowed;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

cpu_set_t Processors(std::initializer_list<int> cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

// Puts the calling thread on the given processors until the end of the scope.
class Placement {
 public:
  explicit Placement(const cpu_set_t& cpus) {
    sched_getaffinity(0, sizeof before_, &before_);
    sched_setaffinity(0, sizeof cpus, &cpus);
  }
  ~Placement() { sched_setaffinity(0, sizeof before_, &before_); }
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

 private:
  cpu_set_t before_;
};

// A server answering after a few hundred microseconds of work does not make
// its client sleep: the client sees it awake and waits for the answer on the
// processor, so that the answer does not also wait for the client's wake-up.
// On a loaded machine the server is now and then kept off its processor for
// longer than the client spins; those calls take longer than the spin and
// do not count.
TEST(SharedRingWaiting, AClientStaysAwakeWhileTheServerWorks) {
  const std::vector<int> cpus = TwoProcessors();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  RingPair rings;
  ASSERT_TRUE(rings.Ready());
  // Each end on a processor of its own, as the scheduler mostly places them.
  Placement client(Processors({cpus[0]}));
  constexpr int kCalls = 40;
  std::thread server([&] {
    Placement own(Processors({cpus[1]}));
    rings.Serve(kCalls, [] { BusyFor(microseconds(300)); });
  });
  int sleptInShortCalls = 0;
  for (int i = 0; i < kCalls; ++i) {
    const ThreadUsage before = UsageOfThisThread();
    const auto start = Clock::now();
    ASSERT_TRUE(rings.Call());
    const bool shortCall = Clock::now() - start < microseconds(900);
    const bool slept = UsageOfThisThread().voluntarySwitches > before.voluntarySwitches;
    sleptInShortCalls += shortCall && slept ? 1 : 0;
  }
  server.join();
  EXPECT_LT(sleptInShortCalls, kCalls / 4) << "calls of about 300 us the client slept in";
}

// The spin is bounded: a call that takes long costs the client about a
// millisecond of processor time, then it sleeps.
TEST(SharedRingWaiting, AClientSleepsThroughALongCall) {
  const std::vector<int> cpus = TwoProcessors();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  RingPair rings;
  ASSERT_TRUE(rings.Ready());
  Placement client(Processors({cpus[0]}));
  constexpr int kCalls = 5;
  constexpr milliseconds kCallTime{40};
  std::thread server([&] {
    Placement own(Processors({cpus[1]}));
    rings.Serve(kCalls, [&] { BusyFor(kCallTime); });
  });
  const ThreadUsage before = UsageOfThisThread();
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(rings.Call());
  const ThreadUsage after = UsageOfThisThread();
  server.join();
  EXPECT_LT(after.processorTime - before.processorTime, kCalls * kCallTime / 4)
      << "the client spun through the calls";
}

// Two ends the scheduler keeps on one processor hand every record over by a
// switch; the server moves to another processor it may use.
TEST(SharedRingWaiting, AServerOnTheClientsProcessorMovesAway) {
  const std::vector<int> cpus = TwoProcessors();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  const cpu_set_t first = Processors({cpus[0]});
  const cpu_set_t both = Processors({cpus[0], cpus[1]});
  // The rings are made where both processors may be used; then both ends
  // start on the first one, the server free to use both.
  Placement client(both);
  RingPair rings;
  ASSERT_TRUE(rings.Ready());
  sched_setaffinity(0, sizeof first, &first);
  constexpr int kCalls = 200;
  std::atomic<int> elsewhere{0};
  bool serverMaskKept = false;
  std::thread server([&] {
    Placement own(first);
    sched_setaffinity(0, sizeof both, &both);
    rings.Serve(kCalls, [&] {
      if (sched_getcpu() != cpus[0]) elsewhere.fetch_add(1, std::memory_order_relaxed);
    });
    cpu_set_t mask;
    serverMaskKept = sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_EQUAL(&mask, &both);
  });
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(rings.Call());
  server.join();
  EXPECT_GT(elsewhere.load(), kCalls / 2) << "calls served away from the client's processor";
  cpu_set_t afterwards;
  ASSERT_EQ(sched_getaffinity(0, sizeof afterwards, &afterwards), 0);
  EXPECT_TRUE(CPU_EQUAL(&afterwards, &first)) << "the client's own placement is left alone";
  EXPECT_TRUE(serverMaskKept) << "the server may use every processor it could before";
}

}  // namespace
}  // namespace zn::automation
