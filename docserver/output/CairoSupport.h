// Small pieces the writers share for cairo's stream output and its errors.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

namespace zn::output {

// A cairo_write_func_t that appends to the std::string `closure` points to.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length);

// Throws std::runtime_error "<what> cannot be made: <cairo's reason>." unless
// `status` is success.
void ThrowIfFailed(cairo_status_t status, std::string_view what);

}  // namespace zn::output
