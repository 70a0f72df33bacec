// The single-line edit box: caret and selection by keys and mouse, typing (input-method
// Cyrillic included), deleting, the clipboard, key handlers that swallow or replace keys,
// keyboard navigation, change notifications and what it paints.

#include "platform/gui/EditBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/Clipboard.h"
#include "platform/gui/Keys.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Tooltip.h"
#include "platform/gui/Window.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/ControlsTestSupport.h"

namespace gui::test {
namespace {

// Plays typing, key chords and mouse input into a focused edit box on a form and compares its
// text, caret and selection, the clipboard and the rendered pixels with what is expected. The box
// gets the focus during set-up, since simulated keys go to the focused window. The helpers run the
// message queue until idle after their input, so a check may follow them directly. A counter fed
// by the change callback shows which operations notify, and the mouse tests first measure where
// the caret is drawn to know where to click.
class EditBoxTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    box = EditBox::Create(*form, "");
    box->SetBounds(Rect::FromSize(10, 10, 160, 22));
    box->onChange = [this](Control&) { ++changes; };
    box->Focus();
    headless::RunUntilIdle();
  }
  void Type(std::string_view utf8) {
    headless::TypeText(utf8);
    headless::RunUntilIdle();
  }
  void Key(int vk) {
    headless::TapKey(vk);
    headless::RunUntilIdle();
  }
  // The modifier goes down before the key and up after it, and the queue runs once at the end. A
  // selection over several keys with Shift held throughout needs the single press and release
  // calls instead.
  void Chord(int modifier, int vk) {
    headless::PressKey(modifier);
    headless::TapKey(vk);
    headless::ReleaseKey(modifier);
    headless::RunUntilIdle();
  }
  // The client x where the caret stands before character `index`.
  int XOf(int index) {
    // The probe holds just the text before `index`, with its caret at the end, so the place where
    // that caret is drawn is the place sought. It is 400 pixels wide to show the text unscrolled.
    EditBox* probe = EditBox::Create(*form, box->text().substr(0, static_cast<size_t>(index)));
    probe->SetBounds(Rect::FromSize(0, 200, 400, 22));
    probe->Focus();
    probe->SetSelection(index, index);
    headless::RunUntilIdle();
    Bitmap b = headless::Render(probe->handle());
    // Stays -1 when no caret is found, which the caller can test for.
    int x = -1;
    // Takes the first column from the left that is pure black both at mid-height and at row 4. The
    // result is two less than that column, so callers add 2 to hit the caret itself.
    for (int i = 2; i < b.width() - 2 && x < 0; ++i) {
      if (PixelAt(b, i, b.height() / 2) == 0 && PixelAt(b, i, 4) == 0) x = i - 2;
    }
    // The probe had taken the focus. Without handing it back, later keys would not reach the box
    // under test.
    probe->Destroy();
    box->Focus();
    headless::RunUntilIdle();
    return x;
  }
  EditBox* box = nullptr;
  int changes = 0;
};

TEST_F(EditBoxTest, TypingMovesTheCaretAndKeysEditAroundIt) {
  Type("abcd");
  EXPECT_EQ(box->text(), "abcd");
  EXPECT_EQ(box->caret(), 4);
  Key(VK_LEFT);
  Key(VK_LEFT);
  Type("X");
  EXPECT_EQ(box->text(), "abXcd");
  Key(VK_HOME);
  Type("<");
  Key(VK_END);
  Type(">");
  EXPECT_EQ(box->text(), "<abXcd>");
  Key(VK_BACK);
  EXPECT_EQ(box->text(), "<abXcd");
  Key(VK_HOME);
  Key(VK_DELETE);
  EXPECT_EQ(box->text(), "abXcd");
  // Home and Delete left the caret at 0, so Backspace has nothing to remove and must not notify.
  Key(VK_BACK);  // nothing before the caret
  Key(VK_END);
  Key(VK_DELETE);  // nothing after it
  EXPECT_EQ(box->text(), "abXcd");
  // Enter, Escape and Tab type nothing into a single line.
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  EXPECT_EQ(box->text(), "abXcd");
  // Four for "abcd", one each for X, < and >, and one each for the Backspace and Delete that
  // removed a character: 4 + 3 + 2 = 9. The keys that had no effect add nothing.
  EXPECT_EQ(changes, 9);  // one per character typed or deleted
}

