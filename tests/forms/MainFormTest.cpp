// The main form: construction and setters, the start with its start-up call
// and show handling, the messages it takes over, closing, and both stores of
// the remembered position.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FormsFixture.h"
#include "flow/znEditMultiEx.h"
#include "flow/znMultiElementEx.h"
#include "platform/gui/Application.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Colour.h"
#include "platform/gui/Icon.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Styles.h"
#include "platform/gui/Window.h"
#include "platform/os/ProgramPath.h"
#include "platform/os/Registry.h"

namespace {

using Lines = std::vector<std::string>;
namespace hl = gui::headless;

// Checks the main form by its effects on its own window, on the application window and on the
// links attached to it. A test sets the fields, calls Init, which leaves the window hidden, and
// then Start, which turns delivery on, fires onStart and shows the form. Input is queued, so
// RunUntilIdle comes before the checks that depend on it. The position tests play several program
// runs in one process by restarting the host, while the stored place survives in a file or in a
// scratch configuration folder.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder that goes with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zn-forms-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder. If it fails, path_ stays empty and
    // the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    // The overload with an error code does not throw, which matters in a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class MainForm : public Headless {
 protected:
  // The form is not initialised yet, so a test can still change its fields and replace single
  // links.
  TZNMainForm* FormWithLog() {
    TZNMainForm* form = NewForm();
    form->onStart = log.To("start");
    form->onShow = log.To("show");
    form->onClose = log.To("close");
    return form;
  }
  // As a fixture member it outlives TearDown, which destroys the forms whose links point here.
  EventLog log;
};

// ---------------------------------------------------------------------------
// Construction and setters

TEST_F(MainForm, TheFirstFormCreatesTheApplicationAndStartsHidden) {
  // Nothing creates the application object before the first form does.
  EXPECT_EQ(gui::Application::Instance(), nullptr);
  TZNMainForm* first = Make<TZNMainForm>(nullptr);
  ASSERT_NE(gui::Application::Instance(), nullptr);
  EXPECT_TRUE(first->OwnsApplication);
  EXPECT_EQ(gui::Application::Instance()->mainWindow(), first->Control->handle());
  EXPECT_EQ(first->Control->text(), "Form");
  EXPECT_FALSE(first->Control->visible());
  EXPECT_TRUE(first->Control->IsForm());

  TZNMainForm* second = Make<TZNMainForm>(nullptr);
  EXPECT_FALSE(second->OwnsApplication);
}

TEST_F(MainForm, CaptionAndIconGoToTheApplicationWindowOnlyWhenTheFormOwnsIt) {
  TZNMainForm* owner = Make<TZNMainForm>(nullptr);
  TZNMainForm* other = Make<TZNMainForm>(nullptr);
  gui::RegisterIconResource("FORMSTEST", {gui::IconImage{1, 1, {0xFF0000FF}}});
  const gui::IconHandle icon = gui::LoadIcon("FORMSTEST");

  owner->SetCaption(Ansi("Счёт"));
  owner->SetIcon(icon);
  EXPECT_EQ(owner->Control->text(), Ansi("Счёт").str());
  EXPECT_EQ(gui::Application::Instance()->caption(), Ansi("Счёт").str());
  EXPECT_EQ(owner->Form()->icon(), icon);
  EXPECT_EQ(gui::Application::Instance()->icon(), icon);

  other->SetCaption("Other");
  // Clearing the icon of a form that does not own the application must leave the application's
  // icon in place.
  other->SetIcon(0);
  EXPECT_EQ(other->Control->text(), "Other");
  EXPECT_EQ(gui::Application::Instance()->caption(), Ansi("Счёт").str());
  EXPECT_EQ(gui::Application::Instance()->icon(), icon);
}

