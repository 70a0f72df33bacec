/*
 * Paints a laid-out page: PaintPage walks header, body and footer, and the block painters recurse
 * through rows, cells, paragraphs and text boxes, sending finished coordinates to a PageSink.
 * CairoSink draws fills, highlights, underlines and pictures that are not in front at once, but
 * holds glyphs, border lines and front pictures until Flush, which puts them on top in that order.
 * The painted boxes must therefore stay alive until the flush, and the cairo context until the
 * sink is destroyed. RecordingSink notes rules and texts as plain boxes instead of drawing them.
 */
#include "docserver/layout/PagePainter.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string_view>
#include <tuple>

#include "docserver/layout/SymbolFont.h"

namespace zn::layout {
namespace {

// Pictures larger than this are drawn as their frame only.
constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
// Both limits count: 20000 by 2000 is exactly 40,000,000 pixels and passes, while 20000 by 2001 is
// refused although each side is allowed.
constexpr std::uint32_t kMaxPictureSide = 20000;

// Declared ahead because the painters are mutually recursive: a text box or a cell paints its
// blocks through PaintBlock, which leads back to paragraphs and rows.
void PaintBlock(const LaidBlock& block, double x, double y, std::size_t firstLine,
                std::size_t endLine, const Page& page, std::size_t pageCount, TextShaper& shaper,
                PageSink& sink);

// The lines are centred on the rectangle's own edges, unlike those of PaintCellBorders. Sides that
// are not visible send nothing to the sink.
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

// A cell's lines between rows lie below the rows' boundary, inside the row
// under it, as the rows leave room for them there; the lines between
// columns are centred on theirs.
void PaintCellBorders(const Borders& borders, const std::array<Color, 4>& colors, double left,
                      double top, double right, double bottom, PageSink& sink) {
  // If BorderRoom gives 1 for a border, a row starting at 100 has its top line centred at 100.5.
  // The row above, ending at 100, puts an equal bottom line at 100.5 too, so the two coincide and
  // CairoSink can join them into one.
  if (borders[kTop].Visible()) {
    const double at = top + BorderRoom(borders[kTop]) / 2;
    sink.Rule(left, at, right, at, borders[kTop], colors[kTop]);
  }
  if (borders[kBottom].Visible()) {
    const double at = bottom + BorderRoom(borders[kBottom]) / 2;
    sink.Rule(left, at, right, at, borders[kBottom], colors[kBottom]);
  }
  if (borders[kLeft].Visible()) sink.Rule(left, top, left, bottom, borders[kLeft], colors[kLeft]);
  if (borders[kRight].Visible()) {
    sink.Rule(right, top, right, bottom, borders[kRight], colors[kRight]);
  }
}

// Page numbers and counts are shaped here because their digits depend on the page being painted.
// The work is done on a copy, so the laid line stays as it was and can be painted again on another
// page. Runs after the number keep their laid positions, whatever width the digits turn out to
// have.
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
  // Pictures in the line stand on the baseline, so their top is the baseline less their height;
  // the sink adds the box's own x.
  for (const PictureBox& box : line.pictures) sink.Image(box, x, baseline - box.height);
}

// Floating pictures at their offsets from the column or paragraph (the
// block's corner), the page's margins or its edges.
// A text box: its frame, and its paragraphs inside the insets.
void PaintTextBox(const PictureBox& box, double left, double top, const Page& page,
                  std::size_t pageCount, TextShaper& shaper, PageSink& sink) {
  // Needs box.text to be set, which PaintFloating checks before calling.
  if (box.picture.framed) {
    Borders borders;
    borders.fill(Border{BorderStyle::Single, 0.75, 0, 0});
    PaintBorders(borders, {}, left, top, left + box.width, top + box.height, sink);
  }
  double y = top + box.picture.insetY;
  for (const LaidBlock& laid : *box.text) {
    // A row counts as one line here, as in PaintRow. The blocks are stacked by their laid heights,
    // and nothing clips them at the height of the box.
    const std::size_t end = laid.kind == Block::Kind::Row ? 1 : laid.lines.size();
    PaintBlock(laid, left + box.picture.insetX, y, 0, end, page, pageCount, shaper, sink);
    y += laid.height;
  }
}

// Runs before the paragraph's shading and lines are sent, so what is drawn at once here lies under
// them.
void PaintFloating(const LaidBlock& block, double x, double y, const Page& page,
                   std::size_t pageCount, TextShaper& shaper, PageSink& sink) {
  // Picks the origin of one axis: 0 for the page's edge, the margin, or the block's own corner for
  // the other anchors. The two axes are resolved separately, so a picture can hang from the page
  // across and from its paragraph down.
  const auto origin = [](Anchor anchor, double own, double margin) {
    if (anchor == Anchor::Page) return 0.0;
    if (anchor == Anchor::Margin) return margin;
    return own;
  };
  const double marginLeft = page.section ? page.section->marginLeft : x;
  const double marginTop = page.section ? page.section->marginTop : y;
  for (const PictureBox& box : block.floating) {
    const double left = origin(box.picture.anchorX, x, marginLeft);
    const double top = origin(box.picture.anchorY, y, marginTop);
    if (box.text) {
      // The horizontal offset is added here for a text box but not for a picture, since DrawImage
      // adds box.x itself. Adding it in both places would shift pictures twice.
      PaintTextBox(box, left + box.x, top + box.top, page, pageCount, shaper, sink);
    } else {
      sink.Image(box, left, top + box.top);
    }
  }
}

// Paints the lines from firstLine up to but not including endLine. y is the block's origin, not
// the first painted line's top: to continue at a line whose top is 28 on a page position of 72, y
// has to be 44.
void PaintParagraph(const LaidBlock& block, double x, double y, std::size_t firstLine,
                    std::size_t endLine, const Page& page, std::size_t pageCount,
                    TextShaper& shaper, PageSink& sink) {
  endLine = std::min(endLine, block.lines.size());
  if (firstLine >= endLine) return;
  // Floating pictures go with the first line, so a paragraph broken over pages shows them once, on
  // the page where it begins.
  if (firstLine == 0) PaintFloating(block, x, y, page, pageCount, shaper, sink);
  const ParagraphFrame* frame = block.frame.get();
  double top = y + block.lines[firstLine].top;
  double bottom = y + block.lines[endLine - 1].top + block.lines[endLine - 1].height;
  // The frame's extra reach belongs to the paragraph's real start and end; at a page break the
  // shading stops at the lines themselves.
  if (frame && firstLine == 0) top -= frame->reachUp;
  if (frame && endLine == block.lines.size()) bottom += frame->reachDown;
  if (frame && frame->hasShading) {
    sink.Fill(x + frame->left, top, frame->right - frame->left, bottom - top, frame->shading);
  }
  for (std::size_t i = firstLine; i < endLine; ++i) {
    PaintLine(block.lines[i], x, y + block.lines[i].top, page, pageCount, shaper, sink);
  }
  if (!frame) return;
  // A copy, because the frame belongs to the whole paragraph while the open edges depend on this
  // part: where the paragraph is broken, no line closes it.
  Borders borders = frame->borders;
  if (firstLine > 0) borders[kTop] = Border{};
  if (endLine < block.lines.size()) borders[kBottom] = Border{};
  // The border stands off from the shading by its space. Without a visible top or bottom line, the
  // side lines end level with the shading.
  const double frameTop = top - (borders[kTop].Visible() ? borders[kTop].space : 0);
  const double frameBottom = bottom + (borders[kBottom].Visible() ? borders[kBottom].space : 0);
  PaintBorders(borders, frame->borderColor, x + frame->left, frameTop, x + frame->right,
               frameBottom, sink);
}

// Vertical merges seen from one row on a page: the height each cell's
// merge spans from this row down, and whether the merge goes on below it.
struct MergeSpans {
  // Indexed like the row's cells. It stays 0 where no merge begins, which PaintRow takes as
  // nothing to realign.
  std::vector<double> height;
  // Counts rows on the same page only, so a merge that continues on the next page is false here
  // and keeps its bottom line at the break.
  std::vector<bool> goesOn;
  bool firstOnPage = false;  // no row of the table above it on this page
};

// Works in three passes over the cells: backgrounds, contents, borders. Content reaching into a
// neighbouring cell is thus not covered by that cell's background. slice is null for an unbroken
// row and merges is null for a nested one; y is the top of the part being painted.
void PaintRow(const LaidBlock& row, double x, double y, const RowSlice* slice, double growth,
              const MergeSpans* merges, const Page& page, std::size_t pageCount, TextShaper& shaper,
              PageSink& sink) {
  const double height = (slice ? slice->height : row.height) + growth;
  for (const LaidCell& cell : row.cells) {
    if (cell.look->mergedAway) continue;
    if (cell.look->hasBackground) {
      sink.Fill(x + cell.left, y, cell.right - cell.left, height, cell.look->background);
    }
  }
  // Cells merged away are skipped but still counted, since the slice's starts and the merge spans
  // are looked up by cell index.
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    const LaidCell& cell = row.cells[c];
    // The amount of the cell's content that lies before this part. With y 72, top border 1,
    // padding 2 and a start of 120, top becomes -45, so content at offset 120 lands at 75, just
    // inside the part.
    if (cell.look->mergedAway) continue;
    // A part of a broken row shows its lines from the top of the part.
    const double start = slice && c < slice->starts.size() ? slice->starts[c] : 0;
    double top = slice ? y + row.topBorder + cell.padTop - start : y + cell.contentTop;
    // A row grown for a merge keeps its cells' content aligned in it.
    if (cell.look->valign == VAlign::Center) top += growth / 2;
    if (cell.look->valign == VAlign::Bottom) top += growth;
    if (merges && !slice && c < merges->height.size() && merges->height[c] > row.height) {
      // The first cell of a vertical merge aligns its content in the whole span.
      const double room =
          merges->height[c] - row.topBorder - cell.padTop - cell.padBottom - cell.contentHeight;
      top = y + row.topBorder + cell.padTop +
            (cell.look->valign == VAlign::Center   ? std::max(0.0, room / 2)
             : cell.look->valign == VAlign::Bottom ? std::max(0.0, room)
                                                   : 0);
    }
    // For a broken row only the blocks SlicedBlocks returns are visited; otherwise the whole cell
    // is.
    const auto [firstBlock, endBlock] =
        slice ? SlicedBlocks(cell, start, slice->limit)
              : std::pair<std::size_t, std::size_t>{0, cell.content.size()};
    for (std::size_t i = firstBlock; i < endBlock; ++i) {
      const LaidBlock& inner = cell.content[i];
      std::size_t first = 0, end = inner.kind == Block::Kind::Row ? 1 : inner.lines.size();
      if (slice) std::tie(first, end) = SliceLines(cell, i, start, slice->limit);
      // An end of 0 means the nested row is not in this part. Paragraphs need no such test,
      // because PaintParagraph returns on an empty range.
      if (inner.kind == Block::Kind::Row && end == 0) continue;
      PaintBlock(inner, x + cell.contentLeft, top + inner.offset, first, end, page, pageCount,
                 shaper, sink);
    }
  }
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    const LaidCell& cell = row.cells[c];
    if (cell.look->mergedAway) continue;
    // Copied because lines are dropped according to the page, while the look has to stay as laid
    // out.
    Borders borders = cell.look->borders;
    // Cells a vertical merge continues show no line between them, except
    // where the merge goes on at the top of a page.
    if (cell.look->vmerge == Merge::Continue && !(merges && merges->firstOnPage)) {
      borders[kTop] = Border{};
    }
    // The line below a merge is left to the last of its cells on the page.
    if (merges && c < merges->goesOn.size() && merges->goesOn[c]) borders[kBottom] = Border{};
    PaintCellBorders(borders, cell.look->borderColor, x + cell.left, y, x + cell.right, y + height,
                     sink);
  }
}

