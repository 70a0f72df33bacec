// The controls: push button, form, balloon tooltip and message box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/Button.h"
#include "platform/gui/Form.h"
#include "platform/gui/Keys.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Tooltip.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/HeadlessFixture.h"

namespace gui::test {
namespace {

// Drives a button, a form, the tooltip and message boxes through simulated input on a headless
// host and checks the resulting state. The fixture builds one visible form with a button whose
// clicks are counted, and its tests start from there. Input is queued by the headless helpers and
// takes effect when the queue is pumped by RunUntilIdle, AdvanceTime or a message box's own modal
// loop, so expectations come after the pump. Message box tests register their reaction with
// WhenIdle first, because the MessageBox call returns only once the box is dismissed. The tests at
// the end use no fixture and deal with starting and stopping the host.
class Controls : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = Form::Create(nullptr, "Form");
    form->SetBounds(Rect::FromSize(20, 105, 300, 200));
    button = Button::Create(*form, "Push");
    button->SetBounds(Rect::FromSize(10, 10, 75, 20));
    // A test that assigns its own onClick replaces this counter, and clicks then stays at 0.
    button->onClick = [this](Control&) { ++clicks; };
    form->SetVisible(true);
    headless::RunUntilIdle();
  }
  Form* form = nullptr;
  Button* button = nullptr;
  int clicks = 0;
};

