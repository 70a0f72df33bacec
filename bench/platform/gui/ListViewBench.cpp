// Painting a list view that shows a 100 000-row table, headless: the view the invoice filler's
// goods table has (680 x 130) and a large one (800 x 600); with the list view's own painting and
// with an owner that paints every cell itself through Canvas (a fill, a text with an ellipsis, a
// raised edge), as the string table does; each either repainting the same rows (a focus or
// hover change) or a page further on every time (rows never painted before).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/Form.h"
#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"
#include "platform/gui/ListView.h"
#include "platform/os/CodePage.h"

namespace {

using namespace gui;

constexpr int kRows = 100000;

struct Table {
  std::vector<std::string> texts;  // row * 5 + column
  std::string_view Cell(int row, int column) const {
    return texts[static_cast<size_t>(row) * 5 + static_cast<size_t>(column)];
  }
};

const Table& Goods() {
  static Table table = [] {
    Table t;
    t.texts.reserve(kRows * 5);
    for (int r = 0; r < kRows; ++r) {
      t.texts.push_back(os::Utf8ToAnsi("Товар номер " + std::to_string(r)));
      t.texts.push_back(os::Utf8ToAnsi("шт"));
      t.texts.push_back(std::to_string(r % 100 + 1));
      t.texts.push_back(std::to_string(r % 1000) + ",00");
      t.texts.push_back(std::to_string((r % 100 + 1) * (r % 1000)) + ",00");
    }
    return t;
  }();
  return table;
}

unsigned PaintCellsLikeTheTable(ListView& lv, unsigned stage, int row, int subItem,
                                unsigned itemState, Colour&, Colour&, Canvas& canvas) {
  if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (stage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
  if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return CDRF_DODEFAULT;
  Rect r = lv.SubItemRect(row, subItem);
  if (subItem == 0) r.right = r.left + lv.columnWidth(0);
  Rect edge = r;
  canvas.FillRect(r, (itemState & CDIS_SELECTED) ? 0xFF00000Du : 0xFF000005u);
  Rect text = r.Inflate(-8, 0);
  canvas.SetTextColour((itemState & CDIS_SELECTED) ? 0xFF00000Eu : 0xFF000008u);
  canvas.SetTransparentText(true);
  canvas.DrawText(Goods().Cell(row, subItem), text,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  canvas.DrawEdge(edge, EDGE_RAISED, BF_RECT);
  return CDRF_SKIPDEFAULT;
}

void PaintFullView(benchmark::State& state, int width, int height) {
  bool ownerPaints = state.range(0) != 0;
  bool newRows = state.range(1) != 0;
  StartHost(HostKind::Headless);
  Form* form = Form::Create(nullptr, "bench");
  form->SetBounds(Rect::FromSize(0, 0, width + 40, height + 60));
  ListView* lv = ListView::Create(*form, ListViewStyle::Report,
                                  LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  lv->SetBounds(Rect::FromSize(0, 0, width, height));
  const char* captions[] = {"Наименование товара ", "Ед. изм", "Кол-во", "Цена", "Стоимость"};
  const int widths[] = {130, 60, 50, 50, 70};
  for (int c = 0; c < 5; ++c) lv->AddColumn(os::Utf8ToAnsi(captions[c]), 0, widths[c]);
  lv->cellText = [](int row, int column) { return Goods().Cell(row, column); };
  lv->SetItemCount(kRows);
  if (ownerPaints) lv->onCustomDraw = PaintCellsLikeTheTable;
  form->SetVisible(true);
  lv->EnsureVisible(kRows / 2);
  lv->SetItemState(kRows / 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  headless::RunUntilIdle();
  int page = lv->countPerPage();
  for (auto _ : state) {
    if (newRows) {
      int top = lv->topIndex() + page;
      lv->Scroll(0, (top + page < kRows ? page : -top) * lv->rowHeight());
    }
    lv->Invalidate();
    lv->Update();
  }
  state.counters["rows shown"] = lv->countPerPage();
  StopHost();
}

void BM_PaintInvoiceTableView(benchmark::State& state) {
  PaintFullView(state, 680, 130);
}
BENCHMARK(BM_PaintInvoiceTableView)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"owner_paints", "new_rows"})
    ->Unit(benchmark::kMillisecond);

void BM_PaintLargeTableView(benchmark::State& state) {
  PaintFullView(state, 800, 600);
}
BENCHMARK(BM_PaintLargeTableView)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"owner_paints", "new_rows"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
