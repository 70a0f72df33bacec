// The real server program, started by activation from the class registry
// and reached over the local-server transport.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "docserver/rtf/RtfDocument.h"
#include "platform/automation/Automation.h"
#include "platform/automation/SpareServer.h"
#include "tests/apps/Processes.h"
#include "tests/docserver/DispatchDriver.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/docserver/WordLibrary.h"

namespace zn::doctest {
namespace {

using namespace automation;

// Processes running the executable at `path`, but for the spare this
// process keeps for its next activation.
std::vector<pid_t> ServersRunning(const std::string& path) {
  std::vector<pid_t> servers;
  // Left out of the count because the spare runs the same executable without serving anyone.
  const pid_t spare = SpareServerOf(path);
  DIR* proc = ::opendir("/proc");
  if (!proc) return servers;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string exe = std::string("/proc/") + entry->d_name + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(exe.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, hence the explicit length. Entries that are not processes, or
    // whose link may not be read, give no length and are passed over.
    if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != path) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid != spare) servers.push_back(pid);
  }
  ::closedir(proc);
  return servers;
}

int RunningCopies(const std::string& path) {
  return static_cast<int>(ServersRunning(path).size());
}

// Polls 100 times at 50 ms, so a server gets about five seconds to end after its last reference is
// gone.
bool WaitUntilNoneRun(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (RunningCopies(path) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Registers a private copy of the server for "Word.Application", so that
// its processes can be told apart from those of other tests.
class LocalServerTest : public testing::Test {
 protected:
  // The order matters: the copy must be executable and registered before the class is looked up,
  // and OLE must be initialized before the object is created. The copy's unique path is what
  // ServersRunning matches.
  void SetUp() override {
    server_ = folder_.File("zn_docserver");
    WriteFile(server_, ReadFile(ZN_DOCSERVER_EXE));
    ::chmod(server_.c_str(), 0755);
    RegisterWordServer(folder_, server_);
    ASSERT_TRUE(Succeeded(OleInitialize(nullptr)));
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"Word.Application", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, &app_), S_OK);
  }
  void TearDown() override {
    ReleaseLibraryApplication();
    // References go first, since the wait below expects the server to end by itself. Even after
    // Quit the client's own reference still has to be released, and OLE is shut down last.
    if (app_) app_->Release();
    EXPECT_TRUE(WaitUntilNoneRun(server_)) << "the server ends with its last reference";
    OleUninitialize();
    ::unsetenv("XDG_CONFIG_HOME");
  }

  ScratchFolder folder_;
  std::string server_;
  IDispatch* app_ = nullptr;
};

TEST_F(LocalServerTest, FillsAndSavesADocumentInItsOwnProcess) {
  EXPECT_EQ(RunningCopies(server_), 1);
  WriteFile(folder_.File("папка с пробелом.rtf"), ReadFile(FixturePath("word.rtf")));
  // Hidden: a shown server would stay for its user after the client goes.
  ASSERT_TRUE(PutBool(app_, u"visible", false).ok());
  ASSERT_TRUE(OpenDoc(app_, U16(folder_.File("папка с пробелом.rtf"))));
  ASSERT_TRUE(SelectionToStart(app_));
  ASSERT_TRUE(ReplaceNext(app_, u"###Дата&", u"12.03.2007"));
  ASSERT_TRUE(SelectionToStart(app_));
  ASSERT_TRUE(FindForward(app_, u"###M3&"));
  std::int32_t column = 0;
  std::int32_t row = 0;
  ASSERT_TRUE(SelectionInTable(app_));
  ASSERT_TRUE(GetSelectionCell(app_, column, row));
  // Counted from 1, while the saved document below is read with indexes from 0.
  EXPECT_EQ(column, 3);
  ASSERT_TRUE(SetCellText(app_, 1, row, column, u"960,16"));
  // Pushes the filled row down by one. It was row 2 counted from 1, becomes row 3, and so is found
  // at index 2 in the saved file, which now has four rows.
  ASSERT_TRUE(InsertRowBefore(app_, 1, row));
  ASSERT_TRUE(SaveDocAs(app_, U16(folder_.File("Счёт-фактура.rtf"))));
  rtf::Document saved = rtf::Document::Load(folder_.File("Счёт-фактура.rtf"));
  EXPECT_NE(U8(saved.Text()).find("от 12.03.2007"), std::string::npos);
  EXPECT_EQ(U8(saved.CellText(0, 2, 2)), "960,16");
  EXPECT_EQ(saved.RowCount(0), 4u);
  IDispatch* active = Chain(app_, {u"ActiveDocument"});
  ASSERT_NE(active, nullptr);
  // Zero copies lies outside the range the server accepts, so the call has to fail with an
  // exception whose text reaches the client.
  std::int32_t none = 0;
  CallResult refused = Call(active, u"PrintOut", DISPATCH_METHOD, {MakeI4Ref(&none)}, u"Copies");
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_NE(refused.message.find(u"from 1 to 9999"), std::u16string::npos)
      << "messages cross the wire";
  active->Release();
}