void PaintBlock(const LaidBlock& block, double x, double y, std::size_t firstLine,
                std::size_t endLine, const Page& page, std::size_t pageCount, TextShaper& shaper,
                PageSink& sink) {
  // The line range is ignored for a row: it is painted whole, without slice, growth or merge
  // spans. Rows placed directly on a page do not come this way; PaintPage hands them to PaintRow
  // with all three.
  if (block.kind == Block::Kind::Row) {
    PaintRow(block, x, y, nullptr, 0, nullptr, page, pageCount, shaper, sink);
  } else {
    PaintParagraph(block, x, y, firstLine, endLine, page, pageCount, shaper, sink);
  }
}

// A reading position in bytes it does not own; the data must outlast the cairo call that reads
// through it.
struct ReadState {
  std::string_view data;
  std::size_t at = 0;
};

// Cairo wants exactly `length` bytes or an error, so a short remainder fails without a partial
// copy. The subtraction cannot wrap, as `at` advances only by amounts that were found to fit.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* state = static_cast<ReadState*>(closure);
  if (state->data.size() - state->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, state->data.data() + state->at, length);
  state->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The caller must have checked that four bytes follow `at`. The cast to unsigned char keeps bytes
// above 0x7F from being sign-extended into the higher ones. Bytes 00 00 02 80 give 640.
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
  // The 24 bytes are the signature (8), the first chunk's length (4), its type (4), and the width
  // and height (4 each). PNG requires IHDR to come first, which is why the sizes can be read at
  // the fixed offsets 16 and 20.
  if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") {
    return false;
  }
  const std::uint32_t width = BigEndian32(png, 16);
  const std::uint32_t height = BigEndian32(png, 20);
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         std::uint64_t{width} * height <= kMaxPicturePixels;
}

