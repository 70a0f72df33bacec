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
#include "docserver/layout/SymbolFont.h"
#include "docserver/layout/TextShaper.h"

namespace zn::layout {

// Glyphs of one face, size and colour on one line.
// What the glyphs of a run stand for, group by group, where the glyphs
// alone do not tell a PDF reader (ligatures).
struct RunText {
  struct Cluster {
    int bytes;   // of `text`
    int glyphs;  // of the run
  };
  std::string text;
  std::vector<Cluster> clusters;
};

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
  RunKind kind = RunKind::Text;              // PageNumber/PageCount runs are shaped when drawn
  SymbolText symbolText = SymbolText::None;  // a symbol font's characters: their text
  struct Glyph {
    std::uint32_t id;
    float x;  // from the run's `x`
  };
  std::vector<Glyph> glyphs;
  std::string text;                    // the words, for tests and text extraction
  std::shared_ptr<RunText> exactText;  // a ligated word's runs: their glyphs' characters
};

struct LaidBlock;

struct PictureBox {
  double x = 0, width = 0, height = 0;  // bottom on the baseline
  double top = 0;                       // floating pictures: from their vertical anchor
  Picture picture;
  std::shared_ptr<const std::vector<LaidBlock>> text;  // a text box's paragraphs, laid out
};

struct Line {
  double top = 0;  // from the block's top
  double height = 0;
  double ascent = 0;  // baseline below `top`
  // What proportional spacing adds below the single line: it may hang below
  // the bottom of a page or column, as in LibreOffice.
  double hang = 0;
  std::vector<GlyphRun> runs;
  std::vector<PictureBox> pictures;
};

struct ParagraphFrame {
  Borders borders;
  std::array<Color, 4> borderColor;
  bool hasShading = false;
  Color shading;
  double left = 0, right = 0;  // of the box the borders frame
  // A frame shared with the paragraph above or below goes on over the space
  // between them.
  double reachUp = 0, reachDown = 0;
};

// How a cell looks, shared by the cells that look the same: a table's
// columns repeat their borders row after row.
struct CellLook {
  Borders borders;
  std::array<Color, 4> borderColor;
  Color background;
  bool hasBackground = false;
  VAlign valign = VAlign::Top;
  Merge vmerge = Merge::None;
  bool mergedAway = false;  // covered by the cell before it
  bool operator==(const CellLook&) const = default;
};

// Keeps one copy of each look.
class CellLooks {
 public:
  std::shared_ptr<const CellLook> Intern(const CellLook& look);

 private:
  std::vector<std::shared_ptr<const CellLook>> looks_;
  std::size_t last_ = 0;
};

struct LaidCell {
  double left = 0, right = 0;  // of the cell's box, from the row's left edge
  double contentTop = 0;       // of the content, from the row's top
  double contentLeft = 0;
  double contentHeight = 0;
  double padTop = 0, padBottom = 0;
  std::shared_ptr<const CellLook> look;
  std::vector<LaidBlock> content;  // what the cell shows, empty paragraphs left out
};

struct LaidBlock {
  Block::Kind kind = Block::Kind::Paragraph;
  double height = 0;  // everything, spacing included
  double offset = 0;  // in a cell: below the top of the cell's content
  // Paragraphs.
  double spaceBefore = 0;
  double spaceAfter = 0;
  std::vector<Line> lines;
  std::unique_ptr<ParagraphFrame> frame;  // borders and shading, when the paragraph has any
  std::vector<PictureBox> floating;       // drawn where the paragraph starts, taking no room
  bool showsPageCount = false;            // a NUMPAGES result is drawn in it
  bool keepTogether = false, keepWithNext = false, widowControl = false;
  bool pageBreakBefore = false;
  // Rows.
  std::vector<LaidCell> cells;
  bool headerRow = false;
  bool keepRow = false;
  double bottomBorder = 0;     // room the row's bottom border takes when the table ends here
  double topBorder = 0;        // room above the cells' content
  double verticalPadding = 0;  // the most any cell's top and bottom padding take
};

// The part of a row drawn on one page when the row breaks across pages:
// each cell shows its lines from its start on, as many as fit the limit.
struct RowSlice {
  std::vector<double> starts;  // per cell, from the top of its content
  double limit = 0;            // room for content below the starts
  double height = 0;           // of the part drawn
};

// Content a row still has to show from `starts` on: the room the first line
// of any cell takes, and the room everything left takes.
double FirstLineRoom(const LaidBlock& row, const std::vector<double>& starts);
double RemainingRoom(const LaidBlock& row, const std::vector<double>& starts);
// The room the content `slice` shows takes: its part of a row ends there.
double ShownRoom(const LaidBlock& row, const RowSlice& slice);
// Where each cell goes on after `slice`; empty when the row is done.
std::vector<double> NextStarts(const LaidBlock& row, const RowSlice& slice);
// Content blocks [first, end) of a cell that a slice from `start` with room
// `limit` may show part of.
std::pair<std::size_t, std::size_t> SlicedBlocks(const LaidCell& cell, double start, double limit);
// Lines [first, end) of a cell's paragraph, or a whole nested row as [0, 1),
// that `slice` shows of content block `index` of cell `cell`.
std::pair<std::size_t, std::size_t> SliceLines(const LaidCell& cell, std::size_t index,
                                               double start, double limit);

struct LayoutContext {
  TextShaper& shaper;
  const DocumentTables& tables;
  CellLooks& looks;
  int depth = 0;  // tables the block lies in
  // PAGE fields take the room of this many digits: headers and footers are
  // laid out for their page's number, which is drawn in that room.
  std::size_t pageDigits = 1;
};

LaidBlock LayOutBlock(LayoutContext& context, const Block& block, double width);

// How much of the space between two paragraphs, one after the other, the
// document lets overlap: with HTML spacing only the larger of the two counts.
double SpacingOverlap(const DocumentTables& tables, double spaceAfter, double spaceBefore);
// Vertical merges: the first cell of a merge does not size its own row; the
// last row the merge spans grows until the span holds the cell's content.
// `pending` carries, per column, the room a merge still needs from the top
// of `row` on; returns the height `row` must gain, `next` being the block
// after it (null at the end).
double MergeGrowth(const LaidBlock& row, const LaidBlock* next, std::vector<double>& pending);
// The same for rows laid out together (a cell's content, a header), applied
// to their heights.
void GrowMergedRows(std::vector<LaidBlock>& blocks);

// Glyphs of `text` in the run's face and size, for results known only when
// drawing (page numbers).
void ShapeInto(TextShaper& shaper, std::string_view text, GlyphRun& run);

Color ColorAt(const DocumentTables& tables, std::int32_t index, Color automatic);

}  // namespace zn::layout
