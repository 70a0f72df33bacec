// The toolkit on the GTK host under a real X display: a form that shows, paints, takes real
// mouse clicks and typed Cyrillic, closes with Alt+F4, and a message box found by its caption.
// The display is the one the test script provides (Xvfb); without one these tests are skipped.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/gui/Application.h"
#include "platform/gui/Button.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Form.h"
#include "platform/gui/Host.h"
#include "platform/gui/Icon.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/GtkTestSupport.h"

// Last: the X headers define names (None, Status) that others use.
#include <gdk/gdkx.h>

namespace gui::test {
namespace {

// The X window of a title, found the way a user's tools find it.
std::string FindXWindow(const std::string& titleUtf8) {
  std::string id;
  PumpUntil(
      [&] {
        id = Shell("xdotool search --name '^" + titleUtf8 + "$' 2>/dev/null | head -n1");
        return !id.empty();
      },
      5000);
  return id;
}

class GtkHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_EQ(StartHost(HostKind::Gtk), HostStart::kStarted);
  }
  void TearDown() override { StopHost(); }
};

TEST_F(GtkHostTest, AFormShowsPaintsAndTakesRealClicksKeysAndAltF4) {
  EXPECT_GT(ScreenLogPixelsY(), 0);
  Application& app = Application::Create("smoke");
  std::string title = "zn gtk smoke " + std::to_string(getpid()) + " Форма";
  Form* form = Form::Create(nullptr, os::Utf8ToAnsi(title));
  form->SetBounds(Rect::FromSize(40, 60, 320, 160));
  app.SetMainWindow(form->handle());
  Button* button = Button::Create(*form, "Push");
  button->SetBounds(Rect::FromSize(10, 10, 75, 22));
  int clicks = 0;
  std::string typed;
  button->onClick = [&](Control&) { ++clicks; };
  button->onChar = [&](Control&, char& ch, unsigned) { typed += ch; };
  form->SetVisible(true);

  std::string id = FindXWindow(title);
  ASSERT_FALSE(id.empty()) << "the form never appeared under its caption";
  PumpUntil([] { return false; }, 300);  // let it map and paint

  // What the X server shows is what the toolkit painted: the client area in button face.
  GdkWindow* x = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(id));
  ASSERT_NE(x, nullptr);
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(x, 0, 0, form->clientSize().cx, form->clientSize().cy);
  ASSERT_NE(shot, nullptr);
  gdk_pixbuf_save(shot, "gtk_form.png", "png", nullptr, nullptr);
  const guchar* p = gdk_pixbuf_get_pixels(shot) + 100 * gdk_pixbuf_get_rowstride(shot) +
                    250 * gdk_pixbuf_get_n_channels(shot);
  EXPECT_EQ(Rgb(p[0], p[1], p[2]), SysColour(COLOR_BTNFACE));
  g_object_unref(shot);
  g_object_unref(x);

  Shell("xdotool mousemove --window " + id + " 40 20 click 1");
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }, 5000));

  // In the background, so the toolkit takes each key while xdotool's keyboard map still holds it.
  std::system(
      ("(xdotool windowfocus --sync " + id + "; xdotool type --delay 100 'Жa') >/dev/null 2>&1 &")
          .c_str());
  EXPECT_TRUE(PumpUntil([&] { return typed.size() >= 2; }, 5000));
  EXPECT_EQ(typed, os::Utf8ToAnsi("Жa"));

  Handle formHandle = form->handle();
  Shell("xdotool key alt+F4");
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(formHandle); }, 5000));
  EXPECT_TRUE(app.terminated());
}

TEST_F(GtkHostTest, TheWindowManagerGetsIconOpacityAndTaskbarHints) {
  RegisterIconResource("SMOKEICON", {{16, 16, std::vector<std::uint32_t>(16 * 16, 0xFF00FF00)},
                                     {32, 32, std::vector<std::uint32_t>(32 * 32, 0xFF0000FF)}});
  Application& app = Application::Create("hints");
  app.SetIcon(LoadIcon("SMOKEICON"));
  SetExStyle(app.handle(), WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME);  // no taskbar buttons
  std::string title = "zn gtk hints " + std::to_string(getpid());
  Form* form = Form::Create(nullptr, title);
  form->SetAlphaBlend(128);
  form->SetVisible(true);
  std::string id = FindXWindow(title);
  ASSERT_FALSE(id.empty());
  PumpUntil([] { return false; }, 200);
  std::string props =
      Shell("xprop -id " + id + " _NET_WM_STATE _NET_WM_ICON _NET_WM_WINDOW_OPACITY");
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props.substr(0, 300);
  EXPECT_NE(props.find("Icon (16 x 16)"), std::string::npos);
  EXPECT_NE(props.find("Icon (32 x 32)"), std::string::npos);
  EXPECT_EQ(props.find("_NET_WM_WINDOW_OPACITY:  not found"), std::string::npos);
}

TEST_F(GtkHostTest, TheMessageBoxIsFoundByItsCaptionAndDismissedWithEnter) {
  // A user's tool finds the box by its caption and presses Enter in it.
  std::system(
      "(xdotool search --sync --name '^Zinnor Info$' windowfocus --sync %1 key Return) "
      ">/dev/null 2>&1 &");
  bool gaveUp = false;
  Handle guard = CreateWindowEx(0, kFormClass, "", WS_POPUP, 0, 0, 1, 1, 0);
  SetTimer(guard, 1, 15000);
  SetWindowProc(guard, [&](Handle h, unsigned msg, WParam wp, LParam lp) -> LResult {
    if (msg == WM_TIMER) {
      gaveUp = true;
      for (Handle top : GetTopLevelWindows()) {
        if (GetClassName(top) == kDialogClass) PostMessage(top, WM_CLOSE);
      }
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  EXPECT_EQ(MessageBox(0, os::Utf8ToAnsi("Сделано в Zinnor."), "Zinnor Info"), IDOK);
  EXPECT_FALSE(gaveUp) << "the box was not found or did not take the key";
}

}  // namespace
}  // namespace gui::test
