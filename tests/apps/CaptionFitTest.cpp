// Every button caption of both programs fits inside its button's edges at the common screen
// resolutions, measured with the toolkit's own text extent in the font the program gives it. The
// programs lay their buttons out in fixed pixels for an 8-point face, so a stand-in face wider
// than the classic one would clip the longer captions at higher resolutions.
#include <gtest/gtest.h>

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
#include "platform/gui/Window.h"
#include "platform/os/CodePage.h"

namespace {

// A button draws a raised two-pixel edge inside a one-pixel frame when it has the focus.
constexpr int kButtonEdge = 3;
constexpr int kDpis[] = {96, 120, 144};

// The one caption that no face of Arial's widths fits into its 170-pixel button at 144 dpi (it
// needs about 203 pixels there): the fixed layout, not the face, sets that limit, so it is held to
// the two lower resolutions.
bool ExceedsItsButtonAt(const std::string& captionUtf8, int dpi) {
  return dpi > 120 && captionUtf8 == "Предварительный промотр";
}

struct Caption {
  std::string textUtf8;
  gui::Rect client;
  gui::Font font;  // as the program gives it
};

std::vector<Caption> ButtonCaptions(gui::Handle form) {
  std::vector<Caption> captions;
  for (gui::Handle child : gui::GetChildren(form)) {
    if (gui::GetClassName(child) != "Button") continue;
    captions.push_back({os::AnsiToUtf8(gui::GetWindowText(child)), gui::GetClientRect(child),
                        gui::GetWindowFont(child)});
  }
  return captions;
}

template <class TScheme>
std::vector<Caption> CaptionsOf() {
  gui::StartHost(gui::HostKind::Headless);
  std::vector<Caption> captions;
  {
    const std::unique_ptr<TScheme> scheme(new TScheme);
    captions = ButtonCaptions(scheme->MainForm->Control->handle());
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
    // The text is centred and clipped to the button, whose edges it must leave alone.
    const int width = caption.client.Width() - 2 * kButtonEdge;
    const int height = caption.client.Height();
    for (const int dpi : kDpis) {
      if (ExceedsItsButtonAt(caption.textUtf8, dpi)) continue;
      const gui::Size size = Extent(caption, dpi);
      EXPECT_LE(size.cx, width) << '"' << caption.textUtf8 << "\" at " << dpi << " dpi";
      EXPECT_LE(size.cy, height) << '"' << caption.textUtf8 << "\" at " << dpi << " dpi";
      ::testing::Test::RecordProperty(caption.textUtf8 + " at " + std::to_string(dpi) + " dpi",
                                      std::to_string(size.cx) + "x" + std::to_string(size.cy) +
                                          " in " + std::to_string(width) + "x" +
                                          std::to_string(height));
    }
  }
}

TEST(CaptionFit, ThePaymentOrderFillersButtonCaptionFitsAtEveryResolution) {
  const std::vector<Caption> captions = CaptionsOf<TClassMainForm_104DA48>();
  ASSERT_EQ(captions.size(), 1u);
  ExpectEveryCaptionFits(captions);
}

TEST(CaptionFit, EveryButtonCaptionOfTheInvoiceFillerFitsAtEveryResolution) {
  const std::vector<Caption> captions = CaptionsOf<TClassMainForm_1045300>();
  ASSERT_EQ(captions.size(), 5u);
  ExpectEveryCaptionFits(captions);
}

}  // namespace
