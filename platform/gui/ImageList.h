#pragma once

// Image lists: square images of one size, drawn by the controls that show row images, header
// images and state images. A control that is given an image list only borrows it: the list must
// outlive its use there (or be taken back with a null list first).

#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Icon.h"
#include "platform/gui/Types.h"

namespace gui {

class Canvas;

// The background of an image list that draws its images over whatever lies below them.
constexpr Colour CLR_NONE = 0xFFFFFFFF;

class ImageList {
 public:
  // A size below 1 counts as 1.
  explicit ImageList(int size, Colour background = CLR_NONE);

  int size() const { return size_; }
  // The colour the transparent parts of an image show when drawn (CLR_NONE: none).
  Colour background() const { return background_; }
  void SetBackground(Colour c) { background_ = c; }

  // Appends an image, scaled to the list's size when it has another; answers its index, or -1
  // for an image whose pixels do not match its size (nothing is added then).
  int Add(const IconImage& image);
  void Clear() { images_.clear(); }
  int count() const { return static_cast<int>(images_.size()); }
  // The image as drawn (premultiplied, size x size); empty for an index outside the list.
  Bitmap image(int index) const;

  // Draws image `index` with its top-left corner at (x, y); nothing for an index outside.
  void Draw(Canvas& canvas, int index, int x, int y) const;

 private:
  int size_;
  Colour background_;
  std::vector<Bitmap> images_;
};

}  // namespace gui
