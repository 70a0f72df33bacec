// Texts laid out once and reused by the canvas: a reused layout draws and measures exactly as a
// fresh one, whatever other texts, formats and cairo contexts came between.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Font.h"
#include "platform/os/CodePage.h"

namespace gui::test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 48;

struct Drawn {
  Bitmap pixels{kWidth, kHeight, 0xFFFFFFFF};
  Rect bounds;  // from DT_CALCRECT
  int height = 0;
  Size extent;

  bool operator==(const Drawn& o) const {
    return bounds == o.bounds && height == o.height && extent == o.extent &&
           std::equal(pixels.data(), pixels.data() + kWidth * kHeight, o.pixels.data());
  }
};

struct TextCase {
  const char* name;
  std::string ansi;
  Rect box;
  unsigned format;
  std::uint8_t style = 0;
};

std::vector<TextCase> Cases() {
  const std::string sentence = "Shipped goods and the services rendered";
  const std::string cyrillic = os::Utf8ToAnsi("Счёт-фактура № 12 от 1 марта");
  const Rect wide = Rect::FromSize(2, 2, 150, 40);
  const Rect narrow = Rect::FromSize(2, 2, 60, 40);
  const Rect shallow = Rect::FromSize(2, 2, 60, 18);
  const unsigned line = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  return {
      // The same text in settings that lay it out differently, so that a layout found for the
      // wrong settings shows.
      {"left", "Shipped goods", wide, line | DT_END_ELLIPSIS},
      {"centre", "Shipped goods", wide, line | DT_END_ELLIPSIS | DT_CENTER},
      {"right", "Shipped goods", wide, line | DT_END_ELLIPSIS | DT_RIGHT},
      {"wide ellipsis", sentence, wide, line | DT_END_ELLIPSIS},
      {"narrow ellipsis", sentence, narrow, line | DT_END_ELLIPSIS},
      {"narrow clipped", sentence, narrow, line},
      {"bottom", sentence, narrow, DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX},
      {"wrapped", sentence, narrow, DT_WORDBREAK | DT_NOPREFIX},
      {"wrapped ellipsis", sentence, narrow, DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX},
      {"shallow wrapped ellipsis", sentence, shallow, DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX},
      {"underlined font", sentence, wide, line, kFontUnderline},
      {"struck-out font", sentence, wide, line, kFontStrikeOut},
      {"bold", sentence, wide, line, kFontBold},
      {"plain", "Shipped goods", wide, line},
      {"prefixed", "&Shipped goods", wide, DT_SINGLELINE | DT_VCENTER},
      {"prefix", "&Shipped && paid", wide, DT_SINGLELINE | DT_VCENTER},
      {"no prefix", "&Shipped && paid", wide, line},
      {"cyrillic", cyrillic, wide, line | DT_END_ELLIPSIS},
      {"two paragraphs", "first\nsecond", wide, DT_NOPREFIX},
      {"one paragraph", "first\nsecond", wide, DT_SINGLELINE | DT_NOPREFIX},
      {"long", std::string(3000, 'w').append(" tail"), narrow, DT_WORDBREAK | DT_NOPREFIX},
  };
}

Drawn Draw(const TextCase& c) {
  Drawn out;
  Canvas canvas(out.pixels);
  Font font;
  font.style = c.style;
  canvas.SetFont(font);
  out.bounds = c.box;
  canvas.DrawText(c.ansi, out.bounds, c.format | DT_CALCRECT);
  out.extent = canvas.TextExtent(c.ansi);
  Rect r = c.box;
  out.height = canvas.DrawText(c.ansi, r, c.format);
  return out;
}

// Lays out more texts than are kept, so that none of the cases is kept any longer.
void Flood() {
  Bitmap scratch(1, 1);
  Canvas canvas(scratch);
  for (int i = 0; i < 5000; ++i) canvas.TextExtent("flood " + std::to_string(i));
}