TEST_F(MainForm, HideTaskbarButtonGivesTheApplicationWindowExactlyTheToolWindowFrame) {
  TZNMainForm* form = Make<TZNMainForm>(nullptr);
  const gui::Handle app = gui::Application::Instance()->handle();
  const unsigned before = gui::GetExStyle(app);
  form->SetHideTaskbarButton(false);
  EXPECT_EQ(gui::GetExStyle(app), before);
  form->SetHideTaskbarButton(true);
  // The whole value is compared, without a mask, so a bit left over from the earlier style would
  // fail the test.
  EXPECT_EQ(gui::GetExStyle(app), 0x81u);
}

TEST_F(MainForm, BorderStylesSetTheirFrameBitsAndNineChangesNothing) {
  struct Case {
    std::uint8_t borderStyle;
    unsigned style;
    unsigned exStyle;
  };
  const Case cases[] = {{0, 0, 0},
                        {1, 0x00C20000, 0},
                        {2, 0x00C70000, 0},
                        {3, 0x00C00000, 0x100},
                        {4, 0x00C00000, 0x80},
                        {5, 0x00C40000, 0x80},
                        {6, 0, 0x1},
                        {7, 0x00040000, 0}};
  TZNMainForm* form = Make<TZNMainForm>(nullptr);
  gui::Control* window = form->Control;
  // Bits outside the frame's are left alone.
  window->SetExStyle(window->exStyle() | gui::WS_EX_TOPMOST);
  // One window passes through all the cases, so each style must also clear what the one before it
  // set: going from 2 to 3 takes 0x00C70000 to 0x00C00000. The two masks cover every bit that
  // occurs in the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.borderStyle));
    form->SetBorderStyle(c.borderStyle);
    EXPECT_EQ(window->style() & 0x00C70000u, c.style);
    EXPECT_EQ(window->exStyle() & 0x181u, c.exStyle);
    EXPECT_NE(window->exStyle() & gui::WS_EX_TOPMOST, 0u);
  }
  // Starts from a style with bits in both words, so that a 9 that cleared the frame would be
  // noticed.
  form->SetBorderStyle(4);
  const unsigned style = window->style();
  const unsigned exStyle = window->exStyle();
  form->SetBorderStyle(9);
  EXPECT_EQ(window->style(), style);
  EXPECT_EQ(window->exStyle(), exStyle);
}

TEST_F(MainForm, AlphaBlendMakesTheWindowLayeredUnlessOpaque) {
  TZNMainForm* opaque = NewForm();
  opaque->Init();
  EXPECT_EQ(opaque->Control->exStyle() & gui::WS_EX_LAYERED, 0u);
  EXPECT_EQ(opaque->Form()->alphaBlend(), 255);

  TZNMainForm* seeThrough = NewForm();
  // Replaces the 255 from NewForm, and has to come before Init, after which the window is checked.
  seeThrough->AlphaBlend = 128;
  seeThrough->Init();
  EXPECT_NE(seeThrough->Control->exStyle() & gui::WS_EX_LAYERED, 0u);
  EXPECT_EQ(seeThrough->Form()->alphaBlend(), 128);
}

TEST_F(MainForm, ClientSizeMakesWidthAndHeightThoseOfTheClientArea) {
  TZNMainForm* outer = NewForm(20, 105, 337, 300);
  outer->Init();
  // Without ClientSize the 337 by 300 include the frame.
  EXPECT_EQ(outer->Control->width(), 337);
  EXPECT_EQ(outer->Control->height(), 300);

  TZNMainForm* inner = NewForm(20, 105, 337, 300);
  inner->ClientSize = true;
  inner->Init();
  EXPECT_EQ(inner->Control->clientSize(), (gui::Size{337, 300}));
  // The client area alone is already 300 high, so the frame comes on top of it.
  EXPECT_GT(inner->Control->height(), 300);
}

// ---------------------------------------------------------------------------
// Start and show

