/*
 * Paints single cells into an off-screen bitmap and checks the pixels that come out. A test fills
 * a CellToPaint, starts from the goods table's look and hands both to Paint, which returns the
 * finished bitmap. The result is judged at fixed pixels or by the extent of its ink, meaning the
 * pixels that differ from the background. Measurements of ink skip a two-pixel rim, so that the
 * cell's edges do not count as text.
 */
#include <gtest/gtest.h>

#include "platform/gui/Colour.h"
#include "table/znStringTablePaint.h"

using namespace stringtable;

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 24;

// Converts a colour of the look into the form the bitmap returns. The look keeps red in the lowest
// byte, the bitmap keeps it in bits 16 to 23 below an opaque alpha, so 0x00FFFF becomes
// 0xFFFFFF00. Resolving comes first because values such as 0x8000000D name a system colour and
// hold no channels of their own.
std::uint32_t Argb(std::uint32_t colour) {
  const std::uint32_t rgb = gui::ResolveColour(colour);
  return 0xFF000000u | static_cast<std::uint32_t>(gui::RedOf(rgb)) << 16 |
         static_cast<std::uint32_t>(gui::GreenOf(rgb)) << 8 | gui::BlueOf(rgb);
}

CellLook GoodsTableLook() {
  CellLook look;  // the invoice filler's goods table
  look.rowSelect = true;
  look.gridLines = true;
  look.edge3D = true;
  look.edgeStyle = 0;
  look.textColour = 0xFF000008;
  look.textBkColour = 0xFF000005;
  return look;
}

// Overwrites the bounds in a copy of the cell, so the cell fills the whole bitmap and bounds set
// by a caller have no effect. The bitmap starts in an odd colour, which makes pixels that
// PaintCell does not reach recognisable.
gui::Bitmap Paint(const CellToPaint& cell, const CellLook& look, int width = kWidth,
                  int height = kHeight) {
  gui::Bitmap bitmap(width, height, 0xFF123456);
  gui::Canvas canvas(bitmap);
  canvas.SetFont(gui::Font{});
  CellToPaint placed = cell;
  placed.bounds = gui::Rect{0, 0, width, height};
  PaintCell(canvas, placed, look);
  return bitmap;
}

// The box around every pixel inside the edges that is not `background`.
gui::Rect InkBounds(const gui::Bitmap& b, std::uint32_t background) {
  // Starts inside out, so the first ink pixel sets all four sides. Right and bottom are exclusive:
  // a lone pixel at x = 10 gives left 10 and right 11. Without ink, left stays at the bitmap's
  // width, which is what callers test for.
  gui::Rect ink{b.width(), b.height(), 0, 0};
  for (int y = 2; y < b.height() - 2; ++y)
    for (int x = 2; x < b.width() - 2; ++x)
      if (b.Pixel(x, y) != background) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  return ink;
}

// Rows inside the edges that hold ink, as separate bands of consecutive rows.
int InkBands(const gui::Bitmap& b, std::uint32_t background) {
  int bands = 0;
  bool inBand = false;
  for (int y = 2; y < b.height() - 2; ++y) {
    bool ink = false;
    for (int x = 2; x < b.width() - 2; ++x) ink = ink || b.Pixel(x, y) != background;
    if (ink && !inBand) ++bands;
    inBand = ink;
  }
  return bands;
}

// Uses the same default font as Paint, otherwise the margin would not match the painted text. One
// pixel of bitmap is enough because the text is only measured.
int MarginWidth() {
  gui::Bitmap scratch(1, 1);
  gui::Canvas canvas(scratch);
  canvas.SetFont(gui::Font{});
  return canvas.TextExtent("M").cx;
}

}  // namespace

TEST(CellPaint, SelectedCellsAreHighlightedAcrossTheRowOnlyWithRowSelect) {
  const struct {
    bool rowSelect;
    std::int32_t column;
    bool selected;
    std::uint32_t background;
  } cases[] = {
      {true, 0, true, 0x8000000D},  {true, 3, true, 0x8000000D},  {false, 0, true, 0x8000000D},
      {false, 3, true, 0xFF000005}, {true, 3, false, 0xFF000005},
  };
  for (const auto& c : cases) {
    CellLook look = GoodsTableLook();
    look.rowSelect = c.rowSelect;
    CellToPaint cell;
    cell.column = c.column;
    cell.selected = c.selected;
    cell.text = "Стол";
    const gui::Bitmap b = Paint(cell, look);
    // This pixel lies past the edges but still in the corner that the text's margin keeps free, so
    // it shows the plain background.
    EXPECT_EQ(b.Pixel(4, 4), Argb(c.background)) << c.rowSelect << c.column << c.selected;
    const std::uint32_t textColour = c.background == 0x8000000D ? 0x8000000E : 0xFF000008;
    EXPECT_NE(InkBounds(b, Argb(c.background)).left, kWidth) << "the text was drawn";
    // Antialiased strokes cover few pixels wholly at this size: a pixel near the colour counts.
    const std::uint32_t text = Argb(textColour);
    auto nearText = [text](std::uint32_t pixel) {
      for (int shift : {0, 8, 16}) {
        const int got = static_cast<int>((pixel >> shift) & 0xFF);
        const int want = static_cast<int>((text >> shift) & 0xFF);
        // Each channel may be off by up to 0x60. For a wanted 0xFF, 0xA0 still passes (0x5F away)
        // and 0x9E does not (0x61 away).
        if (got - want > 0x60 || want - got > 0x60) return false;
      }
      return true;
    };
    bool textPixel = false;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) textPixel = textPixel || nearText(b.Pixel(x, y));
    EXPECT_TRUE(textPixel) << c.rowSelect << c.column << c.selected;
  }
}