TEST_F(LocalServerTest, SavesAsPdfWhenFileFormatIsNamedAcrossTheWire) {
  WriteFile(folder_.File("order.rtf"), ReadFile(FixturePath("wordpad.rtf")));
  ASSERT_TRUE(OpenDoc(app_, U16(folder_.File("order.rtf"))));
  IDispatch* active = Chain(app_, {u"ActiveDocument"});
  ASSERT_NE(active, nullptr);
  BSTR name = SysAllocString(U16(folder_.File("order")));
  std::int32_t pdf = 17;
  // Both arguments travel by reference, so the string is freed only after the call returns. The
  // name applies to the second argument, the format.
  const CallResult saved = Call(active, u"SaveAs", DISPATCH_METHOD,
                                {MakeBstrRef(&name), MakeI4Ref(&pdf)}, u"FileFormat");
  SysFreeString(name);
  active->Release();
  ASSERT_TRUE(saved.ok()) << U8(saved.message);
  // The name was given without an extension and must stay so; order.rtf beside it is the source.
  const std::string bytes = ReadFile(folder_.File("order"));
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  // The search starts eight bytes before the end, so the five-character end mark must close the
  // file, with at most a little white space after it.
  EXPECT_NE(bytes.find("%%EOF", bytes.size() - 8), std::string::npos) << "the PDF is complete";
}

TEST_F(LocalServerTest, QuitEndsTheServerProcess) {
  // Held across Quit to show that an outstanding reference does not keep the process alive: the
  // next call through it reports that the server is unavailable.
  IDispatch* documents = Chain(app_, {u"Documents"});
  ASSERT_NE(documents, nullptr);
  EXPECT_TRUE(Method(app_, u"Quit").ok());
  EXPECT_TRUE(WaitUntilNoneRun(server_));
  EXPECT_EQ(Get(documents, u"Count").hr, RPC_S_SERVER_UNAVAILABLE);
  documents->Release();
}

// The server started ahead for the next application waits without
// processor time, then serves that application as a server of its own.
TEST_F(LocalServerTest, TheSpareServerWaitsIdleAndServesTheNextApplication) {
  cpu_set_t allowed;
  // Counts the processors this process may use, not those of the machine. If the question itself
  // fails, the test goes on.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 3)
    GTEST_SKIP() << "no spares are kept with fewer than three processors";
  // The activation in SetUp is what left this spare behind.
  const pid_t spare = SpareServerOf(server_);
  ASSERT_GT(spare, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past its start-up
  const long idleFrom = apps_e2e::ProcessorTicks(spare);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LE(apps_e2e::ProcessorTicks(spare) - idleFrom, 2) << "ticks of processor time in a second";

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"Word.Application", &clsid), S_OK);
  IDispatch* next = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &next), S_OK);
  // ServersRunning leaves out only the current spare. Once the old one has been taken by this
  // activation it counts as an ordinary server, so its process id must appear here.
  const std::vector<pid_t> inUse = ServersRunning(server_);
  EXPECT_NE(std::find(inUse.begin(), inUse.end(), spare), inUse.end()) << "the spare was taken";
  WriteFile(folder_.File("next.rtf"), ReadFile(FixturePath("word.rtf")));
  EXPECT_TRUE(OpenDoc(next, U16(folder_.File("next.rtf"))));
  EXPECT_TRUE(Method(next, u"Quit").ok());
  next->Release();
  // Signal 0 sends nothing and only asks whether the process exists. WaitUntilNoneRun would not do
  // here, because the server behind app_ is still running from the same path.
  for (int i = 0; i < 100 && ::kill(spare, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(::kill(spare, 0), 0) << "the spare served the next application and quit with it";
}

}  // namespace
}  // namespace zn::doctest
