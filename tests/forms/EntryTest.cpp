// The program entry on the headless host: the information switch, and a whole
// run of a scheme class from construction to teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Share.h"
#include "flow/znHub.h"
#include "forms/znButton.h"
#include "forms/znMainForm.h"
#include "platform/gui/Application.h"
#include "platform/gui/Button.h"
#include "platform/gui/Headless.h"
#include "platform/gui/Host.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Window.h"

namespace {

using Lines = std::vector<std::string>;
namespace hl = gui::headless;

// Runs the program entry with different arguments and checks what it shows, builds and destroys.
// RunProgram returns only when the program has ended, so each test plans the user's actions with
// WhenIdle first and then calls RunEntry. The scheme it builds is gone by the time the entry
// returns, which is why its events are collected in this global trace. The entry also stops the
// host, so another run in the same test has to start it again.
Lines gTrace;

// Records every event that reaches it, under the label its link index selects.
struct TTraceLog : TObj {
  void doRecord(TData& value, std::uint16_t index) {
    // The order is tied to the indexes given in the scheme's links below, which must stay within 0
    // to 4.
    static const char* const labels[] = {"start", "show", "hub1", "hub2", "close"};
    gTrace.push_back(std::string(labels[index]) + "=" + ToString(value).str());
  }
};

// A main scheme class of the generated shape: a form, a button, a hub.
class TClassMainForm_EntryTest : public TObj {
 public:
  TClassMainForm_EntryTest() {
    MainForm = new TZNMainForm(nullptr);
    MainForm->SetCaption("Entry test");
    MainForm->SetBorderStyle(2);
    MainForm->Left = 20;
    MainForm->Top = 105;
    MainForm->Width = 337;
    MainForm->Height = 300;
    MainForm->Color = clBtnFace;
    MainForm->Font = MakeFontRec("MS Sans Serif", 8, 0, 1, 0);
    MainForm->AlphaBlend = 255;
    MainForm->Init();
    Button2 = new TZNButton(MainForm->Control);
    Button2->Left = 110;
    Button2->Top = 115;
    Button2->Width = 55;
    Button2->Height = 20;
    Button2->Caption = "Push";
    Button2->Init();
    Hub3 = new TZNHub;
    Hub3->SetOutCount(2);
    Log4 = new TTraceLog;

    MainForm->onStart = MakeLink<&TTraceLog::doRecord>(0, Log4);
    MainForm->onShow = MakeLink<&TTraceLog::doRecord>(1, Log4);
    MainForm->onClose = MakeLink<&TTraceLog::doRecord>(4, Log4);
    Button2->onClick = MakeLink<&TZNHub::doEvent>(0, Hub3);
    Hub3->onEvent[0] = MakeLink<&TTraceLog::doRecord>(2, Log4);
    Hub3->onEvent[1] = MakeLink<&TTraceLog::doRecord>(3, Log4);
    MainForm->Form()->EnableKeyboardNavigation();
    // Being first in the expected traces, this shows that neither Init nor connecting the links
    // fires an event.
    gTrace.push_back("built");
  }
  ~TClassMainForm_EntryTest() override {
    // The expected traces end in plain "destroyed": the application object is already gone when
    // the scheme is torn down.
    gTrace.push_back(gui::Application::Instance() ? "destroyed while running" : "destroyed");
    delete Log4;
    delete Hub3;
    delete Button2;
    delete MainForm;
  }
  TZNMainForm* MainForm;

 private:
  TZNButton* Button2;
  TZNHub* Hub3;
  TTraceLog* Log4;
};

// Hands the form back through the reference; the scheme itself passes to the entry, which destroys
// it.
TObj* BuildScheme(TZNMainForm*& mainForm) {
  auto* scheme = new TClassMainForm_EntryTest;
  mainForm = scheme->MainForm;
  return scheme;
}

// Takes the strings by value because argv needs writable characters that live through the run. The
// closing null is not counted: two arguments give argc 2 and three entries.
int RunEntry(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunProgram(static_cast<int>(args.size()), argv.data(), &BuildScheme,
                    gui::HostKind::Headless);
}

// The entry starts the host itself; a test starts it first to plan the
// user's actions, and the entry carries on with it.
class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace.clear();
    ASSERT_EQ(gui::StartHost(gui::HostKind::Headless), gui::HostStart::kStarted);
  }
  void TearDown() override {
    // A completed run has already stopped the host; this covers a test that ended before one.
    if (gui::HostStarted()) gui::StopHost();
    StopDelivery();
  }
};