struct JpegErrors {
  // Must stay the first member: libjpeg hands back a pointer to the manager, and error_exit casts
  // it to the whole JpegErrors.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  // Kept here, not in a local: locals changed after setjmp are undefined
  // after the jump back.
  cairo_surface_t* surface = nullptr;
};

// A JPEG decoded into an image surface; null for broken data or a size past
// the limits, which is checked before any pixel is decoded.
cairo_surface_t* DecodeJpeg(const std::string& data) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  // libjpeg's standard handler ends the process, and error_exit must not return to the library.
  // The jump leads back to the setjmp below, so it may be taken only while DecodeJpeg is running.
  errors.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
  };
  // Replaced so that warnings about damaged pictures are not printed to stderr.
  errors.manager.output_message = [](j_common_ptr) {};
  std::vector<unsigned char> row;  // before the jump point: a jump back skips no destructor
  // setjmp returns 0 when first passed and 1 after an error in one of the libjpeg calls below. The
  // surface exists only if the error came late enough, hence the null test.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (errors.surface != nullptr) cairo_surface_destroy(errors.surface);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxPictureSide ||
      info.image_height > kMaxPictureSide ||
      std::uint64_t{info.image_width} * info.image_height > kMaxPicturePixels) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Has to be set after the header is read, which fills in the defaults, and before decompression
  // starts. The three bytes per pixel assumed below depend on it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // Stored in errors straight away, so that an error during decoding can still release it.
  errors.surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                 static_cast<int>(info.output_height));
  cairo_surface_t* surface = errors.surface;
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  row.resize(std::size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    unsigned char* rows[] = {row.data()};
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const std::size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    // Rows are found by the stride, since cairo may pad them beyond four bytes per pixel.
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + y * static_cast<std::size_t>(stride));
    for (std::size_t x = 0; x < info.output_width; ++x) {
      // Cairo's RGB24 is a 32-bit value in the machine's byte order with red above green above
      // blue; the top byte is unused. Red 255, green 128, blue 0 becomes 0xFFFF8000.
      out[x] = 0xFF000000u | (std::uint32_t{row[3 * x]} << 16) |
               (std::uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Cairo must be told of pixels written behind its back, or it may go on using what it cached.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Looks down from the row at `index` through the rows directly following in the same list. Cells
// are matched by index, and a merge ends at the first row whose cell does not continue it, or at a
// block that is not a row. A first cell in a row of 20, followed by continuing rows of 15 grown by
// 5 and of 30, spans 70.
MergeSpans MergesFrom(const std::vector<Placement>& items, std::size_t index) {
  const LaidBlock& row = *items[index].block;
  MergeSpans merges;
  merges.height.assign(row.cells.size(), 0);
  merges.goesOn.assign(row.cells.size(), false);
  merges.firstOnPage = index == 0 || items[index - 1].block->kind != Block::Kind::Row;
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    if (row.cells[c].look->vmerge == Merge::None) continue;
    double span =
        (items[index].slice ? items[index].slice->height : row.height) + items[index].growth;
    for (std::size_t next = index + 1; next < items.size(); ++next) {
      const LaidBlock& below = *items[next].block;
      if (below.kind != Block::Kind::Row || c >= below.cells.size() ||
          below.cells[c].look->vmerge != Merge::Continue) {
        break;
      }
      // Set for a continuing cell as well as a first one, so that each of them but the last leaves
      // out its bottom line.
      merges.goesOn[c] = true;
      span += (items[next].slice ? items[next].slice->height : below.height) + items[next].growth;
    }
    // A continuing cell keeps height 0, and PaintRow leaves its content where it is.
    if (row.cells[c].look->vmerge == Merge::First) merges.height[c] = span;
  }
  return merges;
}

}  // namespace

