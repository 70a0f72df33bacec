// PDF output figures: the filled invoice with 1 000 goods rows (about 30
// pages) laid out and written as PDF from a fresh layout, and the PDF again
// from a layout that is already complete (the writer's own share), and the
// writer's pass that makes the fonts' widths exact.
#include <benchmark/benchmark.h>

#include <string>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/output/PdfFontWidths.h"
#include "docserver/output/PdfWriter.h"
#include "docserver/rtf/RtfDocument.h"
#include "tests/docserver/layout/InvoiceFixture.h"

namespace {

using zn::layouttest::FilledInvoice;

void BM_InvoiceLayoutAndPdf(benchmark::State& state) {
  const zn::rtf::Document document = FilledInvoice(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0, pages = 0;
  for (auto _ : state) {
    zn::layout::DocumentLayout layout(document);
    const std::string pdf = zn::output::PdfBytes(layout);
    bytes = pdf.size();
    pages = layout.PageCount();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pages"] = double(pages);
  state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_InvoiceLayoutAndPdf)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_InvoicePdfOfCompleteLayout(benchmark::State& state) {
  const zn::rtf::Document document = FilledInvoice(static_cast<std::size_t>(state.range(0)));
  zn::layout::DocumentLayout layout(document);
  layout.PageCount();
  for (auto _ : state) {
    const std::string pdf = zn::output::PdfBytes(layout);
    benchmark::DoNotOptimize(pdf.data());
  }
}
BENCHMARK(BM_InvoicePdfOfCompleteLayout)->Arg(1000)->Unit(benchmark::kMillisecond);

// The writer's pass over cairo's file that makes the fonts' widths exact.
void BM_InvoicePdfExactFontWidths(benchmark::State& state) {
  const zn::rtf::Document document = FilledInvoice(static_cast<std::size_t>(state.range(0)));
  zn::layout::DocumentLayout layout(document);
  const std::string pdf = zn::output::PdfBytes(layout);
  for (auto _ : state) {
    const std::string exact = zn::output::WithExactFontWidths(pdf);
    benchmark::DoNotOptimize(exact.data());
  }
}
BENCHMARK(BM_InvoicePdfExactFontWidths)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
