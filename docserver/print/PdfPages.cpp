#include "docserver/print/PdfPages.h"

#include <cairo-pdf.h>

#include "docserver/print/CupsPrint.h"

namespace zn::print {
namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string RenderPdf(layout::DocumentLayout& layout) {
  std::string pdf;
  const std::size_t pages = layout.PageCount();
  const layout::PageSize first = pages > 0 ? layout.PageSizeOf(0) : layout::PageSize{595, 842};
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(Append, &pdf, first.width, first.height);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t page = 0; page < pages; ++page) {
    const layout::PageSize size = layout.PageSizeOf(page);
    cairo_pdf_surface_set_size(surface, size.width, size.height);
    cairo_save(cr);
    layout.DrawPage(cr, page);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t finished = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) {
    throw PrintError(std::string("The pages could not be made into a PDF: ") +
                     cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : finished) +
                     ".");
  }
  return pdf;
}

}  // namespace zn::print
