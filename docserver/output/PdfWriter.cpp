/*
 * Turns a laid-out document into PDF bytes in memory and, for saving, hands the finished bytes to
 * the file writer. Both ways of asking for a PDF end in the overload that takes a layout: it draws
 * page after page through cairo into one string, then passes that string through
 * WithExactFontWidths. Failures surface as exceptions.
 */
#include "docserver/output/PdfWriter.h"

#include <cairo-pdf.h>

#include <memory>
#include <stdexcept>

#include "docserver/output/CairoSupport.h"
#include "docserver/output/PdfFontWidths.h"
#include "platform/os/FileSave.h"

namespace zn::output {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

}  // namespace

std::string PdfBytes(layout::DocumentLayout& layout) {
  const std::size_t pages = layout.PageCount();
  if (pages == 0) throw std::runtime_error("The document has no pages to write.");
  // Declared before the surface so that it outlives it: after a throw, destroying the surface may
  // still write through &bytes.
  std::string bytes;
  const layout::PageSize first = layout.PageSizeOf(0);
  SurfacePtr surface(
      cairo_pdf_surface_create_for_stream(&AppendToString, &bytes, first.width, first.height),
      &cairo_surface_destroy);
  ThrowIfFailed(cairo_surface_status(surface.get()), "The PDF");
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "zn_docserver");
  ContextPtr cr(cairo_create(surface.get()), &cairo_destroy);
  for (std::size_t page = 0; page < pages; ++page) {
    const layout::PageSize size = page == 0 ? first : layout.PageSizeOf(page);
    // A new size applies from the next page on, so it is set before drawing.
    cairo_pdf_surface_set_size(surface.get(), size.width, size.height);
    // Keeps a transform or clip set by DrawPage from carrying over to the next page.
    cairo_save(cr.get());
    layout.DrawPage(cr.get(), page);
    cairo_restore(cr.get());
    cairo_show_page(cr.get());
    ThrowIfFailed(cairo_status(cr.get()), "The PDF");
  }
  cr.reset();
  // Finishing writes the closing parts of the PDF, so `bytes` is complete only after this call.
  cairo_surface_finish(surface.get());
  ThrowIfFailed(cairo_surface_status(surface.get()), "The PDF");
  return WithExactFontWidths(std::move(bytes));
}

std::string PdfBytes(const rtf::Document& document) {
  layout::DocumentLayout layout(document);
  return PdfBytes(layout);
}

void WritePdf(const rtf::Document& document, const std::string& path) {
  // The PDF is made in full before SaveOrThrow runs, so a failed drawing never reaches the file.
  SaveOrThrow(path, PdfBytes(document));
}

void SaveOrThrow(const std::string& path, std::string_view bytes) {
  const os::FileSaveResult saved = os::SaveFile(path, bytes);
  if (!saved) throw std::runtime_error(saved.message);
}

}  // namespace zn::output
