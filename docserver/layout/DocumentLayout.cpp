#include "docserver/layout/DocumentLayout.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "docserver/layout/BlockLayout.h"
#include "docserver/layout/LayoutReader.h"
#include "docserver/layout/PagePainter.h"

namespace zn::layout {

namespace {

// A block of the main story as laid out, with what pagination needs.
struct TopBlock {
  LaidBlock laid;
  std::shared_ptr<const Section> section;
  bool breakBefore = false;
  bool columnBreakBefore = false;
};

// What one segment of the source produced.
struct SegmentResult {
  std::shared_ptr<const ReaderState> entry;
  std::shared_ptr<const ReaderState> exit;
  std::vector<TopBlock> blocks;
};

struct Slot {
  std::uint64_t revision = 0;
  const rtf::Segment* segment = nullptr;
  std::shared_ptr<SegmentResult> result;
  bool valid = false;  // `result` was read from this segment in the state it starts in now
};

// Where pagination goes on: a block of a segment, and the line of a
// paragraph split over pages. Segment index slots.size() is the document's end.
struct Cursor {
  std::size_t segment = 0;
  std::size_t block = 0;
  std::size_t line = 0;
  // A row broken across pages: where each of its cells goes on.
  std::shared_ptr<const std::vector<double>> rowStarts;
  auto operator<=>(const Cursor& other) const {
    return std::tie(segment, block, line) <=> std::tie(other.segment, other.block, other.line);
  }
  bool operator==(const Cursor& other) const { return (*this <=> other) == 0; }
};

struct PageStart {
  Cursor cursor;
  std::vector<const TopBlock*> headerRows;  // of the table the page starts in
  bool collectingHeaders = false;
  bool previousWasRow = false;
  std::vector<double> mergeRoom;  // what vertical merges still need, per column
};

struct LaidPage {
  Page page;
  PageStart start;
  std::size_t lastSegment = 0;                // the last segment any of its content comes from
  std::shared_ptr<const Section> endSection;  // of the text that ends the page
  std::vector<std::unique_ptr<LaidBlock>> columnLines;  // drawn between columns (\linebetcol)
  bool skipsPage = false;  // a page before it was left out for \sbkodd or \sbkeven
};

// A run of one section's columns on a page: a page holds one band per
// section it shows.
struct Band {
  std::shared_ptr<const Section> section;
  double top = 0;
  double lowest = 0;         // the bottom of its tallest column
  double textBottom = 0;     // the lowest text in its columns, spacing below it left out
  bool endedOnPage = false;  // a continuous section goes on below it
};

// A page composed from where the previous one ended, with the band
// bottoms it was asked to keep to (band index on the page, bottom).
struct ComposedPage {
  LaidPage laid;
  PageStart next;
  bool more = false;  // content follows on the next page
  std::vector<Band> bands;
};
using BandBottoms = std::vector<std::pair<std::size_t, double>>;

}  // namespace

namespace {

// Fonts and shaped words are kept per thread and shared by its layouts:
// loading faces costs more than laying out a page.
std::shared_ptr<TextShaper> ThreadShaper() {
  thread_local const std::shared_ptr<TextShaper> shaper = std::make_shared<TextShaper>();
  return shaper;
}

}  // namespace

struct LayoutState {
  explicit LayoutState(const rtf::Document& doc)
      : document(doc), shaperHandle(ThreadShaper()), shaper(*shaperHandle) {}

  const rtf::Document& document;
  std::shared_ptr<TextShaper> shaperHandle;
  TextShaper& shaper;
  std::vector<Slot> slots;
  SegmentResult tail;  // what the end of the document finishes
  bool tailValid = false;
  std::vector<LaidPage> pages;
  bool complete = false;  // pages reach the end of the document
  PageStart resume;       // where the next page starts
  bool repeatHeaderRows = false;
  CellLooks looks;
  std::size_t blocksLaidOut = 0;
  // Headers and footers laid out, by story and the digits of the page number.
  std::map<std::pair<const HeaderFooter*, std::size_t>,
           std::pair<std::shared_ptr<const HeaderFooter>, std::vector<LaidBlock>>>
      stories;

