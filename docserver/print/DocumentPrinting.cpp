/*
 * Lays a document out, renders it to PDF in memory and sends it as one print job.
 */
#include "docserver/print/DocumentPrinting.h"

#include "docserver/layout/DocumentLayout.h"
#include "docserver/print/PdfPages.h"

namespace zn::print {
namespace {

// "/home/a.rtf" gives "a.rtf"; a path without a slash is the title itself.
std::string JobTitle(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int PrintDocument(const rtf::Document& document, int copies, const std::string& path) {
  // Checked first so that a bad count costs no layout.
  CheckCopies(copies);
  layout::DocumentLayout layout(document);
  const std::string pdf = RenderPdf(layout);
  return SendToDefaultPrinter(pdf, copies, JobTitle(path));
}

}  // namespace zn::print
