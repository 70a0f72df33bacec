// The real server program under X: the window Visible shows, its title and
// pages, print preview, the user closing it, the server's lifetime around
// it, and PrintOut through a private CUPS scheduler.
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/automation/Automation.h"
#include "tests/apps/E2ESupport.h"
#include "tests/apps/Processes.h"
#include "tests/docserver/DispatchDriver.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibrary.h"
#include "tests/docserver/print/CupsScheduler.h"
#include "tests/e2e/WindowManager.h"

namespace zn::doctest {
namespace {

using namespace automation;
using namespace std::chrono_literals;
using apps_e2e::WaitFor;

// Document windows carry this name after the document's, while message boxes carry it alone.
// Looking for a message box by this name relies on titles being matched whole.
constexpr char kServerName[] = "Document Server";

// Counts of the kinds of pixel in a window's picture.
struct Pixels {
  // A size of zero means that the picture could not be taken or read.
  int width = 0, height = 0;
  long white = 0, desk = 0, ink = 0;
};

// Takes the picture with ImageMagick's import and reads it back through cairo. A failure at either
// step leaves all counts at zero, so callers check the width before trusting the rest.
Pixels Capture(unsigned long window, const std::string& png) {
  Pixels pixels;
  const std::string command = "import -window " + std::to_string(window) + " '" + png + "'";
  if (std::system(command.c_str()) != 0) return pixels;
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    pixels.width = cairo_image_surface_get_width(image);
    pixels.height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    for (int y = 0; y < pixels.height; ++y) {
      for (int x = 0; x < pixels.width; ++x) {
        // Rows can be padded, so they are stepped by the stride and not by the width. Each pixel
        // is four bytes, stored blue first on a little-endian machine.
        const unsigned char* p = data + y * stride + x * 4;
        const int b = p[0], g = p[1], r = p[2];
        if (r > 250 && g > 250 && b > 250) ++pixels.white;
        // The desk is grey 140, accepted from 135 to 145 in each channel. The three colour ranges
        // do not overlap, so a pixel is counted once at most.
        if (std::abs(r - 140) < 6 && std::abs(g - 140) < 6 && std::abs(b - 140) < 6) ++pixels.desk;
        if (r < 80 && g < 80 && b < 80) ++pixels.ink;
      }
    }
  }
  cairo_surface_destroy(image);
  return pixels;
}

// Gives the first process running from the folder that holds `path`, or 0. This identifies the
// server only while a single one runs from there.
pid_t ProcessOf(const std::string& path) {
  for (pid_t pid : apps_e2e::ProcessesRunningFrom(std::filesystem::path(path).parent_path())) {
    return pid;
  }
  return 0;
}

// The library's preview, print and quit operations, as the components call them.
bool PreviewDoc(IDispatch* app) {
  // Chain hands over a reference, which has to be released on every way out once it is not null.
  // Without an active document the result is false.
  IDispatch* active = Chain(app, {u"ActiveDocument"});
  if (!active) return false;
  const bool ok = Method(active, u"PrintPreview").ok();
  active->Release();
  return ok;
}

bool PrintDoc(IDispatch* app, std::int32_t copies) {
  IDispatch* active = Chain(app, {u"ActiveDocument"});
  if (!active) return false;
  // The count is passed by reference and by name, as a VARIANT pointing at the local variable,
  // which therefore has to live until the call returns.
  const bool ok = Call(active, u"PrintOut", DISPATCH_METHOD, {MakeI4Ref(&copies)}, u"Copies").ok();
  active->Release();
  return ok;
}

bool QuitWord(IDispatch* app) {
  return Method(app, u"Quit").ok();
}

// Each test gets its own copy of the server program, registered from a scratch folder. Processes
// are looked up by that folder, so servers started from elsewhere do not get in the way.
class ServerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
    server_ = folder_.File("zn_docserver");
    WriteFile(server_, ReadFile(ZN_DOCSERVER_EXE));
    ::chmod(server_.c_str(), 0755);
    RegisterWordServer(folder_, server_);
    // The tests look at the one server running from their folder.
    ::setenv("ZN_SPARE_SERVERS", "0", 1);
    ASSERT_TRUE(Succeeded(OleInitialize(nullptr)));
    Start();
  }
  // Also runs when SetUp skipped or failed, so app_ may be null. The reference is released before
  // the server is ended and before OLE is shut down, since no interface may be used after that.
  void TearDown() override {
    if (app_) app_->Release();
    app_ = nullptr;
    apps_e2e::EndProcessesRunningFrom(folder_.path(), 5s);
    OleUninitialize();
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("ZN_SPARE_SERVERS");
  }

  // A server keeps the environment it was started with. Tests that change DISPLAY or the CUPS
  // variables therefore release app_, wait for the old server to end, and only then call this
  // again.
  void Start() {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"Word.Application", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &app_), S_OK);
    pid_ = ProcessOf(server_);
    ASSERT_GT(pid_, 0);
  }

  // Puts a copy of a form into the scratch folder, so that tests can change it and compare it
  // without touching the original. Names other than sf.rtf are looked for with the payment order
  // program.
  std::string Template(const char* name, const char* copy) {
    const char* program =
        std::string_view(name) == "sf.rtf" ? "invoice_filler" : "payment_order_filler";
    const std::string path = folder_.File(copy);
    WriteFile(path, ReadFile(std::string(ZN_TEMPLATES_DIR) + "/" + program + "/" + name));
    return path;
  }

  // Polls for up to five seconds, since windows appear some time after the call that causes them.
  // Gives 0 if none turns up, and the first match if there are several.
  unsigned long WindowTitled(const std::string& title) {
    std::vector<unsigned long> windows;
    WaitFor([&] { return !(windows = apps_e2e::WindowsOf(pid_, title)).empty(); }, 5s);
    return windows.empty() ? 0 : windows.front();
  }

  // Real key presses into a window, with or without a window manager.
  static void Press(unsigned long window, const std::string& key) {
    // --sync waits until the window has the focus. The key is then sent to whatever is focused, as
    // from a real keyboard.
    apps_e2e::Xdo({"windowfocus", "--sync", std::to_string(window)});
    apps_e2e::Xdo({"key", key});
  }

  bool ServerEnds() {
    return WaitFor([&] { return ProcessOf(server_) == 0; }, 5s);
  }

  ScratchFolder folder_;
  std::string server_;
  IDispatch* app_ = nullptr;
  pid_t pid_ = 0;
};