  const SegmentResult& Result(std::size_t segment);
  const TopBlock* BlockAt(const Cursor& cursor);
  bool Advance(Cursor& cursor);
  bool NextStartFits(const Cursor& cursor, double y, double bottom, int depth = 0);
  const LaidBlock* NextLaid(const Cursor& cursor);
  bool Settle(Cursor& cursor);
  void Invalidate(std::size_t firstChanged);
  bool LayOutNextPage();
  ComposedPage ComposePage(const Cursor& cursor, const BandBottoms& bandBottoms);
  std::size_t NumberOf(const Page& page, bool startsSection, bool& skipsPage) const;
  std::size_t CountShown() const;
  bool BalanceBand(const Cursor& cursor, std::size_t band, BandBottoms& bandBottoms,
                   ComposedPage& composed);
  void DrawColumnLines(ComposedPage& composed) const;
  void EnsurePage(std::size_t page);
  const std::vector<LaidBlock>& Story(const std::shared_ptr<const HeaderFooter>& story,
                                      double width, std::size_t pageDigits);
  void PlaceStories(LaidPage& laid, double& bodyTop, double& bodyBottom);
  std::shared_ptr<const ReaderState> StateBefore(std::size_t segment);
  void LayOut(std::vector<Block>& blocks, SegmentResult& result);
};

namespace {

double ColumnWidth(const Section& section) {
  const double columns = section.columns;
  const double width = (section.BodyWidth() - (columns - 1) * section.columnSpace) / columns;
  return std::max(width, 36.0);
}

std::shared_ptr<const ReaderState> InitialState() {
  static const std::shared_ptr<const ReaderState> initial = std::make_shared<ReaderState>();
  return initial;
}

bool SameState(const std::shared_ptr<const ReaderState>& a,
               const std::shared_ptr<const ReaderState>& b) {
  return a == b || (a && b && *a == *b);
}

}  // namespace

std::shared_ptr<const ReaderState> LayoutState::StateBefore(std::size_t segment) {
  return segment == 0 ? InitialState() : Result(segment - 1).exit;
}

void LayoutState::LayOut(std::vector<Block>& blocks, SegmentResult& result) {
  shaper.TrimCache();
  const DocumentTables& tables = *result.exit->tables;
  LayoutContext context{shaper, tables, looks};
  result.blocks.reserve(result.blocks.size() + blocks.size());
  for (Block& block : blocks) {
    TopBlock top;
    top.section = block.section ? block.section : result.exit->section;
    top.laid = LayOutBlock(context, block, ColumnWidth(*top.section));
    top.breakBefore = block.breakBefore;
    top.columnBreakBefore = block.columnBreakBefore;
    result.blocks.push_back(std::move(top));
    ++blocksLaidOut;
  }
}

const SegmentResult& LayoutState::Result(std::size_t segment) {
  if (segment >= slots.size()) {
    if (!tailValid) {
      const auto before = StateBefore(slots.size());
      ReaderState state = *before;
      std::vector<Block> blocks;
      FinishDocument(state, blocks);
      tail = SegmentResult{};
      tail.entry = before;
      tail.exit = std::make_shared<ReaderState>(std::move(state));
      LayOut(blocks, tail);
      tailValid = true;
    }
    return tail;
  }
  Slot& slot = slots[segment];
  if (slot.valid) return *slot.result;
  const auto before = StateBefore(segment);
  if (slot.result && SameState(slot.result->entry, before)) {
    slot.result->entry = before;
    slot.valid = true;
    return *slot.result;
  }
  auto result = std::make_shared<SegmentResult>();
  result->entry = before;
  ReaderState state = *before;
  std::vector<Block> blocks;
  ReadPiece(slot.segment->bytes, state, blocks);
  // Share the state object with the next segment's kept result where they
  // agree, so the chain of unchanged segments holds by identity.
  if (state == *before) {
    result->exit = before;
  } else if (segment + 1 < slots.size() && slots[segment + 1].result &&
             *slots[segment + 1].result->entry == state) {
    result->exit = slots[segment + 1].result->entry;
  } else {
    result->exit = std::make_shared<ReaderState>(std::move(state));
  }
  LayOut(blocks, *result);
  slot.result = std::move(result);
  slot.valid = true;
  if (segment + 1 >= slots.size()) tailValid = tailValid && tail.entry == slot.result->exit;
  return *slot.result;
}

const TopBlock* LayoutState::BlockAt(const Cursor& cursor) {
  const SegmentResult& result = Result(cursor.segment);
  return cursor.block < result.blocks.size() ? &result.blocks[cursor.block] : nullptr;
}

// Moves to the next block; false at the end of the document.
bool LayoutState::Advance(Cursor& cursor) {
  ++cursor.block;
  return Settle(cursor);
}

// Moves the cursor over segments without blocks; false at the end.
bool LayoutState::Settle(Cursor& cursor) {
  cursor.line = 0;
  cursor.rowStarts.reset();
  while (cursor.segment <= slots.size()) {
    if (cursor.block < Result(cursor.segment).blocks.size()) return true;
    ++cursor.segment;
    cursor.block = 0;
  }
  return false;
}

void LayoutState::Invalidate(std::size_t firstChanged) {
  std::size_t keep = 0;
  while (keep < pages.size() && pages[keep].lastSegment < firstChanged) ++keep;
  if (keep < pages.size()) {
    resume = pages[keep].start;
  } else if (!pages.empty() && complete) {
    // The change lies past every page's content: the last page takes it up.
    keep = pages.size() - 1;
    resume = pages[keep].start;
  }
  const Cursor changed{firstChanged, 0, 0, nullptr};
  if (changed < resume.cursor) resume.cursor = changed;
  pages.resize(keep);
  if (keep == 0) stories.clear();
  complete = false;
}

const std::vector<LaidBlock>& LayoutState::Story(const std::shared_ptr<const HeaderFooter>& story,
                                                 double width, std::size_t pageDigits) {
  auto& entry = stories[{story.get(), pageDigits}];
  if (!entry.first) {
    entry.first = story;
    LayoutContext context{shaper, *Result(0).exit->tables, looks};
    context.pageDigits = pageDigits;
    for (const Block& block : story->blocks) {
      entry.second.push_back(LayOutBlock(context, block, width));
    }
    GrowMergedRows(entry.second);
  }
  return entry.second;
}

// The space a header's or footer's paragraph `i` shares with the one above.
double StoryOverlap(const DocumentTables& tables, const std::vector<LaidBlock>& blocks,
                    std::size_t i) {
  if (i == 0 || blocks[i].kind != Block::Kind::Paragraph ||
      blocks[i - 1].kind != Block::Kind::Paragraph) {
    return 0;
  }
  return SpacingOverlap(tables, blocks[i - 1].spaceAfter, blocks[i].spaceBefore);
}

void LayoutState::PlaceStories(LaidPage& laid, double& bodyTop, double& bodyBottom) {
  const Section& section = *laid.page.section;
  // A section's first page: the first of the document, or one whose
  // section the page before did not reach.
  const bool first =
      section.titlePage && (pages.empty() || pages.back().endSection != laid.page.section);
  const auto& header = first ? section.firstHeader : section.header;
  const auto& footer = first ? section.firstFooter : section.footer;
  const double width = std::max(section.BodyWidth(), 36.0);
  const double left = section.BodyLeft(laid.page.number);
  const DocumentTables& tables = *Result(laid.start.cursor.segment).exit->tables;
  const std::size_t digits = std::to_string(laid.page.number).size();
  if (header) {
    double y = section.headerY;
    const auto& blocks = Story(header, width, digits);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      y -= StoryOverlap(tables, blocks, i);
      laid.page.header.push_back(
          Placement{&blocks[i], left, y, 0, blocks[i].lines.size(), nullptr});
      y += blocks[i].height;
    }
    bodyTop = std::max(bodyTop, y);
  }
  if (footer) {
    const auto& blocks = Story(footer, width, digits);
    double height = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      height += blocks[i].height - StoryOverlap(tables, blocks, i);
    }
    double y = section.pageHeight - section.footerY - height;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      y -= StoryOverlap(tables, blocks, i);
      laid.page.footer.push_back(
          Placement{&blocks[i], left, y, 0, blocks[i].lines.size(), nullptr});
      y += blocks[i].height;
    }
    bodyBottom = std::min(bodyBottom, section.pageHeight - section.footerY - height);
  }
}

