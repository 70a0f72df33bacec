// Focus, activation, keyboard navigation among tab stops, and mouse capture.

#include <gtest/gtest.h>

#include "platform/gui/Keys.h"
#include "platform/gui/Navigation.h"
#include "platform/gui/Screen.h"
#include "tests/platform/gui/HeadlessFixture.h"
#include "tests/platform/gui/Recorder.h"

namespace gui::test {
namespace {

// Tests focus, activation, tab order and capture directly on window handles, below the level of
// the control classes. The windows are recorders that write the messages they get into one shared
// log, from which a test picks the kinds it cares about. Tests therefore clear the log right
// before the step they examine, or messages from showing the window would be counted too. Tab
// stops are normally created before the top window is shown, because activation gives the focus to
// the first of them.
class Focus : public HeadlessTest {
 protected:
  // The recorder class has to be registered before a window of that class can be created.
  void SetUp() override {
    HeadlessTest::SetUp();
    RegisterRecorder();
    top = MakeTop();
  }
  // Extra styles are added to the tab stop flag, for example WS_DISABLED. The x position just
  // places the window; the visiting order does not come from it.
  Handle Stop(int x, unsigned extra = 0) {
    return MakeChild(top, x, 10, 30, 20, WS_TABSTOP | extra);
  }
  void Show() {
    ShowWindow(top, SW_SHOW);
    headless::RunUntilIdle();
  }
  Handle top = 0;
};

TEST_F(Focus, FocusChangesSendKillThenSetWithTheOtherWindow) {
  Handle a = Stop(0);
  Handle b = Stop(40);
  Show();
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), a);  // activation focuses the first tab stop
  Log().clear();
  EXPECT_EQ(SetFocus(b), a);
  // Each entry carries the other window as its value: the loser is told who gains the focus, the
  // winner who had it.
  EXPECT_EQ(Only({WM_KILLFOCUS, WM_SETFOCUS}),
            (std::vector<Entry>{{a, WM_KILLFOCUS, b}, {b, WM_SETFOCUS, a}}));
  // Hidden and disabled windows do not take the focus.
  Handle hidden = CreateWindowEx(0, kRecorderClass, "", WS_CHILD, 0, 0, 5, 5, top);
  EXPECT_EQ(SetFocus(hidden), 0u);
  EnableWindow(a, false);
  EXPECT_EQ(SetFocus(a), 0u);
  EXPECT_EQ(GetFocus(), b);
}

TEST_F(Focus, TheFocusLeavesWindowsThatAreHiddenDisabledOrDestroyed) {
  Handle a = Stop(0);
  Show();
  using Change = void (*)(Handle);
  // The plus turns each lambda into a plain function pointer. Without it the three would have
  // different types and could not share one braced list.
  for (Change change :
       {+[](Handle h) { ShowWindow(h, SW_HIDE); }, +[](Handle h) { EnableWindow(h, false); },
        +[](Handle h) { DestroyWindow(h); }}) {
    // A new window for each round, since the previous one is hidden, disabled or gone by then.
    Handle b = Stop(40);
    SetFocus(b);
    change(b);
    // The focus goes up to the top window, not across to the remaining tab stop.
    EXPECT_EQ(GetFocus(), top);
    SetFocus(a);
  }
}

TEST_F(Focus, ActivatingAnotherWindowDeactivatesTheFirstAndRestoresItsFocusLater) {
  Stop(0);
  Handle second = Stop(40);
  Show();
  SetFocus(second);
  Handle other = MakeTop(500, 100);
  Log().clear();
  ShowWindow(other, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), other);
  auto activations = Only({WM_ACTIVATE});
  ASSERT_EQ(activations.size(), 2u);
  // The old window hears of its deactivation before the new one is activated.
  EXPECT_EQ(activations[0], (Entry{top, WM_ACTIVATE, WA_INACTIVE}));
  EXPECT_EQ(activations[1].window, other);
  // The second top window has no tab stop to give the focus to, so it holds it itself.
  EXPECT_EQ(GetFocus(), other);

  headless::Activate(top);
  EXPECT_EQ(GetActiveWindow(), top);
  // The window gets back the focus it had when it lost activation, not its first tab stop.
  EXPECT_EQ(GetFocus(), second);
}

TEST_F(Focus, TabOrderDecidesTheSequenceAndSkipsWhatCannotTakeTheFocus) {
  Handle a = Stop(0);
  Handle notStop = MakeChild(top, 40, 10, 30, 20);
  Handle b = Stop(80);
  Handle hidden = CreateWindowEx(0, kRecorderClass, "", WS_CHILD | WS_TABSTOP, 0, 40, 5, 5, top);
  Handle disabled = Stop(120, WS_DISABLED);
  Handle c = Stop(160);
  // Takes c to the front, so the order is c, a, b although it was created last.
  SetTabOrder(c, -5);  // lower numbers first
  EnableKeyboardNavigation(top);
  Show();
  (void)notStop;
  (void)hidden;
  (void)disabled;
  ASSERT_EQ(GetFocus(), c);

  struct Step {
    int vk;
    bool shift;
    Handle expected;
  };
  // Each step starts where the one before ended, so their order matters. From c, Tab goes to a, b
  // and round to c, and Shift+Tab wraps back to b. Right, Down and Page Down then go forward to c,
  // a and b, and Left, Up and Page Up back to a, c and b.
  const Step steps[] = {
      {VK_TAB, false, a},  {VK_TAB, false, b},   {VK_TAB, false, c},  // wraps round
      {VK_TAB, true, b},   {VK_RIGHT, false, c}, {VK_DOWN, false, a},  {VK_NEXT, false, b},
      {VK_LEFT, false, a}, {VK_UP, false, c},    {VK_PRIOR, false, b},
  };
  for (const Step& s : steps) {
    if (s.shift) headless::PressKey(VK_SHIFT);
    headless::TapKey(s.vk);
    if (s.shift) headless::ReleaseKey(VK_SHIFT);
    headless::RunUntilIdle();
    EXPECT_EQ(GetFocus(), s.expected) << "key " << s.vk << (s.shift ? " with Shift" : "");
  }
}

