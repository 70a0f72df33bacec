// payment_order_filler started for real on the X display from a copy of its
// program folder whose path has spaces and Cyrillic letters, run from another
// current directory, and pressed with real clicks through xdotool: the filled
// order lands in the program folder as LibreOffice reads it, a missing
// template writes and shows nothing, a dead document server leaves the
// program working, and a close request ends it with exit code 0 and no
// server left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/E2ESupport.h"
#include "tests/apps/OfficeText.h"
#include "tests/apps/Processes.h"
#include "tests/apps/XWindows.h"
#include "tests/e2e/WindowManager.h"

namespace zn::apps_e2e {
namespace {

namespace fs = std::filesystem;

// Program start-up and one press, both slower under the sanitizers.
constexpr auto kPatience = 20s;
// Centre of "Push" in the form's client area.
constexpr int kPushX = 110 + 55 / 2, kPushY = 115 + 20 / 2;
constexpr const char* kServerName = "zn_docserver";
constexpr const char* kDocumentServerTitle = "Document Server";
constexpr const char* kOrderWindowTitle = "Платёжное поручение - Document Server";

struct Replacement {
  std::string marker;
  std::string text;
};
const std::vector<Replacement> kReplacements = {
    {"###№ П.П.&", "545\\77"},
    {"###Дата&", "25июня2007"},
    {"###Вид платежа&", "Авансовый"},
    {"###Сумма прописью&", "До фига и больше"},
};

fs::path Utf8Path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// The process whose id the file holds, once it is stopped (state T); 0 before.
pid_t StoppedProcess(const fs::path& pidFile) {
  const pid_t pid = static_cast<pid_t>(std::atoi(ReadBytes(pidFile).c_str()));
  if (pid <= 0) return 0;
  const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t afterName = stat.rfind(')');
  return afterName != std::string::npos && stat.compare(afterName, 3, ") T") == 0 ? pid : 0;
}

// Lengthens a template by plain paragraphs after its content, so that a
// press on it lasts long enough to be caught in the middle.
void Lengthen(const fs::path& templatePath) {
  std::string bytes = ReadBytes(templatePath);
  const std::size_t end = bytes.rfind('}');
  ASSERT_NE(end, std::string::npos);
  std::string paragraphs;
  const std::string paragraph = "\\par " + std::string(120, 'x') + "\n";
  for (int i = 0; i < 160000; ++i) paragraphs += paragraph;
  bytes.insert(end, paragraphs);
  WriteBytes(templatePath, bytes);
}

// The text a faithful fill of `templateText` reads as: each marker's first
// occurrence replaced by its text, everything else as it was.
std::string Filled(std::string templateText) {
  for (const Replacement& r : kReplacements) {
    const std::size_t at = templateText.find(r.marker);
    if (at != std::string::npos) templateText.replace(at, r.marker.size(), r.text);
  }
  return templateText;
}

class PaymentOrderFillerE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AdoptOrphans(); }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
    std::string pattern = (fs::temp_directory_path() / "zn e2e Платёжка XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    top_ = pattern;
    folder_ = top_ / Utf8Path("Программа с пробелами");
    elsewhere_ = top_ / Utf8Path("другая папка");
    fs::create_directories(elsewhere_);
    fs::create_directories(top_ / "config");
    fs::copy(ZN_PROGRAM_DIR, folder_, fs::copy_options::recursive);
    output_ = folder_ / Utf8Path("Платёжное поручение");
    // Left over from a run of the program in the build's own folder.
    fs::remove(output_);
  }

  void TearDown() override {
    program_.reset();
    if (top_.empty()) return;
    EXPECT_TRUE(EndProcessesRunningFrom(folder_, kPatience));
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }

