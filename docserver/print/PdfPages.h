// The pages of a laid-out document as one PDF in memory, each page in its
// own size, drawn by the same renderer as the window and made as the PDF
// writer makes it.
#pragma once

#include <string>

#include "docserver/layout/DocumentLayout.h"

namespace zn::print {

// Throws PrintError when cairo cannot make the PDF.
std::string RenderPdf(layout::DocumentLayout& layout);

}  // namespace zn::print