namespace {

constexpr double kEpsilon = 1e-6;
constexpr int kKeepChainLimit = 8;  // paragraphs kept with the next one in a row

// Lines of `block` from `first` that fit above `bottom` when its line
// `first` starts at `y`; widow and orphan control applied.
std::size_t LinesThatFit(const LaidBlock& block, std::size_t first, double y, double bottom,
                         bool pageEmpty) {
  const auto& lines = block.lines;
  const double origin = y - lines[first].top;
  std::size_t end = first;
  while (end < lines.size() &&
         origin + lines[end].top + lines[end].height - lines[end].hang <= bottom + kEpsilon) {
    ++end;
  }
  if (end < lines.size() && block.keepTogether && first == 0 && !pageEmpty) return first;
  if (block.widowControl && end < lines.size() && end > first) {
    // A single last line never starts a page; a single first line never ends one.
    if (lines.size() - end == 1 && end - first >= 2) --end;
    if (first == 0 && end == 1 && lines.size() > 1 && !pageEmpty) end = 0;
  }
  if (end == first && pageEmpty) end = first + 1;  // a line taller than the page
  return end;
}

}  // namespace

namespace {

bool InMerge(const LaidBlock& row) {
  return std::any_of(row.cells.begin(), row.cells.end(),
                     [](const LaidCell& cell) { return cell.look->vmerge != Merge::None; });
}

}  // namespace