  // Starts the program from the other folder and waits for its form to be
  // shown and its event loop to run; sets `window` to the form's window.
  ::testing::AssertionResult StartProgram(unsigned long& window) {
    const Command command{
        .args = {(folder_ / "payment_order_filler").string()},
        // A user's own class registry must not send the program to another server. The tests
        // count the program's servers: no spare kept for the next press.
        .env = EnvironmentWith({"XDG_CONFIG_HOME", "NO_AT_BRIDGE", "ZN_SPARE_SERVERS"},
                               {"XDG_CONFIG_HOME=" + (top_ / "config").string(), "NO_AT_BRIDGE=1",
                                "ZN_SPARE_SERVERS=0"}),
        .workingDirectory = elsewhere_,
        .outputFile = top_ / "program.log"};
    program_ = std::make_unique<ChildProcess>(command);
    if (!program_->started()) return ::testing::AssertionFailure() << "cannot start the program";
    std::vector<unsigned long> forms;
    if (!WaitFor([&] { return !(forms = WindowsOf(program_->pid(), "Form")).empty(); }, kPatience))
      return ::testing::AssertionFailure() << "no form shown\n" << ProgramLog();
    if (forms.size() != 1)
      return ::testing::AssertionFailure() << forms.size() << " forms shown\n" << ProgramLog();
    if (!AnswersPing(forms.front(), kPatience))
      return ::testing::AssertionFailure() << "the form does not answer\n" << ProgramLog();
    window = forms.front();
    return ::testing::AssertionSuccess();
  }

  std::string ProgramLog() const { return ReadBytes(top_ / "program.log"); }
  std::vector<pid_t> Servers() const { return ProcessesRunningFrom(folder_, kServerName); }
  std::vector<pid_t> ServersNotIn(const std::vector<pid_t>& known) const {
    std::vector<pid_t> fresh;
    for (pid_t pid : Servers())
      if (std::find(known.begin(), known.end(), pid) == known.end()) fresh.push_back(pid);
    return fresh;
  }

  void ClickPush(unsigned long window) {
    BringToFront(window);
    const std::optional<ScreenPoint> at = OnScreen(window, kPushX, kPushY);
    ASSERT_TRUE(at.has_value());
    // One connection, so that the click comes after the move. No --sync: it
    // waits for a motion that never comes when the pointer is already there.
    Xdo({"mousemove", std::to_string(at->x), std::to_string(at->y), "click", "1"});
  }

  // Clicks "Push" and waits for the press to have run: a document server
  // has started for it and the event loop, which the press holds, answers again.
  ::testing::AssertionResult Press(unsigned long window) {
    const std::vector<pid_t> known = Servers();
    ClickPush(window);
    if (!WaitFor([&] { return !ServersNotIn(known).empty(); }, kPatience))
      return ::testing::AssertionFailure() << "no document server started\n" << ProgramLog();
    if (!AnswersPing(window, kPatience))
      return ::testing::AssertionFailure() << "the program did not come back from the press";
    return ::testing::AssertionSuccess();
  }

  // Sends the close request and answers the exit code, if the program ends.
  std::optional<int> Close(unsigned long window) {
    if (!wm::RequestClose(window)) return std::nullopt;
    return program_->WaitForExit(kPatience);
  }

