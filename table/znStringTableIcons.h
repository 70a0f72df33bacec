#pragma once

// The string table's icon list: square icons of one size, for row images and column headers,
// carried in the table's stream as one icon file image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Icon.h"

namespace stringtable {

class IconList {
 public:
  // A size below 1 counts as 1.
  IconList(int iconSize, std::uint32_t backgroundColour);

  int IconSize() const { return size_; }
  std::uint32_t BackgroundColour() const { return background_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(icons_.size()); }
  const gui::IconImage& Icon(std::int32_t index) const {
    return icons_[static_cast<std::size_t>(index)];
  }

  // Appends an icon, scaled to the list's size when it has another; false for an image whose
  // pixels do not match its size.
  bool Add(const gui::IconImage& icon);
  void Clear() { icons_.clear(); }

  // All icons as one icon file image (32-bit colour with a 1-bit mask each). False, with
  // nothing written, when the list holds no icon or its size does not fit an icon file.
  bool WriteIconFile(std::string& out) const;
  // Appends the icons of an icon file image in directory order, up to the first entry that
  // fails a check or lies (partly) outside the block; answers how many were appended.
  std::int32_t ReadIconFile(std::string_view block);

 private:
  int size_;
  std::uint32_t background_;
  std::vector<gui::IconImage> icons_;
};

}  // namespace stringtable
