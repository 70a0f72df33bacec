// One automation call to a local server against the floor: a bare request
// and answer of the same size between two processes, over the shared ring
// the transport uses and, for comparison, over a socket.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/automation/SharedRing.h"
#include "platform/automation/Wire.h"

namespace {

using namespace zn::automation;

// Request and answer sizes of a property get without arguments.
constexpr std::size_t kRequestSize = 31;
constexpr std::size_t kAnswerSize = 31;

// Waits for data the way the transport does: a short poll, then sleeping.
ssize_t Receive(int fd, char* buffer, std::size_t size, bool poll) {
  if (poll) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    do {
      const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
    } while (std::chrono::steady_clock::now() < until);
  }
  return recv(fd, buffer, size, 0);
}

// state.range(0): whether both ends poll briefly before sleeping.
void BareRoundTrip(benchmark::State& state) {
  const bool poll = state.range(0) != 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const pid_t echo = fork();
  if (echo == 0) {
    close(pair[0]);
    std::array<char, 256> buffer{};
    while (Receive(pair[1], buffer.data(), buffer.size(), poll) > 0) {
      if (send(pair[1], buffer.data(), kAnswerSize, MSG_NOSIGNAL) < 0) break;
    }
    _exit(0);
  }
  close(pair[1]);
  std::array<char, kRequestSize> request{};
  std::array<char, 256> answer{};
  for (auto _ : state) {
    send(pair[0], request.data(), request.size(), MSG_NOSIGNAL);
    benchmark::DoNotOptimize(Receive(pair[0], answer.data(), answer.size(), poll));
  }
  close(pair[0]);
  waitpid(echo, nullptr, 0);
}
BENCHMARK(BareRoundTrip)->ArgName("poll")->Arg(0)->Arg(1);

// Reads exactly `size` bytes from the ring.
bool ReadRing(wire::SharedRing& ring, std::uint8_t* out, std::size_t size, int socket) {
  while (size > 0) {
    std::size_t got = 0;
    if (ring.Read(out, size, &got, socket, true, std::chrono::milliseconds(0)) !=
        wire::IoStatus::Ok) {
      return false;
    }
    out += got;
    size -= got;
  }
  return true;
}

// The floor of a call over the transport: the same bytes through the same
// ring and waiting to an echo process, with nothing decoded or called.
class RingEcho {
 public:
  RingEcho() {
    int pair[2];
    int memory = -1;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    client_ = wire::SharedRing::Create(&memory);
    if (!client_) {
      close(pair[0]);
      close(pair[1]);
      return;
    }
    echo_ = fork();
    if (echo_ == 0) {
      close(pair[0]);  // the echo ends when the client's end hangs up
      Echo(memory, pair[1]);
    }
    close(pair[1]);
    close(memory);
    socket_ = pair[0];
  }
  ~RingEcho() {
    if (socket_ >= 0) close(socket_);
    if (echo_ > 0) waitpid(echo_, nullptr, 0);
  }
  bool ok() const { return client_ != nullptr && echo_ > 0; }

  bool RoundTrip() {
    const std::array<std::uint8_t, kRequestSize> request{};
    std::array<std::uint8_t, kAnswerSize> answer{};
    client_->Write(request.data(), request.size(), socket_, std::chrono::milliseconds(0));
    return ReadRing(*client_, answer.data(), answer.size(), socket_);
  }

 private:
  [[noreturn]] static void Echo(int memory, int socket) {
    auto server = wire::SharedRing::Attach(memory);
    std::array<std::uint8_t, kRequestSize> request{};
    const std::array<std::uint8_t, kAnswerSize> answer{};
    while (server && ReadRing(*server, request.data(), request.size(), socket)) {
      if (server->Write(answer.data(), answer.size(), socket, std::chrono::milliseconds(0)) !=
          wire::IoStatus::Ok) {
        break;
      }
    }
    _exit(0);
  }

  std::unique_ptr<wire::SharedRing> client_;
  pid_t echo_ = -1;
  int socket_ = -1;
};

void BareRingRoundTrip(benchmark::State& state) {
  RingEcho echo;
  if (!echo.ok()) {
    state.SkipWithError("ring or echo process");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(echo.RoundTrip());
}
BENCHMARK(BareRingRoundTrip);

class Server {
 public:
  Server() {
    OleInitialize(nullptr);
    CLSID clsid;
    clsid.kind = ServerKind::LocalServer;
    clsid.target = ZN_BENCH_SERVER_PATH;
    CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &root_);
  }
  ~Server() {
    if (root_ != nullptr) root_->Release();
    CoUninitialize();
  }
  IDispatch* Root() const { return root_; }

 private:
  IDispatch* root_ = nullptr;
};

void InvokeRoundTrip(benchmark::State& state) {
  Server server;
  if (server.Root() == nullptr) {
    state.SkipWithError("server did not start");
    return;
  }
  DispParams none;
  for (auto _ : state) {
    Variant result;
    benchmark::DoNotOptimize(server.Root()->Invoke(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                                   &result, nullptr, nullptr));
  }
}
BENCHMARK(InvokeRoundTrip);

// What a late-bound call by name costs: the name is resolved on every call.
void ResolveAndInvoke(benchmark::State& state) {
  Server server;
  if (server.Root() == nullptr) {
    state.SkipWithError("server did not start");
    return;
  }
  const OLECHAR* name = u"Ping";
  DispParams none;
  for (auto _ : state) {
    DISPID id = 0;
    server.Root()->GetIDsOfNames(&name, 1, &id);
    Variant result;
    benchmark::DoNotOptimize(server.Root()->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                                   &none, &result, nullptr, nullptr));
  }
}
BENCHMARK(ResolveAndInvoke);