TEST_F(MainForm, StartFiresOnStartWhileHiddenThenShowsAndFiresOnShow) {
  // onStart and onShow are replaced below; only the onClose link still leads to the log.
  TZNMainForm* form = FormWithLog();
  Callback atStart, atShow;
  std::vector<bool> visibleAt;
  atStart.call = [&](TData&) { visibleAt.push_back(form->Control->visible()); };
  atShow.call = [&](TData&) {
    visibleAt.push_back(form->Control->visible());
    EXPECT_TRUE(form->ShownOnce());
  };
  form->onStart = atStart.Link();
  form->onShow = atShow.Link();
  form->Init();
  EXPECT_FALSE(form->Control->visible());  // Init leaves it hidden whatever Visible says
  EXPECT_FALSE(DeliveryStarted());

  form->Start();
  EXPECT_TRUE(DeliveryStarted());
  // The first entry comes from onStart, the second from onShow. Both are there as soon as Start
  // returns, without draining the queue.
  EXPECT_EQ(visibleAt, (std::vector<bool>{false, true}));
  EXPECT_TRUE(form->Control->visible());
  EXPECT_TRUE(gui::Application::Instance()->visible());

  // Every later show fires onShow again.
  form->Control->SetVisible(false);
  form->Control->SetVisible(true);
  // One entry from the start and one from each of the two shows.
  EXPECT_EQ(visibleAt.size(), 3u);
}

namespace {
// An inner scheme whose only component besides its interface is a main form
// of its own, as a generated inner scheme class builds it.
class TClassMultiElementEx_WithForm : public TObj {
 public:
  static inline int innerStarts = 0;
  explicit TClassMultiElementEx_WithForm(TSchemeParent parent) {
    Interface = new TZNEditMultiEx;
    Interface->onWork.resize(1);
    InnerForm = new TZNMainForm(parent);
    // Counts the starts of the inner form; the test expects none, because each instance is gone
    // before its form could start.
    InnerForm->onStart = MakeLink<&TClassMultiElementEx_WithForm::doCountStart>(0, this);
    Interface->SchemeInstance = this;
  }
  // Makes no WithdrawStartupCalls of its own, so the pending call has to go with the inner form.
  ~TClassMultiElementEx_WithForm() override {
    delete InnerForm;
    delete Interface;
  }
  static TZNEditMultiEx* Create(TSchemeParent parent) {
    return (new TClassMultiElementEx_WithForm(parent))->Interface;
  }
  void doCountStart(TData&, std::uint16_t) { ++innerStarts; }

  TZNEditMultiEx* Interface;
  TZNMainForm* InnerForm;
};
}  // namespace

TEST_F(MainForm, APerCallInnerFormBuiltDuringTheStartLeavesNoStartupCallBehind) {
  // The outer form's onStart enters a container that builds an instance for
  // the one call and destroys it, while the start-up calls are still running.
  TZNMainForm* form = NewForm();
  auto* container = Make<TZNMultiElementEx>(form->Control);
  // Set before SetCreator, which in mode 0 would build an instance at once and keep it.
  container->Mode = 1;
  container->SetCreator(&TClassMultiElementEx_WithForm::Create);
  // Index 0 is the inner onWork[0], which is sized but not connected, so the call does nothing
  // beyond building and destroying the instance.
  form->onStart = MakeLink<&TZNMultiElementEx::doWork>(0, container);
  TClassMultiElementEx_WithForm::innerStarts = 0;
  // The flag is shared by the whole process and may be left set by an earlier test; start-up calls
  // would then run at once instead of waiting.
  SetStartupDone(false);  // as in a program that has not started yet
  form->Init();
  form->Start();  // would run the destroyed inner form's start-up call
  EXPECT_EQ(TClassMultiElementEx_WithForm::innerStarts, 0);
  EXPECT_TRUE(form->Control->visible());
}

TEST_F(MainForm, AnInvisibleFormStartsWithoutShowing) {
  TZNMainForm* form = FormWithLog();
  form->Visible = false;
  form->Init();
  form->Start();
  // onStart does not depend on visibility; only the show and its event are left out.
  EXPECT_EQ(log.lines, (Lines{"start="}));
  EXPECT_FALSE(form->Control->visible());
  EXPECT_FALSE(gui::Application::Instance()->visible());
}