TEST(TextLayoutCache, TextsDrawAsWhenLaidOutAfreshWhateverCameBefore) {
  const std::vector<TextCase> cases = Cases();
  Flood();
  std::vector<Drawn> fresh;
  for (const TextCase& c : cases) fresh.push_back(Draw(c));
  // Again from the kept layouts, then afresh in the opposite order: a layout shared by two
  // settings that differ would come out from the other setting's side this time.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(Draw(cases[i]) == fresh[i]) << cases[i].name << " reused";
  }
  Flood();
  for (size_t i = cases.size(); i-- > 0;) {
    EXPECT_TRUE(Draw(cases[i]) == fresh[i]) << cases[i].name << " laid out again";
  }
}

// A canvas on a cairo context of its own, with the given font options.
class OptionsCanvas {
 public:
  explicit OptionsCanvas(const cairo_font_options_t* options)
      : surface_(cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight,
            pixels_.stride())),
        cr_(cairo_create(surface_)) {
    cairo_set_font_options(cr_, options);
  }
  ~OptionsCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  OptionsCanvas(const OptionsCanvas&) = delete;
  OptionsCanvas& operator=(const OptionsCanvas&) = delete;

  const Bitmap& Draw(std::string_view ansi) {
    std::fill(pixels_.data(), pixels_.data() + kWidth * kHeight, 0xFFFFFFFFu);
    {
      Canvas canvas(cr_);
      Rect r = Rect::FromSize(0, 0, kWidth, kHeight);
      canvas.DrawText(ansi, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    cairo_surface_flush(surface_);
    return pixels_;
  }

 private:
  Bitmap pixels_{kWidth, kHeight, 0xFFFFFFFF};
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

bool HasGrey(const Bitmap& b) {
  return std::any_of(b.data(), b.data() + kWidth * kHeight,
                     [](std::uint32_t p) { return p != 0xFFFFFFFFu && p != 0xFF000000u; });
}

TEST(TextLayoutCache, ALayoutIsReusedOnlyWhereTheFontOptionsAgree) {
  const std::string text = "Antialiased or not";
  cairo_font_options_t* options = cairo_font_options_create();
  OptionsCanvas smooth(options);
  EXPECT_TRUE(HasGrey(smooth.Draw(text)));

  // The layout's fonts carry the options, so one laid out for the smooth canvas would draw
  // antialiased here too.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  OptionsCanvas sharp(options);
  const Bitmap& drawn = sharp.Draw(text);
  EXPECT_FALSE(HasGrey(drawn));
  EXPECT_TRUE(std::count(drawn.data(), drawn.data() + kWidth * kHeight, 0xFF000000u) > 0);
  cairo_font_options_destroy(options);
}

TEST(TextLayoutCache, ManyDifferentFontOptionsAllDrawTheirText) {
  // More combinations than have a context kept for them; the rest are laid out afresh.
  const cairo_hint_style_t styles[] = {CAIRO_HINT_STYLE_DEFAULT, CAIRO_HINT_STYLE_NONE,
                                       CAIRO_HINT_STYLE_SLIGHT, CAIRO_HINT_STYLE_MEDIUM,
                                       CAIRO_HINT_STYLE_FULL};
  const cairo_hint_metrics_t metrics[] = {CAIRO_HINT_METRICS_ON, CAIRO_HINT_METRICS_OFF};
  const cairo_antialias_t antialias[] = {CAIRO_ANTIALIAS_GRAY, CAIRO_ANTIALIAS_NONE};
  for (cairo_antialias_t a : antialias) {
    for (cairo_hint_metrics_t m : metrics) {
      for (cairo_hint_style_t s : styles) {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, a);
        cairo_font_options_set_hint_metrics(options, m);
        cairo_font_options_set_hint_style(options, s);
        OptionsCanvas canvas(options);
        cairo_font_options_destroy(options);
        const Bitmap first = canvas.Draw("Hinted text");
        EXPECT_EQ(HasGrey(first), a != CAIRO_ANTIALIAS_NONE) << a << ' ' << m << ' ' << s;
        const Bitmap second = canvas.Draw("Hinted text");
        EXPECT_TRUE(std::equal(first.data(), first.data() + kWidth * kHeight, second.data()))
            << a << ' ' << m << ' ' << s;
      }
    }
  }
}

}  // namespace
}  // namespace gui::test