// The bottom border of the table that ended with the page's last item.
double PreviousRowBottom(const Page& page) {
  if (page.items.empty() || page.items.back().block->kind != Block::Kind::Row) return 0;
  return page.items.back().block->bottomBorder;
}

bool LayoutState::LayOutNextPage() {
  if (complete) return false;
  Cursor cursor = resume.cursor;
  if (BlockAt(cursor) == nullptr && !Settle(cursor) && !pages.empty()) {
    complete = true;
    return false;
  }
  BandBottoms bandBottoms;
  ComposedPage composed = ComposePage(cursor, bandBottoms);
  // Each balanced band lays the page out again a dozen times or more: a page
  // of many short sections balances its first few and fills the rest.
  constexpr std::size_t kMaxBalancedBands = 4;
  for (std::size_t band = 0; band < composed.bands.size() && bandBottoms.size() < kMaxBalancedBands;
       ++band) {
    BalanceBand(cursor, band, bandBottoms, composed);
  }
  DrawColumnLines(composed);
  if (!composed.more) {
    composed.next.cursor = Cursor{slots.size() + 1, 0, 0, nullptr};
    complete = true;
  }
  resume = composed.next;
  pages.push_back(std::move(composed.laid));
  return true;
}

// The columns of a section that a continuous section follows on the same
// page end level: at the lowest height that still holds all of the
// section's text on the page. A column break keeps what follows it in the
// next column, so the columns it ends stay as they are. False when the band
// fills its columns as they are.
bool LayoutState::BalanceBand(const Cursor& cursor, std::size_t band, BandBottoms& bandBottoms,
                              ComposedPage& composed) {
  const Band laidBand = composed.bands[band];
  if (laidBand.section->columns < 2 || !laidBand.endedOnPage) return false;
  const auto holdsSection = [&](const ComposedPage& trial) {
    return band < trial.bands.size() && trial.bands[band].section == laidBand.section &&
           trial.bands[band].endedOnPage;
  };
  // The height that holds the text shrinks the columns but one line at
  // most per step; halving to a tenth of a point finds it.
  constexpr double kPrecision = 0.1;
  double tooLow = 0;
  double holds = laidBand.lowest - laidBand.top;
  std::optional<ComposedPage> best;
  while (holds - tooLow > kPrecision) {
    const double height = (tooLow + holds) / 2;
    BandBottoms trial = bandBottoms;
    trial.emplace_back(band, laidBand.top + height);
    ComposedPage page = ComposePage(cursor, trial);
    if (holdsSection(page)) {
      holds = height;
      best = std::move(page);
    } else {
      tooLow = height;
    }
  }
  if (!best) return false;
  bandBottoms.emplace_back(band, laidBand.top + holds);
  composed = std::move(*best);
  return true;
}

// A page's number: one more than the page before, or 1 on the first page
// that a section restarting the numbers begins (a continuous section that
// starts lower on a page restarts on the next one).
std::size_t LayoutState::NumberOf(const Page& page, bool startsSection, bool& skipsPage) const {
  skipsPage = false;
  if (pages.empty()) return 1;
  const Page& previous = pages.back().page;
  const bool newSection = previous.section != page.section;
  std::size_t number = page.section->restartPageNumbers && newSection ? 1 : previous.number + 1;
  using StartOn = Section::StartOn;
  const StartOn startOn = page.section->startOn;
  if (startsSection && newSection && startOn != StartOn::AnyPage &&
      (number % 2 == 1) != (startOn == StartOn::OddPage)) {
    skipsPage = true;
    ++number;
  }
  return number;
}