TEST_F(MainForm, WindowStateTwoMaximisesAtTheFirstShowOnly) {
  TZNMainForm* form = NewForm();
  form->WindowState = 2;
  form->Init();
  form->Start();
  hl::RunUntilIdle();
  EXPECT_TRUE(gui::IsZoomed(form->Control->handle()));

  // Undoes the maximised state, so the next show would bring it back if WindowState were applied
  // every time.
  form->Form()->SetWindowState(gui::WindowState::Normal);
  form->Control->SetVisible(false);
  form->Control->SetVisible(true);
  hl::RunUntilIdle();
  EXPECT_FALSE(gui::IsZoomed(form->Control->handle()));
}

TEST_F(MainForm, WindowStateOneMinimisesAndOthersLeaveTheStateAlone) {
  TZNMainForm* minimised = NewForm();
  minimised->WindowState = 1;
  minimised->Init();
  minimised->Start();
  hl::RunUntilIdle();
  EXPECT_TRUE(gui::IsIconic(minimised->Control->handle()));

  TZNMainForm* other = NewForm();
  // A value that stands for no state; the window must come up neither minimised nor maximised.
  other->WindowState = 7;
  other->Init();
  // Delivery is already on from the first form, so the second needs only its pending start-up
  // call, not a Start of its own.
  RunStartupCalls();
  hl::RunUntilIdle();
  EXPECT_FALSE(gui::IsIconic(other->Control->handle()));
  EXPECT_FALSE(gui::IsZoomed(other->Control->handle()));
}

// ---------------------------------------------------------------------------
// Messages

TEST_F(MainForm, MovingAndSizingTheFormCarryTheApplicationWindowAlong) {
  TZNMainForm* form = StartedForm();
  // Connected only after the start, so the moves made while the form was set up are not logged.
  form->onMove = log.To("move");
  // Clears the lines but keeps the labels, because links already made refer to them by index.
  log.lines.clear();
  form->Control->SetBounds(gui::Rect::FromSize(150, 160, 500, 320));
  hl::RunUntilIdle();
  // Place and size change in one call, and that counts as a single move.
  EXPECT_EQ(log.lines, (Lines{"move="}));
  const gui::Rect app = gui::GetWindowBounds(gui::Application::Instance()->handle());
  EXPECT_EQ(app.left, 150);
  EXPECT_EQ(app.top, 160);
  EXPECT_EQ(app.Width(), 500);
}

TEST_F(MainForm, ActivationFiresOnActivateAndOnDeactivate) {
  TZNMainForm* form = StartedForm();
  form->onActivate = log.To("activate");
  form->onDeactivate = log.To("deactivate");
  // A bare window with no component behind it, there only to take the activation away. The fixture
  // does not own it, so the test destroys it at the end.
  const gui::Handle other =
      gui::CreateWindowEx(0, gui::kFormClass, "other", gui::WS_OVERLAPPEDWINDOW | gui::WS_VISIBLE,
                          600, 100, 200, 100, 0);
  hl::Activate(form->Control->handle());
  hl::RunUntilIdle();
  // The form has to be active before the log is cleared, or the first line would not be the
  // deactivation.
  ASSERT_EQ(gui::GetActiveWindow(), form->Control->handle());
  log.lines.clear();
  hl::Activate(other);
  hl::RunUntilIdle();
  hl::Activate(form->Control->handle());
  hl::RunUntilIdle();
  EXPECT_EQ(log.lines, (Lines{"deactivate=", "activate="}));
  gui::DestroyWindow(other);
}