TEST(CellPaint, EdgesAreRaisedUnlessTheStyleIsOne) {
  const std::uint32_t light = Argb(gui::SystemColour(gui::COLOR_3DLIGHT));
  const std::uint32_t dark = Argb(gui::SystemColour(gui::COLOR_3DDKSHADOW));
  const std::uint32_t shadow = Argb(gui::SystemColour(gui::COLOR_BTNSHADOW));
  const std::uint32_t highlight = Argb(gui::SystemColour(gui::COLOR_BTNHIGHLIGHT));
  const std::uint32_t window = Argb(0xFF000005);
  const std::uint32_t face = Argb(gui::SystemColour(gui::COLOR_BTNFACE));
  const struct {
    bool gridLines, edge3D;
    std::uint8_t edgeStyle;
    std::uint32_t topLeft, bottomRight, innerTopLeft;
  } cases[] = {
      {true, true, 0, light, dark, highlight},
      {true, true, 2, light, dark, highlight},
      {true, true, 1, shadow, highlight, dark},
      {true, false, 0, face, face, window},  // flat inner edge
      {false, true, 0, window, window, window},
  };
  // The edge is two nested lines, sampled at pixel 0 and pixel 1. Style 1 swaps light and dark so
  // the cell looks sunken, and without grid lines edge3D has no effect. The inner line is read at
  // half height, away from the corners where lines meet.
  for (const auto& c : cases) {
    CellLook look = GoodsTableLook();
    look.gridLines = c.gridLines;
    look.edge3D = c.edge3D;
    look.edgeStyle = c.edgeStyle;
    const gui::Bitmap b = Paint(CellToPaint{}, look);
    EXPECT_EQ(b.Pixel(0, 0), c.topLeft) << c.gridLines << c.edge3D << int(c.edgeStyle);
    EXPECT_EQ(b.Pixel(kWidth - 1, kHeight - 1), c.bottomRight) << int(c.edgeStyle);
    EXPECT_EQ(b.Pixel(1, kHeight / 2), c.innerTopLeft)
        << c.gridLines << c.edge3D << int(c.edgeStyle);
  }
}

TEST(CellPaint, TextKeepsAMarginOfOneMOnEachSide) {
  const int m = MarginWidth();
  ASSERT_GT(m, 2);
  for (const std::int32_t align : {0, 1, 2}) {
    CellToPaint cell;
    cell.align = align;
    cell.text = "12";
    const gui::Rect ink = InkBounds(Paint(cell, GoodsTableLook()), Argb(0xFF000005));
    // Indexed by alignment: 0 is left, 1 is right and 2 is centred. Each case compares only the
    // side of the ink which that alignment fixes, for example the right side with kWidth - m for
    // 1.
    const int expected[] = {m, kWidth - m, kWidth / 2};
    const int measured[] = {ink.left, ink.right, (ink.left + ink.right) / 2};
    EXPECT_NEAR(measured[align], expected[align], 2) << align;
    // A narrow text is one line, centred vertically.
    EXPECT_NEAR((ink.top + ink.bottom) / 2, kHeight / 2, 2) << align;
  }
}

