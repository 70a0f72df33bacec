// The library's own cost per automation call: the invoice fill's sequence of
// calls (seventeen marker replacements, then R goods rows of twelve columns)
// made through `KOLMyWord` on an in-process object that does nothing but
// answer. Whatever the fill costs here is spent on the client side alone:
// converting texts, building arguments, owning and releasing values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/word/GoodsTable.h"
#include "core/Share.h"
#include "platform/automation/Automation.h"
#include "word/KOLMyWord.h"
#include "word/znPasteTextDoc.h"

namespace {

using namespace zn::automation;

using zn::bench::FillGoodsTable;
using zn::bench::Goods;

// Member ids the idle object tells apart; every other name resolves to kOther.
constexpr DISPID kOther = 1;
constexpr DISPID kExecute = 2;
constexpr DISPID kInformation = 3;

// One object standing for the whole object model: every read answers the
// object itself, Execute finds every text and Information answers 1 for all
// codes (in a table, column 1, row 1). It only counts the calls made.
class IdleWord final : public DispatchObject {
 public:
  std::uint64_t namesCalls = 0;
  std::uint64_t invokeCalls = 0;

  HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) override {
    ++namesCalls;
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = IdOf(names[i]);
    return S_OK;
  }

  HRESULT Invoke(DISPID member, std::uint16_t, DispParams*, Variant* result, ExcepInfo*,
                 std::uint32_t*) override {
    ++invokeCalls;
    if (result == nullptr) return S_OK;
    if (member == kExecute) {
      *result = MakeBool(true);
    } else if (member == kInformation) {
      *result = MakeI4(1);
    } else {
      AddRef();
      *result = MakeDispatch(this);
    }
    return S_OK;
  }

 private:
  static DISPID IdOf(const OLECHAR* name) {
    if (name[0] == u'E' && name[1] == u'x') return kExecute;
    if (name[0] == u'I' && name[1] == u'n') return kInformation;
    return kOther;
  }
};

void FillInvoice(Goods& goods) {
  OpenDoc(Ansi("/tmp/sf.rtf"));
  for (int m = 0; m < 17; ++m) {
    TZNPasteTextDoc paste;
    paste.Marker = Ansi("###ПОЛЕ_" + std::to_string(m) + "&");
    paste.Text = Ansi("ЗАО Сокол, г. Санкт-Петербург");
    paste.doReplace(EmptyData, 0);
  }
  FillGoodsTable(goods);
  SaveDocAs(Ansi("/tmp/Счёт-фактура.rtf"));
}

void LibraryCalls(benchmark::State& state) {
  StartDelivery();  // links answer reads only once the program has started
  Goods goods(static_cast<std::int32_t>(state.range(0)));
  auto* word = new IdleWord;
  word->AddRef();  // kept for the counts after WordApp lets go
  WordApp.Assign(word);
  for (auto _ : state) FillInvoice(goods);
  const auto calls = static_cast<double>(word->namesCalls + word->invokeCalls);
  state.counters["calls_per_fill"] = calls / static_cast<double>(state.iterations());
  state.counters["ns_per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  WordApp.Clear();
  word->Release();
}
BENCHMARK(LibraryCalls)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under LibraryCalls: the same object called directly, one name lookup and one read
// whose result is released per pair of calls, so that the difference is the library's own cost.
void IdleObjectCalls(benchmark::State& state) {
  auto* word = new IdleWord;
  const OLECHAR* names[] = {u"ActiveDocument"};
  for (auto _ : state) {
    DISPID id = DISPID_UNKNOWN;
    word->GetIDsOfNames(names, 1, &id);
    DispParams none;
    Variant result;
    word->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    VariantClear(&result);
  }
  state.counters["ns_per_call"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  word->Release();
}
BENCHMARK(IdleObjectCalls)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