// Needs page.section to be set. The white ground goes first, as a later fill would cover what was
// drawn. The sink is not flushed here: with CairoSink that must happen before the cairo page is
// ended, or the held glyphs and lines miss their page.
void PaintPage(const Page& page, std::size_t pageCount, TextShaper& shaper, PageSink& sink) {
  sink.Fill(0, 0, page.section->pageWidth, page.section->pageHeight, Color{1, 1, 1});
  for (const auto* list : {&page.header, &page.items, &page.footer}) {
    for (std::size_t k = 0; k < list->size(); ++k) {
      const Placement& item = (*list)[k];
      if (item.block->kind == Block::Kind::Row) {
        const MergeSpans merges = MergesFrom(*list, k);
        PaintRow(*item.block, item.x, item.y, item.slice.get(), item.growth, &merges, page,
                 pageCount, shaper, sink);
        continue;
      }
      PaintBlock(*item.block, item.x, item.y, item.firstLine, item.endLine, page, pageCount, shaper,
                 sink);
    }
  }
}

// The context is borrowed without taking a reference. Hinting is off because hinted metrics are
// rounded to device pixels, which would not agree with the fractional positions of the layout.
// Cairo copies the options, so they can be destroyed at once.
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

// Draws what is still held, so the cairo context and the painted boxes have to be alive at this
// point.
CairoSink::~CairoSink() {
  Flush();
}

