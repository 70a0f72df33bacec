// The window base: settings applied at initialisation, keys offered to the
// parent first, mouse values, focus, the shared tooltip and destruction.
#include <algorithm>
#include <string>
#include <vector>

#include "FormsFixture.h"
#include "platform/gui/Button.h"
#include "platform/gui/Cursor.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Navigation.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"

namespace {

using Lines = std::vector<std::string>;
namespace hl = gui::headless;

// A form that swallows one key in its own key handling.
class SwallowingForm : public TZNMainForm {
 public:
  using TZNMainForm::TZNMainForm;
  // With the default of 0 the check in KeyDown can only turn a key that is already 0 into 0, so
  // the form swallows nothing until a test sets this.
  int swallow = 0;

 protected:
  // The base handling runs first so that onKeyDown still reports the original key. Zeroing the
  // reference afterwards is how the form tells its caller that the key is used up.
  void KeyDown(int& key, unsigned shift) override {
    TZNMainForm::KeyDown(key, shift);
    if (key == swallow) key = 0;
  }
};

// A button whose key handling asks for a replacement, or swallows the key.
class ReplacingButton : public TZNButton {
 public:
  using TZNButton::TZNButton;
  // The default is -1 rather than 0 because 0 is a meaningful replacement here: it swallows the
  // key.
  int keyReplacement = -1;   // set in KeyDown when 0 or more
  int charReplacement = -1;  // set in KeyChar when 0 or more
  bool swallowKey = false;

 protected:
  // The base call comes first, so the log holds the key as it arrived and not the replacement.
  // Swallowing goes through the reference, replacing goes through the KeyReplacement member; the
  // two are separate routes to the caller.
  void KeyDown(int& key, unsigned shift) override {
    TZNButton::KeyDown(key, shift);
    if (swallowKey) key = 0;
    if (keyReplacement >= 0) KeyReplacement = keyReplacement;
  }
  // The character comes in by value, so assigning to ch would change nothing outside.
  // KeyReplacement is the only way from here to alter what the control goes on with.
  void KeyChar(char ch) override {
    TZNButton::KeyChar(ch);
    if (charReplacement >= 0) KeyReplacement = charReplacement;
  }
};

// A control whose window already has a message handler before the component
// installs its own, and which counts the toolkit's destruction reports.
class ChainedWin : public TZNWin {
 public:
  using TZNWin::TZNWin;
  // Filled with each message that reaches the earlier handler, including those it then leaves
  // unhandled.
  std::vector<unsigned> previousSaw;
  int destroyedReports = 0;

  // The control and its handler must exist before TZNWin::Init runs, because the case under test
  // is a base that finds a handler already in place and has to chain to it. The handler captures
  // this, so it must not be called once the component is gone.
  void Init() override {
    Control = gui::Button::Create(*Parent, "chained");
    Control->onMessage = [this](gui::Message& msg, gui::LResult& result) {
      previousSaw.push_back(msg.message);
      // Returning false leaves the message to the remaining handling. Only WM_USER + 7 is
      // answered, with a result of 42 that a test can recognise when it comes back from
      // SendMessage.
      if (msg.message != gui::WM_USER + 7) return false;
      result = 42;
      return true;
    };
    TZNWin::Init();
  }

 protected:
  // Counts before passing the report on, so that a test can tell a single report from a repeated
  // one.
  void ControlDestroyed() override {
    ++destroyedReports;
    TZNWin::ControlDestroyed();
  }
};

// Gives the centre in screen coordinates, which is what MoveMouse is fed with. The window must be
// there already, so call it only after Init.
gui::Point CentreOf(const TZNWin* win) {
  const gui::Rect r = gui::GetWindowRect(win->Control->handle());
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Gives each test a started form whose key events go to the same log as those of the controls.
// Because there is one list for both, comparing it also checks the order in which form and control
// were called.
class Win : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    form = StartedForm<SwallowingForm>();
    form->onKeyDown = log.To("form.down");
    form->onKeyUp = log.To("form.up");
    form->onChar = log.To("form.char");
  }

