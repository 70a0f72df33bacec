// What the toolkit draws: a form with buttons rendered headless, text formats, edges, fonts,
// colours, bitmaps and icons.

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/gui/Button.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Font.h"
#include "platform/gui/Form.h"
#include "platform/gui/Icon.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/HeadlessFixture.h"

namespace gui::test {
namespace {

// A bitmap pixel (opaque, premultiplied 0xAARRGGBB) as 0x00BBGGRR.
Colour ColourAt(const Bitmap& b, int x, int y) {
  std::uint32_t p = b.Pixel(x, y);
  // The casts keep the low byte of each shifted value and so drop alpha: opaque red 0xFFFF0000
  // gives 0xFF, 0 and 0, which becomes 0x000000FF.
  return Rgb(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
             static_cast<std::uint8_t>(p));
}

bool IsDark(Colour c) {
  // Dark means that the channels average below 100. Pure red sums to 255 and so counts as dark
  // too, which is why a box searched for text should hold no strongly coloured pixels.
  return RedOf(c) + GreenOf(c) + BlueOf(c) < 3 * 100;
}

// The columns and rows holding dark (text) pixels inside a box.
Rect InkBounds(const Bitmap& b, const Rect& box) {
  // Starts inside out, with each edge at the opposite side of the box, so the first dark pixel
  // sets all four. If none is found, left stays beyond right and the result is empty.
  Rect ink{box.right, box.bottom, box.left, box.top};
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (!IsDark(ColourAt(b, x, y))) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      // Right and bottom are exclusive: a single dark pixel at x = 5 gives left 5 and right 6, a
      // width of 1.
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  }
  return ink;
}

class Render : public HeadlessTest {};

TEST_F(Render, AFormWithButtonsShowsFrameCaptionFaceAndFocus) {
  // A 16 by 16 image needs 256 pixels, here all opaque red. It has to be registered before
  // LoadIcon asks for it by name.
  RegisterIconResource("TESTICON", {{16, 16, std::vector<std::uint32_t>(256, 0xFFFF0000)}});
  Form* form = Form::Create(nullptr, os::Utf8ToAnsi("Форма"));
  form->SetBounds(Rect::FromSize(20, 105, 320, 160));
  form->SetIcon(LoadIcon("TESTICON"));
  Button* first = Button::Create(*form, "Push");
  first->SetBounds(Rect::FromSize(10, 10, 75, 22));
  Button* second = Button::Create(*form, os::Utf8ToAnsi("&Сохранить"));
  second->SetBounds(Rect::FromSize(100, 10, 90, 22));
  form->SetVisible(true);
  // The first button created takes the focus when the form is shown. The pixel checks below rely
  // on it, so the test stops here if that fails.
  ASSERT_TRUE(first->focused());

  Bitmap shot = headless::Render(form->handle());
  ASSERT_EQ(shot.width(), 320);
  ASSERT_EQ(shot.height(), 160);
  EXPECT_TRUE(shot.SavePng("form_with_buttons.png"));

  // The picture covers the whole window with frame and caption, so positions inside the client
  // area are shifted by the frame's insets.
  Rect in = form->FrameInsets();
  auto client = [&](int x, int y) { return ColourAt(shot, in.left + x, in.top + y); };
  // Lies below both buttons, which end at y = 32, so the bare face of the form shows here.
  EXPECT_EQ(client(200, 100), SysColour(COLOR_BTNFACE));
  EXPECT_EQ(ColourAt(shot, in.left + 1, 10), SysColour(COLOR_ACTIVECAPTION));  // caption start
  // Colours hold red in the low byte, so 0xFF is pure red.
  EXPECT_EQ(ColourAt(shot, 8, 8), 0xFFu);                                      // the red icon
  EXPECT_EQ(ColourAt(shot, 319, 159), SysColour(COLOR_3DDKSHADOW));            // raised frame

  // The unfocused button: raised edge, white inner highlight, dark shadow outside.
  EXPECT_EQ(client(101, 11), SysColour(COLOR_BTNHIGHLIGHT));
  // The second button spans 100 to 190 across and 10 to 32 down, which makes (189, 31) its last
  // pixel.
  EXPECT_EQ(client(189, 31), SysColour(COLOR_3DDKSHADOW));
  // The focused one: a black frame and a dotted focus rectangle.
  EXPECT_EQ(client(10, 10), SysColour(COLOR_WINDOWFRAME));
  // Four pixels in from the button's corner at (10, 10), on one of the dots. The line has gaps, so
  // a shift of a single pixel can change what is found here.
  EXPECT_EQ(client(14, 14), 0u);
  // Both captions are drawn, centred.
  Rect ink = InkBounds(shot, Rect::FromSize(in.left + 100 + 3, in.top + 13, 84, 16));
  // The box begins 3 pixels inside the button, so that the dark edge is not taken for text.
  EXPECT_LT(ink.left, ink.right);
  // The button starts at 100 and is 90 wide, so its middle is at 145; the tolerance leaves room
  // for uneven space around the glyphs.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, in.left + 145, 3);
  EXPECT_FALSE(InkBounds(shot, Rect::FromSize(in.left + 15, in.top + 13, 65, 16)).Empty());
}

TEST_F(Render, AChildRendersAsItsOwnPartOfTheWindow) {
  Form* form = Form::Create(nullptr, "f");
  form->SetBounds(Rect::FromSize(0, 0, 200, 100));
  Button* b = Button::Create(*form, "");
  b->SetBounds(Rect::FromSize(10, 10, 40, 20));
  form->SetVisible(true);
  // Asking for the button's handle gives a picture of the button's own 40 by 20 size, not that of
  // the form.
  Bitmap shot = headless::Render(b->handle());
  EXPECT_EQ(shot.width(), 40);
  EXPECT_EQ(shot.height(), 20);
  // Handle 0 names no window and gives an empty bitmap.
  EXPECT_TRUE(headless::Render(0).empty());
}

class TextCanvas : public ::testing::Test {
 protected:
  // The canvas draws into the bitmap's pixels, so they are cleared in place.
  void Clear() { std::fill(bitmap.data(), bitmap.data() + 200 * 60, 0xFFFFFFFFu); }
  Bitmap bitmap{200, 60, 0xFFFFFFFF};
  // Must stay declared after bitmap: members are built in this order and destroyed in reverse, so
  // the pixels exist for as long as the canvas does.
  Canvas canvas{bitmap};
};

TEST_F(TextCanvas, AlignmentAndVerticalCentring) {
  struct Case {
    unsigned format;
    double expectedCentreX;  // of the ink
  };
  const Rect box = Rect::FromSize(10, 10, 180, 40);
  // The box runs from 10 to 190. The text is taken to be about 12 pixels wide, so its middle lies
  // 6 from the edge it is aligned to, at 16 or 184, or at 100 when centred.
  const Case cases[] = {{DT_LEFT, 10 + 6}, {DT_CENTER, 100}, {DT_RIGHT, 190 - 6}};
  for (const Case& c : cases) {
    Clear();
    // DrawText may write to the rectangle it is given, so each case works on a fresh copy.
    Rect r = box;
    canvas.DrawText("IIII", r, c.format | DT_SINGLELINE | DT_VCENTER);
    Rect ink = InkBounds(bitmap, box);
    // Has to come before the averages: with no ink the bounds are 190 and 10, whose mean of 100
    // would pass for centred text.
    ASSERT_LT(ink.left, ink.right) << c.format;
    EXPECT_NEAR((ink.left + ink.right) / 2.0, c.expectedCentreX, 4) << c.format;
    // The box starts at 10 and is 40 high, so its middle is at 30.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 3) << c.format;
  }
}

TEST_F(TextCanvas, WordBreakWrapsAndEndEllipsisCutsWhereTheTextDoesNotFit) {
  const std::string text = "one two three four five six";
  Rect single = Rect::FromSize(0, 0, 60, 0);
  // DT_CALCRECT measures without drawing; the height of one line becomes the unit for the wrapped
  // text below.
  int oneLine = canvas.DrawText("one", single, DT_CALCRECT | DT_SINGLELINE);
  Rect wrapped = Rect::FromSize(0, 0, 60, 0);
  // Only the width of 60 limits the text. The call returns the full height and writes the size it
  // needed back to wrapped.
  int height = canvas.DrawText(text, wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(height, 3 * oneLine);
  EXPECT_LE(wrapped.Width(), 60);

  // A single line that is too long ends in an ellipsis instead of being cut off mid-letter.
  Rect narrow = Rect::FromSize(0, 0, 70, 20);
  canvas.DrawText(text, narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
  // The copy keeps the first picture, because Clear and the second DrawText change the pixels of
  // bitmap itself.
  Bitmap withEllipsis = bitmap;
  Clear();
  Rect clipped = Rect::FromSize(0, 0, 70, 20);
  canvas.DrawText(text, clipped, DT_SINGLELINE);
  int differing = 0;
  for (int x = 0; x < 70; ++x) {
    // Each comparison adds 0 or 1, so the sum is the number of pixels in which the two pictures
    // differ.
    for (int y = 0; y < 20; ++y) differing += withEllipsis.Pixel(x, y) != bitmap.Pixel(x, y);
  }
  EXPECT_GT(differing, 0);
  // Covers everything right of x = 70, so text running out of its rectangle would be noticed.
  EXPECT_TRUE(InkBounds(withEllipsis, Rect::FromSize(70, 0, 130, 60)).Empty());
}

TEST_F(TextCanvas, AmpersandsArePrefixesUnlessTheFormatSaysNoPrefix) {
  Rect a = Rect::FromSize(0, 0, 200, 0);
  Rect b = Rect::FromSize(0, 0, 200, 0);
  Rect c = Rect::FromSize(0, 0, 200, 0);
  canvas.DrawText("&", a, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  canvas.DrawText("&&", b, DT_CALCRECT | DT_SINGLELINE);
  canvas.DrawText("&&", c, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  // A lone ampersand without prefix handling and a doubled one with it both come out as one
  // character. With DT_NOPREFIX the doubled one keeps both, hence the greater width.
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_GT(c.Width(), b.Width());
}

TEST_F(TextCanvas, EdgesUseTheClassicShades) {
  struct Case {
    unsigned edge;
    unsigned flags;
    Colour outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;
  };
  // The four shades follow the diagonal from top left to bottom right, read at (0,0), (1,1), (8,8)
  // and (9,9). Sunken moves the shadow pair to the top left and the light pair to the bottom
  // right, while flat uses one shadow line around the face colour.
  const Case cases[] = {
      {EDGE_RAISED, BF_RECT, SysColour(COLOR_3DLIGHT), SysColour(COLOR_BTNHIGHLIGHT),
       SysColour(COLOR_BTNSHADOW), SysColour(COLOR_3DDKSHADOW)},
      {EDGE_SUNKEN, BF_RECT, SysColour(COLOR_BTNSHADOW), SysColour(COLOR_3DDKSHADOW),
       SysColour(COLOR_3DLIGHT), SysColour(COLOR_BTNHIGHLIGHT)},
      {EDGE_RAISED, BF_RECT | BF_FLAT, SysColour(COLOR_BTNSHADOW), SysColour(COLOR_BTNFACE),
       SysColour(COLOR_BTNFACE), SysColour(COLOR_BTNSHADOW)},
  };
  for (const Case& c : cases) {
    Clear();
    Rect r = Rect::FromSize(0, 0, 10, 10);
    canvas.DrawEdge(r, c.edge, c.flags | BF_ADJUST);
    EXPECT_EQ(ColourAt(bitmap, 0, 0), c.outerTopLeft) << c.edge;
    EXPECT_EQ(ColourAt(bitmap, 1, 1), c.innerTopLeft) << c.edge;
    EXPECT_EQ(ColourAt(bitmap, 8, 8), c.innerBottomRight) << c.edge;
    EXPECT_EQ(ColourAt(bitmap, 9, 9), c.outerBottomRight) << c.edge;
    EXPECT_EQ(ColourAt(bitmap, 5, 5), 0xFFFFFFu) << c.edge;  // inside untouched
    // BF_ADJUST shrinks the rectangle by the two-pixel edge on each side: 10 - 2 - 2 leaves 6,
    // starting at (2, 2).
    EXPECT_EQ(r, Rect::FromSize(2, 2, 6, 6));
  }
}

TEST(Fonts, ClassicFacesResolveToAnInstalledFaceWithCyrillic) {
  for (const char* face : {"MS Sans Serif", "Tahoma", "Times New Roman", "Courier New"}) {
    std::string family = ResolveFontFamily(face, DEFAULT_CHARSET);
    ASSERT_FALSE(family.empty()) << face;
    // The default font map belongs to Pango and is not released here, unlike the context, layout
    // and description made from it.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* d = pango_font_description_from_string(family.c_str());
    // An absolute size is in device units scaled by PANGO_SCALE, so these are 11 pixels whatever
    // the resolution.
    pango_font_description_set_absolute_size(d, 11 * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, "Сделано в Zinnor.", -1);
    // A count of 0 means that Pango found a glyph for each character of the sample, Cyrillic and
    // Latin alike.
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << face << " -> " << family;
    pango_font_description_free(d);
    g_object_unref(layout);
    g_object_unref(context);
  }
}

// fonts-liberation is one of the packages the product needs; its faces have the classic faces'
// advance widths.
TEST(Fonts, ClassicFacesResolveToTheirMetricMatch) {
  const struct {
    const char* face;
    const char* family;
  } cases[] = {
      {"MS Sans Serif", "Liberation Sans"}, {"Microsoft Sans Serif", "Liberation Sans"},
      {"Tahoma", "Liberation Sans"},        {"Arial", "Liberation Sans"},
      {"MS Shell Dlg", "Liberation Sans"},  {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},   {"Liberation Sans Narrow", "Liberation Sans Narrow"},
  };
  // The last row asks for an installed family by its own name and must get it back unchanged, not
  // a wider substitute.
  for (const auto& c : cases) EXPECT_EQ(ResolveFontFamily(c.face, DEFAULT_CHARSET), c.family);
}

TEST(Fonts, NegativeHeightsAreCharacterHeightsAndPositiveOnesCellHeights) {
  Font em;
  em.height = -11;
  FontMetrics m = GetFontMetrics(em);
  // The 11 pixels cover the characters alone; the cell adds leading above them, so the full height
  // has to be larger.
  EXPECT_GT(m.height, 11);
  EXPECT_LE(m.height, 15);
  Font cell;
  cell.height = 13;
  // A positive height already includes that leading, so the measured height matches it, give or
  // take one pixel of rounding.
  EXPECT_NEAR(GetFontMetrics(cell).height, 13, 1);
  // Copied from em so that weight is the only difference and the greater width can come only from
  // bold.
  Font bold = em;
  bold.style = kFontBold;
  Bitmap b(100, 20);
  Canvas c(b);
  c.SetFont(em);
  int normalWidth = c.TextExtent("Hello").cx;
  c.SetFont(bold);
  EXPECT_GT(c.TextExtent("Hello").cx, normalWidth);
}

TEST(Colours, SystemColoursResolveFromThePaletteAndPlainOnesStay) {
  // A top byte of 0xFF or 0x80 marks a system colour whose index is in the low byte: 0x0F is 15,
  // COLOR_BTNFACE.
  EXPECT_EQ(ResolveColour(0xFF00000F), SysColour(COLOR_BTNFACE));
  EXPECT_EQ(ResolveColour(0xFF000005), 0xFFFFFFu);
  EXPECT_EQ(ResolveColour(0xFF000008), 0u);
  EXPECT_EQ(ResolveColour(0x8000000D), SysColour(COLOR_HIGHLIGHT));
  EXPECT_EQ(ResolveColour(0x8000000E), 0xFFFFFFu);
  EXPECT_EQ(ResolveColour(0x00123456), 0x123456u);
  // A top byte of 0x01 does not mark an index; it is dropped and the plain colour remains.
  EXPECT_EQ(ResolveColour(0x01123456), 0x123456u);
  EXPECT_EQ(ResolveColour(0xFF0000FF), 0u);  // no such index
  EXPECT_EQ(SystemColour(COLOR_BTNFACE), 0xFF00000Fu);
}

TEST(Bitmaps, PngFilesRoundTripAndAFailedSaveLeavesNothing) {
  Bitmap b(3, 2, 0xFF102030);
  // Marks the last pixel of the 3 by 2 image, so that swapped axes or a wrong row length would
  // show after loading.
  b.SetPixel(2, 1, 0xFFFFFFFF);
  ASSERT_TRUE(b.SavePng("roundtrip.png"));
  Bitmap back = Bitmap::LoadPng("roundtrip.png");
  ASSERT_EQ(back.width(), 3);
  EXPECT_EQ(back.Pixel(0, 0), 0xFF102030u);
  EXPECT_EQ(back.Pixel(2, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(Bitmap::LoadPng("no-such-file.png").empty());
  EXPECT_FALSE(b.SavePng("no-such-folder/x.png"));
  // The failed save must not create the missing folder either.
  EXPECT_FALSE(std::filesystem::exists("no-such-folder"));
  EXPECT_FALSE(Bitmap().SavePng("empty.png"));
  std::remove("roundtrip.png");
}

TEST(Icons, NamedResourcesGiveTheImageThatFitsBest) {
  IconImage small{16, 16, std::vector<std::uint32_t>(16 * 16, 0xFFFF0000)};
  IconImage large{32, 32, std::vector<std::uint32_t>(32 * 32, 0x800000FF)};
  // An 8 by 8 image needs 64 pixels and this one has 3, so it is left out and IconBitmaps below
  // counts two images.
  IconImage broken{8, 8, std::vector<std::uint32_t>(3, 0)};
  // Being static, the resource outlives the test body and is built only once, even if the test is
  // repeated in the same process.
  static const IconResource resource("ZNTEST", {small, large, broken});
  // The lookup ignores case, and loading the name again gives the same handle.
  IconHandle icon = LoadIcon("zntest");
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(LoadIcon("ZNTEST"), icon);
  EXPECT_EQ(LoadIcon("MISSING"), 0u);
  EXPECT_EQ(IconBitmaps(icon).size(), 2u);
  Bitmap b16 = IconBitmap(icon, 16);
  EXPECT_EQ(b16.width(), 16);
  EXPECT_EQ(b16.Pixel(0, 0), 0xFFFF0000u);
  // No image is 20 wide, so the next larger one is chosen, 32. For 64 nothing is large enough and
  // the largest is used.
  Bitmap b20 = IconBitmap(icon, 20);
  EXPECT_EQ(b20.width(), 32);
  // The source pixel has alpha 0x80 and full blue, so blue is scaled by the alpha: 255 * 128 / 255
  // = 128, or 0x80.
  EXPECT_EQ(b20.Pixel(0, 0), 0x80000080u);  // premultiplied for drawing
  EXPECT_EQ(IconBitmap(icon, 64).width(), 32);
  EXPECT_TRUE(IconBitmap(0, 16).empty());
}

}  // namespace
}  // namespace gui::test