// Pages as NUMPAGES counts them: those laid out and those left out.
std::size_t LayoutState::CountShown() const {
  return pages.size() +
         static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(),
                                                [](const LaidPage& p) { return p.skipsPage; }));
}

// \linebetcol: a hairline in the middle of each gap between a band's
// columns, from the band's top to its lowest text, as LibreOffice draws it.
// The lines are drawn as the left border of an empty paragraph as tall.
void LayoutState::DrawColumnLines(ComposedPage& composed) const {
  constexpr double kHairline = 0.1;
  for (const Band& band : composed.bands) {
    const Section& section = *band.section;
    const double height = band.textBottom - band.top;
    if (!section.lineBetweenColumns || section.columns < 2 || height <= 0) continue;
    auto line = std::make_unique<LaidBlock>();
    line->height = height;
    line->lines.push_back(Line{0, height, 0, 0, {}, {}});
    line->frame = std::make_unique<ParagraphFrame>();
    line->frame->borders[kLeft] = Border{BorderStyle::Single, kHairline, 0, 0};
    const double step = ColumnWidth(section) + section.columnSpace;
    double x = section.marginLeft + section.gutter + ColumnWidth(section) + section.columnSpace / 2;
    for (std::int32_t gap = 1; gap < section.columns; ++gap, x += step) {
      composed.laid.page.items.push_back(Placement{line.get(), x, band.top, 0, 1, nullptr});
    }
    composed.laid.columnLines.push_back(std::move(line));
  }
}