  // The button is returned before Init, so a test can still change settings that Init applies.
  // Each event is logged under the given name, as in "b.down=65"; names must differ when a test
  // has several logged buttons.
  template <class Button = TZNButton>
  Button* LoggedButton(const std::string& name, int left = 10) {
    Button* button = NewButton<Button>(form, left, 10, 80, name.c_str());
    button->onKeyDown = log.To(name + ".down");
    button->onKeyUp = log.To(name + ".up");
    button->onChar = log.To(name + ".char");
    button->onMouseDown = log.To(name + ".press");
    button->onMouseMove = log.To(name + ".move");
    button->onMouseUp = log.To(name + ".release");
    button->onMouseWheel = log.To(name + ".wheel");
    button->onDblClick = log.To(name + ".dblclick");
    button->onSetFocus = log.To(name + ".setfocus");
    button->onKillFocus = log.To(name + ".killfocus");
    button->onResize = log.To(name + ".resize");
    return button;
  }

  // What the log got that matches one of the prefixes, in order.
  Lines Only(std::initializer_list<std::string> prefixes) const {
    Lines out;
    for (const std::string& line : log.lines)
      for (const std::string& p : prefixes)
        if (line.rfind(p, 0) == 0) out.push_back(line);
    return out;
  }

  // A test that destroys the form itself has to reset this pointer.
  SwallowingForm* form = nullptr;
  EventLog log;
};

// ---------------------------------------------------------------------------
// Keyboard

TEST_F(Win, TheFormSeesEveryKeyAndCharacterBeforeTheControl) {
  TZNButton* button = LoggedButton("b");
  button->Init();
  button->Control->Focus();
  // Taking the focus is logged too, so the log is emptied after it and before the input under
  // test.
  log.lines.clear();

  hl::TapKey('A');
  hl::RunUntilIdle();
  // 65 is the key code of 'A', while the character is a lower-case 'a' because Shift is not held.
  // For down, character and up alike, the form's line comes directly before the button's.
  EXPECT_EQ(
      Only({"form.", "b.down", "b.up", "b.char"}),
      (Lines{"form.down=65", "b.down=65", "form.char=a", "b.char=a", "form.up=65", "b.up=65"}));
}

TEST_F(Win, AKeySwallowedByTheFormReachesNeitherOutputOfTheControl) {
  form->swallow = 'Q';
  TZNButton* button = LoggedButton("b");
  button->Init();
  button->Control->Focus();
  log.lines.clear();

  // The key is only pressed, not tapped, so no key-up lines mix in. The single expected line shows
  // that a swallowed key also produces no character, neither for the button nor for the form.
  hl::PressKey('Q');
  hl::RunUntilIdle();
  EXPECT_EQ(Only({"form.", "b."}), (Lines{"form.down=81"}));

  // The next key is not swallowed and reaches both again.
  hl::ReleaseKey('Q');
  // The release has to be processed before the log is cleared; otherwise its "form.up=81" would
  // land among the lines expected for the next key.
  hl::RunUntilIdle();
  log.lines.clear();
  hl::PressKey('W');
  hl::RunUntilIdle();
  EXPECT_EQ(Only({"form.", "b.down", "b.char"}),
            (Lines{"form.down=87", "b.down=87", "form.char=w", "b.char=w"}));
}

TEST_F(Win, WithKeysToParentFirstClearedTheFormHearsNothingOfTheControlsKeys) {
  // The form would swallow this very key if it were asked. That the button still gets down,
  // character and up shows that the form was passed over, not merely that it logged nothing.
  form->swallow = 'Q';
  TZNButton* button = LoggedButton("b");
  // Set before Init, like the other settings of the button.
  button->KeysToParentFirst = false;
  button->Init();
  button->Control->Focus();
  log.lines.clear();

  hl::TapKey('Q');
  hl::RunUntilIdle();
  EXPECT_EQ(Only({"form.", "b.down", "b.up", "b.char"}),
            (Lines{"b.down=81", "b.char=q", "b.up=81"}));
}