TEST_F(Controls, AButtonClicksByMouseSpaceEnterAndBmClick) {
  headless::Click(button->handle(), {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(clicks, 1);
  // The mouse click also moved the focus here, which is why the key presses below reach the
  // button.
  EXPECT_TRUE(button->focused());

  headless::PressKey(VK_SPACE);
  headless::RunUntilIdle();
  EXPECT_TRUE(button->pressed());
  EXPECT_EQ(clicks, 1);  // Space clicks on release
  headless::ReleaseKey(VK_SPACE);
  headless::RunUntilIdle();
  EXPECT_FALSE(button->pressed());
  EXPECT_EQ(clicks, 2);

  headless::TapKey(VK_RETURN);
  headless::RunUntilIdle();
  EXPECT_EQ(clicks, 3);
  // Click() runs the handler before it returns, so the count is checked without pumping the queue.
  button->Click();
  EXPECT_EQ(clicks, 4);
}

// A click needs both press and release over the button. The press captures the mouse, so the
// button still hears about moves outside its bounds and can drop its pressed look, and the release
// gives the capture back.
TEST_F(Controls, APressReleasedOutsideTheButtonIsNoClick) {
  headless::MoveMouse(ClientToScreen(button->handle(), {5, 5}));
  headless::PressButton(1);
  headless::RunUntilIdle();
  EXPECT_TRUE(button->pressed());
  EXPECT_EQ(GetCapture(), button->handle());
  // In the button's own coordinates, (150, 100) lies beyond its 75 x 20 area.
  headless::MoveMouse(ClientToScreen(button->handle(), {150, 100}));
  headless::RunUntilIdle();
  EXPECT_FALSE(button->pressed());
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(Controls, ADisabledButtonDoesNotClick) {
  button->SetEnabled(false);
  headless::Click(button->handle(), {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(clicks, 0);
}

TEST_F(Controls, AClickMayDestroyTheFormItIsOn) {
  bool buttonGone = false;
  button->onDestroy = [&](Control&) { buttonGone = true; };
  // The handle is copied out first because the click destroys the form and the button with it.
  // After that the button pointer must not be used, while the handle can still be looked up and
  // yields null.
  Handle buttonHandle = button->handle();
  button->onClick = [this](Control&) { form->Destroy(); };
  headless::Click(buttonHandle, {5, 5});
  headless::RunUntilIdle();
  EXPECT_TRUE(buttonGone);
  EXPECT_EQ(Control::FromHandle(buttonHandle), nullptr);
  EXPECT_TRUE(GetTopLevelWindows().empty());
}

// Checks the frame thickness per combination of style bits and that the client area is what the
// frame leaves over. The outer size stays 300 x 200 throughout: insets of {4, 23, 4, 4} leave 300
// - 4 - 4 = 292 by 200 - 23 - 4 = 173. In the captioned cases the top inset is the border plus 19,
// or plus 15 for a tool window.
TEST_F(Controls, FrameKindsFollowTheStyleBits) {
  struct Case {
    unsigned style;
    unsigned exStyle;
    Rect insets;
  };
  const Case cases[] = {
      {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, {4, 23, 4, 4}},
      {WS_CAPTION | WS_SYSMENU, 0, {3, 22, 3, 3}},
      {WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, {3, 18, 3, 3}},
      {WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW, {4, 19, 4, 4}},
      {0, WS_EX_DLGMODALFRAME, {3, 3, 3, 3}},
      {WS_THICKFRAME, 0, {4, 4, 4, 4}},
      {WS_BORDER, 0, {1, 1, 1, 1}},
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Both style words are set on each pass, so a bit from the previous case cannot affect this
    // one.
    form->SetStyle(c.style);
    form->SetExStyle(c.exStyle);
    EXPECT_EQ(form->FrameInsets(), c.insets) << std::hex << c.style << " " << c.exStyle;
    EXPECT_EQ(form->clientSize(),
              (Size{300 - c.insets.left - c.insets.right, 200 - c.insets.top - c.insets.bottom}));
  }
  form->SetClientWidth(250);
  EXPECT_EQ(form->clientSize().cx, 250);
}

TEST_F(Controls, OpacityMakesTheFormLayeredUntilItIsOpaqueAgain) {
  form->SetAlphaBlend(128);
  EXPECT_TRUE(form->exStyle() & WS_EX_LAYERED);
  EXPECT_EQ(form->alphaBlend(), 128);
  Bitmap half = headless::Render(form->handle());
  // The top byte of a pixel is its alpha, with one step allowed for rounding. The point (150, 150)
  // is clear of the button.
  EXPECT_NEAR(static_cast<int>(half.Pixel(150, 150) >> 24), 128, 1);
  form->SetAlphaBlend(255);
  EXPECT_FALSE(form->exStyle() & WS_EX_LAYERED);
  EXPECT_EQ(headless::Render(form->handle()).Pixel(150, 150) >> 24, 0xFFu);
}

TEST_F(Controls, WindowStateTakesEffectAtTheNextShowAndRestoresTheOldPlace) {
  Form* other = Form::Create(nullptr, "other");
  other->SetBounds(Rect::FromSize(50, 60, 200, 100));
  other->SetWindowState(WindowState::Maximized);
  // A state set on a hidden form is only remembered. It is applied by SetVisible, and once the
  // form is shown a further change acts at once.
  EXPECT_EQ(other->windowState(), WindowState::Normal);
  other->SetVisible(true);
  EXPECT_EQ(other->windowState(), WindowState::Maximized);
  EXPECT_EQ(other->bounds(), Rect::FromSize(0, 0, ScreenSize().cx, ScreenSize().cy));
  other->SetWindowState(WindowState::Normal);
  EXPECT_EQ(other->bounds(), Rect::FromSize(50, 60, 200, 100));
  other->SetWindowState(WindowState::Minimized);
  EXPECT_TRUE(IsIconic(other->handle()));
}

TEST_F(Controls, DragMoveMovesTheFormWithTheMouse) {
  // The handler sits on the form, so the drag has to begin on bare client area; (200, 100) is
  // clear of the button.
  form->onMouseDown = [this](Control&, MouseEvent&) { form->StartDragMove(); };
  Point start = ClientToScreen(form->handle(), {200, 100});
  headless::MoveMouse(start);
  headless::PressButton(1);
  // The press must be handled before the mouse moves, since the drag starts in its handler and
  // measures from there.
  headless::RunUntilIdle();
  headless::MoveMouse({start.x + 30, start.y + 40});
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  // The form follows the mouse offset: 20 + 30 = 50 across and 105 + 40 = 145 down.
  EXPECT_EQ(form->left(), 50);
  EXPECT_EQ(form->top(), 145);
  // The mouse is free again afterwards.
  headless::Click(button->handle(), {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(clicks, 1);
}

TEST_F(Controls, TheCaptionsCloseButtonAsksTheFormToClose) {
  int closeRequests = 0;
  form->onMessage = [&](Message& m, LResult&) {
    if (m.message == WM_CLOSE) ++closeRequests;
    // Returning false leaves the message to the form's normal handling, so the request is counted
    // and the form still closes.
    return false;
  };
  Handle h = form->handle();
  Rect outer = GetWindowRect(h);
  Rect in = form->FrameInsets();
  // Aims 10 pixels in from the right frame edge and about the middle of the caption. With a top
  // inset of 22, for example, that is 22 / 2 + 2 = 13 pixels down.
  headless::MoveMouse({outer.right - in.right - 10, outer.top + in.top / 2 + 2});
  headless::PressButton(1);
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(closeRequests, 1);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Controls, AlignedChildrenFollowTheParentsSize) {
  Form* f = Form::Create(nullptr, "aligned");
  f->SetStyle(WS_THICKFRAME);
  // The thick frame takes 4 pixels per side: 208 - 8 = 200 and 108 - 8 = 100.
  f->SetBounds(Rect::FromSize(0, 0, 208, 108));  // client 200 x 100
  Button* header = Button::Create(*f, "top");
  header->SetHeight(30);
  header->SetAlign(Align::Top);
  Button* rest = Button::Create(*f, "client");
  rest->SetAlign(Align::Client);
  // Top alignment keeps the header's height of 30 and stretches its width. The client-aligned
  // button gets the remaining 100 - 30 = 70 rows, and both are laid out again when the form's
  // width changes.
  EXPECT_EQ(header->bounds(), Rect::FromSize(0, 0, 200, 30));
  EXPECT_EQ(rest->bounds(), Rect::FromSize(0, 30, 200, 70));
  f->SetWidth(308);
  EXPECT_EQ(header->bounds(), Rect::FromSize(0, 0, 300, 30));
  EXPECT_EQ(rest->bounds(), Rect::FromSize(0, 30, 300, 70));
}

TEST_F(Controls, OneTooltipWindowServesEveryToolAndFollowsTheMouse) {
  Button* second = Button::Create(*form, "Second");
  second->SetBounds(Rect::FromSize(100, 10, 75, 20));
  Tooltip& tip = Tooltip::Instance();
  tip.AddTool(button->handle(), "first hint");
  Tooltip::Instance().AddTool(second->handle(), "second hint");
  EXPECT_EQ(&Tooltip::Instance(), &tip);
  EXPECT_EQ(tip.ToolCount(), 2);
  EXPECT_EQ(tip.ToolText(second->handle()), "second hint");

  headless::MoveMouse(ClientToScreen(button->handle(), {5, 5}));
  // The hint is still hidden after 400 ms of rest and visible at 600, so its delay lies between
  // the two.
  headless::AdvanceTime(400);
  EXPECT_EQ(tip.shownTool(), 0u);
  headless::AdvanceTime(200);
  EXPECT_EQ(tip.shownTool(), button->handle());
  EXPECT_TRUE(IsWindowVisible(tip.handle()));
  EXPECT_EQ(GetWindowText(tip.handle()), "first hint");
  EXPECT_EQ(GetActiveWindow(), form->handle());  // showing it activates nothing

  // Moving to another tool hides the current hint at once and starts the wait afresh.
  headless::MoveMouse(ClientToScreen(second->handle(), {5, 5}));
  headless::RunUntilIdle();
  EXPECT_EQ(tip.shownTool(), 0u);
  headless::AdvanceTime(600);
  EXPECT_EQ(tip.shownTool(), second->handle());
  EXPECT_EQ(GetWindowText(tip.handle()), "second hint");

  headless::PressButton(1);
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(tip.shownTool(), 0u);

  // Destroying a control also drops its tool, so no entry is left for a dead handle.
  second->Destroy();
  EXPECT_EQ(tip.ToolCount(), 1);
  tip.AddTool(button->handle(), "");
  EXPECT_EQ(tip.ToolCount(), 0);
}

TEST_F(Controls, TheTooltipHidesByItselfAfterAWhile) {
  Tooltip::Instance().AddTool(button->handle(), "hint");
  headless::MoveMouse(ClientToScreen(button->handle(), {5, 5}));
  headless::AdvanceTime(600);
  ASSERT_EQ(Tooltip::Instance().shownTool(), button->handle());
  headless::AdvanceTime(10000);
  EXPECT_EQ(Tooltip::Instance().shownTool(), 0u);
}

// The message box's window: the top-level dialog with this caption.
Handle FindBox(std::string_view caption) {
  // Gives the first match, or 0 if there is none, which the tests also use to prove that a box has
  // gone.
  for (Handle h : GetTopLevelWindows()) {
    if (GetClassName(h) == kDialogClass && GetWindowText(h) == caption) return h;
  }
  return 0;
}

Handle OkButtonOf(Handle box) {
  for (Handle h : GetChildren(box)) {
    if (GetClassName(h) == kButtonClass) return h;
  }
  return 0;
}

TEST_F(Controls, TheMessageBoxShowsItsTextAndEndsWithOk) {
  std::string text;
  bool ownerDisabled = false;
  // Registered before MessageBox, which blocks: the callback runs inside the box's modal loop and
  // is what ends it. The captured locals outlive it because MessageBox returns within this
  // function.
  headless::WhenIdle([&] {
    Handle box = FindBox("Info");
    ASSERT_NE(box, 0u);
    for (Handle h : GetChildren(box)) {
      if (GetClassName(h) == kStaticClass) text = GetWindowText(h);
    }
    // Recorded while the box is up, because the owner is enabled again by the time MessageBox
    // returns.
    ownerDisabled = !IsWindowEnabled(form->handle());
    EXPECT_EQ(GetFocus(), OkButtonOf(box));
    EXPECT_EQ(GetWindowText(OkButtonOf(box)), "OK");
    headless::Click(OkButtonOf(box), {10, 10});
  });
  EXPECT_EQ(MessageBox(form->handle(), "Done & dusted.", "Info", MB_OK), IDOK);
  // The ampersand must arrive as plain text and not be taken for an accelerator mark.
  EXPECT_EQ(text, "Done & dusted.");
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(form->handle()));
  EXPECT_EQ(FindBox("Info"), 0u);
}

// With OK as the only choice, Escape and the close button answer IDOK too, unlike in the
// Yes/No/Cancel box below, where they answer IDCANCEL.
TEST_F(Controls, TheMessageBoxAlsoEndsWithEnterEscapeOrItsCloseButton) {
  using Dismiss = void (*)(Handle box);
  const Dismiss ways[] = {
      [](Handle) { headless::TapKey(VK_RETURN); },
      [](Handle) { headless::TapKey(VK_SPACE); },
      [](Handle) { headless::TapKey(VK_ESCAPE); },
      [](Handle box) { headless::RequestClose(box); },
  };
  for (Dismiss dismiss : ways) {
    headless::WhenIdle([dismiss] { dismiss(FindBox("Zinnor Info")); });
    EXPECT_EQ(MessageBox(0, "text", "Zinnor Info"), IDOK);
    EXPECT_EQ(FindBox("Zinnor Info"), 0u);
  }
}

TEST_F(Controls, TheYesNoCancelBoxOffersThreeButtonsAndAnswersTheOnePressed) {
  // Window texts are held in the ANSI code page, so the UTF-8 literals are converted before they
  // are compared byte for byte.
  const std::string yes = os::Utf8ToAnsi("Да"), no = os::Utf8ToAnsi("Нет"),
                    cancel = os::Utf8ToAnsi("Отмена");
  struct Way {
    const char* what;
    void (*dismiss)(Handle box, const std::string& caption);
    std::string caption;
    int answer;
  };
  // Captures nothing, so it converts to the plain function pointer that Way stores.
  auto click = [](Handle box, const std::string& caption) {
    for (Handle h : GetChildren(box))
      if (GetClassName(h) == kButtonClass && GetWindowText(h) == caption)
        headless::Click(h, {10, 10});
  };
  const Way ways[] = {
      {"click Yes", click, yes, IDYES},
      {"click No", click, no, IDNO},
      {"click Cancel", click, cancel, IDCANCEL},
      {"Enter on the first", [](Handle, const std::string&) { headless::TapKey(VK_RETURN); }, "",
       IDYES},
      {"Escape", [](Handle, const std::string&) { headless::TapKey(VK_ESCAPE); }, "", IDCANCEL},
      {"close", [](Handle box, const std::string&) { headless::RequestClose(box); }, "", IDCANCEL},
  };
  for (const Way& way : ways) {
    std::vector<std::string> captions;
    headless::WhenIdle([&] {
      Handle box = FindBox("Save?");
      ASSERT_NE(box, 0u);
      // The captions are collected before the dismissal, while the box and its buttons still
      // exist.
      for (Handle h : GetChildren(box))
        if (GetClassName(h) == kButtonClass) captions.push_back(GetWindowText(h));
      way.dismiss(box, way.caption);
    });
    EXPECT_EQ(MessageBox(form->handle(), "text", "Save?", MB_YESNOCANCEL), way.answer) << way.what;
    std::vector<std::string> expected{yes, no, cancel};
    // Sorting both lists makes the check independent of the order in which GetChildren returns the
    // buttons.
    std::sort(captions.begin(), captions.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(captions, expected) << way.what;
    EXPECT_EQ(FindBox("Save?"), 0u);
  }
}

// With no host running, the call returns 0 at once instead of waiting for an answer.
TEST(MessageBoxWithoutHost, AnswersZero) {
  EXPECT_EQ(MessageBox(0, "text", "caption"), 0);
}

TEST(Host, ARunningHostCannotBeStartedTwiceAndStopsCleanly) {
  ASSERT_EQ(StartHost(HostKind::Headless), HostStart::kStarted);
  EXPECT_EQ(StartHost(HostKind::Headless), HostStart::kAlreadyStarted);
  Application::Create("a");
  // The application object and a visible form are still alive when StopHost runs. It has to clear
  // them away itself, and windows can no longer be created afterwards.
  Form::Create(nullptr, "f")->SetVisible(true);
  StopHost();
  EXPECT_FALSE(HostStarted());
  EXPECT_EQ(Application::Instance(), nullptr);
  EXPECT_EQ(CreateWindowEx(0, kFormClass, "", 0, 0, 0, 1, 1, 0), 0u);
}

TEST(Host, WithoutADisplayGtkSaysSo) {
  // The statement runs in a child process, so removing the display variables does not affect other
  // tests. The result travels back as the exit code, 0 for kNoDisplay and 1 otherwise, and _Exit
  // skips static destructors and exit handlers.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::_Exit(StartHost(HostKind::Gtk) == HostStart::kNoDisplay ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gui::test