TEST_F(ServerWindowTest, VisibleShowsTheActiveDocumentsPagesUnderItsName) {
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  // The search runs on from the selection, so it is moved to the start to cover the whole
  // document.
  ASSERT_TRUE(SelectionToStart(app_));
  ASSERT_TRUE(ReplaceNext(app_, u"###Дата&", u"4711"));
  EXPECT_TRUE(Get(app_, u"Visible").ok());
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  CallResult visible = Get(app_, u"Visible");
  EXPECT_EQ(visible.value.vt, VT_BOOL);
  EXPECT_EQ(visible.value.boolVal, VARIANT_TRUE);
  const unsigned long window = WindowTitled(std::string("pp.rtf - ") + kServerName);
  ASSERT_NE(window, 0u) << "titled after the document and the server";
  const Pixels shown = Capture(window, folder_.File("shown.png"));
  ASSERT_GT(shown.width, 0);
  // Widened before multiplying, so the product is computed as a long. For a window of 1000 by 800
  // the checks ask for more than 160000 white and 16000 grey pixels.
  const long area = static_cast<long>(shown.width) * shown.height;
  EXPECT_GT(shown.white, area / 5) << "a page of paper";
  EXPECT_GT(shown.desk, area / 50) << "on a grey desk";
  EXPECT_GT(shown.ink, 200) << "with text on it";

  // The new name is Cyrillic and has no extension; the title has to show it unchanged.
  ASSERT_TRUE(SaveDocAs(app_, U16(folder_.File("Платёжное поручение"))));
  EXPECT_NE(WindowTitled(std::string("Платёжное поручение - ") + kServerName), 0u)
      << "the title follows SaveAs";
  ASSERT_TRUE(PutBool(app_, u"Visible", false).ok());
  // Called without a title, WindowsOf lists all windows of the process, so nothing at all may stay
  // open.
  EXPECT_TRUE(WaitFor([&] { return apps_e2e::WindowsOf(pid_).empty(); }, 5s));
}