// The handlers as the toolkit calls them: the key and the character by
// reference, changed by the component for the control's own handling.
TEST_F(Win, KeyReplacementAndSwallowingChangeWhatTheControlGoesOnWith) {
  struct Case {
    const char* name;
    int keyReplacement;
    int charReplacement;
    bool swallowKey;
    int keyAfter;
    char charAfter;
    Lines fired;
  };
  // The two replacements are independent unless the key becomes 0. With 'B' from KeyDown the key
  // ends as 'B' but the character stays 'a'; with 0 both end as 0 and onChar does not fire. In the
  // last case 0x100 + 'x' is 0x178, whose low byte 0x78 is 'x'. The fired column keeps the
  // original values, since the events run before the replacement is applied.
  const Case cases[] = {
      {"nothing asked", -1, -1, false, 'A', 'a', {"r.down=65", "r.char=a"}},
      {"key replaced", 'B', -1, false, 'B', 'a', {"r.down=65", "r.char=a"}},
      // A replacement of 0 from KeyDown swallows the key and its character.
      {"key replaced by 0", 0, -1, false, 0, 0, {"r.down=65"}},
      {"key swallowed", -1, -1, true, 0, 0, {"r.down=65"}},
      // Only the low byte of a character replacement counts.
      {"character replaced", -1, 0x100 + 'x', false, 'A', 'x', {"r.down=65", "r.char=a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* button = LoggedButton<ReplacingButton>("r");
    button->keyReplacement = c.keyReplacement;
    button->charReplacement = c.charReplacement;
    button->swallowKey = c.swallowKey;
    // Keeps the form's lines out of the log, which is compared whole below instead of through
    // Only.
    button->KeysToParentFirst = false;
    button->Init();
    log.lines.clear();

    int key = 'A';
    // The key handler has to be called before the character handler, as with real input: whether
    // the character is swallowed depends on what the preceding key down decided.
    button->Control->onKeyDown(*button->Control, key, 0);
    char ch = 'a';
    button->Control->onChar(*button->Control, ch, 0);
    EXPECT_EQ(key, c.keyAfter);
    EXPECT_EQ(ch, c.charAfter);
    EXPECT_EQ(log.lines, c.fired);
    // Each case starts with a fresh button, so a swallowed key or a leftover replacement cannot
    // carry over into the next one.
    Destroy(button);
  }
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(Win, PressAndReleaseReportTheButtonAndRecordTheEvent) {
  TZNButton* button = LoggedButton("b");
  button->Init();
  const gui::Point centre = CentreOf(button);
  // The recorded position is relative to the control, so the screen point is converted before it
  // is compared. The pointer stays there for all three buttons.
  const gui::Point client = gui::ScreenToClient(button->Control->handle(), centre);
  hl::MoveMouse(centre);
  hl::RunUntilIdle();

  // The toolkit numbers buttons from 1, the events from 0: platform button 3 is logged as
  // "b.press=2". LastMouseEvent keeps the platform's number, hence the two different expectations.
  for (int platformButton : {1, 2, 3}) {
    SCOPED_TRACE(platformButton);
    log.lines.clear();
    hl::PressButton(platformButton);
    hl::RunUntilIdle();
    hl::ReleaseButton(platformButton);
    hl::RunUntilIdle();
    const std::string value = std::to_string(platformButton - 1);
    EXPECT_EQ(Only({"b.press", "b.release"}), (Lines{"b.press=" + value, "b.release=" + value}));
    EXPECT_EQ(button->LastMouseEvent().Button, static_cast<std::uint32_t>(platformButton));
    EXPECT_EQ(
        button->LastMouseEvent().Position,
        gui::MakeLong(static_cast<std::uint32_t>(client.x), static_cast<std::uint32_t>(client.y)));
  }
}

TEST_F(Win, AMoveReportsTheOneButtonHeldOrMinusOne) {
  struct Case {
    const char* name;
    std::vector<int> keys;     // held while moving
    std::vector<int> buttons;  // held while moving
    std::string expected;
  };
  // A button's number is reported only if that button is the sole thing held. Shift, Ctrl or a
  // second button turns the value into -1, the same as when nothing is held.
  const Case cases[] = {
      {"nothing held", {}, {}, "-1"},
      {"left", {}, {1}, "0"},
      {"right", {}, {2}, "1"},
      {"middle", {}, {3}, "2"},
      {"left with Shift", {gui::VK_SHIFT}, {1}, "-1"},
      {"left with Ctrl", {gui::VK_CONTROL}, {1}, "-1"},
      {"left and right", {}, {1, 2}, "-1"},
  };
  TZNButton* button = LoggedButton("b");
  button->Init();
  const gui::Point centre = CentreOf(button);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer is placed and the keys and buttons are pressed before the log is cleared, so the
    // one short move that follows must account for exactly one line.
    hl::MoveMouse(centre);
    for (int k : c.keys) hl::PressKey(k);
    for (int b : c.buttons) hl::PressButton(b);
    hl::RunUntilIdle();
    log.lines.clear();
    hl::MoveMouse({centre.x + 2, centre.y + 1});
    hl::RunUntilIdle();
    EXPECT_EQ(Only({"b.move"}), (Lines{"b.move=" + c.expected}));
    // Everything is let go again, because held keys and buttons would otherwise count in the next
    // case.
    for (int b : c.buttons) hl::ReleaseButton(b);
    for (int k : c.keys) hl::ReleaseKey(k);
    hl::RunUntilIdle();
  }
}

TEST_F(Win, TheWheelDividesTheWholeKeyStateWordTruncatingTowardZero) {
  struct Case {
    const char* name;
    int modifier;  // 0: none
    int delta;
    std::string expected;
  };
  // The wheel word has the delta in its high 16 bits and the key state in the low ones, and the
  // value is the whole word divided by 65536. For -120 with Ctrl (8) that is (-7864320 + 8) /
  // 65536, about -119.9999, which truncates to -119. For +120 it is about 120.0001, which
  // truncates to 120, so a modifier shows only when the delta is negative.
  const Case cases[] = {
      {"one notch towards the user", 0, -120, "-120"},
      {"the same with Ctrl", gui::VK_CONTROL, -120, "-119"},
      {"the same with Shift", gui::VK_SHIFT, -120, "-119"},
      {"one notch away", 0, 120, "120"},
      {"away with Ctrl", gui::VK_CONTROL, 120, "120"},
  };
  TZNButton* button = LoggedButton("b");
  button->Init();
  // The button both has the focus and lies under the pointer, so the wheel reaches it whichever of
  // the two decides the target.
  button->Control->Focus();
  hl::MoveMouse(CentreOf(button));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.modifier) hl::PressKey(c.modifier);
    hl::RunUntilIdle();
    // Pressing the modifier is itself a key event on the focused button, so the log is cleared
    // after it.
    log.lines.clear();
    hl::Wheel(c.delta);
    hl::RunUntilIdle();
    EXPECT_EQ(Only({"b.wheel"}), (Lines{"b.wheel=" + c.expected}));
    if (c.modifier) hl::ReleaseKey(c.modifier);
    hl::RunUntilIdle();
  }
}