  fs::path top_;
  fs::path folder_;     // the copied program folder
  fs::path elsewhere_;  // the program's current directory
  fs::path output_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(PaymentOrderFillerE2E, OnePressWritesTheFilledOrderIntoTheProgramFolder) {
  if (!OfficeInstalled())
    GTEST_SKIP() << "soffice is not installed (Debian: libreoffice-writer-nogui)";
  unsigned long window = 0;
  ASSERT_TRUE(StartProgram(window));

  ASSERT_TRUE(Press(window));
  ASSERT_TRUE(fs::exists(output_)) << ProgramLog();
  EXPECT_TRUE(ReadBytes(output_).starts_with("{\\rtf"));
  EXPECT_TRUE(fs::is_empty(elsewhere_)) << "written into the current directory";
  EXPECT_TRUE(program_->Running());

  const OfficeTexts office = ConvertToText({folder_ / "pp.rtf", output_});
  ASSERT_TRUE(office.texts.has_value()) << office.log;
  const std::string& templateText = office.texts->at(0);
  const std::string& filledText = office.texts->at(1);
  for (const Replacement& r : kReplacements) {
    ASSERT_NE(templateText.find(r.marker), std::string::npos) << "the template lacks " << r.marker;
    EXPECT_NE(filledText.find(r.text), std::string::npos) << r.text;
  }
  EXPECT_EQ(filledText.find("###"), std::string::npos) << "a marker is left";
  EXPECT_EQ(FirstDifference(Filled(templateText), filledText), "")
      << "the rest of the order is not as in the template";
}

TEST_F(PaymentOrderFillerE2E, WithoutTheTemplateAPressWritesNothingAndShowsAnEmptyServer) {
  fs::remove(folder_ / "pp.rtf");
  // One in the current directory must not be taken instead.
  fs::copy_file(fs::path(ZN_PROGRAM_DIR) / "pp.rtf", elsewhere_ / "pp.rtf");
  unsigned long window = 0;
  ASSERT_TRUE(StartProgram(window));
  const std::vector<std::string> filesBefore = Listing(folder_);
  const std::vector<unsigned long> windowsBefore = ShownTopLevelWindows();

  ASSERT_TRUE(Press(window));
  // Time for a window the press might have opened to come up.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(Listing(folder_), filesBefore);
  EXPECT_EQ(Listing(elsewhere_), std::vector<std::string>{"pp.rtf"});
  // The word processor was made visible before the open failed: its window
  // shows no document, and nothing else came up.
  std::vector<unsigned long> expected = windowsBefore;
  for (unsigned long server : ServerWindows(folder_, kDocumentServerTitle))
    expected.push_back(server);
  std::sort(expected.begin(), expected.end());
  std::vector<unsigned long> shown = ShownTopLevelWindows();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(expected.size(), windowsBefore.size() + 1);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(WindowsOf(program_->pid()), std::vector<unsigned long>{window});
  EXPECT_TRUE(program_->Running());
  EXPECT_TRUE(AnswersPing(window, kPatience));
}

TEST_F(PaymentOrderFillerE2E, ADeadDocumentServerLeavesTheProgramWorking) {
  ASSERT_NO_FATAL_FAILURE(Lengthen(folder_ / "pp.rtf"));
  unsigned long window = 0;
  ASSERT_TRUE(StartProgram(window));
  ASSERT_TRUE(Press(window));
  const std::string filled = ReadBytes(output_);
  ASSERT_FALSE(filled.empty()) << ProgramLog();

  // Killed between two presses: the next press starts a fresh server.
  for (pid_t server : Servers()) kill(server, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Servers().empty(); }, kPatience));
  fs::remove(output_);
  EXPECT_TRUE(AnswersPing(window, kPatience));
  ASSERT_TRUE(Press(window));
  EXPECT_EQ(ReadBytes(output_), filled);

  // Killed in the middle of a press: the user's class registry names a server
  // that stops itself before it publishes its object, so the press is held in
  // its call to the server for as long as the server lives; it is killed then.
  const fs::path stopping = folder_ / "stopping server";
  const fs::path stoppedPid = folder_ / "stopping server.pid";
  WriteBytes(stopping,
             "#!/bin/sh\necho $$ > \"$0.pid\"\nkill -STOP $$\n"
             "exec \"$(dirname \"$0\")/zn_docserver\" \"$@\"\n");
  fs::permissions(stopping, fs::perms::owner_all);
  const fs::path userClasses = top_ / "config" / "znflow" / "classes.reg";
  fs::create_directories(userClasses.parent_path());
  WriteBytes(userClasses, "Word.Application local " + stopping.string() + "\n");
  fs::remove(output_);
  ClickPush(window);
  pid_t server = 0;
  ASSERT_TRUE(WaitFor([&] { return (server = StoppedProcess(stoppedPid)) > 0; }, kPatience));
  EXPECT_FALSE(AnswersPing(window, 500ms)) << "the press did not wait for its server";
  kill(server, SIGKILL);
  // Well within the client's own start-up timeout: the death itself must end the wait.
  ASSERT_TRUE(AnswersPing(window, 5s)) << "the program stays stuck on its dead server";
  ASSERT_TRUE(program_->Running()) << ProgramLog();
  // The failed start keeps the application of the earlier press, which goes
  // on with the steps; whatever it wrote is a whole order.
  if (fs::exists(output_)) {
    EXPECT_EQ(ReadBytes(output_), filled) << "a half-written order";
  }
  fs::remove(userClasses);

  fs::remove(output_);
  ASSERT_TRUE(Press(window));
  EXPECT_EQ(ReadBytes(output_), filled);
  const std::optional<int> exitCode = Close(window);
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close request";
  EXPECT_EQ(*exitCode, 0) << ProgramLog();
}