TEST_F(EditBoxTest, ShiftSelectsAndTypingReplacesTheSelection) {
  Type("one two three");
  Key(VK_HOME);
  // Shift stays down over the three steps, so they extend one selection from the anchor at 0.
  headless::PressKey(VK_SHIFT);
  headless::TapKey(VK_RIGHT);
  headless::TapKey(VK_RIGHT);
  headless::TapKey(VK_RIGHT);
  headless::ReleaseKey(VK_SHIFT);
  headless::RunUntilIdle();
  EXPECT_EQ(box->selectedText(), "one");
  Type("1");
  EXPECT_EQ(box->text(), "1 two three");
  // Ctrl+arrows go by words; Shift+End selects to the end; Left collapses to the start.
  Chord(VK_CONTROL, VK_RIGHT);
  EXPECT_EQ(box->caret(), 2);
  Chord(VK_SHIFT, VK_END);
  EXPECT_EQ(box->selectedText(), "two three");
  Key(VK_LEFT);
  EXPECT_EQ(box->caret(), 2);
  EXPECT_EQ(box->selectionStart(), box->selectionEnd());
  Chord(VK_CONTROL, VK_LEFT);
  EXPECT_EQ(box->caret(), 0);
  Chord(VK_CONTROL, 'A');
  EXPECT_EQ(box->selectedText(), "1 two three");
  Key(VK_DELETE);
  EXPECT_EQ(box->text(), "");
}

TEST_F(EditBoxTest, CyrillicFromTheInputMethodArrivesAsAnsiCharacters) {
  Type("Привет, мир");
  EXPECT_EQ(box->text(), os::Utf8ToAnsi("Привет, мир"));
  // Six letters, a comma, a space and three letters make 11. The same text takes 20 bytes in
  // UTF-8, so a caret that counted those bytes would show here.
  EXPECT_EQ(box->caret(), 11);
  Key(VK_BACK);
  EXPECT_EQ(os::AnsiToUtf8(box->text()), "Привет, ми");
  // In Unicode these two letters lie outside the run from А to я, so a conversion that handles
  // just that run would lose them.
  Type("ёЁ");
  EXPECT_EQ(os::AnsiToUtf8(box->text()), "Привет, миёЁ");
}

TEST_F(EditBoxTest, TheClipboardCutsCopiesAndPastesThroughTheHost) {
  Type("alpha beta");
  box->SetSelection(0, 5);
  Chord(VK_CONTROL, 'C');
  EXPECT_EQ(GetClipboardText(), "alpha");
  Key(VK_END);
  Chord(VK_CONTROL, 'V');
  EXPECT_EQ(box->text(), "alpha betaalpha");
  // Characters 5 to 10 are " beta". Cutting them leaves the caret at 5, so the Shift+Insert that
  // follows restores the text as it was.
  box->SetSelection(5, 10);
  Chord(VK_CONTROL, 'X');
  EXPECT_EQ(GetClipboardText(), " beta");
  EXPECT_EQ(box->text(), "alphaalpha");
  Chord(VK_SHIFT, VK_INSERT);
  EXPECT_EQ(box->text(), "alpha betaalpha");
  box->SetSelection(0, 1);
  Chord(VK_SHIFT, VK_DELETE);
  EXPECT_EQ(GetClipboardText(), "a");
  box->SelectAll();
  Chord(VK_CONTROL, VK_INSERT);
  EXPECT_EQ(GetClipboardText(), "lpha betaalpha");
  // A text of several lines pastes only its first one; Cyrillic stays Cyrillic.
  SetClipboardText(os::Utf8ToAnsi("Строка\r\nвторая"));
  box->SelectAll();
  box->Paste();
  EXPECT_EQ(os::AnsiToUtf8(box->text()), "Строка");
  // An empty selection copies nothing.
  box->SetSelection(2, 2);
  // The clipboard must still hold both lines afterwards: an empty copy does not clear it, and
  // pasting the first line did not shorten it.
  box->Copy();
  EXPECT_EQ(os::AnsiToUtf8(GetClipboardText()), "Строка\r\nвторая");
}

TEST_F(EditBoxTest, ExcludedCharactersAreRefusedWithABalloonAndReplacedWhenPasted) {
  box->SetExcludedChars(";", "no semicolons");
  Type("a;");
  EXPECT_EQ(box->text(), "a");
  // Fatal on failure, because the following checks go through this pointer.
  ASSERT_NE(Tooltip::Existing(), nullptr);
  EXPECT_EQ(Tooltip::Existing()->shownTool(), box->handle());
  EXPECT_EQ(GetWindowText(Tooltip::Existing()->handle()), "no semicolons");
  EXPECT_TRUE(IsWindowVisible(Tooltip::Existing()->handle()));
  Type("bc");  // the next key takes the balloon away
  EXPECT_EQ(Tooltip::Existing()->shownTool(), 0u);
  EXPECT_FALSE(IsWindowVisible(Tooltip::Existing()->handle()));
  EXPECT_EQ(box->text(), "abc");
  Type(";");
  EXPECT_EQ(Tooltip::Existing()->shownTool(), box->handle());

  SetClipboardText("1;2;3");
  box->Paste();
  // Each refused character in pasted text turns into a space, so "1;2;3" arrives as "1 2 3" at the
  // caret after "abc".
  EXPECT_EQ(box->text(), "abc1 2 3");
  // With the space itself excluded it cannot serve as the replacement, and an underscore takes its
  // place.
  box->SetExcludedChars(" ", "no spaces");
  box->SelectAll();
  SetClipboardText("x y");
  box->Paste();
  EXPECT_EQ(box->text(), "x_y");

  box->Destroy();  // the balloon goes with its window
  EXPECT_FALSE(IsWindowVisible(Tooltip::Existing()->handle()));
}