TEST_F(Win, ADoubleClickReportsItsButton) {
  form->onDblClick = log.To("form.dblclick");
  // Button 2 is logged as 1, the same shift by one as for press and release.
  hl::DoubleClick(form->Control->handle(), {200, 150}, 2);
  hl::RunUntilIdle();
  EXPECT_EQ(Only({"form.dblclick"}), (Lines{"form.dblclick=1"}));
}

TEST_F(Win, MouseCaptureHoldsTheMouseFromPressToRelease) {
  // The form is already started here, so the setting has to be looked at when the button goes down
  // and not only during initialisation.
  form->MouseCapture = true;
  const gui::Rect r = gui::GetWindowRect(form->Control->handle());
  hl::MoveMouse({r.left + 200, r.top + 150});
  hl::PressButton(1);
  hl::RunUntilIdle();
  EXPECT_EQ(gui::GetCapture(), form->Control->handle());
  hl::ReleaseButton(1);
  hl::RunUntilIdle();
  // A handle of 0 means that no window holds the capture.
  EXPECT_EQ(gui::GetCapture(), 0u);
}

// ---------------------------------------------------------------------------
// Focus, messages, resize

TEST_F(Win, FocusMessagesFireAndStillReachThePreviousHandler) {
  TZNButton* a = LoggedButton("a", 10);
  auto* chained = Make<ChainedWin>(form->Control);
  chained->Left = 100;
  chained->onSetFocus = log.To("c.setfocus");
  chained->onKillFocus = log.To("c.killfocus");
  a->Init();
  chained->Init();
  log.lines.clear();

  // Nothing runs the message loop in between, so the focus events must have fired by the time each
  // Focus call returns. The control losing the focus is told before the one gaining it, and the
  // last call gives a second "a.setfocus" without a matching killfocus.
  a->Control->Focus();
  chained->Control->Focus();
  a->Control->Focus();
  EXPECT_EQ(Only({"a.setfocus", "a.killfocus", "c."}),
            (Lines{"a.setfocus=", "a.killfocus=", "c.setfocus=", "c.killfocus=", "a.setfocus="}));
  // The component raises its own focus event for this message, yet must also hand it to the
  // handler that was there before.
  EXPECT_NE(std::find(chained->previousSaw.begin(), chained->previousSaw.end(), gui::WM_SETFOCUS),
            chained->previousSaw.end());
  // The previous handler's answer is the answer.
  EXPECT_EQ(gui::SendMessage(chained->Control->handle(), gui::WM_USER + 7), 42);
}

