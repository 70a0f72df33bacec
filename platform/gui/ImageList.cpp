/*
 * Holds square bitmaps of one side length and draws them by index. Premultiplying and scaling
 * happen once, when an image is added, so drawing just hands the stored bitmap to the canvas after
 * an optional background fill. An index is a position in the vector, so indexes start again at 0
 * after a clear.
 */
#include "platform/gui/ImageList.h"

#include <algorithm>

#include "platform/gui/Canvas.h"

namespace gui {

namespace {

std::uint32_t Premultiplied(std::uint32_t argb) {
  std::uint32_t a = argb >> 24;
  auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) |
         scale(argb & 0xFF);
}

Bitmap BitmapOf(const IconImage& image) {
  Bitmap b(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      b.SetPixel(x, y, Premultiplied(image.argb[static_cast<size_t>(y * image.width + x)]));
    }
  }
  return b;
}

}  // namespace

ImageList::ImageList(int size, Colour background)
    : size_(std::max(1, size)), background_(background) {}

int ImageList::Add(const IconImage& image) {
  // Rejecting a pixel count that does not match keeps the lookups in BitmapOf inside the vector.
  if (image.width <= 0 || image.height <= 0 ||
      image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return -1;
  }
  Bitmap original = BitmapOf(image);
  if (image.width == size_ && image.height == size_) {
    images_.push_back(std::move(original));
  } else {
    Bitmap scaled(size_, size_);
    {
      // The inner block ends the canvas's life before the bitmap it draws on is moved into the
      // list.
      Canvas canvas(scaled);
      canvas.DrawBitmap(original, Rect::FromSize(0, 0, size_, size_));
    }
    images_.push_back(std::move(scaled));
  }
  return count() - 1;
}

Bitmap ImageList::image(int index) const {
  if (index < 0 || index >= count()) return {};
  return images_[static_cast<size_t>(index)];
}

void ImageList::Draw(Canvas& canvas, int index, int x, int y) const {
  if (index < 0 || index >= count()) return;
  // The fill has to come first, so that it shows through the transparent parts of the image.
  if (background_ != CLR_NONE) canvas.FillRect(Rect::FromSize(x, y, size_, size_), background_);
  canvas.DrawBitmap(images_[static_cast<size_t>(index)], x, y);
}

}  // namespace gui
