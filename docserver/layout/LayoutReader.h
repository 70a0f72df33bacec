// Reads RTF bytes into the blocks the page layout places. A document is
// read piece by piece (the editing engine's segments): everything a piece
// leaves behind for the next one – open groups, formatting, a paragraph or
// row not finished yet, the font and colour tables – is a ReaderState, a
// plain value that can be kept and compared, so a piece whose bytes and
// starting state are unchanged need not be read again.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docserver/layout/LayoutModel.h"

namespace zn::layout {

struct FontEntry {
  std::string name;    // UTF-8
  std::string family;  // \froman, \fswiss, ... without the backslash
  std::int32_t charset = -1;
  bool operator==(const FontEntry&) const = default;
};

// One level of a list table's list.
struct ListLevel {
  std::int32_t format = 0;              // \levelnfc
  std::int32_t start = 1;               // \levelstartat
  std::int32_t follow = 0;              // \levelfollow: 0 tab, 1 space, 2 nothing
  LabelAlign align = LabelAlign::Left;  // \leveljc
  // \leveltext: UTF-8 where the bytes 0-8 stand for the number of that level.
  std::string text;
  bool lengthRead = false;  // the template's leading length was seen
  bool symbol = false;      // it holds a symbol font's character
  std::int32_t font = -1;
  double size = 0;          // 0: the paragraph's
  std::int8_t bold = -1;    // \b of the label: 0 or 1; -1 the paragraph's
  std::int8_t italic = -1;  // \i likewise
  double leftIndent = 0, firstIndent = 0;
  bool operator==(const ListLevel&) const = default;
};

constexpr std::size_t kListLevels = 9;

struct ListDefinition {
  std::int32_t id = 0;
  std::vector<ListLevel> levels;  // at most kListLevels
  bool operator==(const ListDefinition&) const = default;
};

// What a \listoverride changes in one level of its list (its \lfolevel).
struct LevelOverride {
  std::optional<std::int32_t> start;  // \listoverridestartat with \levelstartat
  std::optional<ListLevel> level;     // a whole \listlevel of its own
  bool operator==(const LevelOverride&) const = default;
};

// A \listoverride: the list a \ls numbers, and its changes by level. The
// overrides of one list count on together.
struct ListOverride {
  std::int32_t list = 0;              // \listid
  std::vector<LevelOverride> levels;  // at most kListLevels, from level 0
  bool operator==(const ListOverride&) const = default;
};

struct DocumentTables {
  std::map<std::int32_t, FontEntry> fonts;
  std::vector<Color> colors;      // index 0 is "automatic"
  std::int32_t defaultFont = -1;  // \deff; -1: none given, the office default face
  int codePage = 1252;
  double defaultTab = 36;                              // \deftab
  std::map<std::int32_t, ListDefinition> lists;        // by \listid
  std::map<std::int32_t, ListOverride> listOverrides;  // by \ls
  // \htmautsp: the space between two paragraphs is the larger of the first's
  // space after and the second's space before, not their sum.
  bool htmlAutoSpacing = false;
  bool operator==(const DocumentTables&) const = default;
};

enum class Destination : std::uint8_t {
  Main,
  Skip,
  FontTable,
  ColorTable,
  FieldInstruction,
  FieldResultReplaced,  // the layout supplies the result itself
  Picture,
  Story,  // a header or footer
  Shape,
  ShapePropertyName,
  ShapePropertyValue,
  ListTable,
  LevelText,
  ListOverrideTable,
  Numbering,      // \pn
  NumberingText,  // \pntxta, \pntxtb
};

// What closing a group finishes.
enum class GroupRole : std::uint8_t {
  None,
  List,
  ListLevel,
  ListOverride,
  LevelOverride,
  WrittenLabel,  // \listtext, \pntext
  Numbering,
  NumberingBefore,
  NumberingAfter,
  Shape,
  ShapeProperty,
};

// A shape (\shp) being read: its rectangle, anchors and picture.
struct ShapeState {
  bool active = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  Anchor anchorX = Anchor::Column;
  Anchor anchorY = Anchor::Paragraph;
  std::string property;  // \sn of the property being read
  std::string value;     // its \sv, when plain text
  bool hasPicture = false;
  Picture picture;
  std::shared_ptr<const HeaderFooter> text;  // of a text box (\shptxt)
  bool line = true;                          // fLine
  bool behindText = false;                   // \shpfblwtxt1, fBehindDocument
  double insetX = 7.2, insetY = 3.6;         // dxTextLeft, dyTextTop
  bool operator==(const ShapeState&) const = default;
};

// Numbers a list has reached, per level.
struct ListCounters {
  std::array<std::int32_t, kListLevels> value{};
  std::array<bool, kListLevels> used{};
  bool operator==(const ListCounters&) const = default;
};

struct PictureState {
  double goalWidth = 0, goalHeight = 0;  // \picwgoal, \pichgoal
  double width = 0, height = 0;          // \picw, \pich (pixels or 0.01 mm)
  double scaleX = 100, scaleY = 100;
  enum class Format : std::uint8_t { Other, Png, Jpeg } format = Format::Other;
  std::string hex;     // the picture's data as written
  std::string binary;  // data of \binN
  bool operator==(const PictureState&) const = default;
};

struct Frame {
  Destination destination = Destination::Main;
  CharFormat chars;
  ParaFormat paragraph;
  std::int32_t unicodeSkip = 1;
  bool fieldGroup = false;    // this group is a \field
  bool storyGroup = false;    // this group opened a header or footer
  bool pictureGroup = false;  // this group opened a \pict
  GroupRole role = GroupRole::None;
  bool operator==(const Frame&) const = default;
};

// A cell's bottom border and the span it covers, from the row's origin.
struct CellEdge {
  double left = 0, right = 0;
  Border border;
  bool operator==(const CellEdge&) const = default;
};

// A table being built at one nesting level.
struct TableLevel {
  RowFormat definition;
  CellFormat pendingCell;  // cell properties read before the next \cellx
  Row row;
  Cell cell;
  std::vector<CellEdge> bottoms;  // of the row before, while the table goes on
  bool operator==(const TableLevel&) const = default;
};

// Where paragraphs go: the main story, or a header or footer being read.
struct Story {
  std::vector<Block> blocks;
  Paragraph paragraph;
  std::vector<TableLevel> tables;  // [0]: the outermost table
  std::string storyKind;           // "header", "footerf", ...; empty for the main story
  bool labelled = false;           // the paragraph brought its own list label
  std::uint32_t labelRuns = 0;     // the runs of that label, its tab not counted
  bool operator==(const Story&) const = default;
};

struct Field {
  std::string instruction;
  bool operator==(const Field&) const = default;
};

struct ReaderState {
  std::vector<Frame> frames;   // frames[0] lies outside the document's group
  std::vector<Story> stories;  // [0]: the main story
  std::vector<Field> fields;
  PictureState picture;
  std::shared_ptr<const DocumentTables> tables = std::make_shared<DocumentTables>();
  std::shared_ptr<const Section> documentSection = std::make_shared<Section>();
  std::shared_ptr<const Section> section = documentSection;
  std::string fontName;  // font table entry being read
  std::int32_t fontNumber = 0;
  FontEntry fontEntry;
  Color color;
  bool breakPending = false;
  bool columnBreakPending = false;
  bool sectionPending = false;     // a section ended; the next one says whether on a new page
  std::int64_t pendingSkip = 0;    // \uN fallback bytes still to skip
  std::size_t overflowGroups = 0;  // groups opened past the depth limit
  TabStop pendingTab;
  std::uint8_t borderTarget = 0;  // which border the next border words describe
  std::uint8_t borderSide = 0;
  bool boxPending = false;
  ShapeState shape;
  ListDefinition list;                                // list table entry being read
  ListLevel level;                                    // its level being read
  ListOverride override;                              // \listoverride being read
  std::int32_t overrideNumber = 0;                    // its \ls
  LevelOverride levelOverride;                        // its \lfolevel being read
  bool overrideStartAt = false;                       // that one has \listoverridestartat
  OldNumbering numbering;                             // \pn being read
  std::map<std::int32_t, ListCounters> listCounters;  // by \listid
  ListCounters oldCounters;  // \pn numbers: [0] the body, [1..8] outline levels
  bool oldNumbered = false;  // the last paragraph had \pn numbering

  bool operator==(const ReaderState& other) const;
};

// Reads `bytes` on from `state`, appending the finished blocks of the main
// story to `out`. Never throws on malformed input: what it cannot read is
// skipped.
void ReadPiece(std::string_view bytes, ReaderState& state, std::vector<Block>& out);

// Ends the document: a paragraph or row left open is finished into `out`.
void FinishDocument(ReaderState& state, std::vector<Block>& out);

}  // namespace zn::layout