TEST_F(Focus, ANavigationKeyIsConsumedButItsReleaseArrives) {
  Handle a = Stop(0);
  Stop(40);
  EnableKeyboardNavigation(top);
  Show();
  Log().clear();
  headless::TapKey(VK_TAB);
  headless::RunUntilIdle();
  EXPECT_TRUE(Only({WM_KEYDOWN, WM_CHAR}).empty());
  // Counts the release in whichever window it reaches, as the focus has already moved on.
  EXPECT_EQ(Only({WM_KEYUP}).size(), 1u);
  EXPECT_NE(GetFocus(), a);
}

TEST_F(Focus, ControlsThatWantKeysKeepThem) {
  struct Case {
    unsigned dlgCode;
    int vk;
    bool navigates;
  };
  // Asking for Tab does not keep the arrows and the reverse, but asking for arrows keeps Page Down
  // as well.
  const Case cases[] = {
      {0, VK_TAB, true},
      {DLGC_WANTTAB, VK_TAB, false},
      {DLGC_WANTTAB, VK_DOWN, true},
      {DLGC_WANTARROWS, VK_DOWN, false},
      {DLGC_WANTARROWS, VK_NEXT, false},
      {DLGC_WANTARROWS, VK_TAB, true},
      {DLGC_WANTALLKEYS, VK_TAB, false},
  };
  Handle a = Stop(0);
  Stop(40);
  EnableKeyboardNavigation(top);
  Show();
  for (const Case& c : cases) {
    // A case that navigates leaves the focus on the other stop, so each one starts again from a.
    SetFocus(a);
    RecorderDlgCode() = c.dlgCode;
    Log().clear();
    headless::TapKey(c.vk);
    headless::RunUntilIdle();
    EXPECT_EQ(GetFocus() != a, c.navigates) << "code " << c.dlgCode << " key " << c.vk;
    // The key either navigates or reaches the control, not both.
    EXPECT_EQ(Only({WM_KEYDOWN}).empty(), c.navigates) << "code " << c.dlgCode << " key " << c.vk;
  }
}

TEST_F(Focus, WithoutNavigationTabIsAnOrdinaryKey) {
  Handle a = Stop(0);
  Stop(40);
  Show();
  Log().clear();
  headless::TapKey(VK_TAB);
  headless::RunUntilIdle();
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(Only({WM_KEYDOWN, WM_CHAR}),
            (std::vector<Entry>{{a, WM_KEYDOWN, VK_TAB}, {a, WM_CHAR, '\t'}}));
}

TEST_F(Focus, TabStopsInsideANonStopContainerAreVisitedInPlace) {
  Handle first = Stop(0);
  Handle container = MakeChild(top, 40, 10, 100, 50);  // not a tab stop itself
  Handle inner1 = MakeChild(container, 0, 0, 20, 20, WS_TABSTOP);
  Handle inner2 = MakeChild(container, 30, 0, 20, 20, WS_TABSTOP);
  Handle last = Stop(200);
  EnableKeyboardNavigation(top);
  Show();
  // The container is passed over but its children take its place in the order, between first and
  // last.
  EXPECT_EQ(NextTabStop(top, first, false), inner1);
  EXPECT_EQ(NextTabStop(top, inner1, false), inner2);
  EXPECT_EQ(NextTabStop(top, inner2, false), last);
  // A start that is no stop itself is still a valid position: the search goes on into its
  // children. A start of 0 yields the first stop, and going back from the first wraps to the last.
  EXPECT_EQ(NextTabStop(top, container, false), inner1);
  EXPECT_EQ(NextTabStop(top, first, true), last);
  EXPECT_EQ(NextTabStop(top, 0, false), first);
}

TEST_F(Focus, CaptureGetsTheMouseWhereverItIs) {
  Handle a = MakeChild(top, 10, 10, 50, 50);
  Handle b = MakeChild(top, 100, 10, 50, 50);
  Show();
  SetCapture(a);
  Log().clear();
  // The pointer is over b, yet the press must arrive at a, which holds the capture.
  headless::Click(b, {5, 5});
  headless::RunUntilIdle();
  auto presses = Only({WM_LBUTTONDOWN});
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].window, a);

  Log().clear();
  ReleaseCapture();
  // The value 0 says that no window takes the capture over. The message is checked without running
  // the queue, so it must be sent during the release.
  EXPECT_EQ(Only({WM_CAPTURECHANGED}), (std::vector<Entry>{{a, WM_CAPTURECHANGED, 0}}));
  EXPECT_EQ(GetCapture(), 0u);
  headless::Click(b, {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_LBUTTONDOWN})[0].window, b);
}

}  // namespace
}  // namespace gui::test
