// The captions of both programs against the room their controls give them, measured with the
// toolkit's own text extent in the font the program gives each control. The programs lay their
// controls out in fixed pixels for an 8-point face, so a stand-in face wider than the classic one
// clips the longer captions; a face of the classic widths keeps them whole. Those pixels are the
// toolkit's logical ones: on a denser screen the window is drawn enlarged by dpi/96, fonts and
// controls alike, so each caption is also drawn at 120 and 144 dpi and its ink must stay inside
// its control's room there, in the screen's pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "apps/invoice_filler/TClassMainForm_1045300.h"
#include "apps/payment_order_filler/TClassMainForm_104DA48.h"
#include "forms/Win.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Font.h"
#include "platform/gui/Host.h"
#include "platform/gui/ListView.h"
#include "platform/gui/Window.h"
#include "platform/os/CodePage.h"

namespace {

// A button draws a raised two-pixel edge inside a one-pixel frame when it has the focus.
constexpr int kButtonEdge = 3;
// A list view's header keeps this much room on either side of a column's caption; its height
// follows its font.
constexpr int kHeaderPadding = 6;
constexpr int kHeaderHeight = std::numeric_limits<int>::max();

struct Caption {
  std::string textUtf8;
  gui::Size room;  // where the text may go, in logical pixels
  gui::Font font;  // as the program gives it
};

void AddButtonCaption(gui::Handle button, std::vector<Caption>& captions) {
  const std::string text = os::AnsiToUtf8(gui::GetWindowText(button));
  const gui::Rect client = gui::GetClientRect(button);
  captions.push_back(
      {text, {client.Width() - 2 * kButtonEdge, client.Height()}, gui::GetWindowFont(button)});
}

// The goods table's columns are 50 to 130 pixels wide.
void AddHeaderCaptions(gui::Handle view, std::vector<Caption>& captions) {
  const gui::ListView* list = gui::ListView::FromHandle(view);
  ASSERT_NE(list, nullptr);
  for (int column = 0; column < list->columnCount(); ++column) {
    const std::string text = os::AnsiToUtf8(list->columnCaption(column));
    if (text.empty()) continue;
    captions.push_back({text,
                        {list->columnWidth(column) - 2 * kHeaderPadding, kHeaderHeight},
                        gui::GetWindowFont(view)});
  }
}

template <class TScheme>
std::vector<Caption> CaptionsOf() {
  gui::StartHost(gui::HostKind::Headless);
  std::vector<Caption> captions;
  {
    const std::unique_ptr<TScheme> scheme(new TScheme);
    for (gui::Handle child : gui::GetChildren(scheme->MainForm->Control->handle())) {
      const std::string kind = gui::GetClassName(child);
      if (kind == "Button") AddButtonCaption(child, captions);
      if (kind == gui::kListViewClass) AddHeaderCaptions(child, captions);
    }
  }
  gui::StopHost();
  return captions;
}

gui::Size Extent(const Caption& caption) {
  gui::Bitmap bitmap(1, 1);
  gui::Canvas canvas(bitmap);
  canvas.SetFont(caption.font);
  return canvas.TextExtent(os::Utf8ToAnsi(caption.textUtf8));
}

double ScaleAt(int dpi) {
  return dpi / 96.0;
}

// Where the caption's ink ends (right and bottom, exclusive) when it is drawn from the origin as
// a window on a screen of this resolution draws it: logical coordinates on a surface of device
// pixels.
gui::Size InkEnd(const Caption& caption, int dpi) {
  const double scale = ScaleAt(dpi);
  const gui::Size logical = Extent(caption);
  const int width = static_cast<int>(std::ceil(2 * logical.cx * scale)) + 16;
  const int height = static_cast<int>(std::ceil(2 * logical.cy * scale)) + 16;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  {
    gui::Canvas canvas(cr);
    canvas.SetFont(caption.font);
    canvas.TextOut(0, 0, os::Utf8ToAnsi(caption.textUtf8));
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  gui::Size end;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      if (row[x] >> 24 == 0) continue;
      end.cx = std::max(end.cx, x + 1);
      end.cy = std::max(end.cy, y + 1);
    }
  }
  cairo_surface_destroy(surface);
  return end;
}

int RoomAt(int logical, int dpi) {
  if (logical == kHeaderHeight) return logical;
  return static_cast<int>(std::lround(logical * ScaleAt(dpi)));
}

void ExpectEveryCaptionFits(const std::vector<Caption>& captions) {
  for (const Caption& caption : captions) {
    EXPECT_EQ(caption.font.face, "MS Sans Serif") << caption.textUtf8;
    // 8 points in logical pixels, whatever the screen's resolution.
    EXPECT_EQ(caption.font.height, PointsToHeightAtDpi(8, 96)) << caption.textUtf8;
    const gui::Size extent = Extent(caption);
    EXPECT_LE(extent.cx, caption.room.cx) << '"' << caption.textUtf8 << '"';
    EXPECT_LE(extent.cy, caption.room.cy) << '"' << caption.textUtf8 << '"';
    for (const int dpi : {96, 120, 144}) {
      const gui::Size ink = InkEnd(caption, dpi);
      const gui::Size room{RoomAt(caption.room.cx, dpi), RoomAt(caption.room.cy, dpi)};
      EXPECT_GT(ink.cx, 0) << '"' << caption.textUtf8 << "\" drew nothing at " << dpi << " dpi";
      EXPECT_LE(ink.cx, room.cx) << '"' << caption.textUtf8 << "\" at " << dpi << " dpi";
      EXPECT_LE(ink.cy, room.cy) << '"' << caption.textUtf8 << "\" at " << dpi << " dpi";
      ::testing::Test::RecordProperty(caption.textUtf8 + " at " + std::to_string(dpi) + " dpi",
                                      std::to_string(ink.cx) + "x" + std::to_string(ink.cy) +
                                          " in " + std::to_string(room.cx) + "x" +
                                          std::to_string(room.cy));
    }
  }
}

TEST(CaptionFit, ThePaymentOrderFillersButtonCaptionFits) {
  const std::vector<Caption> captions = CaptionsOf<TClassMainForm_104DA48>();
  ASSERT_EQ(captions.size(), 1u);
  ExpectEveryCaptionFits(captions);
}

TEST(CaptionFit, EveryButtonAndColumnCaptionOfTheInvoiceFillerFits) {
  const std::vector<Caption> captions = CaptionsOf<TClassMainForm_1045300>();
  ASSERT_EQ(captions.size(), 5u + 5u);
  ExpectEveryCaptionFits(captions);
}

}  // namespace
