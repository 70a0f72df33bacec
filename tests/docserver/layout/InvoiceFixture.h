// The invoice template filled as the invoice filler fills it: the markers
// replaced by an invoice's values and `rows` goods rows written into its
// table. Shared by the layout tests and benchmarks.
#pragma once

#include <cstddef>
#include <string>

#include "docserver/rtf/RtfDocument.h"

namespace zn::layouttest {

std::string InvoiceTemplatePath();
rtf::Document FilledInvoice(std::size_t rows);

}  // namespace zn::layouttest