TEST_F(EditBoxTest, KeyHandlersGetTheKeyByReferenceAndCanSwallowOrReplaceIt) {
  // Typed before the handlers are attached, so the first key release recorded is that of the Left
  // key below.
  Type("abc");
  std::vector<int> ups;
  box->onKeyDown = [](Control&, int& key, unsigned) {
    if (key == VK_LEFT) key = 0;       // swallowed
    if (key == VK_HOME) key = VK_END;  // replaced
  };
  box->onKeyUp = [&](Control&, int& key, unsigned) {
    // Records the key before it is zeroed, which is why the last entry is still VK_UP.
    ups.push_back(key);
    if (key == VK_UP) key = 0;
  };
  box->onChar = [](Control&, char& ch, unsigned) {
    if (ch == 'z') ch = 0;
  };
  Key(VK_LEFT);
  EXPECT_EQ(box->caret(), 3);
  // Puts the caret at 0 so that the replaced key shows: a real Home would leave it there, End
  // takes it to 3.
  box->SetSelection(0, 0);
  Key(VK_HOME);
  EXPECT_EQ(box->caret(), 3);
  Type("z");
  EXPECT_EQ(box->text(), "abc");
  Key(VK_UP);
  EXPECT_EQ(ups.back(), VK_UP);
  // Swallowing the press of Left does not hold back its release.
  EXPECT_EQ(ups.front(), VK_LEFT);
}

TEST_F(EditBoxTest, TabMovesBetweenBoxesAndSelectsTheTextArrowsStayInTheBox) {
  form->EnableKeyboardNavigation();
  EditBox* second = EditBox::Create(*form, "second text");
  second->SetBounds(Rect::FromSize(10, 40, 160, 22));
  // The answer asks for arrows and characters but not for Tab. That lets the form use Tab for
  // navigation while Left still moves the caret inside the box.
  EXPECT_EQ(SendMessage(box->handle(), WM_GETDLGCODE, VK_TAB, 0),
            static_cast<LResult>(DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL));
  Type("first");
  Key(VK_TAB);
  EXPECT_TRUE(second->focused());
  EXPECT_EQ(second->selectedText(), "second text");
  EXPECT_EQ(second->text(), "second text");  // the Tab typed nothing
  // The whole text was selected on arrival, so Left collapses to its start, and the focus stays.
  Key(VK_LEFT);
  EXPECT_TRUE(second->focused());
  EXPECT_EQ(second->caret(), 0);
  Chord(VK_SHIFT, VK_TAB);
  EXPECT_TRUE(box->focused());
  EXPECT_EQ(box->selectedText(), "first");
  // A box focused by a click keeps its caret where the click put it.
  headless::Click(second->handle(), {3, 8});
  headless::RunUntilIdle();
  EXPECT_TRUE(second->focused());
  // Selecting the whole text belongs to arrival by Tab. Doing it on a click as well would destroy
  // the caret position just chosen.
  EXPECT_EQ(second->selectionStart(), second->selectionEnd());
}

TEST_F(EditBoxTest, TheMousePlacesTheCaretSelectsByDragShiftAndDoubleClick) {
  box->SetText("hello world again");
  int x6 = XOf(6);
  ASSERT_GT(x6, 0);
  // Clicks take client coordinates but mouse moves take screen ones, so the drag adds this origin.
  Point origin = ClientToScreen(box->handle(), {0, 0});
  headless::Click(box->handle(), {x6 + 2, 8});
  headless::RunUntilIdle();
  EXPECT_EQ(box->caret(), 6);
  int x11 = XOf(11);
  // Three pixels in is before the first character, so the drag is anchored at 0 and ends at 11.
  headless::MoveMouse({origin.x + 3, origin.y + 8});
  headless::PressButton(1);
  headless::MoveMouse({origin.x + x11 + 1, origin.y + 8});
  headless::ReleaseButton(1);
  headless::RunUntilIdle();
  EXPECT_EQ(box->selectedText(), "hello world");
  EXPECT_EQ(GetCapture(), 0u);
  // The anchor of the drag is still 0, so a Shift+click at 6 shrinks the selection to 0..6 instead
  // of starting a new one.
  headless::PressKey(VK_SHIFT);
  headless::Click(box->handle(), {x6 + 2, 8});
  headless::ReleaseKey(VK_SHIFT);
  headless::RunUntilIdle();
  EXPECT_EQ(box->selectedText(), "hello ");
  // Puts a second between the last click and the next, so they are not taken for one series of
  // clicks.
  headless::AdvanceTime(1000);
  // Six pixels right of the caret column for 11, which is past the space and inside "again".
  headless::DoubleClick(box->handle(), {x11 + 8, 8});
  headless::RunUntilIdle();
  EXPECT_EQ(box->selectedText(), "again");
}