// Invoke alone and GetIDsOfNames + Invoke of a seen name, in turns on one
// server: separate benchmarks each start a server of their own, which the
// host may place differently, so their ratio swings from run to run. Here
// both see the same placement; the counters give each one's time per call
// and their ratio.
void SeenNameAgainstInvoke(benchmark::State& state) {
  Server server;
  if (server.Root() == nullptr) {
    state.SkipWithError("server did not start");
    return;
  }
  using Clock = std::chrono::steady_clock;
  constexpr int kTurn = 64;
  const OLECHAR* name = u"Ping";
  DispParams none;
  const auto invoke = [&](DISPID id) {
    Variant result;
    benchmark::DoNotOptimize(server.Root()->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                                   &none, &result, nullptr, nullptr));
  };
  DISPID ping = 0;
  server.Root()->GetIDsOfNames(&name, 1, &ping);
  Clock::duration invokes{}, resolved{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kTurn; ++i) invoke(ping);
    const auto middle = Clock::now();
    for (int i = 0; i < kTurn; ++i) {
      DISPID id = 0;
      server.Root()->GetIDsOfNames(&name, 1, &id);
      invoke(id);
    }
    invokes += middle - start;
    resolved += Clock::now() - middle;
  }
  const double calls = static_cast<double>(state.iterations()) * kTurn;
  state.counters["invoke_ns"] = std::chrono::duration<double, std::nano>(invokes).count() / calls;
  state.counters["resolve_invoke_ns"] =
      std::chrono::duration<double, std::nano>(resolved).count() / calls;
  state.counters["ratio"] = std::chrono::duration<double>(resolved).count() /
                            std::chrono::duration<double>(invokes).count();
}
BENCHMARK(SeenNameAgainstInvoke);

// Invoke against the floor in turns, for the same reason.
void InvokeAgainstFloor(benchmark::State& state) {
  RingEcho echo;
  Server server;
  if (!echo.ok() || server.Root() == nullptr) {
    state.SkipWithError("echo process or server did not start");
    return;
  }
  using Clock = std::chrono::steady_clock;
  constexpr int kTurn = 64;
  DispParams none;
  Clock::duration floor{}, invokes{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kTurn; ++i) benchmark::DoNotOptimize(echo.RoundTrip());
    const auto middle = Clock::now();
    for (int i = 0; i < kTurn; ++i) {
      Variant result;
      benchmark::DoNotOptimize(server.Root()->Invoke(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                                     &none, &result, nullptr, nullptr));
    }
    floor += middle - start;
    invokes += Clock::now() - middle;
  }
  const double calls = static_cast<double>(state.iterations()) * kTurn;
  state.counters["floor_ns"] = std::chrono::duration<double, std::nano>(floor).count() / calls;
  state.counters["invoke_ns"] = std::chrono::duration<double, std::nano>(invokes).count() / calls;
  state.counters["ratio"] =
      std::chrono::duration<double>(invokes).count() / std::chrono::duration<double>(floor).count();
}
BENCHMARK(InvokeAgainstFloor);

// The part of ResolveAndInvoke that stays in this process: a name already
// seen on the object's class is answered without a round trip.
void ResolveSeenName(benchmark::State& state) {
  Server server;
  if (server.Root() == nullptr) {
    state.SkipWithError("server did not start");
    return;
  }
  const OLECHAR* name = u"Ping";
  DISPID id = 0;
  server.Root()->GetIDsOfNames(&name, 1, &id);
  for (auto _ : state) {
    benchmark::DoNotOptimize(server.Root()->GetIDsOfNames(&name, 1, &id));
  }
}
BENCHMARK(ResolveSeenName);

// A property put of a cell-sized string by reference, as a table fill does.
void PutStringByReference(benchmark::State& state) {
  Server server;
  if (server.Root() == nullptr) {
    state.SkipWithError("server did not start");
    return;
  }
  BSTR text = SysAllocString(u"Товар номер 1234, шт.");
  for (auto _ : state) {
    Variant value = MakeBstrRef(&text);
    DISPID put = DISPID_PROPERTYPUT;
    DispParams params{&value, &put, 1, 1};
    benchmark::DoNotOptimize(
        server.Root()->Invoke(2, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
  }
  SysFreeString(text);
}
BENCHMARK(PutStringByReference);

// How long a client waits in a call before it notices that the server was
// killed: from the kill to the failed call.
void DeadServerNoticed(benchmark::State& state) {
  SetLocalServerTimeouts(std::chrono::seconds(20), std::chrono::minutes(10));
  for (auto _ : state) {
    Server server;
    if (server.Root() == nullptr) {
      state.SkipWithError("server did not start");
      return;
    }
    DispParams none;
    Variant pid;
    server.Root()->Invoke(4, DISPATCH_PROPERTYGET, &none, &pid, nullptr, nullptr);
    using std::chrono::nanoseconds;
    const auto now = [] {
      return std::chrono::duration_cast<nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    std::atomic<std::int64_t> killedAt{0};
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      killedAt = now();
      kill(pid.lVal, SIGKILL);
    });
    const HRESULT hr = server.Root()->Invoke(3, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    const std::int64_t noticed = now();
    killer.join();
    if (hr != RPC_S_SERVER_UNAVAILABLE) state.SkipWithError("the call did not fail");
    state.SetIterationTime(static_cast<double>(noticed - killedAt.load()) * 1e-9);
  }
}
BENCHMARK(DeadServerNoticed)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
