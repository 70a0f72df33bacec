// The GTK host on an X display of the test's own whose resolution is 144 dpi (the X resource
// Xft.dpi, as a desktop sets it): the toolkit keeps its 96-dpi coordinates, and the host shows
// every window enlarged by 1.5, paints it at that size and takes real clicks back to the control
// under them. Built with ZN_GDK_SCALE 2, GTK's own enlargement (GDK_SCALE) comes on top, and the
// paint is as sharp as the screen's pixels.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/Button.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Form.h"
#include "platform/gui/Host.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"
#include "tests/platform/gui/GtkTestSupport.h"

// Last: the X headers define names (None, Status) that others use.
#include <gdk/gdkx.h>

namespace gui::test {
namespace {

constexpr int kScreenDpi = 144;

// Screen pixels per logical pixel.
constexpr double kScale = kScreenDpi / 96.0 * ZN_GDK_SCALE;

// An X server of the test's own with the resource database saying 144 dpi. It must not reset
// when xrdb, its only client so far, disconnects: that would drop the resources again.
class HighResolutionDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = StartPrivateDisplay();
    ASSERT_GT(xvfb_, 0) << "Xvfb did not start";
    setenv("GDK_SCALE", std::to_string(ZN_GDK_SCALE).c_str(), 1);
    Shell("printf 'Xft.dpi: " + std::to_string(kScreenDpi) + "\\n' | xrdb -nocpp -merge");
    ASSERT_EQ(Shell("xrdb -query"), "Xft.dpi:\t" + std::to_string(kScreenDpi));
  }
  void TearDown() override { Stop(xvfb_); }

 private:
  pid_t xvfb_ = 0;
};
[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new HighResolutionDisplay);

// Where a logical coordinate lands on the screen: the host rounds it to one of GTK's pixels,
// which GTK's own window scale enlarges.
int Device(double logical) {
  return ZN_GDK_SCALE * static_cast<int>(std::lround(logical * kScreenDpi / 96.0));
}

