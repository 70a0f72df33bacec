#pragma once

// An image in memory: 32-bit pixels, 0xAARRGGBB with premultiplied alpha, rows top to bottom.
// A default-constructed bitmap is empty (0 x 0) and draws nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, std::uint32_t fill = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }

  std::uint32_t Pixel(int x, int y) const;  // 0 outside the image
  void SetPixel(int x, int y, std::uint32_t argb);
  std::uint32_t* data() { return pixels_.data(); }
  const std::uint32_t* data() const { return pixels_.data(); }
  int stride() const { return width_ * 4; }  // bytes per row

  // PNG files. Load answers an empty bitmap when the file cannot be read as a PNG; Save writes
  // the whole file or nothing (as every file is saved, see os::SaveFile) and answers success.
  static Bitmap LoadPng(const std::string& pathUtf8);
  bool SavePng(const std::string& pathUtf8) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace gui
