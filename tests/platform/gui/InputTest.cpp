// Input from the host: hit testing, double clicks, the wheel, keys and characters, and the
// handlers a Control turns them into.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gui/Control.h"
#include "platform/gui/Form.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Screen.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/HeadlessFixture.h"
#include "tests/platform/gui/Recorder.h"

namespace gui::test {
namespace {

// Every test starts with a visible top window and a focused child at (20, 20), 100 by 50. Both
// come from the recorder helpers, so the messages they receive can be read back from Log().
class Input : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    RegisterRecorder();
    top = MakeTop();
    child = MakeChild(top, 20, 20, 100, 50);
    ShowWindow(top, SW_SHOW);
    SetFocus(child);
    // Messages from showing and focusing must be delivered before the log is cleared, or they
    // would turn up among a test's own entries.
    headless::RunUntilIdle();
    Log().clear();
  }
  Handle top = 0;
  Handle child = 0;
};

TEST_F(Input, MousePressesGoToTheDeepestWindowInItsClientCoordinates) {
  Handle grandchild = MakeChild(child, 50, 10, 20, 20);
  Point got;
  Control::Attach(grandchild)->onMouseDown = [&](Control&, MouseEvent& e) { got = {e.x, e.y}; };
  // Each point avoids the windows nested deeper: (5, 5) in the child misses the grandchild at (50,
  // 10), and (5, 5) in the top window misses the child at (20, 20).
  headless::Click(grandchild, {3, 4});
  headless::Click(child, {5, 5});
  headless::Click(top, {5, 5});
  headless::RunUntilIdle();
  auto downs = Only({WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 3u);
  EXPECT_EQ(downs[0].window, grandchild);
  EXPECT_EQ(downs[1].window, child);
  EXPECT_EQ(downs[2].window, top);
  EXPECT_EQ(got, (Point{3, 4}));
}

// The second quick press arrives as WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN, and each
// press still has its own WM_LBUTTONUP. A class that does not ask for double clicks gets two plain
// presses from the same input.
TEST_F(Input, TwoQuickPressesAreADoubleClickOnlyForClassesThatAskForIt) {
  headless::DoubleClick(child, {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP}),
            (std::vector<Entry>{{child, WM_LBUTTONDOWN, MK_LBUTTON},
                                {child, WM_LBUTTONUP, 0},
                                {child, WM_LBUTTONDBLCLK, MK_LBUTTON},
                                {child, WM_LBUTTONUP, 0}}));
  // Too slow for a double click.
  Log().clear();
  headless::Click(child, {5, 5});
  // One step past the limit, so the second press counts as a new single click.
  headless::AdvanceTime(GetDoubleClickTime() + 1);
  headless::Click(child, {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_LBUTTONDOWN}).size(), 2u);
  EXPECT_TRUE(Only({WM_LBUTTONDBLCLK}).empty());

  // No style is set here, so this class does not ask for double clicks. Its procedure writes to
  // the log itself because the class is not the recorder's.
  WindowClass plain;
  plain.name = "NoDoubleClicks";
  plain.proc = [](Handle h, unsigned m, WParam w, LParam l) -> LResult {
    Log().push_back({h, m, w});
    return DefWindowProc(h, m, w, l);
  };
  RegisterWindowClass(std::move(plain));
  Handle other =
      CreateWindowEx(0, "NoDoubleClicks", "", WS_CHILD | WS_VISIBLE, 150, 20, 50, 50, top);
  // Creating the window has already run the procedure above, so those entries are dropped before
  // the clicks.
  Log().clear();
  headless::DoubleClick(other, {5, 5});
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_LBUTTONDOWN}).size(), 2u);
  EXPECT_TRUE(Only({WM_LBUTTONDBLCLK}).empty());
}

// With Ctrl held the low word is MK_CONTROL, 8. For -120 the word is -120 * 65536 + 8 = -7864312,
// and dividing by 65536 gives -119.99, truncated to -119. For +120 the extra 8 is lost in the
// truncation and the result stays 120.
TEST_F(Input, TheWheelCarriesItsDistanceInTheHighWordOfTheKeyState) {
  struct Case {
    int delta;
    bool ctrl;
    std::int32_t keyStateDividedBy65536;
  };
  // The whole key-state word divided and truncated toward zero, as the window base reports it.
  const Case cases[] = {
      {-120, false, -120}, {-120, true, -119}, {120, false, 120}, {120, true, 120}};
  std::vector<std::int32_t> seen;
  Control::Attach(child)->onMouseWheel = [&](Control&, MouseEvent& e) {
    // The cast to a signed type has to come before the division; unsigned, a delta of -120 would
    // give 65416.
    seen.push_back(static_cast<std::int32_t>(e.shift) / 65536);
  };
  headless::MoveMouse(ClientToScreen(child, {5, 5}));
  for (const Case& c : cases) {
    if (c.ctrl) headless::PressKey(VK_CONTROL);
    headless::Wheel(c.delta);
    if (c.ctrl) headless::ReleaseKey(VK_CONTROL);
  }
  headless::RunUntilIdle();
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].keyStateDividedBy65536);
}