// The X window's geometry as the X server reports it.
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
XGeometry GeometryOf(const std::string& id) {
  const std::string info = Shell("xwininfo -id " + id);
  auto field = [&](const char* name) {
    const std::size_t at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

// A pixel of the X screen, in the X server's own pixels.
Colour ScreenPixel(int x, int y) {
  Display* display = gdk_x11_get_default_xdisplay();
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return Rgb((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

class DpiScaling : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartHost(HostKind::Gtk), HostStart::kStarted);
    title_ = "zn dpi " + std::to_string(getpid());
    form_ = Form::Create(nullptr, title_);
    form_->SetBounds(Rect::FromSize(40, 60, 300, 200));
    button_ = Button::Create(*form_, "OK");
    button_->SetBounds(Rect::FromSize(20, 30, 120, 24));
    button_->onClick = [this](Control&) { ++clicks_; };
    form_->onMouseDown = [this](Control&, MouseEvent& e) { formPresses_.push_back({e.x, e.y}); };
    form_->SetVisible(true);
    PumpUntil(
        [&] {
          id_ = Shell("xdotool search --name '^" + title_ + "$' 2>/dev/null | head -n1");
          return !id_.empty();
        },
        5000);
    ASSERT_FALSE(id_.empty()) << "the form never appeared";
    Pump(300);
  }
  void TearDown() override { StopHost(); }

  // A real click at the middle of a logical pixel of the form's client area.
  void ClickAt(int x, int y) {
    const XGeometry g = GeometryOf(id_);
    Shell("xdotool mousemove " + std::to_string(g.x + Device(x + 0.5)) + " " +
          std::to_string(g.y + Device(y + 0.5)) + " click 1");
    Pump(300);
  }

  std::string title_;
  std::string id_;
  Form* form_ = nullptr;
  Button* button_ = nullptr;
  int clicks_ = 0;
  std::vector<Point> formPresses_;
};

TEST_F(DpiScaling, TheToolkitKeepsNinetySixDpiAndTheScreenInItsOwnPixels) {
  EXPECT_EQ(ScreenLogPixelsX(), 96);
  EXPECT_EQ(ScreenLogPixelsY(), 96);
  const Size screen = ScreenSize();
  EXPECT_EQ(screen.cx, std::lround(1280 / kScale));
  EXPECT_EQ(screen.cy, std::lround(1024 / kScale));
}

TEST_F(DpiScaling, TheFormsWindowIsItsLogicalRectangleEnlarged) {
  const Rect client = GetClientRect(form_->handle());
  const Rect outer = GetWindowRect(form_->handle());
  const XGeometry g = GeometryOf(id_);
  EXPECT_EQ(g.width, Device(client.Width()));
  EXPECT_EQ(g.height, Device(client.Height()));
  // No window manager: the window is where the toolkit put it.
  EXPECT_EQ(g.x, Device(outer.left));
  EXPECT_EQ(g.y, Device(outer.top));
  // The toolkit's rectangle is still the logical one.
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 60);
}

TEST_F(DpiScaling, TheWholeEnlargedWindowIsPaintedWithTheButtonAtItsScaledPlace) {
  const XGeometry g = GeometryOf(id_);
  const Colour face = SysColour(COLOR_BTNFACE);
  // Near the far corner of the client area, well beyond its logical size: painted, not black.
  const Rect client = GetClientRect(form_->handle());
  EXPECT_EQ(ScreenPixel(g.x + Device(client.right - 5.5), g.y + Device(client.bottom - 5.5)), face);
  // The button's dark right edge (its last logical column, 139) and the form beyond it.
  const int y = g.y + Device(30 + 12);
  EXPECT_NE(ScreenPixel(g.x + Device(139.5), y), face);
  EXPECT_EQ(ScreenPixel(g.x + Device(142.5), y), face);
  // At a whole scale every screen pixel of that column is drawn alike: painted at the screen's
  // resolution, not enlarged from a coarser picture.
  if (kScale == std::floor(kScale)) {
    const int first = static_cast<int>(139 * kScale);
    for (int x = first + 1; x < static_cast<int>(140 * kScale); ++x)
      EXPECT_EQ(ScreenPixel(g.x + x, y), ScreenPixel(g.x + first, y)) << x;
  }
}

TEST_F(DpiScaling, AClickOnTheEnlargedWindowReachesTheControlUnderIt) {
  // The button's last logical column: inside it only if the click is taken back by the scale.
  ClickAt(138, 40);
  EXPECT_EQ(clicks_, 1);
  EXPECT_TRUE(formPresses_.empty());
  // Just right of the button: the form gets the press, in logical client coordinates.
  ClickAt(145, 40);
  EXPECT_EQ(clicks_, 1);
  ASSERT_EQ(formPresses_.size(), 1u);
  EXPECT_EQ(formPresses_[0].x, 145);
  EXPECT_EQ(formPresses_[0].y, 40);
}

// Nothing composites this display, so the balloon is cut to its painted outline: the outline in
// the screen's pixels, not in the toolkit's smaller logical ones.
TEST_F(DpiScaling, TheEnlargedBalloonIsCutToItsEnlargedOutline) {
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  Tooltip::Instance().ShowBalloon(button_->handle(), "A balloon with a few words in it");
  Pump(500);
  ASSERT_TRUE(IsWindowVisible(Tooltip::Instance().handle()));
  const Rect balloon = GetWindowRect(Tooltip::Instance().handle());
  const int left = Device(balloon.left);
  const int top = Device(balloon.top);
  const int width = Device(balloon.Width());
  const int height = Device(balloon.Height());
  // Inside the body near its far corner, well beyond the logical size, and halfway down, where a
  // shape taken in pixels of another size would cut it: the info colour.
  EXPECT_EQ(ScreenPixel(left + width - Device(6), top + height - Device(6)),
            SysColour(COLOR_INFOBK));
  EXPECT_EQ(ScreenPixel(left + width - Device(6), top + Device(balloon.Height() / 2)),
            SysColour(COLOR_INFOBK));
  // Beside the stem, above the body: what lies below, not a dark box.
  EXPECT_NE(ScreenPixel(left + width - Device(3), top + Device(2)), Rgb(0, 0, 0));
}

}  // namespace
}  // namespace gui::test
