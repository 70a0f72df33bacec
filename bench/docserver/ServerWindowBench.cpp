// The server's window and printing, through the real server process on the
// X display (DISPLAY must be set): Visible := true to the first page drawn,
// a cold server start included; switching a 30-page invoice to preview; one
// frame of scrolling it at 1280x1024 (the window's drawing, in process);
// PrintOut of it handed to a private CUPS scheduler.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/window/PageArrangement.h"
#include "platform/automation/Automation.h"
#include "tests/docserver/DispatchDriver.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibrary.h"
#include "tests/docserver/print/CupsScheduler.h"

namespace {

using namespace zn::automation;
using namespace zn::doctest;

// A lower bound, not an exact count: the filled invoice may run somewhat over it.
constexpr std::size_t kInvoicePages = 30;
constexpr double kViewWidth = 1280;
constexpr double kViewHeight = 1024;

// The invoice template filled with as many goods as make it 30 pages.
std::string ThirtyPageInvoice(const ScratchFolder& folder) {
  const std::string path = folder.File("Счёт-фактура.rtf");
  const std::string source = ReadFile(std::string(ZN_TEMPLATES_DIR) + "/invoice_filler/sf.rtf");
  std::size_t rows = 600;
  for (;;) {
    // Each try starts again from the template's bytes, so rows from a shorter try do not pile up
    // in the table.
    zn::rtf::Document document = zn::rtf::Document::FromBytes(source);
    std::vector<std::vector<std::u16string>> grid;
    for (std::size_t r = 0; r < rows; ++r) {
      grid.push_back({U16("Товар " + std::to_string(r)), u"шт", u"2", u"150", u"300"});
    }
    FillTable(document, 0, grid, 5);
    zn::layout::DocumentLayout layout(document);
    const std::size_t pages = layout.PageCount();
    // Past 20000 rows the search gives up and saves what it has, so a layout that stays short
    // cannot keep the loop running.
    if (pages >= kInvoicePages || rows > 20000) {
      document.SaveAs(path);
      return path;
    }
    // Scales the rows by the pages still wanted and adds 10, so the count grows on each try even
    // when the division rounds down: 600 rows on 20 pages give 600 * 30 / 20 + 10 = 910. The max
    // keeps a page count of zero out of the divisor.
    rows = rows * kInvoicePages / std::max<std::size_t>(pages, 1) + 10;
  }
}

// A private registration of the server, so that the bench starts its own.
class Server {
 public:
  Server() {
    // Comes before the ProgID lookup, which needs the registration to find the class.
    RegisterWordServer(folder_, ZN_DOCSERVER_EXE);
    OleInitialize(nullptr);
    CLSIDFromProgID(u"Word.Application", &clsid_);
  }
  ~Server() { OleUninitialize(); }
  // Gives the caller one reference, which Quit below releases, or null when no server came up. It
  // has to be released before the Server goes, since its destructor ends OLE.
  IDispatch* Start() {
    IDispatch* app = nullptr;
    return Succeeded(CoCreateInstance(clsid_, CLSCTX_LOCAL_SERVER, &app)) ? app : nullptr;
  }
  const ScratchFolder& folder() const { return folder_; }

