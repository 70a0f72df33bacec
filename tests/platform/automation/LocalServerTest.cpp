/*
 * Tests objects that live in a server process and are used through proxies in this one. Tests
 * start servers with CoCreateInstance, call members by name and read counters such as Exports,
 * LiveObjects and Resolved to see what the server holds. LocalServerTest keeps the roots made by
 * Start and releases them in TearDown, where the number of live proxies must be back at its
 * starting value. The derived fixtures cover the spare server kept ready for the next activation,
 * and activations that fail. Where servers or clients are killed, /proc is polled to see that
 * processes really end.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/automation/Automation.h"
#include "platform/automation/RemoteObject.h"
#include "platform/automation/SpareServer.h"
#include "tests/apps/Processes.h"
#include "tests/platform/automation/TestSupport.h"

namespace zn::automation {
namespace {

using testing::Call;
using testing::GetI4;
using testing::GetString;
using testing::NamedArg;
using testing::Put;
using testing::ScopedUserConfig;
using testing::Str;

// With both flags set, one constant serves methods that return a value, such as Echo, and property
// reads such as Tag.
constexpr std::uint16_t kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Takes the state letter from the process's stat line. The program name in parentheses may itself
// contain spaces or ")", so the search starts from the last ")": in "12 (a b) Z 1" the state
// stands two characters after it. A zombie counts as ended, because a dead child stays in /proc
// until its parent waits for it.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits for a process that is expected to end; the bound only keeps a broken
// build from waiting for ever.
bool WaitForEnd(pid_t pid) {
  // A thousand rounds of 10 ms allow about ten seconds.
  for (int i = 0; i < 1000 && !ProcessEnded(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ProcessEnded(pid);
}

// A client in a process of its own: it makes a test server object, writes
// the numbers `report` gives about it to the parent, then runs `then` until
// it is killed. Answers its pid and the numbers, or no numbers when the
// object could not be made.
struct ForkedClient {
  pid_t pid = -1;
  std::vector<std::int32_t> reported;
};

// Returns once the child has written its numbers or has exited without doing so. `report` must
// give exactly `count` numbers, because the parent accepts nothing shorter.
ForkedClient ForkClient(
    std::size_t count,
    const std::function<std::vector<std::int32_t>(IDispatch*, const CLSID&)>& report,
    const std::function<void(IDispatch*)>& then) {
  int pipeEnds[2];
  // The default client has pid -1, which KillClient ignores.
  if (pipe(pipeEnds) != 0) return {};
  ForkedClient client;
  client.pid = fork();
  if (client.pid == 0) {
    close(pipeEnds[0]);
    OleInitialize(nullptr);
    CLSID clsid;
    IDispatch* root = nullptr;
    if (CLSIDFromProgID(u"Zn.Test.Server", &clsid) != S_OK ||
        CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &root) != S_OK) {
      // _exit skips the exit handlers and static destructors inherited from the parent, which
      // belong to the test program and must not run a second time here.
      _exit(1);
    }
    const std::vector<std::int32_t> numbers = report(root, clsid);
    (void)!write(pipeEnds[1], numbers.data(), numbers.size() * sizeof numbers[0]);
    then(root);
    _exit(0);
  }
  // While the parent held a write end itself, the read below would not see end of file if the
  // child exited without writing, and would block for ever.
  close(pipeEnds[1]);
  std::vector<std::int32_t> numbers(count);
  const auto size = static_cast<ssize_t>(count * sizeof numbers[0]);
  // Two numbers must arrive as 8 bytes in one read; writes this small go into a pipe in one piece.
  // Anything less leaves `reported` empty, which callers check by its size.
  if (client.pid > 0 && read(pipeEnds[0], numbers.data(), size) == size) {
    client.reported = std::move(numbers);
  }
  close(pipeEnds[0]);
  return client;
}

// SIGKILL leaves the client no chance to release anything, so its servers have to notice the loss
// themselves. The guard matters: kill with pid -1 would signal every process this user may signal,
// and 0 the whole process group of the tests.
void KillClient(const ForkedClient& client) {
  if (client.pid <= 0) return;
  kill(client.pid, SIGKILL);
  waitpid(client.pid, nullptr, 0);
}

class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    // Proxies are compared with this starting value, not with zero.
    proxies_ = LiveProxyCount();
  }
  // The roots go first, so the proxy count shows whether the test itself leaked a reference. The
  // timeouts outlast a test and some tests set them to 200 ms or ten minutes, so they are put back
  // here for the next one.
  void TearDown() override {
    for (IDispatch* root : roots_) root->Release();
    EXPECT_EQ(LiveProxyCount(), proxies_);
    SetLocalServerTimeouts(std::chrono::seconds(20), std::chrono::seconds(60));
    CoUninitialize();
  }

  // The fixture owns the returned reference; a test that wants to release a root itself must first
  // take it out of roots_. Failure gives null, and callers assert on it, since GoogleTest's fatal
  // assertions work only in functions that return void.
  IDispatch* Start() {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Zn.Test.Server", &clsid), S_OK);
    IDispatch* root = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &root), S_OK);
    if (root != nullptr) roots_.push_back(root);
    return root;
  }

  // The result variant is deliberately not cleared: its reference passes to the caller, who must
  // release it or hand it on in an argument.
  IDispatch* Child(IDispatch* parent, std::u16string_view tag) {
    Variant child;
    EXPECT_EQ(Call(parent, u"NewChild", kGet, {Str(tag)}, &child), S_OK);
    EXPECT_EQ(child.vt, VT_DISPATCH);
    return child.pdispVal;
  }

  ScopedUserConfig config_;
  std::vector<IDispatch*> roots_;
  std::size_t proxies_ = 0;
};

TEST_F(LocalServerTest, EchoesEveryValueType) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(GetI4(root, u"Pid"), getpid());
  // Read after the server has started, so the comparison at the end covers the round trips alone.
  const std::size_t strings = LiveBstrCount();
  struct Case {
    const char* label;
    Variant value;
  };
  Case cases[] = {{"empty", Variant()},
                  {"I4", MakeI4(-123456)},
                  {"true", MakeBool(true)},
                  {"false", MakeBool(false)},
                  {"string", Str(u"Платёжное поручение \"###Дата&\"")},
                  {"empty string", Str(u"")}};
  for (Case& c : cases) {
    // Call frees the arguments it is given, so a copy is sent and the original stays for the
    // comparison.
    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &c.value), S_OK);
    Variant echoed;
    ASSERT_EQ(Call(root, u"Echo", kGet, {copy}, &echoed), S_OK) << c.label;
    EXPECT_EQ(echoed.vt, c.value.vt) << c.label;
    // An empty variant has no value to compare; the type check above is enough for it.
    switch (c.value.vt) {
      case VT_I4:
        EXPECT_EQ(echoed.lVal, c.value.lVal);
        break;
      case VT_BOOL:
        EXPECT_EQ(echoed.boolVal, c.value.boolVal) << c.label;
        break;
      case VT_BSTR:
        EXPECT_EQ(BstrView(echoed.bstrVal), BstrView(c.value.bstrVal));
        break;
      default:
        break;
    }
    VariantClear(&echoed);
    VariantClear(&c.value);
  }
  EXPECT_EQ(LiveBstrCount(), strings) << "every string of the round trips was freed";
}

TEST_F(LocalServerTest, PropertiesAndNamedArguments) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Put(root, u"tag", Str(u"новый")), S_OK);
  EXPECT_EQ(GetString(root, u"TAG"), u"новый");
  // Named arguments match without regard to case or order: "right" and "Left" go out in that order
  // and come back as Left=5 and Right=7, behind the positional 1. An unknown argument name gives
  // the same error as an unknown member.
  Variant described;
  EXPECT_EQ(Call(root, u"Describe", kGet, {MakeI4(1)}, &described,
                 {{u"right", MakeI4(7)}, {u"Left", MakeI4(5)}}),
            S_OK);
  EXPECT_EQ(BstrView(described.bstrVal), u"1|Left=5|Right=7");
  VariantClear(&described);
  EXPECT_EQ(Call(root, u"Describe", kGet, {}, &described, {{u"Middle", MakeI4(1)}}),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Call(root, u"NoSuchMember", kGet, {}, &described), DISP_E_UNKNOWNNAME);
}

TEST_F(LocalServerTest, ByReferenceArgumentsComeBack) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  // The string belongs to the caller before and after the call. The call may put another
  // allocation behind the reference, so it is read and freed through `text`.
  BSTR text = SysAllocString(u"ab");
  EXPECT_EQ(Call(root, u"Append", DISPATCH_METHOD, {MakeBstrRef(&text), Str(u"вг")}), S_OK);
  EXPECT_EQ(BstrView(text), u"abвг");
  SysFreeString(text);

  std::int32_t number = 41;
  EXPECT_EQ(Call(root, u"Increment", DISPATCH_METHOD, {MakeI4Ref(&number)}), S_OK);
  EXPECT_EQ(number, 42);

  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(Call(root, u"Toggle", DISPATCH_METHOD, {MakeBoolRef(&flag)}), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);

  // A variant passed by reference may come back with another type: the I4 3 returns as a string,
  // which the caller then has to clear.
  Variant slot = MakeI4(3);
  EXPECT_EQ(Call(root, u"Replace", DISPATCH_METHOD, {MakeVariantRef(&slot), Str(u"now text")}),
            S_OK);
  ASSERT_EQ(slot.vt, VT_BSTR);
  EXPECT_EQ(BstrView(slot.bstrVal), u"now text");
  VariantClear(&slot);

  // The old child goes in by reference and is replaced. That leaves two exports, the root and the
  // new child, and one once the new child is released.
  IDispatch* made = Child(root, u"old");
  EXPECT_EQ(Call(root, u"MakeChild", DISPATCH_METHOD, {MakeDispatchRef(&made), Str(u"new")}), S_OK);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GetString(made, u"Tag"), u"new");
  EXPECT_EQ(GetI4(root, u"Exports"), 2) << "the old child was released through its reference";
  made->Release();
  EXPECT_EQ(GetI4(root, u"Exports"), 1);
}

TEST_F(LocalServerTest, ObjectReferencesTravelBothWays) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  IDispatch* child = Child(root, u"first");
  Variant tag;
  // Call releases the object in its argument, so this extra reference pays for it and `child`
  // stays usable.
  child->AddRef();
  Variant arg = MakeDispatch(child);
  EXPECT_EQ(Call(root, u"TagOf", kGet, {arg}, &tag), S_OK);
  EXPECT_EQ(BstrView(tag.bstrVal), u"first");
  VariantClear(&tag);
  // An object inside a referenced variant is not released by Call. The reference added on the next
  // line is given back by clearing `inner`.
  Variant inner = MakeDispatch(child);
  child->AddRef();
  EXPECT_EQ(Call(root, u"TagOf", kGet, {MakeVariantRef(&inner)}, &tag), S_OK);
  EXPECT_EQ(BstrView(tag.bstrVal), u"first");
  VariantClear(&tag);
  VariantClear(&inner);

  // AddRef and Release cross the wire: the server keeps the child while
  // the client holds any reference to it.
  EXPECT_EQ(GetI4(root, u"Exports"), 2);
  // Exports counts objects, not references: it stays at 2, root and child, until the child's last
  // reference goes.
  child->AddRef();
  child->Release();
  EXPECT_EQ(GetI4(root, u"Exports"), 2);
  child->Release();
  EXPECT_EQ(GetI4(root, u"Exports"), 1);
  EXPECT_EQ(GetI4(root, u"LiveObjects"), 1) << "the server freed the child";
}

TEST_F(LocalServerTest, ObjectsOfThisProcessOrOfAnotherServerDoNotTravel) {
  IDispatch* a = Start();
  IDispatch* b = Start();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(GetI4(a, u"Pid"), GetI4(b, u"Pid")) << "one process per created object";
  IDispatch* childOfA = Child(a, u"a's");
  Variant tag;
  // A refused call uses up its arguments too. The reference added here is spent by the failing
  // call, and the zero live count below shows the same for the local object.
  childOfA->AddRef();
  EXPECT_EQ(Call(b, u"TagOf", kGet, {MakeDispatch(childOfA)}, &tag), RPC_E_CLIENT_CANTMARSHAL_DATA);
  EXPECT_EQ(Call(b, u"TagOf", kGet, {MakeDispatch(new testing::TagObject(u"local"))}, &tag),
            RPC_E_CLIENT_CANTMARSHAL_DATA);
  EXPECT_EQ(DispatchObject::LiveCount(), 0u);
  // Ids are per server: a's child id means nothing to b, which still has
  // only its root.
  EXPECT_EQ(GetI4(b, u"Exports"), 1);
  childOfA->AddRef();
  EXPECT_EQ(Call(a, u"TagOf", kGet, {MakeDispatch(childOfA)}, &tag), S_OK);
  EXPECT_EQ(BstrView(tag.bstrVal), u"a's");
  VariantClear(&tag);
  childOfA->Release();

  // The pid can be asked for only while the server lives. The dead server's root stays in roots_,
  // so TearDown also releases a proxy that has lost its server.
  const pid_t pidA = GetI4(a, u"Pid");
  kill(pidA, SIGKILL);
  EXPECT_EQ(Call(a, u"Pid", kGet, {}, &tag), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(GetString(b, u"Tag"), u"root") << "the other server is untouched";
}

// Reference changes wait for the next request and go out with it: a request
// that cannot be encoded must neither take them with it nor leave half a
// frame behind.
TEST_F(LocalServerTest, ARequestThatCannotBeSentKeepsTheQueuedReleasesAndTheStream) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  IDispatch* child = Child(root, u"queued");
  EXPECT_EQ(GetI4(root, u"Exports"), 2);
  // This is only queued until the next request, which is the one that fails.
  child->Release();
  Variant tag;
  // One argument can be encoded and the other cannot. If the queued release were lost with the
  // request, Exports would stay at 2; if stray bytes were left in the stream, the calls after it
  // would fail.
  EXPECT_EQ(Call(root, u"TagOf", kGet,
                 {Str(u"first"), MakeDispatch(new testing::TagObject(u"local"))}, &tag),
            RPC_E_CLIENT_CANTMARSHAL_DATA);
  EXPECT_EQ(GetI4(root, u"Exports"), 1) << "the release reached the server";
  EXPECT_EQ(GetString(root, u"Tag"), u"root");
}

TEST_F(LocalServerTest, AKilledServerFailsEveryLaterCallAtOnce) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  IDispatch* child = Child(root, u"c");
  // Long timeouts: the failures below must come from noticing the server is
  // gone, not from waiting.
  SetLocalServerTimeouts(std::chrono::minutes(10), std::chrono::minutes(10));
  kill(GetI4(root, u"Pid"), SIGKILL);
  Variant result;
  DISPID id = 0;
  const OLECHAR* name = u"Tag";
  EXPECT_EQ(Call(root, u"Tag", kGet, {}, &result), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(root->GetIDsOfNames(&name, 1, &id), RPC_S_SERVER_UNAVAILABLE);
  // Neither the made-up id nor the null parameters matter, as the lost server has to be reported
  // first.
  EXPECT_EQ(root->Invoke(1, kGet, nullptr, &result, nullptr, nullptr), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(child->Invoke(1, kGet, nullptr, &result, nullptr, nullptr), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // References are still counted on this side when the server is gone: from 1 to 2 and back. The
  // last Release must still free the proxy, or TearDown's count would be off.
  EXPECT_EQ(child->AddRef(), 2u);
  EXPECT_EQ(child->Release(), 1u);
  child->Release();
}

TEST_F(LocalServerTest, AServerThatDiesInACallFailsThatCallAndTheRest) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Call(root, u"Die", DISPATCH_METHOD, {}), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(Call(root, u"Tag", kGet, {}), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(LocalServerTest, QuitEndsTheServer) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  const pid_t pid = GetI4(root, u"Pid");
  // The reply has to arrive before the process goes, so Quit itself succeeds. The server then ends
  // although this client still holds its root.
  EXPECT_EQ(Call(root, u"Quit", DISPATCH_METHOD, {}), S_OK);
  EXPECT_TRUE(WaitForEnd(pid));
  EXPECT_EQ(Call(root, u"Tag", kGet, {}), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(LocalServerTest, ReleasingTheLastReferenceEndsTheServer) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  const pid_t pid = GetI4(root, u"Pid");
  IDispatch* child = Child(root, u"keeps it alive");
  // Without this, TearDown would release the root a second time.
  roots_.clear();
  root->Release();
  // This call carries the queued release of the root to the server, so the check after it sees a
  // server that holds nothing but the child.
  EXPECT_EQ(GetString(child, u"Tag"), u"keeps it alive");
  EXPECT_FALSE(ProcessEnded(pid));
  // No request follows to carry this release, so dropping the last reference has to end the server
  // by itself.
  child->Release();
  EXPECT_TRUE(WaitForEnd(pid));
}

TEST_F(LocalServerTest, ServerFailuresAreErrorsNotCrashes) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  ExcepInfo info;
  // A failure the server reports on purpose arrives as DISP_E_EXCEPTION with source, description
  // and code filled in. The strings in `info` then belong to the client and are freed by
  // ClearExcepInfo.
  EXPECT_EQ(Call(root, u"Fail", DISPATCH_METHOD, {}, nullptr, {}, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(BstrView(info.bstrSource), u"TestServer");
  EXPECT_EQ(BstrView(info.bstrDescription), u"Deliberate failure: root");
  EXPECT_EQ(info.scode, E_FAIL);
  ClearExcepInfo(&info);
  // An exception that escapes the member, or a result that cannot be used, becomes
  // RPC_E_SERVERFAULT instead, and the result variant stays empty.
  EXPECT_EQ(Call(root, u"Throw", DISPATCH_METHOD, {}), RPC_E_SERVERFAULT);
  Variant result;
  EXPECT_EQ(Call(root, u"BadResult", kGet, {}, &result), RPC_E_SERVERFAULT);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // Increment needs a reference to an I4, so a plain value is refused.
  EXPECT_EQ(Call(root, u"Increment", DISPATCH_METHOD, {MakeI4(1)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call(root, u"Echo", kGet, {}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(GetString(root, u"Tag"), u"root") << "the server still answers";
}

TEST_F(LocalServerTest, AStalledServerIsCutOffAfterTheCallTimeout) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  // The second limit bounds a call; the first keeps the value TearDown restores.
  SetLocalServerTimeouts(std::chrono::seconds(20), std::chrono::milliseconds(200));
  EXPECT_EQ(Call(root, u"Stall", DISPATCH_METHOD, {}), RPC_E_TIMEOUT);
  // A server that ran into the timeout is given up for good: the next call reports it as gone
  // instead of waiting for it again.
  EXPECT_EQ(Call(root, u"Tag", kGet, {}), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(LocalServerTest, AServerThatStopsAnsweringIsEndedWithItsProcessGroup) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  const pid_t server = GetI4(root, u"Pid");
  // Both pids are read before the pause, since the server cannot be asked afterwards.
  const pid_t helper = GetI4(root, u"Helper");
  SetLocalServerTimeouts(std::chrono::seconds(20), std::chrono::milliseconds(200));
  // The pause lasts ten minutes, far longer than WaitForEnd waits, so the server cannot have ended
  // merely by finishing it.
  EXPECT_EQ(Call(root, u"Pause", DISPATCH_METHOD, {MakeI4(600000)}), RPC_E_TIMEOUT);
  EXPECT_TRUE(WaitForEnd(server));
  EXPECT_TRUE(WaitForEnd(helper)) << "what the server started ends with it";
}

TEST_F(LocalServerTest, AServerKilledInACallFailsItAtOnce) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  const pid_t server = GetI4(root, u"Pid");
  // With limits of ten minutes, an early return can come only from noticing the death of the
  // server.
  SetLocalServerTimeouts(std::chrono::minutes(10), std::chrono::minutes(10));
  std::chrono::steady_clock::time_point killed;
  // The delay gives the main thread time to get into the call. `killed` is written on this thread
  // and read after the join, so it needs no lock.
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    killed = std::chrono::steady_clock::now();
    kill(server, SIGKILL);
  });
  const HRESULT hr = Call(root, u"Pause", DISPATCH_METHOD, {MakeI4(600000)});
  // Taken before the join, so that waiting for the thread does not count.
  const auto noticed = std::chrono::steady_clock::now();
  killer.join();
  EXPECT_EQ(hr, RPC_S_SERVER_UNAVAILABLE);
  // A bound against hanging; how quickly it is noticed is measured by the
  // transport benchmark.
  EXPECT_LT(noticed - killed, std::chrono::seconds(1));
  EXPECT_EQ(Call(root, u"Tag", kGet, {}), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(LocalServerTest, AClientKilledInACallEndsItsServer) {
  const ForkedClient client = ForkClient(
      1, [](IDispatch* root, const CLSID&) { return std::vector{GetI4(root, u"Pid")}; },
      [](IDispatch* root) { Call(root, u"Pause", DISPATCH_METHOD, {MakeI4(300)}); });
  // The client enters its 300 ms pause right after writing its numbers, which is also when
  // ForkClient returns; 50 ms later it should be in the middle of the call.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  KillClient(client);
  ASSERT_EQ(client.reported.size(), 1u);
  EXPECT_TRUE(WaitForEnd(client.reported[0]));
}

TEST_F(LocalServerTest, LargeStringsAndManyCallsBothWays) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  const std::size_t strings = LiveBstrCount();
  // Sizes around the shared ring's capacity and well beyond it.
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{100000},
                                   std::size_t{131072}, std::size_t{1000003}}) {
    SCOPED_TRACE(length);
    std::u16string text(length, u'ж');
    // Letters at every 997th place depend on the position, so a lost or shifted piece shows up:
    // place 997 gets 997 % 26 = 9, the letter "j".
    for (std::size_t i = 0; i < length; i += 997) text[i] = static_cast<char16_t>(u'a' + i % 26);
    Variant echoed;
    ASSERT_EQ(Call(root, u"Echo", kGet, {Str(text)}, &echoed), S_OK);
    // Comparing inside EXPECT_TRUE keeps up to a million characters out of a failure message.
    EXPECT_TRUE(BstrView(echoed.bstrVal) == text);
    VariantClear(&echoed);
    BSTR appended = SysAllocString(text);
    Variant ref = MakeBstrRef(&appended);
    // The reply is twice as long as the text: 1000003 characters come back as 2000006.
    ASSERT_EQ(Call(root, u"Append", DISPATCH_METHOD, {ref, Str(text)}), S_OK);
    EXPECT_TRUE(BstrView(appended) == text + text);
    SysFreeString(appended);
  }
  for (int i = 0; i < 3000; ++i) {
    const std::u16string tag = u"child " + std::u16string(static_cast<std::size_t>(i % 50), u'x');
    IDispatch* child = Child(root, tag);
    ASSERT_NE(child, nullptr);
    Variant named;
    // The call uses up the reference that Child returned, so the loop needs no Release, and every
    // round leaves one more release for the server to handle.
    EXPECT_EQ(Call(root, u"TagOf", kGet, {MakeDispatch(child)}, &named), S_OK);
    EXPECT_EQ(BstrView(named.bstrVal), tag);
    VariantClear(&named);
    std::int32_t counter = i;
    EXPECT_EQ(Call(root, u"Increment", DISPATCH_METHOD, {MakeI4Ref(&counter)}), S_OK);
    EXPECT_EQ(counter, i + 1);
  }
  EXPECT_EQ(GetI4(root, u"Exports"), 1) << "every child was released";
  EXPECT_EQ(LiveBstrCount(), strings);
}

TEST_F(LocalServerTest, TwoClientsWithTheirOwnServersAtOnce) {
  // Runs on a thread of its own and initializes there, as the count is kept per thread. Failures
  // are added up in the caller's variable and checked after the join; a client that gets no server
  // counts as one failure.
  const auto client = [](std::u16string tag, pid_t* server, int* failures) {
    OleInitialize(nullptr);
    CLSID clsid;
    IDispatch* root = nullptr;
    if (CLSIDFromProgID(u"Zn.Test.Server", &clsid) == S_OK &&
        CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &root) == S_OK) {
      *server = GetI4(root, u"Pid");
      Put(root, u"Tag", Str(tag));
      for (int i = 0; i < 2000; ++i) {
        if (GetString(root, u"Tag") != tag) ++*failures;
      }
      // The last reference goes here, which is why both servers are expected to end below.
      root->Release();
    } else {
      ++*failures;
    }
    CoUninitialize();
  };
  pid_t servers[2] = {0, 0};
  int failures[2] = {0, 0};
  std::thread first(client, u"first", &servers[0], &failures[0]);
  std::thread second(client, u"second", &servers[1], &failures[1]);
  first.join();
  second.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  EXPECT_NE(servers[0], servers[1]);
  EXPECT_TRUE(WaitForEnd(servers[0]));
  EXPECT_TRUE(WaitForEnd(servers[1]));
}

TEST_F(LocalServerTest, NamesSeenOnAClassAreResolvedOnce) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  IDispatch* child = Child(root, u"c");
  const std::int32_t before = GetI4(root, u"Resolved");
  const auto resolve = [](IDispatch* object, std::vector<const OLECHAR*> names) {
    std::vector<DISPID> ids(names.size(), 0);
    const HRESULT hr =
        object->GetIDsOfNames(names.data(), static_cast<std::uint32_t>(names.size()), ids.data());
    return std::pair(hr, ids);
  };
  // Four lookups reach the server: Tag, NoSuchMember, Describe together with Right, and TAG. The
  // repeats are answered on this side, failures included and also for another object of the class.
  const auto tag = resolve(root, {u"Tag"});
  EXPECT_EQ(tag.first, S_OK);
  EXPECT_EQ(resolve(child, {u"Tag"}), tag) << "another object of the class";
  EXPECT_EQ(resolve(root, {u"Tag"}), tag);
  const auto unknown = resolve(root, {u"NoSuchMember"});
  EXPECT_EQ(unknown.first, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(resolve(child, {u"NoSuchMember"}), unknown);
  const auto named = resolve(root, {u"Describe", u"Right"});
  EXPECT_EQ(named.first, S_OK);
  EXPECT_EQ(resolve(root, {u"Describe", u"Right"}), named);
  EXPECT_EQ(resolve(root, {u"TAG"}).first, S_OK) << "another spelling is asked for once";
  // "Resolved" was seen when `before` was read.
  EXPECT_EQ(GetI4(root, u"Resolved") - before, 4);
  child->Release();
}

TEST_F(LocalServerTest, AnIdleServerUsesNoProcessorTime) {
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  const pid_t server = GetI4(root, u"Pid");
  // Calls come first, so that a server which goes on polling for a while after traffic is caught
  // as well; the pause below lets it settle.
  for (int i = 0; i < 100; ++i) GetString(root, u"Tag");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long idleFrom = apps_e2e::ProcessorTicks(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // At the usual 100 ticks a second, a server that kept polling would use about 100 here.
  EXPECT_LE(apps_e2e::ProcessorTicks(server) - idleFrom, 2)
      << "ticks of processor time in a second";
  EXPECT_EQ(GetString(root, u"Tag"), u"root") << "and it still answers";
}

class SpareServerTest : public LocalServerTest {
 protected:
  void SetUp() override {
    // The base must be set up before a possible skip, because TearDown runs for skipped tests too
    // and relies on it.
    LocalServerTest::SetUp();
    cpu_set_t allowed;
    // The affinity mask gives the processors this process may use, which can be fewer than the
    // machine has.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 3)
      GTEST_SKIP() << "no spares are kept with fewer than three processors";
  }

  // Spares are looked up by the path of the server program, so this gives the same target that
  // Start activates.
  static std::string ServerPath() {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Zn.Test.Server", &clsid), S_OK);
    return clsid.target;
  }
};

TEST_F(SpareServerTest, TheNextActivationTakesTheSpareAndLeavesANewOne) {
  IDispatch* first = Start();
  ASSERT_NE(first, nullptr);
  // Starting the first server left this spare behind; 0 would mean there is none.
  const pid_t spare = SpareServerOf(ServerPath());
  ASSERT_GT(spare, 0);
  EXPECT_NE(spare, GetI4(first, u"Pid"));
  IDispatch* second = Start();
  ASSERT_NE(second, nullptr);
  // The spare's pid was noted before this activation, so equality proves that the waiting process
  // was used and no other one started.
  EXPECT_EQ(GetI4(second, u"Pid"), spare);
  EXPECT_EQ(GetString(second, u"Tag"), u"root");
  const pid_t next = SpareServerOf(ServerPath());
  EXPECT_GT(next, 0);
  EXPECT_NE(next, spare);
}

TEST_F(SpareServerTest, ASpareUsesNoProcessorTimeWhileItWaits) {
  ASSERT_NE(Start(), nullptr);
  const pid_t spare = SpareServerOf(ServerPath());
  ASSERT_GT(spare, 0);
  // Past its start-up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long idleFrom = apps_e2e::ProcessorTicks(spare);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LE(apps_e2e::ProcessorTicks(spare) - idleFrom, 2) << "ticks of processor time in a second";
  // A spare that had exited would use no time either, so it must also still be there.
  EXPECT_FALSE(ProcessEnded(spare));
}

// The server an activation gets sees the environment and the folder the
// activation has, not those of the moment its spare was started.
TEST_F(SpareServerTest, ASpareStartedInOtherSurroundingsIsLetGo) {
  ASSERT_NE(Start(), nullptr);
  const pid_t spare = SpareServerOf(ServerPath());
  ASSERT_GT(spare, 0);
  // Set after the spare was started and before the activation, so the two environments differ and
  // the spare must not be used.
  setenv("ZN_SPARE_SERVER_TEST", "changed", 1);
  IDispatch* root = Start();
  unsetenv("ZN_SPARE_SERVER_TEST");
  ASSERT_NE(root, nullptr);
  EXPECT_NE(GetI4(root, u"Pid"), spare);
  EXPECT_TRUE(WaitForEnd(spare));

  const pid_t inFolder = SpareServerOf(ServerPath());
  ASSERT_GT(inFolder, 0);
  const auto folder = std::filesystem::current_path();
  std::filesystem::current_path(config_.Folder());
  root = Start();
  // Restored before the assertion, which would otherwise leave the whole test program in a
  // temporary folder when it fails.
  std::filesystem::current_path(folder);
  ASSERT_NE(root, nullptr);
  EXPECT_NE(GetI4(root, u"Pid"), inFolder);
  EXPECT_TRUE(WaitForEnd(inFolder));
}

TEST_F(SpareServerTest, ASpareThatDiedIsReplacedByANewServer) {
  ASSERT_NE(Start(), nullptr);
  const pid_t spare = SpareServerOf(ServerPath());
  ASSERT_GT(spare, 0);
  kill(spare, SIGKILL);
  // Waiting makes sure that the spare is dead before the next activation comes to choose it.
  ASSERT_TRUE(WaitForEnd(spare));
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  EXPECT_NE(GetI4(root, u"Pid"), spare);
  EXPECT_EQ(GetString(root, u"Tag"), u"root");
}

TEST_F(SpareServerTest, WithTwoProcessorsNoSpareIsKept) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  // Takes the first two processors out of the allowed set, since the numbers need not start at 0
  // and asking for others could fail.
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  IDispatch* root = Start();
  const pid_t spare = SpareServerOf(ServerPath());
  // The old mask comes back before anything is asserted, so a failure cannot leave later tests on
  // two processors.
  sched_setaffinity(0, sizeof allowed, &allowed);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(spare, 0);
}

TEST_F(SpareServerTest, SparesCanBeTurnedOff) {
  ASSERT_NE(Start(), nullptr);
  const pid_t spare = SpareServerOf(ServerPath());
  ASSERT_GT(spare, 0);
  // The setting takes effect at the next activation: the spare already waiting is let go and no
  // new one is started.
  setenv("ZN_SPARE_SERVERS", "0", 1);
  IDispatch* root = Start();
  // Asked while the variable is still set, so the answer belongs to the activation above.
  const pid_t after = SpareServerOf(ServerPath());
  unsetenv("ZN_SPARE_SERVERS");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(WaitForEnd(spare));
}

// A child forked from a client is a client of its own: the parent's spare
// stays the parent's, and the child's spare ends with the child.
TEST_F(SpareServerTest, AKilledClientsSpareEnds) {
  ASSERT_NE(Start(), nullptr);
  const pid_t parentSpare = SpareServerOf(ServerPath());
  ASSERT_GT(parentSpare, 0);
  const ForkedClient client = ForkClient(
      2,
      [](IDispatch* root, const CLSID& clsid) {
        // Reports the client's own server first and its spare second, the order in which they are
        // checked below.
        return std::vector{GetI4(root, u"Pid"), SpareServerOf(clsid.target)};
      },
      [](IDispatch*) { pause(); });
  KillClient(client);
  ASSERT_EQ(client.reported.size(), 2u);
  const std::vector<std::int32_t>& servers = client.reported;
  ASSERT_GT(servers[1], 0);
  // The fork copies whatever the parent has noted about its spare, so these checks show that the
  // child used neither that process nor claimed it as its own.
  EXPECT_NE(servers[0], parentSpare);
  EXPECT_NE(servers[1], parentSpare);
  EXPECT_TRUE(WaitForEnd(servers[0]));
  EXPECT_TRUE(WaitForEnd(servers[1]));
  EXPECT_EQ(SpareServerOf(ServerPath()), parentSpare);
  // A further activation shows that the parent's spare is not just listed but still works.
  IDispatch* root = Start();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GetI4(root, u"Pid"), parentSpare);
}

class ActivationFailure : public LocalServerTest {
 protected:
  // Builds the CLSID by hand, so a path can be tried without a registry entry. An object that is
  // made against expectation goes to roots_ and is released in TearDown.
  HRESULT StartAt(const std::string& path) {
    CLSID clsid;
    clsid.kind = ServerKind::LocalServer;
    clsid.target = path;
    IDispatch* object = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, &object);
    if (object != nullptr) roots_.push_back(object);
    return hr;
  }
};

TEST_F(ActivationFailure, MissingOrUnrunnableOrSilentServers) {
  EXPECT_EQ(StartAt(config_.Folder() + "/no-such-server"), CO_E_SERVER_EXEC_FAILURE);
  const std::string script = config_.Folder() + "/not-a-program";
  // The temporary stream is closed at the end of this statement, so the text is complete, and the
  // file is no longer open for writing, which would by itself make starting it fail.
  std::ofstream(script) << "just text\n";
  chmod(script.c_str(), 0755);
  EXPECT_EQ(StartAt(script), CO_E_SERVER_EXEC_FAILURE);
  // A folder exists and usually has its execute bits set, yet it cannot be run.
  EXPECT_EQ(StartAt(config_.Folder()), CO_E_SERVER_EXEC_FAILURE);
  // The server inherits this variable from the test program, so it must be removed again before
  // other servers are started.
  setenv("ZN_TEST_SERVER_MODE", "exit-before-publish", 1);
  EXPECT_EQ(StartAt(ZN_TEST_SERVER_PATH), CO_E_SERVER_EXEC_FAILURE);
  unsetenv("ZN_TEST_SERVER_MODE");
  CLSID local;
  local.kind = ServerKind::LocalServer;
  local.target = ZN_TEST_SERVER_PATH;
  IDispatch* object = nullptr;
  // The program itself can be run, but the context admits in-process servers alone, so the request
  // is refused as not registered.
  EXPECT_EQ(CoCreateInstance(local, CLSCTX_INPROC_SERVER, &object), REGDB_E_CLASSNOTREG);
}

TEST_F(ActivationFailure, AServerInAFolderWithSpacesAndCyrillicLetters) {
  const std::string folder = config_.Folder() + "/Программа с пробелами";
  std::filesystem::create_directories(folder);
  // The copy keeps the permissions of the original, so it can be run.
  std::filesystem::copy_file(ZN_TEST_SERVER_PATH, folder + "/сервер");
  // Relative targets start from the folder of the registry file. The user's file lies in "znflow"
  // below the configuration folder, so ".." leads back to where the copy was put.
  config_.WriteRegistry("Zn.Test.Moved local ../Программа с пробелами/сервер\n");
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"Zn.Test.Moved", &clsid), S_OK);
  IDispatch* root = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, CLSCTX_LOCAL_SERVER, &root), S_OK);
  // Start was not used, so the root is handed to the fixture here for release.
  roots_.push_back(root);
  EXPECT_EQ(GetString(root, u"Tag"), u"root");
}

}  // namespace
}  // namespace zn::automation
