// Page layout figures on the invoice template filled with goods rows: layout
// and PDF of the whole document, the first page of a 10 MB document, the new
// layout after one cell write, and the heap the layout keeps against the
// document's size.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "docserver/layout/DocumentLayout.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/layout/InvoiceFixture.h"

namespace {

using zn::layout::DocumentLayout;

const zn::rtf::Document& Invoice(std::size_t rows) {
  static std::map<std::size_t, zn::rtf::Document> documents;
  auto found = documents.find(rows);
  if (found == documents.end()) {
    found = documents.emplace(rows, zn::layouttest::FilledInvoice(rows)).first;
  }
  return found->second;
}

std::string TempPdf() {
  return (std::filesystem::temp_directory_path() /
          ("zn-layout-bench-" + std::to_string(getpid()) + ".pdf"))
      .string();
}

void WritePdf(DocumentLayout& layout, const std::string& path) {
  const std::size_t pages = layout.PageCount();
  const zn::layout::PageSize first = layout.PageSizeOf(0);
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), first.width, first.height);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t page = 0; page < pages; ++page) {
    const zn::layout::PageSize size = layout.PageSizeOf(page);
    cairo_pdf_surface_set_size(surface, size.width, size.height);
    layout.DrawPage(cr, page);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// Layout from scratch and the PDF of all pages, written to a file.
void BM_LayoutAndPdf(benchmark::State& state) {
  const auto& document = Invoice(static_cast<std::size_t>(state.range(0)));
  const std::string path = TempPdf();
  std::size_t pages = 0;
  for (auto _ : state) {
    DocumentLayout layout(document);
    WritePdf(layout, path);
    pages = layout.PageCount();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_LayoutAndPdf)->Arg(1000)->Unit(benchmark::kMillisecond);

// Layout of every page alone, without drawing.
void BM_Layout(benchmark::State& state) {
  const auto& document = Invoice(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    DocumentLayout layout(document);
    benchmark::DoNotOptimize(layout.PageCount());
  }
}
BENCHMARK(BM_Layout)->Arg(1000)->Unit(benchmark::kMillisecond);

// The first page of a document of about 10 MB, laid out and drawn.
void BM_FirstPageOfLargeDocument(benchmark::State& state) {
  const auto& document = Invoice(5700);
  const zn::layout::PageSize size{842, 596};
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(size.width), static_cast<int>(size.height));
  for (auto _ : state) {
    DocumentLayout layout(document);
    cairo_t* cr = cairo_create(surface);
    layout.DrawPage(cr, 0);
    cairo_destroy(cr);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
  state.counters["document_bytes"] = static_cast<double>(document.Bytes().size());
}
BENCHMARK(BM_FirstPageOfLargeDocument)->Unit(benchmark::kMillisecond);

// One cell write in the middle of the goods table, then the new layout:
// Refresh and the page count, or Refresh and drawing the page the row is on.
void BM_CellWriteRefresh(benchmark::State& state) {
  zn::rtf::Document document = zn::layouttest::FilledInvoice(1000);
  DocumentLayout layout(document);
  layout.PageCount();
  const bool draw = state.range(0) != 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 842, 596);
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    document.SetCellText(0, 500, 0, zn::doctest::U16("Товар " + std::to_string(++round)));
    state.ResumeTiming();
    layout.Refresh();
    if (draw) {
      cairo_t* cr = cairo_create(surface);
      layout.DrawPage(cr, 10);
      cairo_destroy(cr);
    } else {
      benchmark::DoNotOptimize(layout.PageCount());
    }
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CellWriteRefresh)->Arg(0)->Arg(1)->ArgNames({"draw"})->Unit(benchmark::kMicrosecond);

// Heap the layout of every page keeps, against the document's size.
void BM_LayoutMemory(benchmark::State& state) {
  const auto& document = Invoice(static_cast<std::size_t>(state.range(0)));
  const std::size_t documentBytes = document.Bytes().size();
  double kept = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    {
      DocumentLayout layout(document);
      layout.PageCount();
      kept = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
    }
  }
  state.counters["document_bytes"] = static_cast<double>(documentBytes);
  state.counters["layout_bytes"] = kept;
  state.counters["ratio"] = kept / static_cast<double>(documentBytes);
}
BENCHMARK(BM_LayoutMemory)->Arg(1000)->Arg(5700)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
