/*
 * Measures single lines of ANSI text with pango, without a canvas. CaretOffsets lays out the whole
 * line, so shaping counts, while EstimateTextWidth only adds up advances from a table measured
 * once for each font. Both go through LineLayout and its shared context. The table cache has no
 * lock, so calls must stay on one thread.
 */
#include "platform/gui/TextMeasure.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <utility>

#include "platform/gui/PangoFont.h"
#include "platform/os/CodePage.h"

namespace gui::detail {

PangoContext* ImageSurfaceContext() {
  static PangoContext* context = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    // The context takes over the font options here, so the cairo objects can go at once.
    PangoContext* c = pango_cairo_create_context(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return c;
  }();
  return context;
}

namespace {

// The caller must unref the layout. Single paragraph mode keeps line breaks in the text from
// starting a second line.
PangoLayout* LineLayout(const Font& font, const std::string& utf8) {
  PangoLayout* layout = pango_layout_new(ImageSurfaceContext());
  pango_layout_set_font_description(layout, DescriptionFor(font));
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

using Advances = std::array<int, 256>;  // pango units

// Each byte is converted and laid out alone; byte 0 keeps the advance 0.
Advances MeasureAdvances(const Font& font) {
  Advances out{};
  for (int b = 1; b < 256; ++b) {
    char c = static_cast<char>(b);
    PangoLayout* layout = LineLayout(font, os::AnsiToUtf8(std::string_view(&c, 1)));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    out[static_cast<size_t>(b)] = logical.width;
    g_object_unref(layout);
  }
  return out;
}

// The reference holds only until a call with a new font, as growing the vector may move its
// entries.
const Advances& AdvancesFor(const Font& font) {
  static std::vector<std::pair<Font, Advances>> cache;
  for (const auto& [f, advances] : cache) {
    if (f.face == font.face && f.height == font.height && f.style == font.style &&
        f.charset == font.charset) {
      return advances;
    }
  }
  cache.emplace_back(font, MeasureAdvances(font));
  return cache.back().second;
}

}  // namespace

std::vector<int> CaretOffsets(const Font& font, std::string_view ansi) {
  std::vector<int> out(ansi.size() + 1, 0);
  if (ansi.empty()) return out;
  std::string utf8;
  // Maps each ANSI character to where its UTF-8 bytes start: if the second of three characters
  // takes two bytes, the indexes are 0, 1, 3 and 4.
  std::vector<int> byteIndex(ansi.size() + 1, 0);
  for (size_t i = 0; i < ansi.size(); ++i) {
    byteIndex[i] = static_cast<int>(utf8.size());
    utf8 += os::AnsiToUtf8(ansi.substr(i, 1));
  }
  byteIndex[ansi.size()] = static_cast<int>(utf8.size());
  PangoLayout* layout = LineLayout(font, utf8);
  for (size_t i = 0; i <= ansi.size(); ++i) {
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, byteIndex[i], &pos);
    out[i] = PANGO_PIXELS(pos.x);
  }
  // The position past the last character is its right edge.
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  out[ansi.size()] = PANGO_PIXELS(logical.x + logical.width);
  g_object_unref(layout);
  return out;
}

int EstimateTextWidth(const Font& font, std::string_view ansi) {
  const Advances& advances = AdvancesFor(font);
  long long units = 0;
  for (char c : ansi) units += advances[static_cast<unsigned char>(c)];
  // Rounded up, and only once for the whole sum, so fractions of a pixel do not add up per
  // character.
  return static_cast<int>((units + PANGO_SCALE - 1) / PANGO_SCALE);
}

}  // namespace gui::detail
