#include "docserver/print/PdfPages.h"

#include <stdexcept>

#include "docserver/output/PdfWriter.h"
#include "docserver/print/CupsPrint.h"

namespace zn::print {

std::string RenderPdf(layout::DocumentLayout& layout) {
  // The same PDF as "Save As" writes, so that printed text sits where the
  // layout put it too.
  try {
    return output::PdfBytes(layout);
  } catch (const std::runtime_error& error) {
    throw PrintError(error.what());
  }
}

}  // namespace zn::print
