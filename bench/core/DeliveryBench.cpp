// Event delivery and data reads against the same work done by a plain call
// through a function pointer. Every benchmark also reports the heap
// allocations it made per iteration ("allocs").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "core/Share.h"
#include "flow/znGetData.h"
#include "flow/znHub.h"

namespace {
// Counts for the whole process and is not atomic, so the benchmarks have to stay single-threaded.
std::size_t gAllocations = 0;
}  // namespace

// Replaces the global operator, so allocations inside the measured libraries are counted too; the
// default new[] also ends up here. A size of 0 is raised to 1 because malloc(0) may return null,
// which would be taken for a failure.
void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both this and the sized form must release it with free.
// Releases are not counted.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// The work every receiver does: look at the value.
struct Sink : TObj {
  std::intptr_t total = 0;
  // Must do the same sum as PlainReceive, or the comparison would measure different work. The text
  // "a text that travels" adds 19 to the total through its size.
  void doInput(TData& value, std::uint16_t) {
    total += value.Kind + value.IntValue + static_cast<std::intptr_t>(value.StrValue.size());
  }
  void Answer(TData& value, std::uint16_t) { MakeString(value, text); }
  AnsiString text{"/opt/program/folder/"};
};

void PlainReceive(Sink* sink, const TData& value) {
  sink->total += value.Kind + value.IntValue + static_cast<std::intptr_t>(value.StrValue.size());
}
using PlainProc = void (*)(Sink*, const TData&);
// Volatile forces a fresh load of the pointer for each call, which keeps the compiler from
// inlining PlainReceive and removing the call being measured.
PlainProc volatile gPlain = &PlainReceive;

// A kind other than integer or string, such as dtNull, returns the value as it was
// default-constructed.
TData MakeValue(int kind) {
  TData value;
  if (kind == dtInteger) MakeInteger(value, 42);
  if (kind == dtString) MakeString(value, "a text that travels");
  return value;
}

// Measures from its declaration to the end of its scope, so a benchmark declares it after its
// setup and just before the loop. The total is divided by the iterations: 2000 allocations in 1000
// iterations report 2.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(gAllocations) {}
  ~AllocationCounter() {
    // The right side of the assignment is evaluated first since C++17, so memory that the counters
    // map takes for the new entry is not included.
    state_.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocations - start_),
                                                   benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  std::size_t start_;
};

// Baseline for the two connected benchmarks below: one copy of the value and one indirect call per
// iteration.
void BM_PlainCall(benchmark::State& state) {
  Sink sink;
  TData value = MakeValue(static_cast<int>(state.range(0)));
  AllocationCounter count(state);
  for (auto _ : state) {
    TData copy = value;  // a firing gives the receiver a value of its own
    gPlain(&sink, copy);
  }
  benchmark::DoNotOptimize(sink.total);
}
BENCHMARK(BM_PlainCall)->Arg(dtNull)->Arg(dtInteger)->Arg(dtString);

// The link stores a pointer to sink, so sink has to outlive the loop. Delivery is started before
// the first firing and stopped after the last.
void BM_FireCopyConnected(benchmark::State& state) {
  StartDelivery();
  Sink sink;
  const TLink link = MakeLink<&Sink::doInput>(0, &sink);
  TData value = MakeValue(static_cast<int>(state.range(0)));
  AllocationCounter count(state);
  for (auto _ : state) FireCopy(link, value);
  benchmark::DoNotOptimize(sink.total);
  StopDelivery();
}
BENCHMARK(BM_FireCopyConnected)->Arg(dtNull)->Arg(dtInteger)->Arg(dtString);

// Same setup as BM_FireCopyConnected with FireEvent in place of FireCopy, so the difference
// between the two results is the difference between those calls.
void BM_FireEventConnected(benchmark::State& state) {
  StartDelivery();
  Sink sink;
  const TLink link = MakeLink<&Sink::doInput>(0, &sink);
  TData value = MakeValue(static_cast<int>(state.range(0)));
  AllocationCounter count(state);
  for (auto _ : state) FireEvent(link, value);
  benchmark::DoNotOptimize(sink.total);
  StopDelivery();
}
BENCHMARK(BM_FireEventConnected)->Arg(dtNull)->Arg(dtInteger)->Arg(dtString);