TEST(CellPaint, WideTextsWrapAndEndWithAnEllipsisInsideTheMargins) {
  const int m = MarginWidth();
  CellToPaint cell;
  cell.text = "Стол письменный дубовый с тремя ящиками и полкой для бумаг";
  const std::uint32_t window = Argb(0xFF000005);
  const gui::Bitmap tall = Paint(cell, GoodsTableLook(), 100, 60);
  EXPECT_GE(InkBands(tall, window), 2);
  const gui::Rect ink = InkBounds(tall, window);
  EXPECT_GE(ink.left, m - 1);
  EXPECT_LE(ink.right, 100 - m + 1);

  // One line high: the cell is not shrunk, and the text ends inside the margin with an
  // ellipsis, whose dots sit low on the line, where a cut-off letter would reach up.
  const gui::Bitmap low = Paint(cell, GoodsTableLook(), 100, 18);
  EXPECT_EQ(InkBands(low, window), 1);
  const gui::Rect line = InkBounds(low, window);
  EXPECT_LE(line.right, 100 - m + 1);
  // The lower bound shows that the line is filled nearly up to the margin before the ellipsis, not
  // broken off early at a word.
  EXPECT_GE(line.right, 100 - m - 12);
  int highestInLastColumn = line.bottom;
  // Walks upwards from the last ink row to the first, so the final match is the highest ink pixel
  // of the column. With top 5 and bottom 10 it visits rows 9 to 5.
  for (int y = line.bottom; y-- > line.top;)
    if (low.Pixel(line.right - 1, y) != window) highestInLastColumn = y;
  EXPECT_GT(highestInLastColumn, line.top + line.Height() / 2);
}

TEST(CellPaint, AmpersandsAreShownAsTheyAre) {
  CellToPaint one;
  one.text = "&";
  CellToPaint two;
  two.text = "&&";
  const std::uint32_t window = Argb(0xFF000005);
  const gui::Rect inkOne = InkBounds(Paint(one, GoodsTableLook()), window);
  const gui::Rect inkTwo = InkBounds(Paint(two, GoodsTableLook()), window);
  // Were the ampersand taken as a mnemonic prefix, a single one would draw no character and a
  // double one would draw just one. Both checks are needed to rule that out.
  EXPECT_LT(inkOne.left, kWidth);
  EXPECT_GT(inkTwo.Width(), inkOne.Width() + 3);
}

TEST(CellPaint, RowColourValuesGiveBackgroundAndPaletteTextColour) {
  std::uint32_t text = 0;
  std::uint32_t background = 0;
  // The top byte is a palette index and the lower 24 bits are the background, so this value means
  // entry 9, which is red, on 0x00FFFF. A value of 0 leaves both colours alone.
  ApplyRowColour(0x0900FFFF, text, background);  // 9#65535
  EXPECT_EQ(text, 0x0000FFu);
  EXPECT_EQ(background, 0x00FFFFu);
  std::uint32_t keptText = 7;
  std::uint32_t keptBackground = 8;
  ApplyRowColour(0, keptText, keptBackground);
  EXPECT_EQ(keptText, 7u);
  EXPECT_EQ(keptBackground, 8u);
  EXPECT_EQ(PaletteColour(0), 0u);
  EXPECT_EQ(PaletteColour(15), 0xFFFFFFu);
  EXPECT_EQ(PaletteColour(16), 0u);

  CellToPaint cell;
  cell.text = "WWWW";
  cell.textColour = text;
  cell.backgroundColour = background;
  const gui::Bitmap b = Paint(cell, GoodsTableLook());
  EXPECT_EQ(b.Pixel(4, 4), 0xFFFFFF00u);  // yellow
  bool red = false;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) red = red || b.Pixel(x, y) == 0xFFFF0000u;
  EXPECT_TRUE(red);

  cell.selected = true;  // the highlight wins over the row's colours
  EXPECT_EQ(Paint(cell, GoodsTableLook()).Pixel(4, 4), Argb(0x8000000D));
}

TEST(CellPaint, TheShadowIsDrawnOnePixelDownAndRight) {
  CellLook look = GoodsTableLook();
  look.textShadow = true;
  look.textBkColour = 0x000000;  // black, so the white highlight-text shadow stands out
  look.textColour = 0x0000FF;    // red
  CellToPaint cell;
  cell.text = "WWW";
  const gui::Bitmap b = Paint(cell, look);
  gui::Rect red{kWidth, kHeight, 0, 0};
  gui::Rect white{kWidth, kHeight, 0, 0};
  for (int y = 2; y < kHeight - 2; ++y)
    for (int x = 2; x < kWidth - 2; ++x) {
      const std::uint32_t p = b.Pixel(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
      // Sorts only nearly pure pixels. Blends from antialiasing match neither box and are skipped,
      // as they would blur the one-pixel difference measured below.
      gui::Rect* box = r > 0xC0 && g < 0x40 && bl < 0x40   ? &red
                       : r > 0xC0 && g > 0xC0 && bl > 0xC0 ? &white
                                                           : nullptr;
      if (!box) continue;
      box->left = std::min(box->left, x);
      box->top = std::min(box->top, y);
      box->right = std::max(box->right, x + 1);
      box->bottom = std::max(box->bottom, y + 1);
    }
  ASSERT_LT(red.left, kWidth);
  ASSERT_LT(white.left, kWidth);
  // Compared on the right and bottom only, where the shadow sticks out from under the text.
  EXPECT_EQ(white.right, red.right + 1);
  EXPECT_EQ(white.bottom, red.bottom + 1);
}