ComposedPage LayoutState::ComposePage(const Cursor& start, const BandBottoms& bandBottoms) {
  Cursor cursor = start;
  const TopBlock* first = BlockAt(cursor);
  ComposedPage composed;
  LaidPage& laid = composed.laid;
  laid.start = resume;
  laid.start.cursor = cursor;
  laid.page.section = first ? first->section : Result(0).exit->section;
  laid.page.number = NumberOf(laid.page, first && first->breakBefore, laid.skipsPage);
  const Section& section = *laid.page.section;
  double top = section.marginTop;
  double pageBottom = section.pageHeight - section.marginBottom;
  PlaceStories(laid, top, pageBottom);
  pageBottom = std::max(pageBottom, top + 36);
  // Where the current band's columns end: the page's bottom unless the
  // band is balanced.
  const auto bottomOf = [&](std::size_t index) {
    double bottom = pageBottom;
    for (const auto& [band, limit] : bandBottoms) {
      if (band == index) bottom = std::min(bottom, limit);
    }
    return bottom;
  };
  double bottom = bottomOf(0);
  // The section whose columns the text fills.
  std::shared_ptr<const Section> band = laid.page.section;
  composed.bands.push_back(Band{band, top, top, top, false});
  double columnStep = ColumnWidth(section) + section.columnSpace;
  std::int32_t column = 0;
  double left = section.BodyLeft(laid.page.number);
  double y = top;
  if (first && cursor.line == 0) {
    // A first paragraph that keeps its space before at the page's top (the
    // document's start, after a break) keeps it above every column.
    const LaidBlock& opening = first->laid;
    if (opening.kind == Block::Kind::Paragraph && !opening.lines.empty() &&
        (pages.empty() || first->breakBefore || opening.pageBreakBefore)) {
      top += opening.spaceBefore;
      composed.bands.back().top = top;
    }
  }
  PageStart state = resume;
  bool more = first != nullptr;
  bool empty = true;        // nothing on the page yet
  bool columnEmpty = true;  // nothing in the column yet
  double spaceAbove = 0;    // after the paragraph just above, when one is
  std::size_t lastSegment = cursor.segment;
  // The column is full: true when text goes on in the next one of the page.
  double lowest = top;  // the lowest any column of the band reaches
  auto nextColumn = [&] {
    if (column + 1 >= band->columns) return false;
    lowest = std::max(lowest, y);
    ++column;
    left += columnStep;
    y = top;
    columnEmpty = true;
    spaceAbove = 0;
    return true;
  };
  while (more) {
    const TopBlock* item = BlockAt(cursor);
    const LaidBlock& block = item->laid;
    if (!empty && (item->breakBefore || block.pageBreakBefore) && cursor.line == 0) break;
    if (!empty && item->section != laid.page.section && cursor.line == 0 &&
        (item->section->pageWidth != section.pageWidth ||
         item->section->pageHeight != section.pageHeight)) {
      break;
    }
    if (!columnEmpty && item->columnBreakBefore && cursor.line == 0) {
      if (nextColumn()) continue;
      break;
    }
    if (item->section != band && cursor.line == 0) {
      // A section going on on the same page starts below everything above
      // it, in columns of its own.
      Band& ended = composed.bands.back();
      ended.lowest = std::max(lowest, y);
      ended.endedOnPage = true;
      band = item->section;
      top = ended.lowest;
      lowest = top;
      y = top;
      // Its columns start below the space before its first paragraph, as
      // LibreOffice's do; that paragraph keeps its place in the first one.
      if (block.kind == Block::Kind::Paragraph && !block.lines.empty() && !state.previousWasRow) {
        const DocumentTables& tables = *Result(cursor.segment).exit->tables;
        top += block.spaceBefore - SpacingOverlap(tables, spaceAbove, block.spaceBefore);
      }
      column = 0;
      left = band->BodyLeft(laid.page.number);
      columnStep = ColumnWidth(*band) + band->columnSpace;
      bottom = bottomOf(composed.bands.size());
      composed.bands.push_back(Band{band, top, top, top, false});
    }
    if (block.kind == Block::Kind::Row) {
      if (!state.previousWasRow) {
        state.headerRows.clear();
        state.collectingHeaders = true;
      }
      const bool isHeader = state.collectingHeaders && block.headerRow;
      if (!isHeader) state.collectingHeaders = false;
      if (repeatHeaderRows && columnEmpty && !isHeader && !state.headerRows.empty() &&
          state.previousWasRow) {
        for (const TopBlock* header : state.headerRows) {
          laid.page.items.push_back(Placement{&header->laid, left, y, 0, 0, nullptr});
          y += header->laid.height;
        }
      }
      const std::vector<double> starts =
          cursor.rowStarts ? *cursor.rowStarts : std::vector<double>(block.cells.size(), 0.0);
      const double frame = block.topBorder + block.verticalPadding;
      std::vector<double> mergeRoom;
      double growth = 0;
      if (!cursor.rowStarts && (InMerge(block) || !state.mergeRoom.empty())) {
        mergeRoom = state.mergeRoom;
        growth = MergeGrowth(block, NextLaid(cursor), mergeRoom);
      }
      const double needed =
          cursor.rowStarts ? frame + RemainingRoom(block, starts) : block.height + growth;
      if (y + needed <= bottom + kEpsilon || (block.keepRow && columnEmpty)) {
        std::shared_ptr<const RowSlice> rest;
        if (cursor.rowStarts) {
          rest = std::make_shared<const RowSlice>(
              RowSlice{starts, std::numeric_limits<double>::infinity(), needed});
        }
        laid.page.items.push_back(Placement{&block, left, y, 0, 0, std::move(rest), growth});
        state.mergeRoom = std::move(mergeRoom);
        y += needed;
        composed.bands.back().textBottom = std::max(composed.bands.back().textBottom, y);
      } else {
        state.mergeRoom.clear();
        // The row breaks across pages, between lines of its cells; a row
        // that must stay whole, or whose first line does not fit, moves on.
        const double room = bottom - y - frame;
        const bool lineFits = FirstLineRoom(block, starts) <= room + kEpsilon;
        if (!columnEmpty && (block.keepRow || !lineFits)) {
          if (nextColumn()) continue;
          break;
        }
        auto slice = std::make_shared<RowSlice>();
        slice->starts = starts;
        slice->limit = std::max(room, FirstLineRoom(block, starts));
        // The part ends below the last line it shows, as the rest goes on
        // the next page.
        slice->height = frame + ShownRoom(block, *slice);
        std::vector<double> next = NextStarts(block, *slice);
        // All of its content fits and only its height does not: splitting
        // such a row (one taller than its lines) gains nothing, it moves on.
        if (next.empty() && !columnEmpty) {
          if (nextColumn()) continue;
          break;
        }
        laid.page.items.push_back(Placement{&block, left, y, 0, 0, slice});
        empty = false;
        columnEmpty = false;
        lastSegment = std::max(lastSegment, cursor.segment);
        state.previousWasRow = true;
        if (!next.empty()) {
          cursor.rowStarts = std::make_shared<const std::vector<double>>(std::move(next));
          y += slice->height;  // the column's bottom, for what follows below its band
          if (nextColumn()) continue;
          break;
        }
        y += slice->height;
      }
      if (isHeader) state.headerRows.push_back(item);
      state.previousWasRow = true;
    } else {
      if (state.previousWasRow) {
        y += PreviousRowBottom(laid.page);
        spaceAbove = 0;
      }
      state.previousWasRow = false;
      state.mergeRoom.clear();
      if (block.lines.empty()) {
        more = Advance(cursor);
        continue;
      }
      // Space before a paragraph is dropped at the top of a page or column
      // the text flowed onto; the first page and pages after a break keep it.
      const bool flowedOnto = columnEmpty && (!pages.empty() || column > 0) && !item->breakBefore &&
                              !block.pageBreakBefore;
      // Where the block's own top would lie: its lines (their tops include
      // the space before and a top border) are drawn from there.
      const double overlap = columnEmpty ? 0
                                         : SpacingOverlap(*Result(cursor.segment).exit->tables,
                                                          spaceAbove, block.spaceBefore);
      const double origin = cursor.line == 0 ? y - (flowedOnto ? block.spaceBefore : overlap)
                                             : y - block.lines[cursor.line].top;
      const double lineY = origin + block.lines[cursor.line].top;
      const std::size_t end = LinesThatFit(block, cursor.line, lineY, bottom, columnEmpty);
      if (end == cursor.line ||
          (end == block.lines.size() && cursor.line == 0 && !columnEmpty && block.keepWithNext &&
           !NextStartFits(cursor, origin + block.height, bottom))) {
        if (nextColumn()) continue;
        break;
      }
      laid.page.items.push_back(Placement{&block, left, origin, cursor.line, end, nullptr});
      const Line& lastShown = block.lines[end - 1];
      Band& current = composed.bands.back();
      current.textBottom =
          std::max(current.textBottom, origin + lastShown.top + lastShown.height - lastShown.hang);
      empty = false;
      columnEmpty = false;
      lastSegment = std::max(lastSegment, cursor.segment);
      if (end < block.lines.size()) {
        cursor.line = end;
        // The column's bottom, for what follows its band: its space after
        // counts there as if the paragraph ended in the column.
        const Line& last = block.lines[end - 1];
        y = origin + last.top + last.height + block.spaceAfter;
        if (nextColumn()) continue;
        break;
      }
      // Below the block: the space after and a bottom border included.
      y = origin + block.height;
      spaceAbove = block.spaceAfter;
    }
    empty = false;
    columnEmpty = false;
    lastSegment = std::max(lastSegment, cursor.segment);
    more = Advance(cursor);
  }
  laid.lastSegment = lastSegment;
  laid.endSection = band;
  composed.bands.back().lowest = std::max(lowest, y);
  state.cursor = cursor;
  composed.next = std::move(state);
  composed.more = more;
  return composed;
}

