// Loading and saving a goods table of 100 000 rows through its file, as "Сохранить" and the
// program's start do it, and through the stream container. The memory counters give the heap
// the table holds after loading ("retained") and the most it held while loading ("peak"), both
// as multiples of the file's size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "platform/os/CodePage.h"
#include "table/znStringTable.h"

namespace {
// Bytes in blocks now held through operator new, and the highest that sum has reached since it was
// last reset. TimeLoads reads both and resets the peak.
std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;

void* Allocate(std::size_t size) {
  // malloc(0) may answer null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  // Counts the block's usable size, not the size asked for: Release gets just a pointer and must
  // subtract exactly what was added here.
  gLiveBytes += malloc_usable_size(p);
  gPeakBytes = std::max(gPeakBytes, gLiveBytes);
  return p;
}
void Release(void* p) {
  if (!p) return;
  // The size has to be read before free, while the block still belongs to the program.
  gLiveBytes -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

// Replaces the global operator for the whole program, so the table's strings and containers are
// counted too. The array and sized forms below go through the same pair, which keeps the sums
// balanced; direct malloc calls and over-aligned allocations stay out of them.
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}

namespace {

constexpr int kRows = 100000;

// Makes the scratch folder on the first call and answers the same path afterwards. mkdtemp writes
// the final name over the X's in place, hence the writable string. main removes the folder.
std::string Folder() {
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zn-table-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

// The invoice filler's goods table, as its file holds it after many rows were typed in.
std::string GoodsTableFile() {
  std::string text = os::Utf8ToAnsi("Наименование товара ;Ед. изм;Кол-во;Цена;Стоимость\r\n");
  for (int r = 0; r < kRows; ++r) {
    // Quantity runs from 1 to 40 and price from 100 to 9099. Row 250, for example, gets 1 + 10 =
    // 11 and 100 + 9250 % 9000 = 350, so its cost is 3850,00.
    const int quantity = 1 + r % 40;
    const int price = 100 + (r * 37) % 9000;
    text += os::Utf8ToAnsi("Товар номер " + std::to_string(r) + ", арт. " +
                           std::to_string(100000 + r * 7) + ";шт;" + std::to_string(quantity) +
                           ";" + std::to_string(price) + ",00;" + std::to_string(quantity * price) +
                           ",00\r\n");
  }
  return text;
}

std::string TablePath() {
  static const std::string path = [] {
    const std::string p = Folder() + "/Table.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed out.
    std::ofstream(p, std::ios::binary) << GoodsTableFile();
    return p;
  }();
  return path;
}

void ConfigureGoodsTable(stringtable::TableContent& table, const std::string& path) {
  table.SetColumns(os::Utf8ToAnsi(
      "Наименование товара =130\r\nЕд. изм=60\r\nКол-во=50\r\nЦена=50\r\nСтоимость=70\r\n"
      "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));
  table.Delimiter = ";";
  table.ColumnWidth = 80;
  table.FileName = AnsiString(path);
  table.FixSeparators();
  table.BuildInitialContent();
}

struct LoadCost {
  double retainedBytes = 0;
  double peakBytes = 0;
};

// Times loading `path` into a fresh goods table, again and again; answers what the last load
// kept and the most it held on the way. `check` names what a load got wrong, or nullptr.
template <class Check>
LoadCost TimeLoads(benchmark::State& state, const std::string& path, Check check) {
  LoadCost cost;
  for (auto _ : state) {
    state.PauseTiming();
    auto* table = new stringtable::TableContent;
    ConfigureGoodsTable(*table, path);
    // Taken after the table is configured, so its initial content does not count as a cost of the
    // load.
    const std::size_t before = gLiveBytes;
    // Lowers the peak to the present level; otherwise the peak of an earlier load, or of building
    // the file's text, would be reported for this one.
    gPeakBytes = gLiveBytes;
    state.ResumeTiming();

    // Index 3 loads from FileName; the round trip below uses index 0 to load from the Stream link.
    table->doLoad(EmptyData, 3);

    state.PauseTiming();
    if (const char* error = check(*table)) state.SkipWithError(error);
    // Read while the table is alive, as the delete below gives the memory back. Each pass
    // overwrites the figures of the one before.
    cost.retainedBytes = static_cast<double>(gLiveBytes - before);
    cost.peakBytes = static_cast<double>(gPeakBytes - before);
    delete table;
    state.ResumeTiming();
  }
  return cost;
}

void BM_LoadTableFile(benchmark::State& state) {
  const std::string path = TablePath();
  const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
  StartDelivery();
  const LoadCost cost = TimeLoads(state, path, [](const stringtable::TableContent& table) {
    // The file has kRows + 1 lines; the caption line is not counted as a row.
    return table.Grid().RowCount() != kRows ? "rows missing" : nullptr;
  });
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["retained_x_file"] = cost.retainedBytes / fileBytes;
  state.counters["peak_x_file"] = cost.peakBytes / fileBytes;
  StopDelivery();
}
BENCHMARK(BM_LoadTableFile)->Unit(benchmark::kMillisecond);

// 4 096 one-letter captions and 16 384 bare line ends: 24 KB of file, 67 M cells, all empty.
std::string WideEmptyTablePath() {
  static const std::string path = [] {
    std::string text;
    // 4095 times "c;" and a final "c\r" make 8192 bytes; with the 16 384 line ends below that is
    // 24 576. Every further bare "\r" is a row without text, which still has to count 4096
    // columns.
    for (int c = 0; c < 4096; ++c) text += c + 1 < 4096 ? "c;" : "c\r";
    text += std::string(16384, '\r');
    const std::string p = Folder() + "/Wide.txt";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return path;
}

void BM_LoadWideEmptyTableFile(benchmark::State& state) {
  const std::string path = WideEmptyTablePath();
  const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
  StartDelivery();
  const LoadCost cost = TimeLoads(state, path, [](const stringtable::TableContent& table) {
    const bool whole = table.Grid().RowCount() == 16384 && table.Grid().ColumnCount() == 4096;
    return whole ? nullptr : "cells missing";
  });
  state.counters["file_KB"] = fileBytes / 1e3;
  state.counters["retained_MB"] = cost.retainedBytes / 1e6;
  state.counters["peak_MB"] = cost.peakBytes / 1e6;
  StopDelivery();
}
BENCHMARK(BM_LoadWideEmptyTableFile)->Unit(benchmark::kMillisecond);

void BM_SaveTableFile(benchmark::State& state) {
  StartDelivery();
  stringtable::TableContent table;
  ConfigureGoodsTable(table, TablePath());
  table.doLoad(EmptyData, 3);
  // Sends the saves to another file, since Table.txt is shared by the other benchmarks and is the
  // measure for the size check below.
  table.FileName = AnsiString(Folder() + "/Saved.txt");
  for (auto _ : state) table.doSave(EmptyData, 4);
  if (std::filesystem::file_size(Folder() + "/Saved.txt") !=
      std::filesystem::file_size(TablePath()))
    state.SkipWithError("saved file differs in size");
  StopDelivery();
}
BENCHMARK(BM_SaveTableFile)->Unit(benchmark::kMillisecond);

// Answers a read of the link with whatever `stream` points to at that moment, so the link is bound
// once and each pass just swaps the pointer.
struct StreamSource : TObj {
  TStream* stream = nullptr;
  void Value(TData& value, std::uint16_t) { MakeStream(value, stream); }
};

void BM_StreamContainerRoundTrip(benchmark::State& state) {
  StartDelivery();
  stringtable::TableContent source;
  ConfigureGoodsTable(source, TablePath());
  source.doLoad(EmptyData, 3);
  stringtable::TableContent target;
  ConfigureGoodsTable(target, TablePath());
  StreamSource from;
  target.Stream = MakeLink<&StreamSource::Value>(0, &from);
  for (auto _ : state) {
    source.doSave(EmptyData, 0);
    // The copy lives for one pass, so the load that reads it through the link has to come before
    // the end of the loop body.
    TStream copy(source.SaveStream()->Memory());
    from.stream = &copy;
    target.doLoad(EmptyData, 0);
  }
  if (target.Grid().RowCount() != kRows) state.SkipWithError("rows missing");
  StopDelivery();
}
BENCHMARK(BM_StreamContainerRoundTrip)->Unit(benchmark::kMillisecond);

void BM_EditEveryRowOnce(benchmark::State& state) {
  StartDelivery();
  stringtable::TableContent table;
  ConfigureGoodsTable(table, TablePath());
  table.doLoad(EmptyData, 3);
  TData matrixValue;
  table.Matrix(matrixValue, 0);
  // The reply carries the matrix as a pointer in its integer field.
  auto* matrix = reinterpret_cast<TMatrix*>(matrixValue.IntValue);
  TData cell;
  MakeString(cell, "12");
  for (auto _ : state)
    for (int r = 0; r < kRows; ++r) matrix->PutCell(2, r, cell);
  StopDelivery();
}
BENCHMARK(BM_EditEveryRowOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A main of its own, so that the folder can go after the last benchmark. If none of those run
  // needed it, this call creates it and removes it at once.
  std::filesystem::remove_all(Folder());
  return 0;
}