TEST_F(MainForm, DragByClientStartsMovingTheWindowOnAnyPress) {
  TZNMainForm* form = NewForm();
  std::vector<gui::WParam> systemCommands;
  // Only listens: it notes the system commands and returns false for every message, leaving the
  // result untouched.
  form->Control->onMessage = [&](gui::Message& msg, gui::LResult&) {
    if (msg.message == gui::WM_SYSCOMMAND) systemCommands.push_back(msg.wParam);
    return false;
  };
  form->DragByClient = true;
  form->onMouseDown = log.To("press");
  form->Init();
  form->Start();
  hl::RunUntilIdle();

  const gui::Rect r = gui::GetWindowRect(form->Control->handle());
  // The point is measured from the window's outer corner and lies far enough inside to miss the
  // frame and the caption.
  hl::MoveMouse({r.left + 100, r.top + 100});
  hl::PressButton(2);
  hl::RunUntilIdle();
  hl::ReleaseButton(2);
  hl::RunUntilIdle();
  EXPECT_EQ(systemCommands, (std::vector<gui::WParam>{gui::SC_DRAGMOVE}));
  // Dragging does not swallow the press: onMouseDown still fires, and carries 1 for the button
  // pressed as 2.
  EXPECT_EQ(log.lines, (Lines{"press=1"}));
}