TEST_F(ServerWindowTest, PreviewShowsWholePagesAndEndsOnRequest) {
  // A portrait page: the normal view fits its width and cuts it off at the
  // bottom, the preview shows all of it with desk below.
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  // Visible has not been set in this test, so the preview has to open the window by itself.
  ASSERT_TRUE(PreviewDoc(app_)) << "preview shows the hidden window";
  CallResult inPreview = Get(app_, u"PrintPreview");
  EXPECT_EQ(inPreview.value.boolVal, VARIANT_TRUE);
  const unsigned long window = WindowTitled(std::string("pp.rtf - Print Preview - ") + kServerName);
  ASSERT_NE(window, 0u) << "the title says so";
  // Must be taken before the preview ends: the same window is captured again below in its normal
  // view, and the two pictures are compared.
  const Pixels preview = Capture(window, folder_.File("preview.png"));
  ASSERT_TRUE(PutBool(app_, u"PrintPreview", false).ok());
  EXPECT_EQ(Get(app_, u"PrintPreview").value.boolVal, VARIANT_FALSE);
  EXPECT_NE(WindowTitled(std::string("pp.rtf - ") + kServerName), 0u);
  const Pixels normal = Capture(window, folder_.File("normal.png"));
  EXPECT_GT(preview.desk, normal.desk) << "a whole page leaves more desk than a page's width";
  EXPECT_GT(preview.white, 0);
  IDispatch* active = Chain(app_, {u"ActiveDocument"});
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(Method(active, u"PrintPreview").ok());
  // The document's own method is a second way out of the preview, besides clearing the
  // application's property.
  EXPECT_TRUE(Method(active, u"ClosePrintPreview").ok());
  EXPECT_EQ(Get(app_, u"PrintPreview").value.boolVal, VARIANT_FALSE);
  ASSERT_TRUE(Method(active, u"Close").ok());
  active->Release();
  // The document has been closed, so there is no active one to preview.
  EXPECT_FALSE(PreviewDoc(app_)) << "without a document it fails";
}

TEST_F(ServerWindowTest, WithoutADisplayVisibleFailsAndTheRestWorks) {
  app_->Release();
  app_ = nullptr;
  ASSERT_TRUE(ServerEnds());
  // Copied into a string because the pointer from getenv does not survive the unsetenv below.
  const std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  // The new server starts without a display. The variable is put back straight afterwards, since
  // only the server is meant to lack it.
  Start();
  ::setenv("DISPLAY", display.c_str(), 1);
  CallResult shown = PutBool(app_, u"Visible", true);
  EXPECT_EQ(shown.hr, DISP_E_EXCEPTION);
  // The cause has to reach the client as the text of the exception, not only as an error code.
  EXPECT_NE(U8(shown.message).find("no display"), std::string::npos) << U8(shown.message);
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  EXPECT_FALSE(PreviewDoc(app_));
  EXPECT_TRUE(SaveDocAs(app_, U16(folder_.File("out.rtf"))));
  EXPECT_EQ(Get(app_, u"Visible").value.boolVal, VARIANT_FALSE);
}

TEST_F(ServerWindowTest, TheUserClosingTheWindowEndsTheServerAfterAskingAboutChanges) {
  const std::string path = Template("pp.rtf", "pp.rtf");
  const std::string before = ReadFile(path);
  ASSERT_TRUE(OpenDoc(app_, U16(path)));
  ASSERT_TRUE(SelectionToStart(app_));
  // Leaves an unsaved change, without which closing would have nothing to ask about.
  ASSERT_TRUE(ReplaceNext(app_, u"###Дата&", u"4711"));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  const unsigned long window = WindowTitled(std::string("pp.rtf - ") + kServerName);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(wm::RequestClose(window));
  const unsigned long question = WindowTitled(kServerName);
  ASSERT_NE(question, 0u) << "unsaved changes are asked about";
  // Escape cancels the closing. The document window stays open, so the same window id can be asked
  // to close again below.
  Press(question, "Escape");
  EXPECT_TRUE(WaitFor([&] { return apps_e2e::WindowsOf(pid_, kServerName).empty(); }, 5s));
  EXPECT_TRUE(Get(app_, u"Visible").ok()) << "cancelled: the server goes on";
  ASSERT_TRUE(wm::RequestClose(window));
  const unsigned long again = WindowTitled(kServerName);
  ASSERT_NE(again, 0u);
  // Alt+N answers No: the server ends and the file on disk keeps its old bytes.
  Press(again, "alt+n");
  EXPECT_TRUE(ServerEnds());
  // The client still holds its reference, but the process behind it is gone, so the call reports
  // that instead of hanging.
  EXPECT_EQ(Get(app_, u"Visible").hr, RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(ReadFile(path), before) << "not saved when the user said so";
}

TEST_F(ServerWindowTest, AShownServerOutlivesItsClientUntilTheUserClosesIt) {
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  const unsigned long window = WindowTitled(std::string("pp.rtf - ") + kServerName);
  ASSERT_NE(window, 0u);
  // This was the client's only reference. A hidden server ends at this point, as the tests that
  // restart it rely on; a shown one must not.
  app_->Release();
  app_ = nullptr;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ProcessOf(server_), pid_) << "the user is still reading";
  const long before = apps_e2e::ProcessorTicks(pid_);
  std::this_thread::sleep_for(2s);
  // At the usual 100 ticks a second, one tick in two seconds is half a percent of a processor. A
  // redraw loop or a busy poll would exceed that.
  EXPECT_LE(apps_e2e::ProcessorTicks(pid_) - before, 1) << "an idle shown server uses no CPU";
  ASSERT_TRUE(wm::RequestClose(window));
  EXPECT_TRUE(ServerEnds());
}

