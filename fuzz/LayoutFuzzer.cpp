// Any bytes through the engine, the layout and the drawing: a document that
// opens has at least one page, every page draws onto an image without a
// cairo error, and a short document also makes a PDF. Crashes, sanitizer
// reports and timeouts are the faults libFuzzer looks for.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/output/PdfWriter.h"
#include "docserver/rtf/RtfDocument.h"
#include "fuzz/FuzzCheck.h"

// Fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

// Pages are drawn this small: the drawing code runs in full, the pixels cost little.
constexpr int kImageSize = 48;
constexpr double kImageScale = 0.05;
constexpr std::size_t kPdfPageLimit = 4;

void DrawEveryPage(zn::layout::DocumentLayout& layout) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kImageSize, kImageSize);
  for (std::size_t page = 0; page < layout.PageCount(); ++page) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kImageScale, kImageScale);
    layout.DrawPage(cr, page);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    ZN_FUZZ_CHECK(status == CAIRO_STATUS_SUCCESS);
  }
  cairo_surface_destroy(surface);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<zn::rtf::Document> document;
  try {
    document.emplace(
        zn::rtf::Document::FromBytes(std::string(reinterpret_cast<const char*>(data), size)));
  } catch (const zn::rtf::RtfError&) {
    return 0;  // not a document: refused with a message, which is all we ask
  }
  zn::layout::DocumentLayout layout(*document);
  ZN_FUZZ_CHECK(layout.PageCount() >= 1);
  for (std::size_t page = 0; page < layout.PageCount(); ++page) {
    const zn::layout::PageSize paper = layout.PageSizeOf(page);
    ZN_FUZZ_CHECK(paper.width > 0 && paper.height > 0);
  }
  DrawEveryPage(layout);
  if (layout.PageCount() <= kPdfPageLimit)
    ZN_FUZZ_CHECK(zn::output::PdfBytes(layout).starts_with("%PDF-"));
  return 0;
}