TEST_F(MainForm, PaintDrawsTheBackgroundImageAndFiresOnPaintWithTheHandle) {
  TZNMainForm* form = NewForm();
  form->onPaint = log.To("paint");
  form->Background = gui::Bitmap(8, 8, 0xFFFF0000);
  form->Init();
  form->Start();
  const gui::Bitmap shot = hl::Render(form->Control->handle());
  ASSERT_FALSE(log.lines.empty());
  // The form may have been painted more than once by now, so only the last line is checked.
  EXPECT_EQ(log.lines.back(), "paint=" + std::to_string(form->Control->handle()));

  const gui::Point origin = gui::GetClientOrigin(form->Control->handle());
  // Lies inside the 8 by 8 image, which is drawn from the client area's corner.
  EXPECT_EQ(shot.Pixel(origin.x + 3, origin.y + 3), 0xFFFF0000u);
  const gui::Colour face = gui::SysColour(gui::COLOR_BTNFACE);
  // Lies outside the image, so the form's own colour must show: the image is neither stretched nor
  // tiled. The colour is taken apart and put together again as alpha, red, green, blue, the order
  // of the bitmap's pixels.
  EXPECT_EQ(shot.Pixel(origin.x + 20, origin.y + 20),
            0xFF000000u | (gui::RedOf(face) << 16) | (gui::GreenOf(face) << 8) | gui::BlueOf(face));
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(MainForm, CancelCloseAnsweringNonZeroKeepsTheWindowOpen) {
  TZNMainForm* form = FormWithLog();
  Answer refuse;
  MakeInteger(refuse.value, 1);
  form->CancelClose = refuse.Link();
  form->Init();
  form->Start();
  hl::RunUntilIdle();
  log.lines.clear();

  hl::RequestClose(form->Control->handle());
  hl::RunUntilIdle();
  // Stops here on failure, because the lines below still use the window.
  ASSERT_FALSE(form->Destroyed());
  EXPECT_TRUE(form->Control->visible());
  EXPECT_TRUE(log.lines.empty());
  // Delivery is turned off by a close that goes through, not by one that was refused.
  EXPECT_TRUE(DeliveryStarted());

  // A close passed down by a parent form does not ask.
  gui::SendMessage(form->Control->handle(), gui::WM_CLOSE, 1, 0);
  EXPECT_TRUE(form->Destroyed());
  EXPECT_EQ(log.lines, (Lines{"close="}));
}

TEST_F(MainForm, ACloseSourceThatDeclinesLetsTheCloseProceed) {
  TZNMainForm* form = FormWithLog();
  Answer declines;
  // The answer of a source with nothing to give: the reader falls back to its default, which here
  // means not to cancel.
  declines.value.Kind = dtBreak;
  form->CancelClose = declines.Link();
  form->Init();
  form->Start();
  hl::RunUntilIdle();
  hl::RequestClose(form->Control->handle());
  hl::RunUntilIdle();
  EXPECT_TRUE(form->Destroyed());
}

TEST_F(MainForm, ClosingTheOwningFormFiresOnCloseThenSilencesEverything) {
  TZNMainForm* form = FormWithLog();
  Callback inClose;
  // The label is added when the callback runs. The line appears only if delivery is still on
  // inside onClose.
  inClose.call = [&](TData&) { FireString(log.To("from onClose"), "still delivers"); };
  form->onClose = inClose.Link();
  form->Init();
  form->Start();
  hl::RunUntilIdle();

  hl::RequestClose(form->Control->handle());
  hl::RunUntilIdle();
  EXPECT_EQ(log.lines, (Lines{"start=", "show=", "from onClose=still delivers"}));
  EXPECT_TRUE(form->Destroyed());
  EXPECT_FALSE(DeliveryStarted());
  // Dropped, since the close has turned delivery off; the count below stays at 3.
  FireNull(log.To("after"));
  EXPECT_EQ(log.lines.size(), 3u);
  ASSERT_NE(gui::Application::Instance(), nullptr);
  // The application object is told to end but still exists until later teardown.
  EXPECT_TRUE(gui::Application::Instance()->terminated());
}

TEST_F(MainForm, AFormInsideAnotherIsClosedWithItWithoutBeingAsked) {
  TZNMainForm* main = FormWithLog();
  main->Init();
  // Created with the main form's window as its parent and after it, so it does not own the
  // application.
  TZNMainForm* inner = Make<TZNMainForm>(main->Control);
  Answer refuse;
  MakeInteger(refuse.value, 1);
  inner->CancelClose = refuse.Link();
  inner->onClose = log.To("inner close");
  inner->Init();
  // Writes into the same list as the events, so the order between the two forms shows.
  inner->Control->onHide = [&](gui::Control&) { log.lines.push_back("inner hidden"); };
  main->Start();  // runs the start-up calls of both
  hl::RunUntilIdle();
  ASSERT_FALSE(inner->OwnsApplication);
  ASSERT_TRUE(inner->Control->visible());

  // Asked by itself, the inner form consults its CancelClose.
  hl::RequestClose(inner->Control->handle());
  hl::RunUntilIdle();
  // The refusal holds while the inner form is asked directly; the close of the main form below
  // overrides it.
  EXPECT_TRUE(inner->Control->visible());

  hl::RequestClose(main->Control->handle());
  hl::RunUntilIdle();
  EXPECT_TRUE(main->Destroyed());
  // The inner form is told first and only hides; it fires no onClose.
  EXPECT_EQ(log.lines, (Lines{"start=", "show=", "inner hidden", "close="}));
}

TEST_F(MainForm, ANonOwningFormHidesOnCloseOrEndsItsModalState) {
  TZNMainForm* main = StartedForm();
  TZNMainForm* dialog = Make<TZNMainForm>(main->Control);
  dialog->onClose = log.To("dialog close");
  dialog->Init();

  // Shown by hand, because Init leaves a form hidden and nothing starts this one.
  dialog->Control->SetVisible(true);
  hl::RequestClose(dialog->Control->handle());
  hl::RunUntilIdle();
  EXPECT_FALSE(dialog->Destroyed());
  EXPECT_FALSE(dialog->Control->visible());
  // Hiding is not closing: onClose stays silent although delivery is on.
  EXPECT_TRUE(log.lines.empty());

  // Planned beforehand because ShowModal does not return until the dialog is closed.
  hl::WhenIdle([&] { hl::RequestClose(dialog->Control->handle()); });
  // The value a modal form returns when it is ended by a close request.
  EXPECT_EQ(dialog->Form()->ShowModal(), -1);
  EXPECT_FALSE(dialog->Destroyed());
}

// ---------------------------------------------------------------------------
// Remembered position

class Position : public MainForm {
 protected:
  // Points the configuration folder at the scratch folder, so the registry store starts empty and
  // leaves the user's own settings alone.
  void SetUp() override {
    MainForm::SetUp();
    const char* old = getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    savedConfig_ = old ? old : "";
    // Kept apart from the text, since a variable set to nothing is not the same as one that is not
    // set.
    hadConfig_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
  }
  void TearDown() override {
    // Runs first, so the forms are destroyed while the variable still names the scratch folder.
    MainForm::TearDown();
    if (hadConfig_)
      setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    if (!iniFile_.empty()) std::filesystem::remove(iniFile_);
  }

  // A profile file of this test's own in the program folder, which is the
  // folder the build put the test executable in.
  std::string IniKey() {
    // The process number keeps test processes running side by side from sharing a file.
    const std::string name = "forms-test-" + std::to_string(getpid()) + ".ini";
    iniFile_ = std::string(ZN_TEST_BINARY_DIR) + name;
    // Removes what an earlier process with the same number may have left behind.
    std::filesystem::remove(iniFile_);
    // The file name comes before the backslash and the section after it: "forms-test-77.ini\main"
    // means [main] in that file.
    return name + "\\main";
  }

  // Shows a form remembering its place under `key`, moves it, closes it.
  void RunAndCloseAt(const std::string& key, const gui::Rect& place) {
    TZNMainForm* form = NewForm();
    form->PositionKey = AnsiString(key);
    form->Init();
    form->Start();
    hl::RunUntilIdle();
    form->Control->SetBounds(place);
    hl::RequestClose(form->Control->handle());
    hl::RunUntilIdle();
    // On failure this leaves only the helper; the calling test goes on.
    ASSERT_TRUE(form->Destroyed());
    // The form must go before its host does; left to TearDown, it would outlive the host it was
    // created on.
    Destroy(form);
    NextRun();
  }

  // A program run ends with its host; the next one starts afresh.
  void NextRun() {
    gui::StopHost();
    ASSERT_EQ(gui::StartHost(gui::HostKind::Headless), gui::HostStart::kStarted);
  }

  // Where the next form remembering its place under `key` shows: at onShow,
  // after the first-show actions; at onStart the place is not loaded yet.
  gui::Rect ShownPlace(const std::string& key, gui::Rect* atStart = nullptr) {
    TZNMainForm* form = NewForm();
    form->PositionKey = AnsiString(key);
    Callback start, show;
    // Keeps its default value if onShow never fires, so the caller's comparison fails.
    gui::Rect shown;
    start.call = [&](TData&) {
      if (atStart) *atStart = form->Control->bounds();
    };
    show.call = [&](TData&) { shown = form->Control->bounds(); };
    form->onStart = start.Link();
    form->onShow = show.Link();
    form->Init();
    form->Start();
    // Destroyed without a close request, so looking at the place does not store it anew. The
    // callbacks it links to are locals and still exist here.
    Destroy(form);
    NextRun();
    return shown;
  }

  std::string iniFile_;

 private:
  ScratchFolder config_;
  std::string savedConfig_;
  bool hadConfig_ = false;
};

TEST_F(Position, TheProfileFileInTheProgramFolderKeepsThePlaceBetweenRuns) {
  const std::string key = IniKey();
  const gui::Rect place = gui::Rect::FromSize(123, 45, 333, 222);
  RunAndCloseAt(key, place);

  const std::string text = ReadText(iniFile_);
  // Position 0: the section heading opens the file, with nothing before it.
  EXPECT_EQ(text.find("[main]"), 0u) << text;
  const std::size_t left = text.find("Left=123"), top = text.find("Top=45"),
                    width = text.find("Width=333"), height = text.find("Height=222");
  // Checking the last one is enough: a missing earlier name gives npos, the largest value, and
  // fails one of the comparisons below.
  ASSERT_NE(height, std::string::npos) << text;
  EXPECT_LT(left, top);
  EXPECT_LT(top, width);
  EXPECT_LT(width, height);

  gui::Rect atStart;
  EXPECT_EQ(ShownPlace(key, &atStart), place);
  // At onStart the form still has the place NewForm gave it.
  EXPECT_EQ(atStart, gui::Rect::FromSize(20, 105, 400, 300));
}

TEST_F(Position, TheRegistryKeepsThePlaceAsFourIntegersBelowSoftware) {
  const std::string key = "Firm\\Tool";
  // The negative left edge checks that the sign survives being stored in an unsigned type.
  const gui::Rect place = gui::Rect::FromSize(-40, 70, 640, 480);
  RunAndCloseAt(key, place);

  // The stored path is the form's key with "Software\" put in front.
  auto stored = os::RegistryKey::OpenCurrentUser("Software\\Firm\\Tool");
  ASSERT_TRUE(stored.has_value());
  const std::pair<const char*, std::int32_t> expected[] = {
      {"Left", -40}, {"Top", 70}, {"Height", 480}, {"Width", 640}};
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    auto v = stored->QueryValue(name);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->type, os::RegistryValueType::Dword);
    ASSERT_EQ(v->data.size(), 4u);
    std::int32_t read = 0;
    // Copies the four raw bytes into a signed integer, which brings -40 back.
    std::memcpy(&read, v->data.data(), 4);
    EXPECT_EQ(read, value);
  }
  EXPECT_EQ(ShownPlace(key), place);
}