TEST_F(Win, AResizeFiresOnResize) {
  TZNButton* button = LoggedButton("b");
  button->Init();
  log.lines.clear();
  // The width goes from 80 to 120 on the control itself, not through the component, so the event
  // has to come from the window's size change.
  button->Control->SetWidth(120);
  hl::RunUntilIdle();
  EXPECT_EQ(Only({"b.resize"}), (Lines{"b.resize="}));
}

// ---------------------------------------------------------------------------
// Initialisation

TEST_F(Win, InitAppliesPositionSizeLookAndState) {
  TZNButton* plain = NewButton(form, 30, 40, 90, "plain");
  plain->Init();
  // The helper takes left, top and width; the height of 20 is not passed in by the test.
  EXPECT_EQ(plain->Control->bounds(), gui::Rect::FromSize(30, 40, 90, 20));
  EXPECT_EQ(plain->Control->colour(), clBtnFace);  // the form's colour, taken at construction
  EXPECT_TRUE(plain->Control->visible());
  EXPECT_TRUE(plain->Control->enabled());
  EXPECT_EQ(plain->Control->style() & gui::BS_FLAT, 0u);

  const gui::Font font = plain->Control->font();
  EXPECT_EQ(font.face, "MS Sans Serif");
  EXPECT_EQ(font.height, -11);  // 8 points at 96 dpi
  EXPECT_EQ(font.charset, 1);

  TZNButton* other = NewButton(form, 0, 0, 0, "other");  // Width 0: the toolkit's own width
  other->Visible = false;
  other->Enabled = false;
  other->Flat = true;
  other->Color = 0x000000FF;
  // All fields differ from the defaults checked above, so a field that Init failed to copy would
  // show.
  other->Font = MakeFontRec("Arial", 12, gui::kFontBold | gui::kFontItalic, 204, 0x00FF0000);
  other->Cursor = gui::LoadCursor(gui::IDC_HAND);
  other->Init();
  EXPECT_EQ(other->Control->width(), gui::Button::kDefaultWidth);
  EXPECT_EQ(other->Control->height(), 20);
  EXPECT_FALSE(other->Control->visible());
  EXPECT_FALSE(other->Control->enabled());
  EXPECT_NE(other->Control->style() & gui::BS_FLAT, 0u);
  EXPECT_EQ(other->Control->colour(), 0x000000FFu);
  EXPECT_EQ(other->Control->cursor(), gui::LoadCursor(gui::IDC_HAND));
  const gui::Font font2 = other->Control->font();
  EXPECT_EQ(font2.face, "Arial");
  // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, negative as for the font above.
  EXPECT_EQ(font2.height, -16);
  EXPECT_EQ(font2.style, gui::kFontBold | gui::kFontItalic);
  EXPECT_EQ(font2.charset, 204);
  EXPECT_EQ(font2.colour, 0x00FF0000u);

  TZNButton* inherits = NewButton(form, 0, 50, 60, "inherits");
  inherits->ParentFont = true;
  // A font of its own is set on purpose, after ParentFont. The button must still end up with the
  // form's font, which shows that ParentFont wins over Font.
  inherits->Font = MakeFontRec("Arial", 20, 0, 1, 0);
  inherits->Init();
  EXPECT_EQ(inherits->Control->font(), form->Control->font());
}