// Returns the first visible match, or 0 when there is none; hidden windows of the class do not
// count.
gui::Handle TopLevelOfClass(std::string_view className) {
  for (gui::Handle h : gui::GetTopLevelWindows())
    if (gui::GetClassName(h) == className && gui::IsWindowVisible(h)) return h;
  return 0;
}

TEST_F(Entry, InformationSwitchShowsOnlyTheMessageBox) {
  std::string caption, texts;
  // Both start at the failing value, so the checks below fail if the idle step never runs.
  bool formShown = true, applicationExists = true;
  hl::WhenIdle([&] {
    const gui::Handle box = TopLevelOfClass(gui::kDialogClass);
    ASSERT_NE(box, 0u);
    caption = gui::GetWindowText(box);
    gui::Handle ok = 0;
    for (gui::Handle child : gui::GetChildren(box)) {
      texts += gui::GetWindowText(child) + "|";
      if (gui::GetClassName(child) == gui::kButtonClass) ok = child;
    }
    formShown = TopLevelOfClass(gui::kFormClass) != 0;
    applicationExists = gui::Application::Instance() != nullptr;
    // Ends the message box; until then RunEntry does not return.
    gui::SendMessage(ok, gui::BM_CLICK);
  });
  EXPECT_EQ(RunEntry({"invoice_filler", "/ih"}), 0);
  EXPECT_EQ(caption, "Zinnor Info");
  EXPECT_NE(texts.find(Ansi("Сделано в Zinnor.").str() + "|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("OK|"), std::string::npos) << texts;
  EXPECT_FALSE(formShown);
  EXPECT_FALSE(applicationExists);
  EXPECT_TRUE(gTrace.empty());  // no scheme was built
  EXPECT_FALSE(gui::HostStarted());
}

TEST_F(Entry, AnyOtherArgumentRunsTheProgramFromStartToTeardown) {
  // The switch is matched exactly: other case, a trailing space or another prefix makes it an
  // ordinary argument.
  for (const char* argument : {"/IH", "/ih ", "-ih", "Table.txt"}) {
    SCOPED_TRACE(argument);
    gTrace.clear();
    // The first pass uses the host from SetUp; each run stops it, so later passes start a new one.
    if (!gui::HostStarted()) {
      ASSERT_EQ(gui::StartHost(gui::HostKind::Headless), gui::HostStart::kStarted);
    }
    hl::WhenIdle([] {
      const gui::Handle form = TopLevelOfClass(gui::kFormClass);
      ASSERT_NE(form, 0u);
      const gui::Handle button = gui::GetChildren(form).at(0);
      hl::Click(button, {5, 5});
    });
    // Runs after the click planned above, so both hub outputs are in the trace before "close=".
    hl::WhenIdle([] { hl::RequestClose(TopLevelOfClass(gui::kFormClass)); });
    EXPECT_EQ(RunEntry({"payment_order_filler", argument}), 0);
    EXPECT_EQ(gTrace, (Lines{"built", "start=", "show=", "hub1=", "hub2=", "close=", "destroyed"}));
  }
}

TEST_F(Entry, NoArgumentRunsTheProgramToo) {
  hl::WhenIdle([] { hl::RequestClose(TopLevelOfClass(gui::kFormClass)); });
  EXPECT_EQ(RunEntry({"payment_order_filler"}), 0);
  // Nobody clicks here, so the hub lines are absent.
  EXPECT_EQ(gTrace, (Lines{"built", "start=", "show=", "close=", "destroyed"}));
}

}  // namespace
