// Pages as placed blocks, and drawing them: onto cairo, or into a record of
// where texts and rules went.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "docserver/layout/BlockLayout.h"
#include "docserver/layout/DocumentLayout.h"

namespace zn::layout {

struct Placement {
  const LaidBlock* block = nullptr;
  double x = 0, y = 0;                     // the block's top-left corner on the page
  std::size_t firstLine = 0, endLine = 0;  // paragraphs: the lines on this page
  std::shared_ptr<const RowSlice> slice;   // rows broken across pages: the part shown
  double growth = 0;  // rows: what a vertical merge ending in the row adds to its height
};

struct Page {
  std::shared_ptr<const Section> section;
  std::vector<Placement> items;
  std::vector<Placement> header, footer;
  std::size_t number = 1;
};

// Receives what a page shows.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void Fill(double x, double y, double width, double height, const Color& color) = 0;
  virtual void Rule(double x0, double y0, double x1, double y1, const Border& border,
                    const Color& color) = 0;
  virtual void Glyphs(const GlyphRun& run, double x, double baseline, double top) = 0;
  virtual void Image(const PictureBox& box, double x, double top) = 0;
};

void PaintPage(const Page& page, std::size_t pageCount, TextShaper& shaper, PageSink& sink);

// Texts and rules are collected and drawn together when the page is done:
// glyphs of one font, size and colour in one call, collinear pieces of rules
// (the shared edges of table cells) as one line, each look's lines as one
// path. That keeps vector output small; texts and rules come out above
// fills and pictures, and floating pictures in front of the text above all.
class CairoSink : public PageSink {
 public:
  explicit CairoSink(cairo_t* cr);
  ~CairoSink() override;
  CairoSink(const CairoSink&) = delete;
  CairoSink& operator=(const CairoSink&) = delete;
  void Fill(double x, double y, double width, double height, const Color& color) override;
  void Rule(double x0, double y0, double x1, double y1, const Border& border,
            const Color& color) override;
  void Glyphs(const GlyphRun& run, double x, double baseline, double top) override;
  void Image(const PictureBox& box, double x, double top) override;
  void Flush();

 private:
  // Rules of one look on one horizontal or vertical line, with the
  // stretches along it they cover.
  struct RuleLine {
    BorderStyle style;
    double width;
    Color color;
    bool vertical;
    double at;  // y of a horizontal line, x of a vertical one
    bool operator==(const RuleLine&) const = default;
  };
  struct RuleLineHash {
    std::size_t operator()(const RuleLine& line) const;
  };
  struct Stretch {
    double from, to;
  };
  void StrokeRules();
  void StrokeLine(const RuleLine& line, std::vector<Stretch>& stretches);
  void ShowGlyphs();
  void StrokeWave(double x0, double x1, double y, double thickness);
  void DrawImage(const PictureBox& box, double x, double top);

  struct GlyphKey {
    cairo_font_face_t* face;
    double size;
    Color color;
    bool ownText;  // its glyphs carry their characters: symbol fonts', ligatures
    bool operator==(const GlyphKey&) const = default;
  };
  struct GlyphBatch {
    GlyphKey key;
    std::size_t end;  // of its glyphs in `glyphs_`
    // Batches with their own text: what a PDF reader extracts, glyph by glyph.
    std::string text;
    std::vector<cairo_text_cluster_t> clusters;
  };
  static void AddSymbolText(const GlyphRun& run, GlyphBatch& batch);
  cairo_t* cr_;
  std::unordered_map<RuleLine, std::vector<Stretch>, RuleLineHash> rules_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<GlyphBatch> batches_;
  struct FrontPicture {
    const PictureBox* box;
    double x, top;
  };
  std::vector<FrontPicture> front_;  // floating pictures, drawn over the text
};

class RecordingSink : public PageSink {
 public:
  void Fill(double, double, double, double, const Color&) override {}
  void Rule(double x0, double y0, double x1, double y1, const Border& border,
            const Color& color) override;
  void Glyphs(const GlyphRun& run, double x, double baseline, double top) override;
  void Image(const PictureBox&, double, double) override {}

  std::vector<TextBox> texts;
  std::vector<RuleBox> rules;
};

}  // namespace zn::layout