// Border lines go over the text, and front pictures over both. The lists are emptied, so a second
// call draws nothing and the sink can go on to another page.
void CairoSink::Flush() {
  ShowGlyphs();
  StrokeRules();
  for (const FrontPicture& picture : front_) DrawImage(*picture.box, picture.x, picture.top);
  front_.clear();
}

// All glyphs lie in one array, and a batch stores only where its share ends. Ends of 5 and 12 draw
// glyphs 0 to 4 and then 5 to 11.
void CairoSink::ShowGlyphs() {
  std::size_t begin = 0;
  for (const GlyphBatch& batch : batches_) {
    cairo_set_source_rgb(cr_, batch.key.color.r, batch.key.color.g, batch.key.color.b);
    cairo_set_font_face(cr_, batch.key.face);
    cairo_set_font_size(cr_, batch.key.size);
    const int count = static_cast<int>(batch.end - begin);
    // No clusters means the batch has no text of its own. Otherwise text and clusters must account
    // for all its bytes and glyphs, or cairo reports an error that stops further drawing on the
    // context.
    if (batch.clusters.empty()) {
      cairo_show_glyphs(cr_, glyphs_.data() + begin, count);
    } else {
      cairo_show_text_glyphs(cr_, batch.text.data(), static_cast<int>(batch.text.size()),
                             glyphs_.data() + begin, count, batch.clusters.data(),
                             static_cast<int>(batch.clusters.size()), cairo_text_cluster_flags_t{});
    }
    begin = batch.end;
  }
  batches_.clear();
  glyphs_.clear();
}

std::size_t CairoSink::RuleLineHash::operator()(const RuleLine& line) const {
  const auto mix = [](std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  };
  std::size_t seed = std::hash<double>()(line.at);
  seed = mix(seed, std::hash<double>()(line.width));
  seed = mix(seed, static_cast<std::size_t>(line.style) * 2 + (line.vertical ? 1 : 0));
  // Different colours can give the same sum, as (0, 1, 0) and (1, 0.5, 0) both give 2. That costs
  // a collision, not a wrong match, as long as equality compares the colours themselves.
  return mix(seed, std::hash<float>()(line.color.r + 2 * line.color.g + 4 * line.color.b));
}

// Gathers pieces by line and look; nothing is drawn until StrokeRules. Lines must run along an
// axis: whatever is not exactly horizontal is kept as vertical at its smaller x. Swapping the ends
// first makes from no larger than to, which the joining relies on.
void CairoSink::Rule(double x0, double y0, double x1, double y1, const Border& border,
                     const Color& color) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const bool horizontal = y0 == y1;
  const RuleLine line{border.style, border.width, color, !horizontal, horizontal ? y0 : x0};
  const Stretch stretch = horizontal ? Stretch{x0, x1} : Stretch{y0, y1};
  std::vector<Stretch>& stretches = rules_[line];
  // Cells come in order, so a piece mostly goes on from the one before.
  if (!stretches.empty() && stretch.from >= stretches.back().from &&
      stretch.from <= stretches.back().to + 1e-6) {
    // A piece 0 to 100 followed by 100 to 150 becomes 0 to 150. The maximum matters when the new
    // piece lies wholly inside the old one.
    stretches.back().to = std::max(stretches.back().to, stretch.to);
    return;
  }
  // A piece that starts earlier or leaves a gap gets its own entry; StrokeLine sorts these and
  // joins them later.
  stretches.push_back(stretch);
}

