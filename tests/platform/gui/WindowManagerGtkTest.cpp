// The toolkit on the GTK host on an X display of the test's own, with the openbox window manager
// (ZN_WITH_WINDOW_MANAGER 1) or without any: a form shown minimised stays iconic, dragging the
// caption leaves the activation alone, a drag of the client area by the system move command
// ends with the button released, and the balloon has no dark box around it where nothing
// composites the display.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Form.h"
#include "platform/gui/Host.h"
#include "platform/gui/Keys.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"
#include "tests/platform/gui/GtkTestSupport.h"

// Last: the X headers define names (None, Status) that others use.
#include <gdk/gdkx.h>

namespace gui::test {
namespace {

using namespace std::chrono_literals;

// An X server of the test's own (Xvfb picks a free display number), with openbox on it when
// the build asks for a window manager.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = StartPrivateDisplay();
    ASSERT_GT(xvfb_, 0) << "Xvfb did not start";
    if (ZN_WITH_WINDOW_MANAGER) {
      wm_ = Spawn({"openbox", "--sm-disable"});
      // Ready once it names itself on the root window.
      for (int i = 0; i < 100; ++i) {
        if (Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos)
          break;
        std::this_thread::sleep_for(50ms);
      }
    }
  }
  void TearDown() override {
    Stop(wm_);
    Stop(xvfb_);
  }

 private:
  pid_t xvfb_ = 0;
  pid_t wm_ = 0;
};
[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

std::string FindXWindow(const std::string& title) {
  std::string id;
  PumpUntil(
      [&] {
        id = Shell("xdotool search --name '^" + title + "$' 2>/dev/null | head -n1");
        return !id.empty();
      },
      5000);
  return id;
}

// Where the X server has put a window's client area.
[[maybe_unused]] Point ClientOnScreen(const std::string& id) {
  Point p;
  const std::string info = Shell("xwininfo -id " + id);
  auto field = [&](const char* name) {
    const std::size_t at = info.find(name);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(name));
  };
  p.x = field("Absolute upper-left X:");
  p.y = field("Absolute upper-left Y:");
  return p;
}

// The messages a form gets that tell of activation and focus.
struct ActivationLog {
  std::vector<std::string> lines;
  void Watch(Form& form) {
    form.onMessage = [this](Message& m, LResult&) {
      if (m.message == WM_ACTIVATE) lines.push_back(LoWord(m.wParam) ? "activate" : "deactivate");
      if (m.message == WM_KILLFOCUS) lines.push_back("kill focus");
      return false;
    };
  }
};

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartHost(HostKind::Gtk), HostStart::kStarted);
    app_ = &Application::Create("wm");
  }
  void TearDown() override { StopHost(); }

  Form* ShownForm(const std::string& title, const std::function<void(Form&)>& before = {}) {
    Form* form = Form::Create(nullptr, title);
    form->SetStyle(form->style() | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
    form->SetBounds(Rect::FromSize(100, 100, 320, 200));
    app_->SetMainWindow(form->handle());
    if (before) before(*form);
    form->SetVisible(true);
    id_ = FindXWindow(title);
    Pump(400);
    return form;
  }
  std::string id_;
  Application* app_ = nullptr;
};

// Nothing composites these displays: where the balloon is not painted, what lies below shows,
// not a dark box.
TEST_F(WindowManagerTest, TheBalloonShowsWhatLiesAroundItsOutline) {
  Form* form = ShownForm("zn balloon");
  ASSERT_FALSE(id_.empty());
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  Handle spot =
      CreateWindowEx(0, kFormClass, "", WS_CHILD | WS_VISIBLE, 20, 20, 40, 20, form->handle());
  Tooltip::Instance().ShowBalloon(spot, "A balloon with a few words in it");
  Pump(500);
  const Rect balloon = GetWindowRect(Tooltip::Instance().handle());
  ASSERT_TRUE(IsWindowVisible(Tooltip::Instance().handle()));
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), balloon.left,
                                               balloon.top, balloon.Width(), balloon.Height());
  ASSERT_NE(shot, nullptr);
  gdk_pixbuf_save(shot, ZN_WITH_WINDOW_MANAGER ? "balloon_wm.png" : "balloon_nowm.png", "png",
                  nullptr, nullptr);
  auto at = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                      x * gdk_pixbuf_get_n_channels(shot);
    return Rgb(p[0], p[1], p[2]);
  };
  // Beside the stem, above the body: the form's face. Inside the body: the info colour.
  EXPECT_EQ(at(balloon.Width() - 4, 3), SysColour(COLOR_BTNFACE));
  EXPECT_EQ(at(balloon.Width() / 2, balloon.Height() - 4), SysColour(COLOR_INFOBK));
  g_object_unref(shot);
}