TEST_F(Win, Ctl3DChangesTheBorderOrLeavesIt) {
  struct Case {
    std::uint8_t ctl3d;
    bool border;
    bool clientEdge;
  };
  // A button with Ctl3D left alone supplies the baseline that the value 2 is compared with at the
  // end.
  TZNButton* reference = NewButton(form, 0, 0, 50, "own");
  reference->Init();
  const unsigned ownStyle = reference->Control->style();
  const unsigned ownEx = reference->Control->exStyle();
  // The two values give opposite results: 0 sets the client edge and no border, 1 sets the border
  // and no client edge.
  for (const Case& c : {Case{0, false, true}, Case{1, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.ctl3d));
    TZNButton* button = NewButton(form, 0, 30, 50, "edge");
    button->Ctl3D = c.ctl3d;
    button->Init();
    EXPECT_EQ((button->Control->style() & gui::WS_BORDER) != 0, c.border);
    EXPECT_EQ((button->Control->exStyle() & gui::WS_EX_CLIENTEDGE) != 0, c.clientEdge);
    Destroy(button);
  }
  TZNButton* kept = NewButton(form, 0, 60, 50, "kept");
  kept->Ctl3D = 2;
  kept->Init();
  // The complete style words are compared, not just the two edge bits, so the value 2 must leave
  // all other bits alone as well.
  EXPECT_EQ(kept->Control->style(), ownStyle);
  EXPECT_EQ(kept->Control->exStyle(), ownEx);
}

TEST_F(Win, TabOrderMakesTabStopsAndNegativeSkipsTheControl) {
  TZNButton* third = NewButton(form, 10, 10, 50, "3");
  third->TabOrder = 3;
  TZNButton* skipped = NewButton(form, 10, 40, 50, "-1");
  skipped->TabOrder = -1;
  TZNButton* defaultOrder = NewButton(form, 10, 70, 50, "0");
  defaultOrder->TabOrder = 0;
  for (TZNButton* b : {third, skipped, defaultOrder}) b->Init();

  EXPECT_TRUE(third->Control->tabStop());
  EXPECT_EQ(third->Control->tabOrder(), 3);
  EXPECT_FALSE(skipped->Control->tabStop());
  // Zero is still a tab stop; only a negative order takes the control out of the cycle.
  EXPECT_TRUE(defaultOrder->Control->tabStop());

  // Keyboard navigation visits the two tab stops and never the skipped one.
  form->Form()->EnableKeyboardNavigation();
  // Starting from the third button with two tab stops, four Tab presses go to the other, back, to
  // the other and back. That makes two visits each, whichever direction the order runs.
  third->Control->Focus();
  std::vector<gui::Handle> visited;
  for (int i = 0; i < 4; ++i) {
    hl::TapKey(gui::VK_TAB);
    hl::RunUntilIdle();
    visited.push_back(gui::GetFocus());
  }
  EXPECT_EQ(std::count(visited.begin(), visited.end(), skipped->Control->handle()), 0);
  EXPECT_EQ(std::count(visited.begin(), visited.end(), third->Control->handle()), 2);
  EXPECT_EQ(std::count(visited.begin(), visited.end(), defaultOrder->Control->handle()), 2);
}

TEST_F(Win, AControlInitialisedLaterLiesAboveOneInitialisedEarlier) {
  TZNButton* first = NewButton(form, 10, 10, 80, "first");
  TZNButton* second = NewButton(form, 30, 15, 80, "second");
  second->Init();
  first->Init();  // created first, initialised last: on top
  // The children are listed from the top down, so the first entry is the uppermost window.
  const std::vector<gui::Handle> z = gui::GetChildren(form->Control->handle());
  ASSERT_GE(z.size(), 2u);
  EXPECT_EQ(z[0], first->Control->handle());
  // The point (50, 20) lies inside both buttons: one spans 10 to 90 across, the other 30 to 110,
  // and both cover 20 vertically. The hit therefore depends only on which one is on top.
  EXPECT_EQ(gui::WindowFromPoint(gui::ClientToScreen(form->Control->handle(), {50, 20})),
            first->Control->handle());
}

TEST_F(Win, AlignClientFillsTheForm) {
  // Position and width are deliberately unlike the expected result, since alignment has to
  // override them.
  TZNButton* filler = NewButton(form, 5, 5, 50, "fill");
  filler->Align = 5;
  filler->Init();
  hl::RunUntilIdle();
  const gui::Size client = form->Control->clientSize();
  EXPECT_EQ(filler->Control->bounds(), gui::Rect::FromSize(0, 0, client.cx, client.cy));
}

