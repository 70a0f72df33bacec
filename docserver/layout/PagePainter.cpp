#include "docserver/layout/PagePainter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

namespace zn::layout {
namespace {

// Pictures larger than this are drawn as their frame only.
constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
constexpr std::uint32_t kMaxPictureSide = 20000;

void PaintBlock(const LaidBlock& block, double x, double y, std::size_t firstLine,
                std::size_t endLine, const Page& page, std::size_t pageCount, TextShaper& shaper,
                PageSink& sink);

void PaintBorders(const Borders& borders, const std::array<Color, 4>& colors, double left,
                  double top, double right, double bottom, PageSink& sink) {
  if (borders[kTop].Visible()) sink.Rule(left, top, right, top, borders[kTop], colors[kTop]);
  if (borders[kBottom].Visible()) {
    sink.Rule(left, bottom, right, bottom, borders[kBottom], colors[kBottom]);
  }
  if (borders[kLeft].Visible()) sink.Rule(left, top, left, bottom, borders[kLeft], colors[kLeft]);
  if (borders[kRight].Visible()) {
    sink.Rule(right, top, right, bottom, borders[kRight], colors[kRight]);
  }
}

void PaintLine(const Line& line, double x, double top, const Page& page, std::size_t pageCount,
               TextShaper& shaper, PageSink& sink) {
  const double baseline = top + line.ascent;
  for (const GlyphRun& run : line.runs) {
    if (run.kind == RunKind::PageNumber || run.kind == RunKind::PageCount) {
      GlyphRun number = run;
      number.kind = RunKind::Text;
      ShapeInto(shaper, std::to_string(run.kind == RunKind::PageNumber ? page.number : pageCount),
                number);
      sink.Glyphs(number, x, baseline, top);
      continue;
    }
    sink.Glyphs(run, x, baseline, top);
  }
  for (const PictureBox& box : line.pictures) sink.Image(box, x, baseline - box.height);
}

void PaintParagraph(const LaidBlock& block, double x, double y, std::size_t firstLine,
                    std::size_t endLine, const Page& page, std::size_t pageCount,
                    TextShaper& shaper, PageSink& sink) {
  endLine = std::min(endLine, block.lines.size());
  if (firstLine >= endLine) return;
  const double top = y + block.lines[firstLine].top;
  const double bottom = y + block.lines[endLine - 1].top + block.lines[endLine - 1].height;
  if (block.hasShading) {
    sink.Fill(x + block.borderLeft, top, block.borderRight - block.borderLeft, bottom - top,
              block.shading);
  }
  for (std::size_t i = firstLine; i < endLine; ++i) {
    PaintLine(block.lines[i], x, y + block.lines[i].top, page, pageCount, shaper, sink);
  }
  Borders borders = block.borders;
  if (firstLine > 0) borders[kTop] = Border{};
  if (endLine < block.lines.size()) borders[kBottom] = Border{};
  const double frameTop = top - (borders[kTop].Visible() ? borders[kTop].space : 0);
  const double frameBottom = bottom + (borders[kBottom].Visible() ? borders[kBottom].space : 0);
  PaintBorders(borders, block.borderColor, x + block.borderLeft, frameTop, x + block.borderRight,
               frameBottom, sink);
}

void PaintRow(const LaidBlock& row, double x, double y, const Page& page, std::size_t pageCount,
              TextShaper& shaper, PageSink& sink) {
  for (const LaidCell& cell : row.cells) {
    if (cell.mergedAway) continue;
    if (cell.hasBackground) {
      sink.Fill(x + cell.left, y, cell.right - cell.left, row.height, cell.background);
    }
  }
  for (const LaidCell& cell : row.cells) {
    if (cell.mergedAway) continue;
    double contentY = y + cell.contentTop;
    for (const LaidBlock& inner : cell.content) {
      PaintBlock(inner, x + cell.contentLeft, contentY, 0, inner.lines.size(), page, pageCount,
                 shaper, sink);
      contentY += inner.height;
    }
  }
  for (const LaidCell& cell : row.cells) {
    if (cell.mergedAway) continue;
    Borders borders = cell.borders;
    // Cells a vertical merge continues show no line between them.
    if (cell.vmerge == Merge::Continue) borders[kTop] = Border{};
    PaintBorders(borders, cell.borderColor, x + cell.left, y, x + cell.right, y + row.height, sink);
  }
}

void PaintBlock(const LaidBlock& block, double x, double y, std::size_t firstLine,
                std::size_t endLine, const Page& page, std::size_t pageCount, TextShaper& shaper,
                PageSink& sink) {
  if (block.kind == Block::Kind::Row) {
    PaintRow(block, x + block.x, y, page, pageCount, shaper, sink);
  } else {
    PaintParagraph(block, x + block.x, y, firstLine, endLine, page, pageCount, shaper, sink);
  }
}

struct ReadState {
  std::string_view data;
  std::size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* state = static_cast<ReadState*>(closure);
  if (state->data.size() - state->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, state->data.data() + state->at, length);
  state->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The PNG's own size claim, checked before anything is decoded.
bool PngSizeAcceptable(std::string_view png) {
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") {
    return false;
  }
  const std::uint32_t width = BigEndian32(png, 16);
  const std::uint32_t height = BigEndian32(png, 20);
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         std::uint64_t{width} * height <= kMaxPicturePixels;
}

}  // namespace

void PaintPage(const Page& page, std::size_t pageCount, TextShaper& shaper, PageSink& sink) {
  sink.Fill(0, 0, page.section->pageWidth, page.section->pageHeight, Color{1, 1, 1});
  for (const auto* list : {&page.header, &page.items, &page.footer}) {
    for (const Placement& item : *list) {
      PaintBlock(*item.block, item.x, item.y, item.firstLine, item.endLine, page, pageCount, shaper,
                 sink);
    }
  }
}

CairoSink::CairoSink(cairo_t* cr) : cr_(cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
}

void CairoSink::Fill(double x, double y, double width, double height, const Color& color) {
  cairo_set_source_rgb(cr_, color.r, color.g, color.b);
  cairo_rectangle(cr_, x, y, width, height);
  cairo_fill(cr_);
}

CairoSink::~CairoSink() {
  Flush();
}

void CairoSink::Flush() {
  ShowGlyphs();
  StrokeRules();
}

void CairoSink::ShowGlyphs() {
  for (auto& [key, glyphs] : glyphs_) {
    if (glyphs.empty()) continue;
    cairo_set_source_rgb(cr_, key.color.r, key.color.g, key.color.b);
    cairo_set_font_face(cr_, key.face);
    cairo_set_font_size(cr_, key.size);
    cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  glyphs_.clear();
}

void CairoSink::Rule(double x0, double y0, double x1, double y1, const Border& border,
                     const Color& color) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  rules_.push_back(PendingRule{x0, y0, x1, y1, border, color});
}

void CairoSink::StrokeDouble(const PendingRule& rule) {
  const bool horizontal = rule.y0 == rule.y1;
  for (const double side : {-rule.border.width, rule.border.width}) {
    cairo_move_to(cr_, rule.x0 + (horizontal ? 0 : side), rule.y0 + (horizontal ? side : 0));
    cairo_line_to(cr_, rule.x1 + (horizontal ? 0 : side), rule.y1 + (horizontal ? side : 0));
  }
}

void CairoSink::StrokeRules() {
  if (rules_.empty()) return;
  // Same look, then the same line (horizontal by y, vertical by x), then
  // along it: pieces that touch or overlap follow each other.
  auto key = [](const PendingRule& r) {
    return std::tuple(static_cast<int>(r.border.style), r.border.width, r.color.r, r.color.g,
                      r.color.b, r.y0 == r.y1, r.y0 == r.y1 ? r.y0 : r.x0,
                      r.y0 == r.y1 ? r.x0 : r.y0);
  };
  std::vector<std::pair<decltype(key(rules_.front())), std::size_t>> order;
  order.reserve(rules_.size());
  for (std::size_t k = 0; k < rules_.size(); ++k) order.emplace_back(key(rules_[k]), k);
  std::sort(order.begin(), order.end());
  std::vector<PendingRule> sorted;
  sorted.reserve(rules_.size());
  for (const auto& entry : order) sorted.push_back(rules_[entry.second]);
  rules_ = std::move(sorted);
  cairo_save(cr_);
  std::size_t i = 0;
  while (i < rules_.size()) {
    const PendingRule& first = rules_[i];
    std::size_t end = i;
    while (end < rules_.size() && rules_[end].border.style == first.border.style &&
           rules_[end].border.width == first.border.width && rules_[end].color == first.color) {
      ++end;
    }
    double width = first.border.width;
    if (first.border.style == BorderStyle::Thick) width *= 2;
    cairo_set_source_rgb(cr_, first.color.r, first.color.g, first.color.b);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    cairo_set_dash(cr_, nullptr, 0, 0);
    if (first.border.style == BorderStyle::Dotted || first.border.style == BorderStyle::Dashed) {
      const double dash = first.border.style == BorderStyle::Dotted ? width : 3 * width;
      cairo_set_dash(cr_, &dash, 1, 0);
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    }
    for (std::size_t k = i; k < end;) {
      PendingRule merged = rules_[k];
      const bool horizontal = merged.y0 == merged.y1;
      ++k;
      while (k < end && (rules_[k].y0 == rules_[k].y1) == horizontal &&
             (horizontal ? rules_[k].y0 == merged.y0 && rules_[k].x0 <= merged.x1 + 1e-6
                         : rules_[k].x0 == merged.x0 && rules_[k].y0 <= merged.y1 + 1e-6)) {
        merged.x1 = std::max(merged.x1, rules_[k].x1);
        merged.y1 = std::max(merged.y1, rules_[k].y1);
        ++k;
      }
      if (merged.border.style == BorderStyle::Double) {
        StrokeDouble(merged);
      } else {
        cairo_move_to(cr_, merged.x0, merged.y0);
        cairo_line_to(cr_, merged.x1, merged.y1);
      }
    }
    cairo_stroke(cr_);
    i = end;
  }
  cairo_restore(cr_);
  rules_.clear();
}

void CairoSink::Glyphs(const GlyphRun& run, double x, double baseline, double top) {
  (void)top;
  const double left = x + run.x;
  const double y = baseline + run.baseline;
  if (run.hasHighlight) {
    Fill(left, y - run.face->ascent * run.size, run.width,
         (run.face->ascent + run.face->descent) * run.size, run.highlight);
  }
  cairo_set_source_rgb(cr_, run.color.r, run.color.g, run.color.b);
  if (!run.glyphs.empty()) {
    const GlyphKey key{run.face->cairo, run.size, run.color};
    auto batch = std::find_if(glyphs_.begin(), glyphs_.end(),
                              [&](const auto& entry) { return entry.first == key; });
    if (batch == glyphs_.end()) batch = glyphs_.insert(glyphs_.end(), {key, {}});
    for (const GlyphRun::Glyph& glyph : run.glyphs) {
      batch->second.push_back(cairo_glyph_t{glyph.id, left + glyph.x, y});
    }
  }
  auto stroke = [&](double at, double thickness) {
    cairo_set_line_width(cr_, thickness);
    cairo_move_to(cr_, left, at);
    cairo_line_to(cr_, left + run.width, at);
    cairo_stroke(cr_);
  };
  const double thickness = std::max(run.face->underlineThickness * run.size, 0.25);
  const double under = y + run.face->underlinePosition * run.size;
  switch (run.underline) {
    case Underline::None:
      break;
    case Underline::Double:
      stroke(under - thickness, thickness);
      stroke(under + thickness, thickness);
      break;
    case Underline::Dotted: {
      const double dash = thickness * 2;
      cairo_set_dash(cr_, &dash, 1, 0);
      stroke(under, thickness);
      cairo_set_dash(cr_, nullptr, 0, 0);
      break;
    }
    case Underline::Single:
    case Underline::Words:
      stroke(under, thickness);
      break;
  }
  if (run.strike) stroke(y - run.face->strikePosition * run.size, thickness);
}

void CairoSink::Image(const PictureBox& box, double x, double top) {
  const double left = x + box.x;
  cairo_surface_t* image = nullptr;
  if (box.picture.image && !box.picture.jpeg && PngSizeAcceptable(*box.picture.image)) {
    ReadState state{*box.picture.image, 0};
    image = cairo_image_surface_create_from_png_stream(ReadPng, &state);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      image = nullptr;
    }
  }
  cairo_save(cr_);
  if (image != nullptr && box.width > 0 && box.height > 0) {
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    cairo_translate(cr_, left, top);
    cairo_scale(cr_, box.width / width, box.height / height);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_rectangle(cr_, 0, 0, width, height);
    cairo_fill(cr_);
  } else {
    cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr_, 0.5);
    cairo_rectangle(cr_, left, top, box.width, box.height);
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
  if (image != nullptr) cairo_surface_destroy(image);
}

void RecordingSink::Rule(double x0, double y0, double x1, double y1, const Border& border,
                         const Color&) {
  rules.push_back(RuleBox{x0, y0, x1, y1, border.width});
}

void RecordingSink::Glyphs(const GlyphRun& run, double x, double baseline, double top) {
  if (run.glyphs.empty()) return;
  texts.push_back(TextBox{x + run.x, top, baseline + run.baseline, run.width, run.size, run.text});
}

}  // namespace zn::layout
