// A program built from a scheme class, started for real on the X display:
// the time from starting the process to its form being mapped on the screen,
// and the processor time it uses while it sits idle.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/forms/MapWatch.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t StartProbe() {
  char* argv[] = {const_cast<char*>(ZN_FORMS_PROBE), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

// Closes the program as its user would and waits for it; kills it when it
// does not go.
void StopProbe(MapWatch& watch, pid_t pid, unsigned long window) {
  if (window) watch.RequestClose(window);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// User plus system time of a process so far, in clock ticks.
long long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

bool HaveDisplay(benchmark::State& state) {
  if (getenv("DISPLAY")) return true;
  state.SkipWithError("needs an X display (for example: Xvfb :78 & export DISPLAY=:78)");
  return false;
}

void BM_StartToFormShown(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  for (auto _ : state) {
    auto watch = MapWatch::Open();
    if (!watch) {
      state.SkipWithError("cannot open the display");
      return;
    }
    const auto start = Clock::now();
    const pid_t pid = StartProbe();
    unsigned long window = 0;
    const bool shown = pid && watch->WaitForMap(pid, 10000, window);
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (pid) StopProbe(*watch, pid, window);
    if (!shown) {
      state.SkipWithError("the form was not shown within 10 s");
      return;
    }
  }
}
BENCHMARK(BM_StartToFormShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdleCpuOverTenSeconds(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (auto _ : state) {
    auto watch = MapWatch::Open();
    const pid_t pid = watch ? StartProbe() : 0;
    unsigned long window = 0;
    if (!pid || !watch->WaitForMap(pid, 10000, window)) {
      if (pid) StopProbe(*watch, pid, window);
      state.SkipWithError("the form was not shown within 10 s");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // first paint done
    const long long before = CpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long long used = CpuTicks(pid) - before;
    StopProbe(*watch, pid, window);
    state.counters["cpu_ms"] = static_cast<double>(used) * tick * 1000.0;
    state.counters["cpu_percent"] = static_cast<double>(used) * tick / 10.0 * 100.0;
  }
}
BENCHMARK(BM_IdleCpuOverTenSeconds)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
