/*
 * Holds an image as a tightly packed vector of 32-bit pixels and moves it to and from PNG through
 * cairo. The vector has the layout of cairo's ARGB32 format, so loading copies rows in directly
 * and saving lends the vector itself to cairo. Failure shows as an empty bitmap from LoadPng and
 * as false from SavePng.
 */
#include "platform/gui/Bitmap.h"

#include <cairo.h>

#include <cstring>
#include <string>

#include "platform/os/FileSave.h"

namespace gui {

// If either side is zero or negative both become zero, so Bitmap(5, -1) is 0 x 0 with no pixels.
Bitmap::Bitmap(int width, int height, std::uint32_t fill)
    : width_(width > 0 && height > 0 ? width : 0),
      height_(width > 0 && height > 0 ? height : 0),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}

std::uint32_t Bitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void Bitmap::SetPixel(int x, int y, std::uint32_t argb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = argb;
}

Bitmap Bitmap::LoadPng(const std::string& pathUtf8) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(pathUtf8.c_str());
  Bitmap out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_t* argb = s;
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
      // Redraw other pixel formats (RGB24 from opaque files) into the one format bitmaps use.
      argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(argb);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    cairo_surface_flush(argb);
    out = Bitmap(w, h);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    int stride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < h; ++y) {
      // Copied row by row because cairo's stride may be wider than the w * 4 bytes a row takes
      // here.
      std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                  data + static_cast<size_t>(y) * static_cast<size_t>(stride),
                  static_cast<size_t>(w) * 4);
    }
    // Only a redrawn copy is destroyed here; s is released below on success and failure alike, as
    // cairo returns an error surface instead of null.
    if (argb != s) cairo_surface_destroy(argb);
  }
  cairo_surface_destroy(s);
  return out;
}

namespace {

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool Bitmap::SavePng(const std::string& pathUtf8) const {
  if (empty()) return false;
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels_.data()));
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width_, height_, stride());
  // The PNG is built in memory first, so a failed encoding never reaches SaveFile and leaves the
  // file at the path as it was.
  std::string png;
  const bool encoded =
      cairo_surface_write_to_png_stream(s, &AppendToString, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return encoded && static_cast<bool>(os::SaveFile(pathUtf8, png));
}

}  // namespace gui