TEST_F(ServerWindowTest, TheWindowMenuSwitchesBetweenOpenDocuments) {
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  ASSERT_TRUE(OpenDoc(app_, U16(Template("sf.rtf", "sf.rtf"))));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  const unsigned long window = WindowTitled(std::string("sf.rtf - ") + kServerName);
  ASSERT_NE(window, 0u) << "the active document is the last one opened";
  // The menu's first entry is the first document opened. Without a window manager the
  // keyboard may reach the window a moment after the focus was asked for, so a choice that did
  // not take is made again.
  const std::string switchedTitle = std::string("pp.rtf - ") + kServerName;
  bool switched = false;
  // Up to three tries, each waiting two seconds for the title to change. The Escape after a failed
  // try closes a menu that may still be open, so the next Alt+W starts from the same state.
  for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
    Press(window, "alt+w");
    std::this_thread::sleep_for(300ms);
    apps_e2e::Xdo({"key", "Return"});
    switched = WaitFor([&] { return !apps_e2e::WindowsOf(pid_, switchedTitle).empty(); }, 2s);
    if (!switched) apps_e2e::Xdo({"key", "Escape"});
  }
  EXPECT_TRUE(switched);
  IDispatch* active = Chain(app_, {u"ActiveDocument"});
  ASSERT_NE(active, nullptr);
  // The switch made by the user must also change ActiveDocument for the client, or its next calls
  // would go to the wrong document.
  EXPECT_NE(U8(Get(active, u"FullName").value.bstrVal).find("pp.rtf"), std::string::npos)
      << "the client sees the switch";
  active->Release();
}

TEST_F(ServerWindowTest, ExportAsPdfWritesThePagesBesideTheDocument) {
  const std::string path = Template("pp.rtf", "pp.rtf");
  ASSERT_TRUE(OpenDoc(app_, U16(path)));
  ASSERT_TRUE(SelectionToStart(app_));
  ASSERT_TRUE(ReplaceNext(app_, u"###Дата&", u"4711"));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  const unsigned long window = WindowTitled(std::string("pp.rtf - ") + kServerName);
  ASSERT_NE(window, 0u);
  // Alt+F opens the File menu and "e" picks the export entry. The pause between them lets the menu
  // open, or the letter would go to the document window.
  Press(window, "alt+f");
  std::this_thread::sleep_for(300ms);
  apps_e2e::Xdo({"key", "e"});
  const unsigned long chooser = WindowTitled("Export as PDF");
  ASSERT_NE(chooser, 0u) << "the file dialog opens";
  std::this_thread::sleep_for(500ms);
  // Return accepts the folder and name the dialog offers, so the file can only turn up as pp.pdf
  // if that suggestion is right.
  Press(chooser, "Return");
  const std::string pdf = folder_.File("pp.pdf");
  ASSERT_TRUE(WaitFor([&] { return ::access(pdf.c_str(), F_OK) == 0; }, 5s))
      << "offered beside the document, under its name";
  // Finding the replaced text shows that the PDF comes from the document in memory, as the file on
  // disk was not saved.
  EXPECT_NE(printtest::PdfText(ReadFile(pdf)).find("4711"), std::string::npos);
}

TEST_F(ServerWindowTest, CtrlPOpensTheDesktopsPrintDialog) {
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  const unsigned long window = WindowTitled(std::string("pp.rtf - ") + kServerName);
  ASSERT_NE(window, 0u);
  Press(window, "ctrl+p");
  // The document window's title differs from plain "Print", so this finds the dialog alone.
  const unsigned long dialog = WindowTitled("Print");
  ASSERT_NE(dialog, 0u);
  Press(dialog, "Escape");
  EXPECT_TRUE(WaitFor([&] { return apps_e2e::WindowsOf(pid_, "Print").empty(); }, 5s));
  EXPECT_TRUE(Get(app_, u"Visible").ok()) << "the server goes on after a cancelled dialog";
}