// The pieces of one line joined where they touch or overlap, each drawn once.
void CairoSink::StrokeLine(const RuleLine& line, std::vector<Stretch>& stretches) {
  // Sorted by start, the pieces can be joined in one pass: 40 to 90, 0 to 50 and 120 to 130 become
  // 0 to 90 and 120 to 130. This only adds to the current path; StrokeRules strokes it. Joining
  // also lets a dash pattern run through instead of starting anew at each cell.
  std::sort(stretches.begin(), stretches.end(),
            [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
  const auto segment = [&](double offset, const Stretch& stretch) {
    if (line.vertical) {
      cairo_move_to(cr_, line.at + offset, stretch.from);
      cairo_line_to(cr_, line.at + offset, stretch.to);
    } else {
      cairo_move_to(cr_, stretch.from, line.at + offset);
      cairo_line_to(cr_, stretch.to, line.at + offset);
    }
  };
  for (std::size_t k = 0; k < stretches.size();) {
    Stretch joined = stretches[k];
    for (++k; k < stretches.size() && stretches[k].from <= joined.to + 1e-6; ++k) {
      joined.to = std::max(joined.to, stretches[k].to);
    }
    // Two lines, each of the full width, with a gap of one width between them. At width 0.5 they
    // cover -0.75 to -0.25 and 0.25 to 0.75 around the position.
    if (line.style == BorderStyle::Double) {
      segment(-line.width, joined);
      segment(line.width, joined);
    } else {
      segment(0, joined);
    }
  }
}

void CairoSink::StrokeRules() {
  if (rules_.empty()) return;
  // Same look, then the same line (horizontal by y, vertical by x): the
  // output does not depend on the order the cells came in.
  std::vector<std::pair<const RuleLine, std::vector<Stretch>>*> lines;
  // The pointers stay good because nothing is added to rules_ before it is cleared at the end.
  lines.reserve(rules_.size());
  for (auto& entry : rules_) lines.push_back(&entry);
  const auto order = [](const RuleLine& a) {
    // Style, width and colour must lead: the loop below takes neighbours of the same look as one
    // group and would split a look whose lines were scattered.
    return std::tie(a.style, a.width, a.color.r, a.color.g, a.color.b, a.vertical, a.at);
  };
  std::sort(lines.begin(), lines.end(),
            [&](const auto* a, const auto* b) { return order(a->first) < order(b->first); });
  const auto sameLook = [](const RuleLine& a, const RuleLine& b) {
    return a.style == b.style && a.width == b.width && a.color == b.color;
  };
  // Keeps the dash, cap and width set here from reaching later strokes, such as underlines.
  cairo_save(cr_);
  for (std::size_t i = 0; i < lines.size();) {
    const RuleLine& first = lines[i]->first;
    const double width = first.width;
    cairo_set_source_rgb(cr_, first.color.r, first.color.g, first.color.b);
    cairo_set_line_width(cr_, width);
    // Square caps lengthen a line by half its width at both ends, which closes the corners where
    // borders meet.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    cairo_set_dash(cr_, nullptr, 0, 0);
    if (first.style == BorderStyle::Dotted || first.style == BorderStyle::Dashed) {
      // A single dash length serves for both mark and gap: a dashed line of width 0.5 has marks
      // and gaps of 1.5. The caps must be butt here, since square ones would add a full width to
      // each mark and close the gaps of a dotted line.
      const double dash = first.style == BorderStyle::Dotted ? width : 3 * width;
      cairo_set_dash(cr_, &dash, 1, 0);
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    }
    for (; i < lines.size() && sameLook(lines[i]->first, first); ++i) {
      StrokeLine(lines[i]->first, lines[i]->second);
    }
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
  rules_.clear();
}

// Without a text of their own, a PDF's symbol glyphs would read as the
// Unicode characters the symbol face maps them from; office programs give
// the symbol font's codes instead, and readers and searches expect those.
void CairoSink::AddSymbolText(const GlyphRun& run, GlyphBatch& batch) {
  const std::vector<std::string> codes = SymbolFontText(run.text, run.symbolText);
  if (codes.size() == run.glyphs.size()) {
    for (const std::string& code : codes) {
      batch.text += code;
      batch.clusters.push_back({static_cast<int>(code.size()), 1});
    }
    return;
  }
  // Characters shaped into more glyphs or fewer: the run's text as a whole.
  const std::size_t before = batch.text.size();
  for (const std::string& code : codes) batch.text += code;
  // One cluster ties the combined bytes to all the run's glyphs, for instance three codes to two
  // glyphs, so the counts still add up for cairo.
  batch.clusters.push_back(
      {static_cast<int>(batch.text.size() - before), static_cast<int>(run.glyphs.size())});
}

namespace {

// Whether `text` accounts for exactly `glyphs` glyphs: a run whose text
// does not is drawn without it rather than with a wrong one.
bool CoversGlyphs(const RunText* text, std::size_t glyphs) {
  if (text == nullptr) return false;
  std::size_t covered = 0;
  for (const RunText::Cluster& cluster : text->clusters) {
    covered += static_cast<std::size_t>(cluster.glyphs);
  }
  return covered == glyphs;
}

}  // namespace

// The highlight is filled at once while the glyphs wait for Flush, so no run's highlight can cover
// the letters of another. Underlines and strikes are also stroked at once and lie beneath the
// glyphs.
void CairoSink::Glyphs(const GlyphRun& run, double x, double baseline, double top) {
  (void)top;
  const double left = x + run.x;
  const double y = baseline + run.baseline;
  if (run.hasHighlight) {
    // Face measures are fractions of the font size: ascent 0.9 and descent 0.2 at size 10 give a
    // band starting 9 above the baseline and 11 high.
    Fill(left, y - run.face->ascent * run.size, run.width,
         (run.face->ascent + run.face->descent) * run.size, run.highlight);
  }
  if (!run.glyphs.empty()) {
    // Only runs in a row share a batch: the PDF then holds the text in
    // reading order, and a text extractor joins "bold," across the fonts.
    const bool symbol = run.symbolText != SymbolText::None;
    const bool ligated = !symbol && CoversGlyphs(run.exactText.get(), run.glyphs.size());
    // The last part tells whether the run brings text. Runs with and without must not share a
    // batch, because its clusters would then cover only some of its glyphs.
    const GlyphKey key{run.face->cairo, run.size, run.color, symbol || ligated};
    if (batches_.empty() || !(batches_.back().key == key)) batches_.push_back({key, 0, {}, {}});
    for (const GlyphRun::Glyph& glyph : run.glyphs) {
      glyphs_.push_back(cairo_glyph_t{glyph.id, left + glyph.x, y});
    }
    // Moved on for each run that joins the batch; ShowGlyphs takes it as the start of the next
    // one.
    batches_.back().end = glyphs_.size();
    if (symbol) AddSymbolText(run, batches_.back());
    if (ligated) {
      GlyphBatch& batch = batches_.back();
      batch.text += run.exactText->text;
      for (const RunText::Cluster& cluster : run.exactText->clusters) {
        batch.clusters.push_back({cluster.bytes, cluster.glyphs});
      }
    }
  }
  if (run.underline == Underline::None && !run.strike) return;
  cairo_set_source_rgb(cr_, run.color.r, run.color.g, run.color.b);
  auto stroke = [&](double at, double thickness) {
    cairo_set_line_width(cr_, thickness);
    cairo_move_to(cr_, left, at);
    cairo_line_to(cr_, left + run.width, at);
    cairo_stroke(cr_);
  };
  // The minimum keeps the line of small text from becoming too thin to see.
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
      // The dash is taken back after the stroke because there is no save and restore around it;
      // otherwise the strike below and later strokes would be dashed as well.
      cairo_set_dash(cr_, &dash, 1, 0);
      stroke(under, thickness);
      cairo_set_dash(cr_, nullptr, 0, 0);
      break;
    }
    case Underline::Single:
    case Underline::Words:
      stroke(under, thickness);
      break;
    case Underline::Thick:
      // Twice as thick but moved down by half a thickness, so its upper edge stays where a single
      // underline has it and it grows away from the letters.
      stroke(under + thickness / 2, thickness * 2);
      break;
    case Underline::Dashed: {
      const double dashes[] = {thickness * 4, thickness * 2};
      cairo_set_dash(cr_, dashes, 2, 0);
      stroke(under, thickness);
      cairo_set_dash(cr_, nullptr, 0, 0);
      break;
    }
    case Underline::Wave:
      StrokeWave(left, left + run.width, under, thickness);
      break;
  }
  if (run.strike) stroke(y - run.face->strikePosition * run.size, thickness);
}

// A thin wavy line along y from x0 to x1, its waves a few underline
// thicknesses long and high. Filled as a band rather than stroked: a PDF
// viewer widens a stroke thinner than a pixel into a solid line.
void CairoSink::StrokeWave(double x0, double x1, double y, double thickness) {
  // With a thickness of 0.5, half a wave is 1.875 long and the control points lie 0.65 off the
  // line. A cubic curve with both control points at one height reaches three quarters of it, here
  // about 0.49.
  const double half = std::max(thickness * 3.75, 0.75);  // half a wave's length
  const double height = thickness * 1.3;                 // of the curve's control points
  const double band = std::max(thickness * 0.35, 0.2) / 2;
  // Bounded: a run is never wider than a page, and waves are at least 0.75 pt.
  std::vector<double> ends;
  // The last piece is cut at x1: a run 5 wide with halves of 1.875 ends its pieces at 1.875, 3.75
  // and 5. The small tolerance avoids a sliver left by rounding.
  for (double x = x0; x < x1 - 1e-6; x += half) ends.push_back(std::min(x + half, x1));
  auto wave = [&](double offset, bool forward) {
    const std::size_t count = ends.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = forward ? k : count - 1 - k;
      const double from = i == 0 ? x0 : ends[i - 1];
      const double to = ends[i];
      // The bend follows the piece's place from the left, not the order of drawing, so the edge
      // drawn backwards runs parallel to the other one.
      const double up = i % 2 == 0 ? -1 : 1;
      const double a = forward ? from : to, b = forward ? to : from;
      cairo_curve_to(cr_, a + (b - a) / 3, y + offset + up * height, a + 2 * (b - a) / 3,
                     y + offset + up * height, b, y + offset);
    }
  };
  // The outline goes right along the upper edge, steps down by the band's height and returns along
  // the lower edge. For a run without width there are no pieces, and x0 stands in for the missing
  // end.
  cairo_move_to(cr_, x0, y - band);
  wave(-band, true);
  cairo_line_to(cr_, ends.empty() ? x0 : ends.back(), y + band);
  wave(band, false);
  cairo_close_path(cr_);
  cairo_fill(cr_);
}

