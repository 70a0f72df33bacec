// Paragraphs broken into lines and table rows sized, at a given width. The
// results are positioned relative to the block's own top-left corner; the
// pagination places them on pages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "docserver/layout/LayoutModel.h"
#include "docserver/layout/LayoutReader.h"
#include "docserver/layout/TextShaper.h"

namespace zn::layout {

// Glyphs of one face, size and colour on one line.
struct GlyphRun {
  const FontFace* face = nullptr;
  double size = 12;
  double x = 0;         // of the first glyph, from the block's left edge
  double baseline = 0;  // shift from the line's baseline (super/subscript)
  double width = 0;
  Color color;
  bool hasHighlight = false;
  Color highlight;
  Underline underline = Underline::None;
  bool strike = false;
  RunKind kind = RunKind::Text;  // PageNumber/PageCount runs are shaped when drawn
  struct Glyph {
    std::uint32_t id;
    float x;  // from the run's `x`
  };
  std::vector<Glyph> glyphs;
  std::string text;  // the words, for tests and text extraction
};

struct PictureBox {
  double x = 0, width = 0, height = 0;  // bottom on the baseline
  Picture picture;
};

struct Line {
  double top = 0;  // from the block's top
  double height = 0;
  double ascent = 0;  // baseline below `top`
  std::vector<GlyphRun> runs;
  std::vector<PictureBox> pictures;
};

struct LaidBlock;

struct LaidCell {
  double left = 0, right = 0;  // of the cell's box, from the row's left edge
  double contentTop = 0;       // of the content, from the row's top
  double contentLeft = 0;
  Borders borders;
  std::array<Color, 4> borderColor;
  Color background;
  bool hasBackground = false;
  VAlign valign = VAlign::Top;
  bool mergedAway = false;  // covered by the cell before it
  Merge vmerge = Merge::None;
  double contentHeight = 0;
  double padTop = 0, padBottom = 0;
  std::vector<LaidBlock> content;
};

struct LaidBlock {
  Block::Kind kind = Block::Kind::Paragraph;
  double x = 0;       // from the text column's left edge
  double width = 0;   // the column width it was laid out for
  double height = 0;  // everything, spacing included
  // Paragraphs.
  double spaceBefore = 0;
  double spaceAfter = 0;
  std::vector<Line> lines;
  Borders borders;
  std::array<Color, 4> borderColor;
  bool hasShading = false;
  Color shading;
  double borderLeft = 0, borderRight = 0;  // the box the borders frame
  bool keepTogether = false, keepWithNext = false, widowControl = false;
  bool pageBreakBefore = false;
  // Rows.
  std::vector<LaidCell> cells;
  bool headerRow = false;
  bool keepRow = false;
  double bottomBorder = 0;  // room the row's bottom border takes when the table ends here
};

struct LayoutContext {
  TextShaper& shaper;
  const DocumentTables& tables;
};

LaidBlock LayOutBlock(LayoutContext& context, const Block& block, double width);

// Glyphs of `text` in the run's face and size, for results known only when
// drawing (page numbers).
void ShapeInto(TextShaper& shaper, std::string_view text, GlyphRun& run);

Color ColorAt(const DocumentTables& tables, std::int32_t index, Color automatic);

}  // namespace zn::layout
