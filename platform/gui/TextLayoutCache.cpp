#include "platform/gui/TextLayoutCache.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gui::detail {

namespace {

// Very long texts (a message box's) are laid out for the one call: keeping them would let a few
// of them hold megabytes, and they are seldom drawn twice in a row.
constexpr size_t kMaxCachedTextBytes = 1024;
// Enough for every cell of a large table view measured and drawn, with room to scroll.
constexpr size_t kCapacity = 2048;
// Canvases almost all draw on image surfaces unscaled; a context per other combination of font
// options and scale, up to this many, then layouts are made afresh as pango_cairo would.
constexpr size_t kMaxContexts = 8;

class FontOptions {
 public:
  FontOptions() : options_(cairo_font_options_create()) {}
  ~FontOptions() { cairo_font_options_destroy(options_); }
  FontOptions(const FontOptions& other) : options_(cairo_font_options_copy(other.options_)) {}
  FontOptions& operator=(const FontOptions&) = delete;
  cairo_font_options_t* get() const { return options_; }
  bool operator==(const FontOptions& other) const {
    return cairo_font_options_equal(options_, other.options_) != 0;
  }

 private:
  cairo_font_options_t* options_;
};

// What pango_cairo_create_layout takes from a cairo context into the layout's pango context.
struct ContextState {
  FontOptions surfaceOptions;
  FontOptions contextOptions;
  std::array<double, 4> linear{};  // the transformation without its translation

  void Read(cairo_t* cr) {
    cairo_surface_get_font_options(cairo_get_target(cr), surfaceOptions.get());
    cairo_get_font_options(cr, contextOptions.get());
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    linear = {m.xx, m.yx, m.xy, m.yy};
  }
  bool operator==(const ContextState&) const = default;
};

struct SharedContext {
  ContextState state;
  PangoContext* context = nullptr;
};

struct LayoutKey {
  size_t context = 0;  // index into the shared contexts
  TextLayoutRequest request;
  bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
  size_t operator()(const LayoutKey& k) const {
    const TextLayoutRequest& r = k.request;
    size_t h = std::hash<std::string>()(r.utf8);
    auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(r.font));
    mix(k.context);
    mix(static_cast<size_t>(r.width));
    mix(static_cast<size_t>(r.height));
    mix(static_cast<size_t>(r.underlineStart));
    mix((r.underline ? 1u : 0u) | (r.strikeOut ? 2u : 0u) | (r.singleParagraph ? 4u : 0u) |
        (static_cast<unsigned>(r.wrap) << 4) | (static_cast<unsigned>(r.ellipsize) << 8) |
        (static_cast<unsigned>(r.alignment) << 12));
    return h;
  }
};

PangoLayout* NewLayout(PangoContext* context, const TextLayoutRequest& r) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, r.font);
  pango_layout_set_text(layout, r.utf8.data(), static_cast<int>(r.utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  if (r.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (r.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  if (r.underlineStart >= 0) {
    PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = static_cast<guint>(r.underlineStart);
    u->end_index = static_cast<guint>(r.underlineEnd);
    pango_attr_list_insert(attrs, u);
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_single_paragraph_mode(layout, r.singleParagraph);
  pango_layout_set_width(layout, r.width);
  pango_layout_set_height(layout, r.height);
  pango_layout_set_wrap(layout, r.wrap);
  pango_layout_set_ellipsize(layout, r.ellipsize);
  pango_layout_set_alignment(layout, r.alignment);
  return layout;
}

class LayoutCache {
 public:
  LayoutCache() = default;
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;
  ~LayoutCache() {
    for (auto& entry : order_) g_object_unref(entry.second);
    for (auto& shared : contexts_) g_object_unref(shared.context);
  }

  PangoLayout* Get(cairo_t* cr, const TextLayoutRequest& request) {
    const size_t context = ContextFor(cr);
    if (context == kMaxContexts) {
      PangoContext* own = pango_cairo_create_context(cr);
      PangoLayout* layout = NewLayout(own, request);
      g_object_unref(own);
      return layout;
    }
    if (request.utf8.size() > kMaxCachedTextBytes) {
      return NewLayout(contexts_[context].context, request);
    }
    LayoutKey key{context, request};
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return static_cast<PangoLayout*>(g_object_ref(it->second->second));
    }
    if (order_.size() >= kCapacity) {
      g_object_unref(order_.back().second);
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    PangoLayout* layout = NewLayout(contexts_[context].context, request);
    order_.emplace_front(key, layout);
    index_.emplace(std::move(key), order_.begin());
    return static_cast<PangoLayout*>(g_object_ref(layout));
  }

 private:
  // The index of the shared context that cr's layouts are made in; kMaxContexts when all are
  // taken by other states.
  size_t ContextFor(cairo_t* cr) {
    probe_.Read(cr);
    for (size_t i = 0; i < contexts_.size(); ++i) {
      if (contexts_[i].state == probe_) return i;
    }
    if (contexts_.size() == kMaxContexts) return kMaxContexts;
    contexts_.push_back({probe_, pango_cairo_create_context(cr)});
    return contexts_.size() - 1;
  }

  ContextState probe_;
  std::vector<SharedContext> contexts_;
  using Entry = std::pair<LayoutKey, PangoLayout*>;
  std::list<Entry> order_;  // the most recently used first
  std::unordered_map<LayoutKey, std::list<Entry>::iterator, LayoutKeyHash> index_;
};

}  // namespace

PangoLayout* LayOutText(cairo_t* cr, const TextLayoutRequest& request) {
  // pango's default font map, and so every context made from it, belongs to one thread.
  thread_local LayoutCache cache;
  return cache.Get(cr, request);
}

}  // namespace gui::detail
