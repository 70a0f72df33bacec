/*
 * Adapts cairo to C++: streamed output collects in a string, and a failing status becomes an
 * exception carrying cairo's own text.
 */
#include "docserver/output/CairoSupport.h"

#include <new>
#include <stdexcept>

namespace zn::output {

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  // Running out of memory becomes a status, since an exception must not unwind through cairo's C
  // frames.
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

void ThrowIfFailed(cairo_status_t status, std::string_view what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string(what) +
                             " cannot be made: " + cairo_status_to_string(status) + ".");
}

}  // namespace zn::output