TEST_F(EditBoxTest, TheClassicMessagesSetAndReadTheSelection) {
  box->SetText("0123456789");
  EXPECT_EQ(changes, 1);
  SendMessage(box->handle(), EM_SETSEL, 2, 5);
  // The start is in the low word and the end in the high word: 2 + 5 * 65536 = 327682.
  EXPECT_EQ(SendMessage(box->handle(), EM_GETSEL), static_cast<LResult>(MakeLong(2, 5)));
  // Replaces "234" with two characters, so the caret lands at 2 + 2 = 4.
  box->ReplaceSelection("ab");
  EXPECT_EQ(box->text(), "01ab56789");
  EXPECT_EQ(box->caret(), 4);
  // An end of -1 means the end of the text, while a start of -1 drops the selection. An end beyond
  // the text is cut to its length, 9.
  box->SetSelection(0, -1);
  EXPECT_EQ(box->selectedText(), "01ab56789");
  box->SetSelection(-1, 0);
  EXPECT_EQ(box->selectedText(), "");
  box->SetSelection(3, 100);
  EXPECT_EQ(box->selectionEnd(), 9);
  SendMessage(box->handle(), WM_CLEAR);
  EXPECT_EQ(box->text(), "01a");
  // Setting the text, replacing the selection and clearing it count one each. Moving the selection
  // does not notify.
  EXPECT_EQ(changes, 3);
}

TEST_F(EditBoxTest, PaintsTheSelectionAndTheCaretOnlyWhileFocusedSameWithDoubleBuffering) {
  box->SetText("selected text");
  box->SetSelection(0, 8);
  headless::RunUntilIdle();
  Bitmap plain = headless::Render(box->handle());
  plain.SavePng("editbox_selection.png");
  Rect inside = Rect::FromSize(2, 2, plain.width() - 4, plain.height() - 4);
  EXPECT_GT(CountColour(plain, inside, SysColour(COLOR_HIGHLIGHT)), 100);
  EXPECT_GT(CountColour(plain, inside, SysColour(COLOR_HIGHLIGHTTEXT)), 20);  // text on it
  box->SetDoubleBuffered(true);
  EXPECT_TRUE(box->doubleBuffered());
  Bitmap buffered = headless::Render(box->handle());
  // The pixel comparison walks both bitmaps with one set of coordinates, so their widths must
  // agree first.
  ASSERT_EQ(buffered.width(), plain.width());
  int differing = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) differing += plain.Pixel(x, y) != buffered.Pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
  SetFocus(form->handle());
  Bitmap unfocused = headless::Render(box->handle());
  unfocused.SavePng("editbox_unfocused.png");
  // The selection is not painted without the focus, but the text still is, as the dark pixels
  // show.
  EXPECT_EQ(CountColour(unfocused, inside, SysColour(COLOR_HIGHLIGHT)), 0);
  EXPECT_GT(CountDark(unfocused, inside), 20);
}

TEST_F(EditBoxTest, ALongTextScrollsToKeepTheCaretInView) {
  std::string text(200, 'W');
  box->SetText(text);
  Key(VK_END);
  Bitmap end = headless::Render(box->handle());
  end.SavePng("editbox_scrolled.png");
  // The caret shows near the right edge, inside the box.
  int caretColumn = -1;
  // Searches from the right edge to the middle for a column black at both rows whose left
  // neighbour is not black at row 5, that is, the left edge of a black stroke. If none is found,
  // the -1 fails the check below.
  for (int x = end.width() - 3; x > end.width() / 2 && caretColumn < 0; --x) {
    if (PixelAt(end, x, end.height() / 2) == 0 && PixelAt(end, x, 5) == 0 &&
        PixelAt(end, x - 1, 5) != 0) {
      caretColumn = x;
    }
  }
  EXPECT_GT(caretColumn, end.width() - 12);
  Key(VK_HOME);
  // Typing at the start after the text was scrolled to its end shows that Home moved the real
  // caret, not just the view.
  Type("a");
  EXPECT_EQ(box->text().substr(0, 2), "aW");
  EXPECT_EQ(box->caret(), 1);
}

}  // namespace
}  // namespace gui::test
