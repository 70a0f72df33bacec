// Pages of a document held by the editing engine, laid out from the same
// bytes, lazily and page by page. Results are kept per source segment: after
// an edit only the segments whose bytes changed are read and laid out again,
// and pagination restarts at the first page they touch.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "docserver/rtf/RtfDocument.h"

namespace zn::layout {

struct PageSize {
  double width = 0, height = 0;
};  // in points (1/72 inch)

// Where the layout put a piece of text or a border line, in points from the
// page's top-left corner.
struct TextBox {
  double x = 0, top = 0, baseline = 0, width = 0, size = 0;
  std::string text;  // UTF-8, the words of one run on one line
};

struct RuleBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, width = 0;
};

struct LayoutState;

// Not thread-safe: the caller serialises it with the document's edits.
// Layouts made on one thread share that thread's fonts and shaped words, so
// use each layout on the thread that made it.
class DocumentLayout {
 public:
  explicit DocumentLayout(const rtf::Document& document);  // keeps a reference
  ~DocumentLayout();
  DocumentLayout(const DocumentLayout&) = delete;
  DocumentLayout& operator=(const DocumentLayout&) = delete;

  // The document was edited since the last call: lay out again (lazily) only what changed.
  void Refresh();
  std::size_t PageCount();                // lays out to the end
  PageSize PageSizeOf(std::size_t page);  // lays out up to that page
  // Draws page `page` with its top-left corner at the current origin, 1 unit = 1 point,
  // white paper included. Use cairo_scale for zoom.
  void DrawPage(cairo_t* cr, std::size_t page);

  // Whether a table's header rows (\trhdr) start every page the table
  // continues on, as Word draws them. Off by default: LibreOffice, the
  // reference the pages are compared with, does not repeat them for RTF.
  // Changing it lays the pages out again.
  void SetRepeatHeaderRows(bool repeat);

  // Pages laid out so far, and whether they reach the document's end; neither
  // lays anything out (for scroll bars that grow as the layout goes on).
  std::size_t PagesLaidOut() const;
  bool LaidOutToEnd() const;

  // What DrawPage puts on the page: texts and border lines.
  std::vector<TextBox> TextsOf(std::size_t page);
  std::vector<RuleBox> RulesOf(std::size_t page);
  // Blocks (paragraphs, rows) read and laid out since construction: shows
  // how much work laziness and reuse saved.
  std::size_t BlocksLaidOut() const;

 private:
  std::unique_ptr<LayoutState> state_;
};

}  // namespace zn::layout
