// Printing a document without a dialog: laid out, made into a PDF and
// handed to the default printer.
#pragma once

#include <string>

#include "docserver/print/CupsPrint.h"
#include "docserver/rtf/RtfDocument.h"

namespace zn::print {

// The job's id once the print system has it; PrintError with the cause
// otherwise (nothing is printed then). `path` names the job.
int PrintDocument(const rtf::Document& document, int copies, const std::string& path);

}  // namespace zn::print