TEST_F(PaymentOrderFillerE2E, ACloseRequestEndsTheProgramWithZeroAndShownServersStayForTheUser) {
  for (const int presses : {0, 2}) {
    SCOPED_TRACE(std::to_string(presses) + " presses");
    unsigned long window = 0;
    ASSERT_TRUE(StartProgram(window));
    std::string first;
    for (int press = 0; press < presses; ++press) {
      // A second press saves over the order of the first.
      if (press > 0) WriteBytes(output_, "stale");
      ASSERT_TRUE(Press(window));
      if (press == 0) first = ReadBytes(output_);
    }
    if (presses > 0) {
      EXPECT_TRUE(first.starts_with("{\\rtf"));
      EXPECT_EQ(ReadBytes(output_), first);
    }

    const std::optional<int> exitCode = Close(window);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close request";
    EXPECT_EQ(*exitCode, 0) << ProgramLog();
    // Each press made its word processor visible: it stays, showing the
    // order, until the user closes it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Servers().size(), static_cast<std::size_t>(presses));
    const std::vector<unsigned long> shown = ServerWindows(folder_, kOrderWindowTitle);
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(presses));
    for (unsigned long server : shown) EXPECT_TRUE(wm::RequestClose(server));
    EXPECT_TRUE(WaitFor([&] { return Servers().empty(); }, kPatience))
        << Servers().size() << " document servers left running";
    fs::remove(output_);
  }
}

// With and without a window manager: the press ends with the filled order
// on screen in the word processor's window; the user closing that window
// ends the server, and the next press starts a new one.
TEST_F(PaymentOrderFillerE2E, APressEndsWithTheFilledOrderOnScreen) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    std::unique_ptr<WindowManagerProcess> manager;
    if (managed) {
      manager = std::make_unique<WindowManagerProcess>(top_ / "openbox");
      ASSERT_TRUE(manager->running()) << "openbox did not come up";
    }
    unsigned long window = 0;
    ASSERT_TRUE(StartProgram(window));
    for (int press = 0; press < 2; ++press) {
      ASSERT_TRUE(Press(window));
      std::vector<unsigned long> shown;
      ASSERT_TRUE(WaitFor(
          [&] { return !(shown = ServerWindows(folder_, kOrderWindowTitle)).empty(); }, kPatience))
          << "no window titled " << kOrderWindowTitle;
      ASSERT_EQ(shown.size(), 1u);
      BringToFront(shown.front());
      const double paper = ColourShare(shown.front(), "white", 2, top_ / "order.png");
      const double ink = ColourShare(shown.front(), "black", 30, top_ / "order.png");
      EXPECT_GT(paper, 0.3) << "the page fills the window";
      EXPECT_GT(ink, 0.002) << "with the order's text on it";
      ASSERT_TRUE(wm::RequestClose(shown.front()));
      EXPECT_TRUE(WaitFor([&] { return Servers().empty(); }, kPatience))
          << "closing the window ends its server";
      EXPECT_TRUE(AnswersPing(window, kPatience));
    }
    const std::optional<int> exitCode = Close(window);
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0) << ProgramLog();
  }
}

}  // namespace
}  // namespace zn::apps_e2e