 private:
  // Destroyed after the destructor's body has run, so the folder outlasts OleUninitialize.
  ScratchFolder folder_;
  CLSID clsid_{};
};

// Uses up the caller's reference: app must not be touched afterwards.
void Quit(IDispatch* app) {
  Method(app, u"Quit");
  app->Release();
}

bool Visible(IDispatch* app, bool visible) {
  return PutBool(app, u"Visible", visible).ok();
}

void VisibleToFirstPage(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs DISPLAY");
  Server server;
  const std::string path = server.folder().File("pp.rtf");
  WriteFile(path, ReadFile(std::string(ZN_TEMPLATES_DIR) + "/payment_order_filler/pp.rtf"));
  for (auto _ : state) {
    IDispatch* app = server.Start();
    if (!app || !OpenDoc(app, U16(path)) || !Visible(app, true)) {
      state.SkipWithError("the window was not shown");
      break;
    }
    // Shutting the server down is kept out of the figure.
    state.PauseTiming();
    Quit(app);
    state.ResumeTiming();
  }
}
// Wall time, because the work is done in the server process and this process's CPU time would miss
// it.
BENCHMARK(VisibleToFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void PreviewOfThirtyPages(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs DISPLAY");
  Server server;
  // Starting the server, filling the invoice and opening it happen once, ahead of the timed loop.
  IDispatch* app = server.Start();
  if (!app || !OpenDoc(app, U16(ThirtyPageInvoice(server.folder()))) || !Visible(app, true)) {
    return state.SkipWithError("the window was not shown");
  }
  IDispatch* document = Chain(app, {u"ActiveDocument"});
  for (auto _ : state) {
    if (!Method(document, u"PrintPreview").ok()) {
      state.SkipWithError("no preview");
      break;
    }
    state.PauseTiming();
    // Leaves the preview off the clock, so that the next PrintPreview has a switch to make again.
    Method(document, u"ClosePrintPreview");
    state.ResumeTiming();
  }
  document->Release();
  Quit(app);
}
BENCHMARK(PreviewOfThirtyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one frame of the window draws while scrolling: the desk and the pages
// in view at fit-width zoom, each a step further down the column.
void ScrollFrame(benchmark::State& state) {
  ScratchFolder folder;
  zn::rtf::Document document = zn::rtf::Document::Load(ThirtyPageInvoice(folder));
  zn::layout::DocumentLayout layout(document);
  std::vector<zn::layout::PageSize> sizes;
  for (std::size_t page = 0; page < layout.PageCount(); ++page)
    sizes.push_back(layout.PageSizeOf(page));
  zn::window::PageArrangement arrangement;
  const double scale = zn::window::FitWidthScale(sizes, 1, kViewWidth);
  arrangement.Arrange(sizes, scale, 1, kViewWidth);
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(kViewWidth), static_cast<int>(kViewHeight));
  double top = 0;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_paint(cr);
    // The range is half-open, with last excluded; top is the view's upper edge, measured down the
    // column of pages.
    const auto [first, last] = arrangement.PagesBetween(top, top + kViewHeight);
    for (std::size_t page = first; page < last; ++page) {
      const zn::window::PageBox& box = arrangement.box(page);
      cairo_save(cr);
      // Boxes are in window pixels, so moving and clipping come before the scale; after it, the
      // same width and height would be read in page units and clip at the wrong place. Save and
      // restore keep one page's clip and scale from reaching the next.
      cairo_translate(cr, box.x, box.y - top);
      cairo_rectangle(cr, 0, 0, box.width, box.height);
      cairo_clip(cr);
      cairo_scale(cr, scale, scale);
      layout.DrawPage(cr, page);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Moves 97 pixels a frame and starts over once the view would pass the column's end: a height
    // of 3000 allows top up to 1976, so frame 21 is drawn at 1940 and the next one at 0.
    top += 97;
    if (top > arrangement.height() - kViewHeight) top = 0;
  }
  cairo_surface_destroy(surface);
  state.counters["pages"] = static_cast<double>(sizes.size());
}
BENCHMARK(ScrollFrame)->Unit(benchmark::kMillisecond);

void PrintOutOfThirtyPages(benchmark::State& state) {
  // Declared ahead of the server, so it is still there while the server is torn down.
  zn::printtest::CupsScheduler scheduler;
  if (!scheduler.ok()) return state.SkipWithError(scheduler.failure().c_str());
  scheduler.UseAsDefault();
  Server server;
  IDispatch* app = server.Start();
  if (!app || !OpenDoc(app, U16(ThirtyPageInvoice(server.folder())))) {
    return state.SkipWithError("no invoice");
  }
  IDispatch* document = Chain(app, {u"ActiveDocument"});
  std::int32_t copies = 1;
  for (auto _ : state) {
    // Copies is passed by reference, so the variable has to outlive the calls. Each iteration
    // submits the invoice again.
    if (!Call(document, u"PrintOut", DISPATCH_METHOD, {MakeI4Ref(&copies)}, u"Copies").ok()) {
      state.SkipWithError("not printed");
      break;
    }
  }
  document->Release();
  Quit(app);
}
BENCHMARK(PrintOutOfThirtyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