// ---------------------------------------------------------------------------
// Tooltip

TEST_F(Win, HintsOfTwoControlsShareOneTooltipWithTwoTools) {
  TZNButton* a = NewButton(form, 10, 10, 60, "a");
  a->Hint = Ansi("Сохранить таблицу");
  TZNButton* b = NewButton(form, 10, 40, 60, "b");
  b->Hint = "Add a row";
  TZNButton* none = NewButton(form, 10, 70, 60, "none");
  for (TZNButton* button : {a, b, none}) button->Init();

  gui::Tooltip* tooltip = gui::Tooltip::Existing();
  ASSERT_NE(tooltip, nullptr);
  // Three buttons are initialised, but the one without a hint must not register a tool.
  EXPECT_EQ(tooltip->ToolCount(), 2);
  EXPECT_EQ(tooltip->ToolText(a->Control->handle()), Ansi("Сохранить таблицу").str());
  EXPECT_EQ(tooltip->ToolText(b->Control->handle()), "Add a row");
  EXPECT_FALSE(tooltip->HasTool(none->Control->handle()));
  // Counts over all top-level windows, so a second tooltip window would be noticed even if
  // Existing() returned only one of them.
  int tooltipWindows = 0;
  for (gui::Handle h : gui::GetTopLevelWindows())
    tooltipWindows += gui::GetClassName(h) == gui::kTooltipClass;
  EXPECT_EQ(tooltipWindows, 1);
}

TEST_F(Win, NoHintNoTooltip) {
  NewButton(form, 10, 10, 60, "a")->Init();
  // The tooltip is made on demand: a control without a hint must not bring it into being.
  EXPECT_EQ(gui::Tooltip::Existing(), nullptr);
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(Win, DestroyingTheComponentDestroysItsControlOnly) {
  TZNButton* button = NewButton(form, 10, 10, 60, "b");
  button->Init();
  // The handle is copied first because the component, and with it the way to its Control, is gone
  // after Destroy.
  const gui::Handle h = button->Control->handle();
  Destroy(button);
  EXPECT_FALSE(gui::IsWindow(h));
  EXPECT_TRUE(gui::IsWindow(form->Control->handle()));
}

TEST_F(Win, AControlDestroyedWithItsFormIsNotDestroyedAgain) {
  auto* chained = Make<ChainedWin>(form->Control);
  chained->Init();
  const gui::Handle formWindow = form->Control->handle();
  // The window goes first here, the reverse of the test above. The child's component must learn of
  // it by itself, drop its Control pointer and report the destruction exactly once, all before
  // this call returns.
  gui::DestroyWindow(formWindow);
  EXPECT_TRUE(chained->Destroyed());
  EXPECT_EQ(chained->Control, nullptr);
  EXPECT_EQ(chained->destroyedReports, 1);
  EXPECT_TRUE(form->Destroyed());
  // The components go afterwards, as the scheme class destroys them, without
  // touching the windows again (the sanitizer build watches the memory).
  Destroy(chained);
  Destroy(form);
  // The fixture's pointer would otherwise refer to a form that no longer exists.
  form = nullptr;
}

// The resolution is a parameter, so this needs neither the fixture nor a window.
TEST(PointsToHeight, RoundsTowardZeroAtTheScreensResolution) {
  struct Case {
    int size;
    int dpi;
    int height;
  };
  // The height is minus size * dpi / 72 as a whole number. 8 points at 96 dpi are 10.67 and give
  // -11; at 120 dpi they are 13.33 and give -13. At 72 dpi a point is exactly one pixel, and size
  // 0 stays 0.
  for (const Case& c : {Case{8, 96, -11}, Case{8, 120, -13}, Case{10, 96, -13}, Case{12, 96, -16},
                        Case{0, 96, 0}, Case{1, 96, -1}, Case{72, 72, -72}}) {
    EXPECT_EQ(PointsToHeightAtDpi(c.size, c.dpi), c.height) << c.size << " pt at " << c.dpi;
  }
}

}  // namespace
