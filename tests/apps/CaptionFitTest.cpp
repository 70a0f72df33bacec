// The captions of both programs against the room their controls give them, measured with the
// toolkit's own text extent in the font the program gives each control. The programs lay their
// controls out in fixed pixels for an 8-point face, so a stand-in face wider than the classic one
// clips the longer captions; a face of the classic widths keeps them whole.
#include <gtest/gtest.h>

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
  gui::Size room;  // where the text may go
  gui::Font font;  // as the program gives it
  // The highest of 96, 120 and 144 dpi the caption must fit at.
  int upToDpi = 144;
};

// The one button caption that no face of Arial's widths fits into its 170-pixel button at 144 dpi
// (it needs about 203 pixels there): the fixed layout, not the face, sets that limit.
int ButtonDpiLimit(const std::string& captionUtf8) {
  return captionUtf8 == "Предварительный промотр" ? 120 : 144;
}

void AddButtonCaption(gui::Handle button, std::vector<Caption>& captions) {
  const std::string text = os::AnsiToUtf8(gui::GetWindowText(button));
  const gui::Rect client = gui::GetClientRect(button);
  captions.push_back({text,
                      {client.Width() - 2 * kButtonEdge, client.Height()},
                      gui::GetWindowFont(button),
                      ButtonDpiLimit(text)});
}

// The goods table's columns are 50 to 130 pixels wide: their captions fit at 96 dpi, and above it
// the header shortens them with an ellipsis.
void AddHeaderCaptions(gui::Handle view, std::vector<Caption>& captions) {
  const gui::ListView* list = gui::ListView::FromHandle(view);
  ASSERT_NE(list, nullptr);
  for (int column = 0; column < list->columnCount(); ++column) {
    const std::string text = os::AnsiToUtf8(list->columnCaption(column));
    if (text.empty()) continue;
    captions.push_back({text,
                        {list->columnWidth(column) - 2 * kHeaderPadding, kHeaderHeight},
                        gui::GetWindowFont(view),
                        96});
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

gui::Size Extent(const Caption& caption, int dpi) {
  gui::Font font = caption.font;
  font.height = PointsToHeightAtDpi(8, dpi);
  gui::Bitmap bitmap(1, 1);
  gui::Canvas canvas(bitmap);
  canvas.SetFont(font);
  return canvas.TextExtent(os::Utf8ToAnsi(caption.textUtf8));
}

void ExpectEveryCaptionFits(const std::vector<Caption>& captions) {
  for (const Caption& caption : captions) {
    EXPECT_EQ(caption.font.face, "MS Sans Serif") << caption.textUtf8;
    for (const int dpi : {96, 120, 144}) {
      if (dpi > caption.upToDpi) continue;
      const gui::Size size = Extent(caption, dpi);
      EXPECT_LE(size.cx, caption.room.cx) << '"' << caption.textUtf8 << "\" at " << dpi << " dpi";
      EXPECT_LE(size.cy, caption.room.cy) << '"' << caption.textUtf8 << "\" at " << dpi << " dpi";
      ::testing::Test::RecordProperty(caption.textUtf8 + " at " + std::to_string(dpi) + " dpi",
                                      std::to_string(size.cx) + "x" + std::to_string(size.cy) +
                                          " in " + std::to_string(caption.room.cx) + "x" +
                                          std::to_string(caption.room.cy));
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