// Shared by the plain and the hub variant so that their results compare directly; the invoice's
// marker hub has the same number of outputs.
constexpr int kHubOutputs = 17;

// One iteration is 17 copies and 17 calls, so the reported time is for the whole round, not for
// one receiver.
void BM_PlainCalls17(benchmark::State& state) {
  Sink sinks[kHubOutputs];
  TData value = MakeValue(static_cast<int>(state.range(0)));
  AllocationCounter count(state);
  for (auto _ : state) {
    for (auto& sink : sinks) {
      TData copy = value;
      gPlain(&sink, copy);
    }
  }
  benchmark::DoNotOptimize(sinks[0].total);
}
BENCHMARK(BM_PlainCalls17)->Arg(dtNull)->Arg(dtInteger)->Arg(dtString);

// One firing into the hub reaches 17 sinks, the counterpart of one full round in BM_PlainCalls17.
// SetOutCount must come before the outputs are assigned.
void BM_Hub17(benchmark::State& state) {
  StartDelivery();
  Sink sinks[kHubOutputs];
  TZNHub hub;
  hub.SetOutCount(kHubOutputs);
  for (int i = 0; i < kHubOutputs; ++i) hub.onEvent[i] = MakeLink<&Sink::doInput>(0, &sinks[i]);
  const TLink toHub = MakeLink<&TZNHub::doEvent>(0, &hub);
  TData value = MakeValue(static_cast<int>(state.range(0)));
  AllocationCounter count(state);
  for (auto _ : state) FireEvent(toHub, value);
  benchmark::DoNotOptimize(sinks[0].total);
  StopDelivery();
}
BENCHMARK(BM_Hub17)->Arg(dtNull)->Arg(dtInteger)->Arg(dtString);

// Reads: a text answered by a source two pass-throughs away, and the same
// three hops as plain calls through function pointers.
struct PlainHop {
  // A pass-through hop uses after and leaves source null; the answering hop does the opposite, so
  // PlainAnswer can only stand at the end of a chain.
  AnsiString (*next)(const PlainHop*);
  const PlainHop* after;
  const Sink* source;
};
AnsiString PlainPass(const PlainHop* hop) {
  return hop->after->next(hop->after);
}
AnsiString PlainAnswer(const PlainHop* hop) {
  return hop->source->text;
}

void BM_PlainReadString(benchmark::State& state) {
  Sink source;
  const PlainHop answer{&PlainAnswer, nullptr, &source};
  const PlainHop inner{&PlainPass, &answer, nullptr};
  const PlainHop outer{&PlainPass, &inner, nullptr};
  // Volatile keeps the compiler from resolving the chain in advance. The calls run
  // PlainPass(outer), PlainPass(inner), PlainAnswer(answer): three hops, as in the linked version.
  AnsiString (*volatile start)(const PlainHop*) = &PlainPass;
  AllocationCounter count(state);
  for (auto _ : state) {
    AnsiString text = start(&outer);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_PlainReadString);

// ReadString asks outer, outer asks inner, and inner asks Sink::Answer, which writes the text into
// the value. Both chain elements and the source must live until the last read, since the links
// point at them.
void BM_ReadStringThroughGetDataChain(benchmark::State& state) {
  StartDelivery();
  Sink source;
  TZNGetData inner, outer;
  inner.Data = MakeLink<&Sink::Answer>(0, &source);
  outer.Data = MakeLink<&TZNGetData::Value>(0, &inner);
  const TLink link = MakeLink<&TZNGetData::Value>(0, &outer);
  TData event;
  AllocationCounter count(state);
  for (auto _ : state) {
    AnsiString text = ReadString(event, link);
    benchmark::DoNotOptimize(text.data());
  }
  StopDelivery();
}
BENCHMARK(BM_ReadStringThroughGetDataChain);

}  // namespace

// Supplies main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
