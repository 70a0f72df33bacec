// The edit box and the list view on the GTK host under a real X display: Cyrillic typed with
// real keys through the input method, the desktop clipboard both ways, a real click selecting a
// list view row. Without a display these tests are skipped.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/gui/Clipboard.h"
#include "platform/gui/EditBox.h"
#include "platform/gui/Form.h"
#include "platform/gui/Host.h"
#include "platform/gui/ListView.h"
#include "platform/gui/MessageQueue.h"
#include "platform/gui/Styles.h"
#include "platform/os/CodePage.h"
#include "tests/platform/gui/GtkTestSupport.h"

namespace gui::test {
namespace {

class ControlsOnGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_EQ(StartHost(HostKind::Gtk), HostStart::kStarted);
    title = "zn gtk controls " + std::to_string(getpid());
    form = Form::Create(nullptr, title);
    form->SetBounds(Rect::FromSize(60, 80, 360, 240));
    box = EditBox::Create(*form, "");
    box->SetBounds(Rect::FromSize(10, 10, 200, 22));
    form->SetVisible(true);
    id = "";
    PumpUntil(
        [&] {
          id = Shell("xdotool search --name '^" + title + "$' 2>/dev/null | head -n1");
          return !id.empty();
        },
        5000);
    ASSERT_FALSE(id.empty()) << "the form never appeared";
    PumpUntil([] { return false; }, 300);
  }
  void TearDown() override { StopHost(); }

  std::string title;
  std::string id;
  Form* form = nullptr;
  EditBox* box = nullptr;
};

TEST_F(ControlsOnGtk, RealKeysTypeCyrillicIntoTheFocusedBox) {
  box->Focus();
  // In the background, so the toolkit takes each key while xdotool's keyboard map holds it.
  std::system(
      ("(xdotool windowfocus --sync " + id + "; xdotool type --delay 100 'Сч 1') >/dev/null 2>&1 &")
          .c_str());
  EXPECT_TRUE(PumpUntil([&] { return box->text().size() >= 4; }, 5000));
  EXPECT_EQ(box->text(), os::Utf8ToAnsi("Сч 1"));
  EXPECT_EQ(box->caret(), 4);
}

TEST_F(ControlsOnGtk, CutCopyAndPasteGoThroughTheDesktopClipboard) {
  box->SetText(os::Utf8ToAnsi("Счёт-фактура"));
  box->SetSelection(0, 4);
  box->Copy();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* copied = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, "Счёт");
  g_free(copied);

  gtk_clipboard_set_text(clipboard, "Накладная\nвторая строка", -1);
  box->SelectAll();
  box->Paste();
  EXPECT_EQ(os::AnsiToUtf8(box->text()), "Накладная");
  EXPECT_EQ(os::AnsiToUtf8(GetClipboardText()), "Накладная\nвторая строка");

  // Real keys: Ctrl+A then Ctrl+X cut everything to the clipboard.
  box->Focus();
  std::system(
      ("(xdotool windowfocus --sync " + id + "; xdotool key ctrl+a ctrl+x) >/dev/null 2>&1 &")
          .c_str());
  EXPECT_TRUE(PumpUntil([&] { return box->text().empty(); }, 5000));
  gchar* cut = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(cut, nullptr);
  EXPECT_STREQ(cut, "Накладная");
  g_free(cut);
}

TEST_F(ControlsOnGtk, ARealClickSelectsAListViewRow) {
  ListView* lv = ListView::Create(*form, ListViewStyle::Report, LVS_EX_FULLROWSELECT);
  lv->SetBounds(Rect::FromSize(10, 40, 300, 180));
  lv->AddColumn("Name", LVCFMT_LEFT, 120);
  lv->cellText = [](int, int) -> std::string_view { return "row"; };
  lv->SetItemCount(50);
  int changed = 0;
  lv->onItemStateChanged = [&](ListView&, int, unsigned, unsigned) { ++changed; };
  PumpUntil([] { return false; }, 200);
  Rect row = lv->ItemRect(3);
  Point at = ClientToScreen(lv->handle(), {row.left + 30, row.top + row.Height() / 2});
  Point formOrigin = ClientToScreen(form->handle(), {0, 0});
  Shell("xdotool mousemove --window " + id + " " + std::to_string(at.x - formOrigin.x) + " " +
        std::to_string(at.y - formOrigin.y) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return lv->firstSelected() == 3; }, 5000));
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(lv->focused());
}

}  // namespace
}  // namespace gui::test
