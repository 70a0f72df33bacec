/*
 * Draws text in the vertical middle of a rectangle, keeping finished Pango layouts so that
 * repeated paints skip the layout work. DrawCellText trims the text, gathers what shapes the
 * layout into a LineKey and asks the one process-wide LineCache for it, which answers from memory
 * or lays the text out. Colour, position and clipping are applied afterwards through cairo, so one
 * layout can serve many cells. The cache takes no lock, so calls must not overlap between threads.
 */
#include "platform/gui/CellText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/gui/Canvas.h"
#include "platform/gui/Colour.h"
#include "platform/gui/PangoFont.h"
#include "platform/gui/TextMeasure.h"
#include "platform/os/CodePage.h"

namespace gui::detail {

namespace {

// Holds what changes a layout. Colour and cell height matter only when drawing and are left out; a
// new property that affects shaping must be added here, or cells would share a wrong layout.
struct LineKey {
  std::string utf8;
  const PangoFontDescription* font = nullptr;  // descriptions are cached for the process
  int width = 0;
  unsigned align = 0;
  bool ellipsis = false;
  bool underline = false;
  friend bool operator==(const LineKey&, const LineKey&) = default;
};

struct LineKeyHash {
  size_t operator()(const LineKey& k) const {
    size_t h = std::hash<std::string>()(k.utf8);
    auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.font));
    mix(static_cast<size_t>(k.width));
    // DT_CENTER and DT_RIGHT use the two lowest bits, so the flags cannot collide: centred with an
    // ellipsis gives 0x101.
    mix(k.align | (k.ellipsis ? 0x100u : 0u) | (k.underline ? 0x200u : 0u));
    return h;
  }
};

struct LaidOutLine {
  PangoLayout* layout = nullptr;
  int height = 0;
};

// Drops the least recently used entry when full. The list owns one reference to each layout and
// the map points into it; list iterators survive splicing, so a hit needs no map update.
class LineCache {
 public:
  ~LineCache() {
    for (auto& entry : order_) g_object_unref(entry.second.layout);
  }

  // The reference holds only until its entry is evicted, so use it before the next call.
  const LaidOutLine& Get(LineKey key) {
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    if (order_.size() >= kCapacity) {
      g_object_unref(order_.back().second.layout);
      // The map entry goes first, as its key is read from the list node that pop_back destroys.
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    LaidOutLine line = LayOut(key);
    order_.emplace_front(key, line);
    index_.emplace(std::move(key), order_.begin());
    return order_.front().second;
  }

 private:
  static constexpr size_t kCapacity = 1024;

  static LaidOutLine LayOut(const LineKey& key) {
    PangoLayout* layout = pango_layout_new(ImageSurfaceContext());
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_font_description(layout, key.font);
    if (key.underline) {
      PangoAttrList* attrs = pango_attr_list_new();
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, key.utf8.data(), static_cast<int>(key.utf8.size()));
    pango_layout_set_width(layout, key.width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, key.ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout, (key.align & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                       : (key.align & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                : PANGO_ALIGN_LEFT);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return {layout, height};
  }

  using Entry = std::pair<LineKey, LaidOutLine>;
  std::list<Entry> order_;  // the most recently used first
  std::unordered_map<LineKey, std::list<Entry>::iterator, LineKeyHash> index_;
};

LineCache& Cache() {
  static LineCache cache;
  return cache;
}

}  // namespace

void DrawCellText(Canvas& canvas, std::string_view ansi, const Rect& r, const Font& font,
                  Colour colour, unsigned align, bool endEllipsis) {
  if (ansi.empty() || r.Empty()) return;
  // Every glyph is at least a pixel wide: of a text longer than the cell is wide only the end
  // that can show is laid out (a cell may hold megabytes).
  const auto room = static_cast<std::size_t>(r.Width()) + 1;
  if (ansi.size() > room) {
    // A cell 50 pixels wide keeps 51 bytes, still too wide, so the ellipsis appears. Centred text
    // without an ellipsis would show its middle, so it stays whole.
    if (endEllipsis || !(align & (DT_CENTER | DT_RIGHT)))
      ansi = ansi.substr(0, room);
    else if (align & DT_RIGHT)
      ansi = ansi.substr(ansi.size() - room);
  }
  LineKey key;
  key.utf8 = os::AnsiToUtf8(ansi);
  key.font = DescriptionFor(font);
  key.width = r.Width();
  key.align = align & (DT_CENTER | DT_RIGHT);
  key.ellipsis = endEllipsis;
  key.underline = (font.style & kFontUnderline) != 0;
  const LaidOutLine& line = Cache().Get(std::move(key));
  cairo_t* cr = canvas.cairo();
  Colour rgb = ResolveColour(colour);
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
  cairo_clip(cr);
  cairo_set_source_rgb(cr, RedOf(rgb) / 255.0, GreenOf(rgb) / 255.0, BlueOf(rgb) / 255.0);
  // A line taller than the cell sticks out evenly: in a cell 16 high, a line of 20 starts 2 pixels
  // above and the clip cuts both ends.
  cairo_move_to(cr, r.left, r.top + (r.Height() - line.height) / 2);
  pango_cairo_show_layout(cr, line.layout);
  cairo_restore(cr);
}

}  // namespace gui::detail