#if ZN_WITH_WINDOW_MANAGER

TEST_F(WindowManagerTest, AFormMinimisedAtItsFirstShowStaysIconic) {
  Form* form = ShownForm("zn wm minimised", [](Form& f) {
    f.onShow = [](Control& c) { static_cast<Form&>(c).SetWindowState(WindowState::Minimized); };
  });
  ASSERT_FALSE(id_.empty());
  Pump(500);
  EXPECT_TRUE(IsIconic(form->handle()));
  EXPECT_NE(Shell("xprop -id " + id_ + " _NET_WM_STATE").find("_NET_WM_STATE_HIDDEN"),
            std::string::npos);
  EXPECT_NE(Shell("xprop -id " + id_ + " WM_STATE").find("Iconic"), std::string::npos);
}

TEST_F(WindowManagerTest, DraggingTheCaptionLeavesTheActivationAlone) {
  Form* form = ShownForm("zn wm caption drag");
  ASSERT_FALSE(id_.empty());
  ActivationLog log;
  log.Watch(*form);
  Shell("xdotool windowactivate --sync " + id_);
  Pump(300);
  ASSERT_EQ(GetActiveWindow(), form->handle());
  log.lines.clear();
  const Rect before = GetWindowRect(form->handle());
  // The window manager's title bar lies just above the client area.
  const Point client = ClientOnScreen(id_);
  const int x = client.x + 100, y = client.y - 8;
  Shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  Pump(200);
  for (int step = 1; step <= 5; ++step) {
    Shell("xdotool mousemove --sync " + std::to_string(x + 20 * step) + " " +
          std::to_string(y + 10 * step));
    Pump(60);
  }
  Shell("xdotool mouseup 1");
  Pump(500);
  EXPECT_NE(GetWindowRect(form->handle()).left, before.left) << "the window did not move";
  EXPECT_EQ(log.lines, std::vector<std::string>{});
  EXPECT_EQ(GetActiveWindow(), form->handle());
  form->onMessage = nullptr;
}

#else

TEST_F(WindowManagerTest, ADragByTheMoveCommandEndsWithTheButtonReleased) {
  std::vector<std::string> mouse;
  Form* form = ShownForm("zn nowm client drag", [&](Form& f) {
    f.onMessage = [&](Message& m, LResult&) {
      if (m.message == WM_LBUTTONDOWN) {
        mouse.push_back("down");
        ReleaseCapture();
        SendMessage(m.hwnd, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
      }
      if (m.message == WM_LBUTTONUP) mouse.push_back("up");
      if (m.message == WM_MOUSEMOVE && !mouse.empty() && mouse.back() != "down")
        mouse.push_back(m.wParam & MK_LBUTTON ? "move held" : "move");
      return false;
    };
  });
  ASSERT_FALSE(id_.empty());
  const Rect before = GetWindowRect(form->handle());
  const int x = before.left + 60, y = before.top + 60;
  Shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  Pump(200);
  for (int step = 1; step <= 5; ++step) {
    Shell("xdotool mousemove --sync " + std::to_string(x + 10 * step) + " " +
          std::to_string(y + 5 * step));
    Pump(60);
  }
  Shell("xdotool mouseup 1");
  Pump(300);
  Shell("xdotool mousemove --sync " + std::to_string(x + 60) + " " + std::to_string(y + 40));
  Pump(300);
  Shell("xdotool mousemove --sync " + std::to_string(x + 62) + " " + std::to_string(y + 42));
  Pump(300);
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0) << "the left button is still held";
  ASSERT_GE(mouse.size(), 3u);
  EXPECT_EQ(mouse[0], "down");
  EXPECT_EQ(mouse[1], "up");
  EXPECT_EQ(mouse.back(), "move");
  form->onMessage = nullptr;
}

#endif

}  // namespace
}  // namespace gui::test
