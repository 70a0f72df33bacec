// The document as PDF: every page drawn by the layout onto cairo's PDF
// surface, fonts embedded as subsets, text kept as text (selectable and
// searchable).
#pragma once

#include <string>
#include <string_view>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/rtf/RtfDocument.h"

namespace zn::output {

// Writes the whole document as PDF to exactly `path` (atomic replace). Throws
// rtf::RtfError or std::runtime_error with a message for the user on failure;
// the target is then untouched.
void WritePdf(const rtf::Document& document, const std::string& path);
// PDF into memory (for printing).
std::string PdfBytes(const rtf::Document& document);
// The same from a layout the caller already holds, so its pages are reused.
std::string PdfBytes(layout::DocumentLayout& layout);

// Saves `bytes` as exactly `path` through the system's one save discipline
// (whole or not at all; permissions, links and owners respected). Throws
// std::runtime_error with the message for the user when it cannot.
void SaveOrThrow(const std::string& path, std::string_view bytes);

}  // namespace zn::output