// Whether the block after `cursor` starts (its first lines, or a row)
// above `bottom` when it follows at `y`: a paragraph kept with the next
// one moves on with it otherwise.
bool LayoutState::NextStartFits(const Cursor& cursor, double y, double bottom, int depth) {
  Cursor next = cursor;
  if (!Advance(next)) return true;
  const LaidBlock& block = BlockAt(next)->laid;
  if (block.kind == Block::Kind::Row) return y + block.height <= bottom + kEpsilon;
  if (block.lines.empty()) return true;
  // A heading kept with a heading: the pair moves on together unless both
  // and the start of what follows them fit. Long chains count as broken.
  if (block.keepWithNext && depth < kKeepChainLimit) {
    return y + block.height <= bottom + kEpsilon &&
           NextStartFits(next, y + block.height, bottom, depth + 1);
  }
  // The next paragraph starts here only with the lines its own rules let
  // it leave on the page: two with widow control, all when kept together.
  return LinesThatFit(block, 0, y + block.lines.front().top, bottom, false) > 0;
}

// The laid-out block after `cursor`; null at the end of the document.
const LaidBlock* LayoutState::NextLaid(const Cursor& cursor) {
  Cursor next = cursor;
  if (!Advance(next)) return nullptr;
  return &BlockAt(next)->laid;
}

void LayoutState::EnsurePage(std::size_t page) {
  while (pages.size() <= page && LayOutNextPage()) {
  }
}

DocumentLayout::DocumentLayout(const rtf::Document& document)
    : state_(std::make_unique<LayoutState>(document)) {
  Refresh();
}

DocumentLayout::~DocumentLayout() = default;