void CairoSink::Image(const PictureBox& box, double x, double top) {
  if (box.picture.floating && !box.picture.behindText) {
    // Only the box's address is kept, so the box must not move or be destroyed before Flush.
    // Floating pictures behind the text are drawn at once instead, and the glyphs then land on
    // top.
    front_.push_back(FrontPicture{&box, x, top});
    return;
  }
  DrawImage(box, x, top);
}

void CairoSink::DrawImage(const PictureBox& box, double x, double top) {
  const double left = x + box.x;
  cairo_surface_t* image = nullptr;
  if (box.picture.image && box.picture.jpeg) image = DecodeJpeg(*box.picture.image);
  // The size is checked first because cairo would allocate the full picture while reading it.
  if (box.picture.image && !box.picture.jpeg && PngSizeAcceptable(*box.picture.image)) {
    ReadState state{*box.picture.image, 0};
    image = cairo_image_surface_create_from_png_stream(ReadPng, &state);
    // Cairo returns an error surface rather than null on failure, and that one has to be destroyed
    // too.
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
    // Maps the picture's pixels onto the box: 144 pixels across a box 72 wide are scaled by 0.5.
    // The rectangle below is therefore given in pixels.
    cairo_scale(cr_, box.width / width, box.height / height);
    cairo_set_source_surface(cr_, image, 0, 0);
    // Scaled up, the picture's edges keep its own colours instead of fading out.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, width, height);
    cairo_fill(cr_);
  } else {
    // A thin grey frame takes the place of a picture that is absent, could not be decoded, is past
    // the limits, or has a box without width or height.
    cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr_, 0.5);
    cairo_rectangle(cr_, left, top, box.width, box.height);
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
  if (image != nullptr) cairo_surface_destroy(image);
}

// Keeps the line as it was sent, without the joining CairoSink does and without its colour.
void RecordingSink::Rule(double x0, double y0, double x1, double y1, const Border& border,
                         const Color&) {
  rules.push_back(RuleBox{x0, y0, x1, y1, border.width});
}

// Runs without glyphs leave no box. The offsets are added as in CairoSink::Glyphs, so the recorded
// place is the one where the text would be drawn.
void RecordingSink::Glyphs(const GlyphRun& run, double x, double baseline, double top) {
  if (run.glyphs.empty()) return;
  texts.push_back(TextBox{x + run.x, top, baseline + run.baseline, run.width, run.size, run.text});
}

}  // namespace zn::layout