TEST_F(ServerWindowTest, APrintFailureIsAlsoShownInTheVisibleWindow) {
  app_->Release();
  app_ = nullptr;
  ASSERT_TRUE(ServerEnds());
  // Has to come before Start, as the server takes the address of the scheduler from its
  // environment.
  printtest::CupsScheduler::UseNoScheduler(folder_.path());
  Start();
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  ASSERT_NE(WindowTitled(std::string("pp.rtf - ") + kServerName), 0u);
  // The call returns its failure while the message is still to be dismissed below, so the client
  // does not wait for the user.
  EXPECT_FALSE(PrintDoc(app_, 1));
  const unsigned long message = WindowTitled(kServerName);
  EXPECT_NE(message, 0u) << "the user is told why nothing was printed";
  if (message) Press(message, "Return");
  EXPECT_TRUE(WaitFor([&] { return apps_e2e::WindowsOf(pid_, kServerName).empty(); }, 5s));
  // Saving afterwards shows that neither the failed print nor the message box left the server
  // stuck.
  EXPECT_TRUE(SaveDocAs(app_, U16(folder_.File("still.rtf"))));
  ::unsetenv("CUPS_SERVER");
}

TEST_F(ServerWindowTest, QuitClosesTheWindowAndEndsTheServer) {
  // Nothing is changed in this document, so Quit has no unsaved work to deal with.
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  ASSERT_TRUE(PutBool(app_, u"Visible", true).ok());
  ASSERT_NE(WindowTitled(std::string("pp.rtf - ") + kServerName), 0u);
  EXPECT_TRUE(QuitWord(app_));
  EXPECT_TRUE(ServerEnds());
}

TEST_F(ServerWindowTest, PrintOutHandsTheFilledDocumentToTheDefaultPrinter) {
  // Local to the test, so the scheduler lives until the end of it and its folder is removed
  // afterwards. The server started in SetUp does not know it and has to be replaced.
  printtest::CupsScheduler scheduler;
  ASSERT_TRUE(scheduler.ok()) << scheduler.failure();
  app_->Release();
  app_ = nullptr;
  ASSERT_TRUE(ServerEnds());
  scheduler.UseAsDefault();
  Start();
  ASSERT_TRUE(OpenDoc(app_, U16(Template("pp.rtf", "pp.rtf"))));
  ASSERT_TRUE(SelectionToStart(app_));
  ASSERT_TRUE(ReplaceNext(app_, u"###Дата&", u"4711"));
  ASSERT_TRUE(PrintDoc(app_, 2));
  // Waits for the backend, which handles the job after PrintOut has returned.
  std::vector<printtest::KeptJob> jobs = scheduler.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].title, "pp.rtf");
  EXPECT_NE(printtest::PdfText(jobs[0].document).find("4711"), std::string::npos);

  IDispatch* active = Chain(app_, {u"ActiveDocument"});
  ASSERT_NE(active, nullptr);
  // Both sides of the allowed range, 1 to 9999, are tried just outside it. The refusal must come
  // back with its reason, as it does from the print function itself.
  for (std::int32_t copies : {0, 10000}) {
    CallResult refused =
        Call(active, u"PrintOut", DISPATCH_METHOD, {MakeI4Ref(&copies)}, u"Copies");
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION) << copies;
    EXPECT_NE(U8(refused.message).find("from 1 to 9999"), std::string::npos) << U8(refused.message);
  }
  // CUPS_SERVER still names the old socket, so the server now meets a scheduler that has gone
  // instead of one that was not set up.
  scheduler.Kill();
  std::int32_t one = 1;
  CallResult unreachable = Call(active, u"PrintOut", DISPATCH_METHOD, {MakeI4Ref(&one)}, u"Copies");
  EXPECT_EQ(unreachable.hr, DISP_E_EXCEPTION);
  EXPECT_NE(U8(unreachable.message).find("cannot be reached"), std::string::npos)
      << U8(unreachable.message);
  active->Release();
  EXPECT_TRUE(SaveDocAs(app_, U16(folder_.File("after.rtf")))) << "the server keeps working";
  // The saved file is loaded directly in the test process, not through the server, so this checks
  // what was written to disk after the failed prints.
  EXPECT_NE(U8(rtf::Document::Load(folder_.File("after.rtf")).Text()).find("4711"),
            std::string::npos)
      << "nothing lost";
  ::unsetenv("CUPS_SERVER");
  ::unsetenv("PRINTER");
}

}  // namespace
}  // namespace zn::doctest
