#pragma once

// Icons. A program compiles its icon images in and registers them under a resource name
// ("ZNIC"); LoadIcon gives the handle that forms and the application window take.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Types.h"

namespace gui {

// One image of an icon: straight (not premultiplied) 0xAARRGGBB pixels, rows top to bottom,
// width * height of them.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// Registers (or replaces) the images of a named icon resource. Images whose pixel count does not
// match their size are dropped. Names compare case-insensitively, as resource names do.
void RegisterIconResource(std::string_view name, std::vector<IconImage> images);

// Registers an icon resource from a static initialiser, so a program's icon module only has to
// define one of these: static const gui::IconResource icon("ZNIC", {image16, image32});
struct IconResource {
  IconResource(std::string_view name, std::vector<IconImage> images) {
    RegisterIconResource(name, std::move(images));
  }
};

// The icon of a registered resource; 0 when there is none. Loading twice gives the same handle.
IconHandle LoadIcon(std::string_view name);

// The image of an icon that best fits a square of `size` pixels (the smallest at least that
// large, else the largest), converted for drawing; empty for 0 or an unknown handle.
Bitmap IconBitmap(IconHandle icon, int size);

// All images of an icon, largest first (the host hands them to the window manager).
std::vector<Bitmap> IconBitmaps(IconHandle icon);

}  // namespace gui
