// Image lists: images of one square size, scaled on the way in, drawn over their background.

#include "platform/gui/ImageList.h"

#include <gtest/gtest.h>

#include "platform/gui/Canvas.h"
#include "platform/gui/Clipboard.h"
#include "tests/platform/gui/ControlsTestSupport.h"

namespace gui::test {
namespace {

IconImage Filled(int size, std::uint32_t argb) {
  return {size, size, std::vector<std::uint32_t>(static_cast<size_t>(size * size), argb)};
}

TEST(ImageList, ImagesAreScaledToTheListsSizeAndMalformedOnesAreRefused) {
  ImageList list(16);
  EXPECT_EQ(list.Add(Filled(16, 0xFF0000FF)), 0);
  EXPECT_EQ(list.Add(Filled(32, 0xFF00FF00)), 1);
  // A 4 x 4 image needs 16 pixels and this one has 3. The refusal uses up no index, so the count
  // below stays at 2.
  EXPECT_EQ(list.Add({4, 4, std::vector<std::uint32_t>(3)}), -1);
  EXPECT_EQ(list.Add({0, 0, {}}), -1);
  EXPECT_EQ(list.count(), 2);
  Bitmap scaled = list.image(1);
  EXPECT_EQ(scaled.width(), 16);
  EXPECT_EQ(scaled.Pixel(8, 8), 0xFF00FF00u);
  EXPECT_TRUE(list.image(2).empty());
  list.Clear();
  EXPECT_EQ(list.count(), 0);
  // A size of 0 is raised to 1.
  EXPECT_EQ(ImageList(0).size(), 1);
}

TEST(ImageList, TransparentPartsShowTheBackgroundColourOrWhatLiesBelow) {
  IconImage half = Filled(8, 0x00000000);
  // Rows 0 to 3 become opaque red and rows 4 to 7 keep alpha 0, so y = 1 tests the image and y = 6
  // what shows through it.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) half.argb[static_cast<size_t>(y * 8 + x)] = 0xFFFF0000;  // red
  }
  Bitmap target(20, 10, 0xFFFFFFFF);
  Canvas canvas(target);
  ImageList over(8);
  over.Add(half);
  over.Draw(canvas, 0, 0, 0);
  ImageList onYellow(8, 0x00FFFF);
  onYellow.Add(half);
  onYellow.Draw(canvas, 0, 10, 0);
  onYellow.Draw(canvas, 5, 10, 0);  // no such image: nothing
  // The image's red is 0xFFFF0000, but a Colour holds red in its low byte, so it reads back as
  // 0x0000FF.
  EXPECT_EQ(PixelAt(target, 2, 1), 0x0000FFu);
  EXPECT_EQ(PixelAt(target, 2, 6), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(target, 12, 1), 0x0000FFu);
  EXPECT_EQ(PixelAt(target, 12, 6), 0x00FFFFu);
  // The second image covers x 10 to 17 and y 0 to 7, so this corner keeps the white of the target.
  EXPECT_EQ(PixelAt(target, 19, 9), 0xFFFFFFu);
}

TEST(Clipboard, WithoutAHostThereIsNoClipboard) {
  EXPECT_FALSE(SetClipboardText("x"));
  EXPECT_EQ(GetClipboardText(), "");
}

}  // namespace
}  // namespace gui::test
