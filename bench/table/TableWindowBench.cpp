// The string table with its window over a goods table of 100 000 rows, headless. Painting, with
// the table's own cell painting (highlight, wrapped or ellipsised texts, raised 3-D edges): the
// view the invoice filler's goods table has (680 x 130) and a large one (1200 x 900), scrolled to
// the middle with a row selected, and once more with that row's edit boxes open. Loading the
// rows into the shown table from its stream container. A view with a cell of 2 MB in sight.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/gui/Form.h"
#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"
#include "platform/os/CodePage.h"
#include "table/znStringTable.h"

namespace {

constexpr int kRows = 100000;

std::string GoodsText() {
  std::string text = os::Utf8ToAnsi("Наименование товара ;Ед. изм;Кол-во;Цена;Стоимость\r\n");
  for (int r = 0; r < kRows; ++r) {
    text += os::Utf8ToAnsi("Товар номер " + std::to_string(r) + " из каталога поставщика;шт;");
    text += std::to_string(r % 100 + 1) + ";" + std::to_string(r % 1000) + ",00;" +
            std::to_string((r % 100 + 1) * (r % 1000)) + ",00\r\n";
  }
  return text;
}

struct StreamAnswer : TObj {
  TStream* stream = nullptr;
  void Value(TData& value, std::uint16_t) { MakeStream(value, stream); }
};

void Configure(TznStringTable& table, int width, int height) {
  table.Width = width;
  table.Height = height;
  table.Ctl3D = 0;
  table.Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
  table.SetColumns(
      Ansi("Наименование товара =130\r\nЕд. изм=60\r\nКол-во=50\r\nЦена=50\r\n"
           "Стоимость=70\r\n"));
  table.Delimiter = ";";
  table.Style = 3;
  table.GridLines = true;
  table.RowSelect = true;
  table.CheckBoxes = true;
  table.CellDraw = true;
  table.Edge3D = true;
  table.InPlaceEdit = true;
  table.ColumnWidth = 80;
  table.IconSize = 16;
  table.TextColor = 0xFF000008;
  table.TextBkColor = 0xFF000005;
  table.BackColor = 0xFF000005;
}

// The goods table on a shown form of the headless toolkit, with its list view `width` x
// `height`; the stream holds the 100 000 rows in the table's container.
class Scene {
 public:
  Scene(int width, int height) {
    gui::StartHost(gui::HostKind::Headless);
    StartDelivery();
    form_ = gui::Form::Create(nullptr, "bench");
    form_->SetBounds(gui::Rect::FromSize(0, 0, width + 40, height + 60));
    table_ = std::make_unique<TznStringTable>(form_);
    Configure(*table_, width, height);
    table_->Init();
    const std::string text = GoodsText();
    stream_.WriteUInt32(static_cast<std::uint32_t>(text.size()));
    stream_.Write(text);
    stream_.WriteUInt32(0);
    answer_.stream = &stream_;
    table_->Stream = MakeLink<&StreamAnswer::Value>(0, &answer_);
    form_->SetVisible(true);
    gui::headless::RunUntilIdle();
  }
  ~Scene() {
    table_.reset();
    StopDelivery();
    gui::StopHost();
  }
  TznStringTable& table() { return *table_; }
  void Load() { table_->doLoad(EmptyData, 0); }

 private:
  gui::Form* form_ = nullptr;
  std::unique_ptr<TznStringTable> table_;
  TStream stream_;
  StreamAnswer answer_;
};

void PaintFullView(benchmark::State& state, int width, int height) {
  const bool editing = state.range(0) != 0;
  Scene scene(width, height);
  scene.Load();
  gui::ListView& view = *scene.table().ListView();
  view.EnsureVisible(kRows / 2);
  view.SetItemState(kRows / 2, gui::LVIS_SELECTED | gui::LVIS_FOCUSED,
                    gui::LVIS_SELECTED | gui::LVIS_FOCUSED);
  if (editing) scene.table().ListEditor()->StartEditing();
  gui::headless::RunUntilIdle();
  if (view.itemCount() != kRows || (editing && !scene.table().ListEditor()->Editing()))
    state.SkipWithError("the table is not as set up");

  for (auto _ : state) {
    view.Invalidate();
    view.Update();
  }
  state.counters["rows_shown"] = view.countPerPage();
}

void BM_PaintGoodsTableView(benchmark::State& state) {
  PaintFullView(state, 680, 130);
}
BENCHMARK(BM_PaintGoodsTableView)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("editing")
    ->Unit(benchmark::kMillisecond);

void BM_PaintLargeTableView(benchmark::State& state) {
  PaintFullView(state, 1200, 900);
}
BENCHMARK(BM_PaintLargeTableView)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("editing")
    ->Unit(benchmark::kMillisecond);

// The goods table's view with a cell of 2 MB in sight: painting it costs what any cell costs.
void BM_PaintViewWithAHugeCell(benchmark::State& state) {
  Scene scene(680, 130);
  scene.Load();
  TData reply;
  scene.table().Matrix(reply, 0);
  auto* grid = reinterpret_cast<TMatrix*>(reply.IntValue);
  std::string huge;
  while (huge.size() < (2u << 20)) huge += "lorem ipsum dolor sit amet ";
  TData text;
  MakeString(text, AnsiString(std::string_view(huge)));
  grid->PutCell(0, kRows / 2, text);
  gui::ListView& view = *scene.table().ListView();
  view.EnsureVisible(kRows / 2);
  gui::headless::RunUntilIdle();
  for (auto _ : state) {
    view.Invalidate();
    view.Update();
  }
}
BENCHMARK(BM_PaintViewWithAHugeCell)->Unit(benchmark::kMillisecond);

// Loading the rows into a table that shows them: the contents, the list view's rows, and the
// first paint of the loaded view.
void BM_LoadIntoTheShownTable(benchmark::State& state) {
  Scene scene(680, 130);
  for (auto _ : state) {
    scene.Load();
    gui::headless::RunUntilIdle();
  }
  if (scene.table().ListView()->itemCount() != kRows) state.SkipWithError("not loaded");
}
BENCHMARK(BM_LoadIntoTheShownTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
