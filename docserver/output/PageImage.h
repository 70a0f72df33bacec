// Pages as PNG images, for tests, thumbnails and the command-line converter.
#pragma once

#include <cstddef>
#include <string>

#include "docserver/layout/DocumentLayout.h"

namespace zn::output {

// The resolution the converter writes pages at: the screen's.
inline constexpr double kScreenDpi = 96.0;

// Page `page` as PNG bytes at `dpi` dots per inch, white paper included. An
// absurd page size or resolution is scaled down to an image of at most 16
// million pixels. Throws std::runtime_error with a message for the user on
// failure.
std::string PagePng(layout::DocumentLayout& layout, std::size_t page, double dpi);

}  // namespace zn::output
