/*
 * Draws one page onto a cairo surface in memory and encodes it as PNG bytes. The scale is settled
 * first, as both the surface's size and the drawing depend on it. Cairo records errors instead of
 * throwing, so the status is checked after each stage.
 */
#include "docserver/output/PageImage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "docserver/output/CairoSupport.h"

namespace zn::output {
namespace {

// Keeps an image within what cairo's image surfaces take (32767 a side) and
// its memory bounded: 16 million pixels, 64 MB, more than an A4 page at 300 dpi.
constexpr double kMaxSide = 16384.0;
constexpr double kMaxArea = 16.0e6;

}  // namespace

std::string PagePng(layout::DocumentLayout& layout, std::size_t page, double dpi) {
  const layout::PageSize size = layout.PageSizeOf(page);
  // At least one point a side, so the divisions below never meet a zero.
  const double width = std::max(size.width, 1.0), height = std::max(size.height, 1.0);
  double scale = std::isfinite(dpi) && dpi > 0 ? dpi / 72.0 : kScreenDpi / 72.0;
  // The smallest of the three wins. A page of 595 by 842 points at 96 dpi keeps 96/72 and becomes
  // 794 by 1123 pixels.
  scale =
      std::min({scale, kMaxSide / std::max(width, height), std::sqrt(kMaxArea / (width * height))});
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width * scale)),
                                 static_cast<int>(std::ceil(height * scale))),
      &cairo_surface_destroy);
  ThrowIfFailed(cairo_surface_status(surface.get()), "The page image");
  {
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          &cairo_destroy);
    cairo_scale(cr.get(), scale, scale);
    layout.DrawPage(cr.get(), page);
    ThrowIfFailed(cairo_status(cr.get()), "The page image");
  }
  std::string png;
  ThrowIfFailed(cairo_surface_write_to_png_stream(surface.get(), &AppendToString, &png),
                "The page image");
  return png;
}

}  // namespace zn::output
