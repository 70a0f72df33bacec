// Costs of the window toolkit: creating and showing a form with two buttons (headless and on
// the GTK host), and the CPU the run loop uses while nothing happens. The GTK cases need an X
// display and are skipped without one.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <ctime>

#include "platform/gui/Button.h"
#include "platform/gui/Form.h"
#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"

namespace {

using namespace gui;

Form* FormWithTwoButtons() {
  Form* form = Form::Create(nullptr, "Form");
  form->SetBounds(Rect::FromSize(20, 105, 300, 120));
  Button* a = Button::Create(*form, "First");
  a->SetBounds(Rect::FromSize(10, 10, 75, 20));
  Button* b = Button::Create(*form, "Second");
  b->SetBounds(Rect::FromSize(100, 10, 75, 20));
  form->SetVisible(true);
  return form;
}

// Dispatches what is pending, paints, and lets the host handle its events.
void Settle() {
  Message m;
  while (PeekMessage(m) && m.message != WM_QUIT) DispatchMessage(m);
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool StartGtk(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || StartHost(HostKind::Gtk) != HostStart::kStarted) {
    state.SkipWithError("no X display");
    return false;
  }
  return true;
}

void BM_ShowFormWithTwoButtonsHeadless(benchmark::State& state) {
  StartHost(HostKind::Headless);
  for (auto _ : state) {
    Form* form = FormWithTwoButtons();
    headless::RunUntilIdle();  // includes the first paint
    state.PauseTiming();
    form->Destroy();
    state.ResumeTiming();
  }
  StopHost();
}
BENCHMARK(BM_ShowFormWithTwoButtonsHeadless)->Unit(benchmark::kMicrosecond);

void BM_ShowFormWithTwoButtonsGtk(benchmark::State& state) {
  if (!StartGtk(state)) return;
  for (auto _ : state) {
    Form* form = FormWithTwoButtons();
    Settle();
    // The X server has the window mapped and its pixels when the round trip returns.
    gdk_display_sync(gdk_display_get_default());
    state.PauseTiming();
    form->Destroy();
    Settle();
    state.ResumeTiming();
  }
  StopHost();
}
BENCHMARK(BM_ShowFormWithTwoButtonsGtk)->Unit(benchmark::kMillisecond);

// A shown form, then the run loop waits for half a second with nothing to do: the CPU it uses
// meanwhile is what an idle program costs.
void BM_IdleLoopCpuGtk(benchmark::State& state) {
  if (!StartGtk(state)) return;
  FormWithTwoButtons();
  Settle();
  gdk_display_sync(gdk_display_get_default());
  Settle();
  double cpu = 0;
  for (auto _ : state) {
    Handle ticker = CreateWindowEx(0, kFormClass, "", WS_POPUP, 0, 0, 1, 1, 0);
    SetTimer(ticker, 1, 500);
    double before = ProcessCpuMs();
    Message m;
    while (GetMessage(m)) {
      if (m.message == WM_TIMER && m.hwnd == ticker) break;
      DispatchMessage(m);
    }
    cpu += ProcessCpuMs() - before;
    DestroyWindow(ticker);
  }
  state.counters["cpu_ms_per_idle_s"] =
      benchmark::Counter(cpu * 2 / static_cast<double>(state.iterations()));
  StopHost();
}
BENCHMARK(BM_IdleLoopCpuGtk)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