TEST_F(Input, AWheelTheWindowIgnoresGoesToItsParent) {
  Handle grandchild = MakeChild(child, 0, 0, 20, 20);
  // The focus is on the child, yet the grandchild is expected to get the wheel first: the window
  // under the pointer is chosen, not the focused one.
  headless::MoveMouse(ClientToScreen(grandchild, {5, 5}));
  headless::Wheel(-120);
  headless::RunUntilIdle();
  auto wheels = Only({WM_MOUSEWHEEL});
  // One turn leaves three entries because every window on the way up logs the message before it
  // passes to the parent.
  ASSERT_EQ(wheels.size(), 3u);
  EXPECT_EQ(wheels[0].window, grandchild);
  EXPECT_EQ(wheels[1].window, child);
  EXPECT_EQ(wheels[2].window, top);
  EXPECT_EQ(SignedHiWord(wheels[0].wParam), -120);
}

// The state belongs to the moment of each move: nothing held gives 0, the left button gives 1, and
// the button with Shift gives 1 | 4 = 5.
TEST_F(Input, MouseMovesReportTheButtonsAndModifiersHeld) {
  std::vector<unsigned> states;
  Control::Attach(child)->onMouseMove = [&](Control&, MouseEvent& e) { states.push_back(e.shift); };
  headless::MoveMouse(ClientToScreen(child, {5, 5}));
  headless::PressButton(1);
  headless::MoveMouse(ClientToScreen(child, {6, 5}));
  headless::RunUntilIdle();
  headless::PressKey(VK_SHIFT);
  headless::MoveMouse(ClientToScreen(child, {7, 5}));
  headless::RunUntilIdle();
  headless::ReleaseKey(VK_SHIFT);
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(states, (std::vector<unsigned>{0, MK_LBUTTON, MK_LBUTTON | MK_SHIFT}));
}

// WM_KEYDOWN and WM_KEYUP carry the key code 'A' whether or not Shift is held; only WM_CHAR tells
// 'a' from 'A'. Shift itself yields a down and an up but no character.
TEST_F(Input, KeysComeAsDownCharUpToTheFocusWindow) {
  headless::TapKey('A');
  headless::PressKey(VK_SHIFT);
  headless::TapKey('A');
  headless::ReleaseKey(VK_SHIFT);
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_KEYDOWN, WM_CHAR, WM_KEYUP}),
            (std::vector<Entry>{{child, WM_KEYDOWN, 'A'},
                                {child, WM_CHAR, 'a'},
                                {child, WM_KEYUP, 'A'},
                                {child, WM_KEYDOWN, VK_SHIFT},
                                {child, WM_KEYDOWN, 'A'},
                                {child, WM_CHAR, 'A'},
                                {child, WM_KEYUP, 'A'},
                                {child, WM_KEYUP, VK_SHIFT}}));
}

TEST_F(Input, TypedTextArrivesAsCharactersOfTheAnsiCodePage) {
  // The text is UTF-8, two bytes for each Cyrillic letter and three for each of the other two, yet
  // every character must arrive as a single one-byte WM_CHAR.
  headless::TypeText("Жж€漢");
  headless::RunUntilIdle();
  std::vector<WParam> chars;
  for (const Entry& e : Only({WM_CHAR})) chars.push_back(e.wParam);
  // Windows-1251: Ж 0xC6, ж 0xE6, € 0x88; a character it lacks becomes '?'.
  EXPECT_EQ(chars, (std::vector<WParam>{0xC6, 0xE6, 0x88, '?'}));
}

// A handler gets the key or character by reference. Setting it to 0 stops the message, and another
// value travels on in its place. So X leaves no entry in the log, while Y is logged as 'Z' and
// 'z'.
TEST_F(Input, KeyHandlersSwallowOrReplaceKeysBeforeTheClassSeesThem) {
  Control* c = Control::Attach(child);
  c->onKeyDown = [](Control&, int& key, unsigned) {
    if (key == 'X') key = 0;
    if (key == 'Y') key = 'Z';
  };
  c->onChar = [](Control&, char& ch, unsigned) {
    if (ch == 'x') ch = 0;
    if (ch == 'y') ch = 'z';
  };
  headless::TapKey('X');
  headless::TapKey('Y');
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_KEYDOWN, WM_CHAR}),
            (std::vector<Entry>{{child, WM_KEYDOWN, 'Z'}, {child, WM_CHAR, 'z'}}));
}

TEST_F(Input, ADisabledWindowGetsNoInput) {
  // Only the top window is disabled, while the input is aimed at its child, which must be cut off
  // along with it.
  EnableWindow(top, false);
  Log().clear();
  headless::Click(child, {5, 5});
  headless::TapKey('A');
  headless::RunUntilIdle();
  EXPECT_TRUE(Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR}).empty());
}

TEST_F(Input, LeavingAWindowTellsIt) {
  Handle other = MakeChild(top, 150, 20, 50, 50);
  // The pointer has to be inside the child first, since only a window it has entered can be left.
  // The window it moves on to gets no such message.
  headless::MoveMouse(ClientToScreen(child, {5, 5}));
  headless::MoveMouse(ClientToScreen(other, {5, 5}));
  headless::RunUntilIdle();
  EXPECT_EQ(Only({WM_MOUSELEAVE}), (std::vector<Entry>{{child, WM_MOUSELEAVE, 0}}));
}

// The focus is on the child, but the top window is the active one and is the one destroyed.
TEST_F(Input, AltF4ClosesTheActiveWindow) {
  bool closed = false;
  Control::Attach(top)->onDestroy = [&](Control&) { closed = true; };
  // Alt must still be down when F4 is tapped, so its release comes last.
  headless::PressKey(VK_MENU);
  headless::TapKey(VK_F4);
  headless::ReleaseKey(VK_MENU);
  headless::RunUntilIdle();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(IsWindow(top));
}

}  // namespace
}  // namespace gui::test