TEST_F(Position, RegistryValuesThatAreMissingOrTooLongAreSkipped) {
  auto key = os::RegistryKey::CreateCurrentUser("Software\\Firm\\Odd");
  ASSERT_TRUE(key.has_value());
  const std::array<std::byte, 8> tooLong{};
  // Eight bytes do not fit the four of a coordinate, so this value is skipped and the form keeps
  // its own left edge.
  ASSERT_TRUE(key->SetValue("Left", os::RegistryValueType::Binary, tooLong));
  // The type is not looked at; a short value fills the low bytes.
  const std::array<std::byte, 2> shortTop{std::byte{0x2C}, std::byte{0x01}};
  ASSERT_TRUE(key->SetValue("Top", os::RegistryValueType::Binary, shortTop));
  ASSERT_TRUE(key->SetInt32("Width", 500));
  // Left stays 20 because its value is too long, and height stays 300 because none is stored. The
  // bytes 2C 01, low byte first, make the top 0x012C, which is 300; the width is the stored 500.
  EXPECT_EQ(ShownPlace("Firm\\Odd"), gui::Rect::FromSize(20, 300, 500, 300));
}

TEST_F(Position, AKeyThatDoesNotOpenLeavesTheWindowAndSavesNothing) {
  // A key that does not exist is no error: the form shows where its own settings put it.
  EXPECT_EQ(ShownPlace("Firm\\Nowhere"), gui::Rect::FromSize(20, 105, 400, 300));
  // A key the store refuses (it would leave the store) is neither read nor written.
  RunAndCloseAt("..\\..\\outside", gui::Rect::FromSize(1, 2, 300, 200));
  // Looks through the whole configuration folder. Directories may exist, but a file would mean
  // that something was stored.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(getenv("XDG_CONFIG_HOME")))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST_F(Position, ARefusedCloseSavesNothing) {
  const std::string key = IniKey();
  TZNMainForm* form = NewForm();
  form->PositionKey = AnsiString(key);
  Answer refuse;
  MakeInteger(refuse.value, 1);
  form->CancelClose = refuse.Link();
  form->Init();
  form->Start();
  hl::RunUntilIdle();
  hl::RequestClose(form->Control->handle());
  hl::RunUntilIdle();
  // The place is written by a close that goes through, so asking alone must not create the file.
  EXPECT_FALSE(std::filesystem::exists(iniFile_));
}

}  // namespace
