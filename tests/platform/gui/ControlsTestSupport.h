#pragma once

// Shared pieces of the tests of the list view, edit box and drop-down list: a visible form to
// put them on, and pixel helpers for rendered bitmaps.

#include <string>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Form.h"
#include "platform/gui/Headless.h"
#include "tests/platform/gui/HeadlessFixture.h"

namespace gui::test {

// A bitmap pixel (opaque, premultiplied 0xAARRGGBB) as 0x00BBGGRR.
inline Colour PixelAt(const Bitmap& b, int x, int y) {
  std::uint32_t p = b.Pixel(x, y);
  return Rgb(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
             static_cast<std::uint8_t>(p));
}

// How many pixels of a box have exactly this colour.
inline int CountColour(const Bitmap& b, const Rect& box, Colour c) {
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) n += PixelAt(b, x, y) == c;
  }
  return n;
}

// How many pixels of a box are near this colour, every channel within `tolerance`: text drawn in
// it, whose antialiased strokes cover few pixels wholly at small sizes.
inline int CountNearColour(const Bitmap& b, const Rect& box, Colour c, int tolerance = 0x60) {
  auto near = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      Colour p = PixelAt(b, x, y);
      n += near(RedOf(p), RedOf(c)) && near(GreenOf(p), GreenOf(c)) && near(BlueOf(p), BlueOf(c));
    }
  }
  return n;
}

// How many pixels of a box are dark (text, ticks, carets).
inline int CountDark(const Bitmap& b, const Rect& box) {
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      Colour c = PixelAt(b, x, y);
      n += RedOf(c) + GreenOf(c) + BlueOf(c) < 3 * 100;
    }
  }
  return n;
}

class FormTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = Form::Create(nullptr, "Controls");
    form->SetBounds(Rect::FromSize(20, 105, 460, 320));
    form->SetVisible(true);
    headless::RunUntilIdle();
  }
  // Saves the form as it shows, for a look at it, and answers the bitmap.
  Bitmap Shot(const std::string& png) {
    Bitmap b = headless::Render(form->handle());
    b.SavePng(png);
    return b;
  }
  Form* form = nullptr;
};

}  // namespace gui::test
