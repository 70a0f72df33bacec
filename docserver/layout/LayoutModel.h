// What the page layout reads out of RTF: paragraphs of formatted runs,
// table rows of cells, pictures and the page set-up of each section. All
// lengths are points (1/72 inch); RTF's twips and half-points are converted
// when read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zn::layout {

struct Color {
  float r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

enum class Underline : std::uint8_t { None, Single, Double, Dotted, Words, Thick, Dashed, Wave };
enum class Script : std::uint8_t { Normal, Super, Sub };

struct CharFormat {
  std::int32_t font = -1;  // number in the font table; -1: the default font
  double size = 12;
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool hidden = false;
  bool caps = false;
  bool smallCaps = false;
  Underline underline = Underline::None;
  Script script = Script::Normal;
  double raise = 0;            // \up / \dn: baseline moved up (down when negative), size kept
  std::int32_t color = 0;      // index into the colour table; 0: automatic
  std::int32_t highlight = 0;  // index into the colour table; 0: none
  double spacing = 0;          // added after every character
  bool symbolFace = false;     // a symbol font's character, drawn in the office symbol face
  bool symbolBytes = false;    // such a character of an old numbering's label (SymbolFont.h)
  // Right-to-left scripts (Hebrew, Arabic) take the associated font and size.
  std::int32_t complexFont = -1;  // \af; -1: the run's font
  double complexSize = 0;         // \afs; 0: the run's size
  bool operator==(const CharFormat&) const = default;
};

enum class Align : std::uint8_t { Left, Center, Right, Justify };
enum class TabKind : std::uint8_t { Left, Center, Right, Decimal, Bar };
enum class TabLeader : std::uint8_t { None, Dots, Hyphens, Underline, Thick, Equal };

struct TabStop {
  double position = 0;
  TabKind kind = TabKind::Left;
  TabLeader leader = TabLeader::None;
  bool operator==(const TabStop&) const = default;
};

enum class BorderStyle : std::uint8_t { None, Single, Double, Dotted, Dashed };

struct Border {
  BorderStyle style = BorderStyle::None;
  double width = 0;        // of one line
  double space = 0;        // between the border and the text
  std::int32_t color = 0;  // index into the colour table
  bool Visible() const { return style != BorderStyle::None && width > 0; }
  bool operator==(const Border&) const = default;
};

// The room a border's lines take across it: a double border is two lines
// and the gap between them, each as wide as the border's width.
inline double BorderRoom(const Border& border) {
  if (!border.Visible()) return 0;
  return border.style == BorderStyle::Double ? 3 * border.width : border.width;
}

enum Side : std::uint8_t { kTop = 0, kLeft = 1, kBottom = 2, kRight = 3 };
using Borders = std::array<Border, 4>;

struct Shading {
  std::int32_t pattern = 0;     // background colour index; 0: none
  std::int32_t foreground = 0;  // colour of the shading percentage
  std::int32_t percent = 0;     // \shading / \clshdng, in hundredths of a percent
  bool operator==(const Shading&) const = default;
};

// Old-style paragraph numbering (\pn): a bullet or a number with texts
// before and after it.
struct OldNumbering {
  enum class Kind : std::uint8_t { None, Body, Bullet, Outline } kind = Kind::None;
  std::int32_t level = 0;   // \pnlvlN of an outline
  std::int32_t format = 0;  // as \levelnfc counts: 0 decimal, 1/2 upper/lower roman, ...
  std::int32_t start = 1;
  std::int32_t font = -1;
  std::string before, after;  // \pntxtb, \pntxta (UTF-8)
  bool operator==(const OldNumbering&) const = default;
};

struct ParaFormat {
  Align align = Align::Left;
  double leftIndent = 0;
  double rightIndent = 0;
  double firstIndent = 0;
  // Written for the paragraph (\li, \fi): its list level's do not replace them.
  bool leftIndentGiven = false, firstIndentGiven = false;
  double spaceBefore = 0;
  double spaceAfter = 0;
  std::int32_t lineRule = 0;  // \sl: >0 at least, <0 exactly (twips); 0 single
  bool lineMultiple = false;  // \slmult1: \sl is 240ths of a single line
  bool pageBreakBefore = false;
  bool keepTogether = false;
  bool keepWithNext = false;
  bool widowControl = false;
  bool inTable = false;
  std::int32_t nesting = 0;  // \itap
  bool rightToLeft = false;  // \rtlpar: lines read from the right, indents mirrored
  std::vector<TabStop> tabs;
  Borders borders;
  Shading shading;
  std::int32_t list = 0;  // \ls: the list override numbering it; 0 none
  std::int32_t listLevel = 0;
  OldNumbering numbering;
  bool operator==(const ParaFormat&) const = default;
};

enum class RunKind : std::uint8_t { Text, Tab, LineBreak, PageNumber, PageCount, Picture };

struct HeaderFooter;

// What a floating picture's offsets are measured from.
enum class Anchor : std::uint8_t { Column, Paragraph, Margin, Page };

struct Picture {
  double width = 0;  // shown size
  double height = 0;
  std::shared_ptr<const std::string> image;  // PNG or JPEG bytes; empty: a frame only
  bool jpeg = false;
  // A floating picture (a shape) takes no room in the line: it is drawn at
  // its offsets from the anchors, where the paragraph holding it starts.
  bool floating = false;
  Anchor anchorX = Anchor::Column;
  Anchor anchorY = Anchor::Paragraph;
  double offsetX = 0, offsetY = 0;
  bool behindText = false;  // a floating picture drawn beneath the text, not over it
  // A text box: its paragraphs, inside its insets, and whether a line frames it.
  std::shared_ptr<const HeaderFooter> text;
  double insetX = 7.2, insetY = 3.6;
  bool framed = false;
  bool operator==(const Picture& other) const {
    return width == other.width && height == other.height && image == other.image &&
           jpeg == other.jpeg && floating == other.floating && anchorX == other.anchorX &&
           anchorY == other.anchorY && offsetX == other.offsetX && offsetY == other.offsetY &&
           behindText == other.behindText && text == other.text && insetX == other.insetX &&
           insetY == other.insetY && framed == other.framed;
  }
};

struct Run {
  RunKind kind = RunKind::Text;
  std::string text;  // UTF-8
  CharFormat format;
  Picture picture;
  bool operator==(const Run&) const = default;
};

enum class LabelAlign : std::uint8_t { Left, Center, Right };

struct Paragraph {
  ParaFormat format;
  std::vector<Run> runs;
  CharFormat markFormat;  // of the paragraph mark: sizes an empty paragraph
  // The leading runs that show its list label, and how the label sits at
  // the place where the first line starts: after it, centred on it or
  // before it.
  std::uint32_t labelRuns = 0;
  LabelAlign labelAlign = LabelAlign::Left;
  // One frame with the paragraph above or below: the same borders and
  // indents, so no line and no border room lies between them.
  bool framedWithAbove = false, framedWithBelow = false;
  bool operator==(const Paragraph&) const = default;
};

enum class VAlign : std::uint8_t { Top, Center, Bottom };
enum class Merge : std::uint8_t { None, First, Continue };

struct CellFormat {
  double right = 0;  // \cellx, relative to the row's origin
  Borders borders;
  Shading shading;
  VAlign valign = VAlign::Top;
  Merge hmerge = Merge::None;
  Merge vmerge = Merge::None;
  std::array<double, 4> padding{};  // per side, when set
  std::array<bool, 4> hasPadding{};
  bool operator==(const CellFormat&) const = default;
};

enum class RowAlign : std::uint8_t { Left, Center, Right };

struct RowFormat {
  double left = 0;                  // \trleft
  double gap = 0;                   // \trgaph
  std::array<double, 4> padding{};  // per side, when set
  std::array<bool, 4> hasPadding{};
  double height = 0;  // \trrh: >0 at least, <0 exactly
  RowAlign align = RowAlign::Left;
  bool header = false;
  bool keep = false;
  std::vector<CellFormat> cells;
  bool operator==(const RowFormat&) const = default;
};

struct Block;

struct Cell {
  std::vector<Block> blocks;
  bool operator==(const Cell&) const = default;
};

struct Row {
  RowFormat format;
  std::vector<Cell> cells;
  bool operator==(const Row&) const = default;
};

struct HeaderFooter {
  std::vector<Block> blocks;
  bool operator==(const HeaderFooter&) const = default;
};

struct Section {
  double pageWidth = 612;
  double pageHeight = 792;
  double marginLeft = 72;  // LibreOffice's default; Word's is 90
  double marginRight = 72;
  double marginTop = 72;
  double marginBottom = 72;
  double gutter = 0;
  double headerY = 36;
  double footerY = 36;
  std::int32_t columns = 1;
  double columnSpace = 36;
  bool titlePage = false;  // \titlepg: the first page has its own header/footer
  bool newPage = true;     // the section starts on a new page (not \sbknone)
  // \pgnrestart: its first page is page 1 again. LibreOffice ignores the
  // number \pgnstarts asks for and so does this layout.
  bool restartPageNumbers = false;
  bool lineBetweenColumns = false;  // \linebetcol
  bool mirrorMargins = false;       // \margmirror: even pages have the inner margin at the right
  bool newColumn = false;           // \sbkcol
  // \sbkodd, \sbkeven: the section starts on a page numbered so; the page
  // skipped is counted, as LibreOffice counts it, but not shown.
  enum class StartOn : std::uint8_t { AnyPage, OddPage, EvenPage };
  StartOn startOn = StartOn::AnyPage;
  std::shared_ptr<const HeaderFooter> header, footer, firstHeader, firstFooter;
  double BodyWidth() const { return pageWidth - marginLeft - marginRight - gutter; }
  // Where the body starts on page `number` (counted from 1); the gutter
  // belongs to the inner margin.
  double BodyLeft(std::size_t number) const {
    return mirrorMargins && number % 2 == 0 ? marginRight : marginLeft + gutter;
  }
  bool operator==(const Section&) const = default;
};

// A paragraph or a table row, in document order. Blocks of the main story
// carry the section they belong to; blocks inside cells and headers do not.
struct Block {
  enum class Kind : std::uint8_t { Paragraph, Row };
  Kind kind = Kind::Paragraph;
  Paragraph paragraph;
  std::shared_ptr<Row> row;        // shared: rows are large and copied with blocks
  bool breakBefore = false;        // a page or section break precedes it
  bool columnBreakBefore = false;  // \column precedes it
  std::shared_ptr<const Section> section;
  bool operator==(const Block& other) const {
    return kind == other.kind && paragraph == other.paragraph && breakBefore == other.breakBefore &&
           columnBreakBefore == other.columnBreakBefore &&
           (row == other.row || (row && other.row && *row == *other.row)) &&
           section == other.section;
  }
};

}  // namespace zn::layout