void DocumentLayout::Refresh() {
  LayoutState& s = *state_;
  const rtf::SegmentList& segments = s.document.Segments();
  std::vector<Slot> slots;
  slots.reserve(segments.size());
  std::size_t firstChanged = static_cast<std::size_t>(-1);
  std::unordered_map<std::uint64_t, std::shared_ptr<SegmentResult>> kept;
  std::size_t index = 0;
  for (const rtf::Segment& segment : segments) {
    Slot slot;
    slot.revision = segment.revision;
    slot.segment = &segment;
    const bool same = firstChanged == static_cast<std::size_t>(-1) && index < s.slots.size() &&
                      s.slots[index].revision == segment.revision;
    if (same) {
      slot.result = s.slots[index].result;
      slot.valid = s.slots[index].valid;
    } else {
      if (firstChanged == static_cast<std::size_t>(-1)) {
        firstChanged = index;
        for (std::size_t i = index; i < s.slots.size(); ++i) {
          if (s.slots[i].result) kept.emplace(s.slots[i].revision, s.slots[i].result);
        }
      }
      if (const auto found = kept.find(segment.revision); found != kept.end()) {
        slot.result = found->second;
      }
    }
    slots.push_back(std::move(slot));
    ++index;
  }
  if (firstChanged == static_cast<std::size_t>(-1) && slots.size() != s.slots.size()) {
    firstChanged = slots.size();
  }
  const bool initial = s.slots.empty() && s.pages.empty();
  s.slots = std::move(slots);
  if (initial) {
    s.resume = PageStart{};
    return;
  }
  if (firstChanged == static_cast<std::size_t>(-1)) return;
  s.tailValid = false;
  s.Invalidate(firstChanged);
}

void DocumentLayout::SetRepeatHeaderRows(bool repeat) {
  LayoutState& s = *state_;
  if (s.repeatHeaderRows == repeat) return;
  s.repeatHeaderRows = repeat;
  s.pages.clear();
  s.resume = PageStart{};
  s.complete = false;
}

std::size_t DocumentLayout::PageCount() {
  LayoutState& s = *state_;
  while (s.LayOutNextPage()) {
  }
  return std::max<std::size_t>(s.pages.size(), 1);
}

PageSize DocumentLayout::PageSizeOf(std::size_t page) {
  LayoutState& s = *state_;
  s.EnsurePage(page);
  if (s.pages.empty()) {
    const Section& section = *s.Result(0).exit->section;
    return PageSize{section.pageWidth, section.pageHeight};
  }
  const Section& section = *s.pages[std::min(page, s.pages.size() - 1)].page.section;
  return PageSize{section.pageWidth, section.pageHeight};
}

namespace {

bool NeedsPageCount(const std::vector<Placement>& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const Placement& item) { return item.block->showsPageCount; });
}

}  // namespace

void DocumentLayout::DrawPage(cairo_t* cr, std::size_t page) {
  LayoutState& s = *state_;
  s.EnsurePage(page);
  if (page >= s.pages.size()) {
    const PageSize size = PageSizeOf(page);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  const Page& shown = s.pages[page].page;
  std::size_t count = s.CountShown();
  if (NeedsPageCount(shown.header) || NeedsPageCount(shown.footer) || NeedsPageCount(shown.items)) {
    PageCount();
    count = s.CountShown();
  }
  cairo_save(cr);
  CairoSink sink(cr);
  PaintPage(s.pages[page].page, count, s.shaper, sink);
  cairo_restore(cr);
}

std::vector<TextBox> DocumentLayout::TextsOf(std::size_t page) {
  LayoutState& s = *state_;
  s.EnsurePage(page);
  if (page >= s.pages.size()) return {};
  RecordingSink sink;
  PaintPage(s.pages[page].page, s.CountShown(), s.shaper, sink);
  return sink.texts;
}

std::vector<RuleBox> DocumentLayout::RulesOf(std::size_t page) {
  LayoutState& s = *state_;
  s.EnsurePage(page);
  if (page >= s.pages.size()) return {};
  RecordingSink sink;
  PaintPage(s.pages[page].page, s.CountShown(), s.shaper, sink);
  return sink.rules;
}

std::size_t DocumentLayout::PagesLaidOut() const {
  return state_->pages.size();
}

bool DocumentLayout::LaidOutToEnd() const {
  return state_->complete;
}

std::size_t DocumentLayout::BlocksLaidOut() const {
  return state_->blocksLaidOut;
}

}  // namespace zn::layout
