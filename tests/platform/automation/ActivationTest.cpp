/*
 * Tests the way from a class name to an object made in this process: reading registry text, laying
 * the user's entries over the shipped ones, counting initializations and creating objects through
 * registered factories. FindClassEntry is tried on literal text, while CLSIDFromProgID reads real
 * files, the user's one supplied by ScopedUserConfig. The creation tests pass the resulting CLSID
 * on to CoCreateInstance, which needs an initialized thread and a factory registered under the
 * entry's target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/automation/Automation.h"
#include "platform/automation/ClassRegistry.h"
#include "tests/platform/automation/TestSupport.h"

namespace zn::automation {
namespace {

using testing::ScopedUserConfig;
using testing::TagObject;

TEST(ClassRegistry, FindsEntriesInARegistryText) {
  // The lines differ in their quirks: a CRLF ending, tabs and trailing blanks, an absolute path,
  // an unknown kind, a missing target, a duplicate name. A target runs to the end of its line, so
  // inner spaces belong to it, while trailing blanks and the carriage return do not.
  const std::string text =
      "# shipped classes\n"
      "\n"
      "Word.Application local zn_docserver\r\n"
      "Spaced.App\tlocal   ../Папка с пробелами/server bin  \n"
      "Abs.App local /opt/zn/server\n"
      "Test.Recorder inproc recorder\n"
      "Broken.Kind remote somewhere\n"
      "NoTarget.App local\n"
      "Dup.App inproc first\n"
      "Dup.App inproc second\n";
  struct Case {
    std::u16string progId;
    bool found;
    ServerKind kind;
    std::string target;
  };
  // A relative local target is appended to the given folder with ".." left unresolved; absolute
  // and in-process targets stay as written. Names match whole and without regard to case, so
  // "Word" does not find "Word.Application", and the first of two equal names wins.
  const Case cases[] = {
      {u"Word.Application", true, ServerKind::LocalServer, "/etc/zn/zn_docserver"},
      {u"word.APPLICATION", true, ServerKind::LocalServer, "/etc/zn/zn_docserver"},
      {u"Spaced.App", true, ServerKind::LocalServer, "/etc/zn/../Папка с пробелами/server bin"},
      {u"Abs.App", true, ServerKind::LocalServer, "/opt/zn/server"},
      {u"Test.Recorder", true, ServerKind::InProcess, "recorder"},
      {u"Dup.App", true, ServerKind::InProcess, "first"},
      {u"Broken.Kind", false, {}, {}},
      {u"NoTarget.App", false, {}, {}},
      {u"Word", false, {}, {}},
      {u"#", false, {}, {}},
  };
  for (const Case& c : cases) {
    auto entry = FindClassEntry(text, c.progId, "/etc/zn/");
    ASSERT_EQ(entry.has_value(), c.found) << Utf16ToUtf8(c.progId);
    // An entry that was rightly not found is an empty optional and must not be dereferenced below.
    if (!c.found) continue;
    EXPECT_EQ(entry->kind, c.kind) << Utf16ToUtf8(c.progId);
    EXPECT_EQ(entry->target, c.target) << Utf16ToUtf8(c.progId);
  }
}

TEST(ClassRegistry, UserEntriesOverrideTheShippedFile) {
  // The shipped file beside this test program is written by the build.
  ScopedUserConfig config;
  // The user's file holds just this class, so the other two lookups have to fall through to the
  // shipped file.
  config.WriteRegistry("Zn.Test.Overridden inproc user\n");
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"Zn.Test.Overridden", &clsid), S_OK);
  EXPECT_EQ(clsid.target, "user");
  ASSERT_EQ(CLSIDFromProgID(u"Zn.Test.Shipped", &clsid), S_OK);
  EXPECT_EQ(clsid.target, "shipped");
  ASSERT_EQ(CLSIDFromProgID(u"zn.test.server", &clsid), S_OK);
  EXPECT_EQ(clsid.kind, ServerKind::LocalServer);
  // Cutting the file name off leaves the folder with its trailing slash, the base for relative
  // targets in the shipped file.
  const std::string folder = ProgramClassRegistryPath().substr(
      0, ProgramClassRegistryPath().size() - kClassRegistryFileName.size());
  EXPECT_EQ(clsid.target, folder + "zn_automation_test_server");
  EXPECT_EQ(UserClassRegistryPath(), config.Folder() + "/znflow/classes.reg");
}

TEST(ClassRegistry, LookupFailures) {
  ScopedUserConfig config;
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", &clsid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"Has Space", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

// Both initialize functions feed one counter: the first call gives S_OK, a nested one S_FALSE, and
// a rejected one leaves the count at 2. Either uninitialize function takes one off, and a surplus
// call stays at 0 instead of wrapping the unsigned count.
TEST(Initialization, CountsPerThread) {
  EXPECT_EQ(InitializationCount(), 0u);
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  int reserved = 0;
  EXPECT_EQ(OleInitialize(&reserved), E_INVALIDARG);
  EXPECT_EQ(InitializationCount(), 2u);
  CoUninitialize();
  OleUninitialize();
  EXPECT_EQ(InitializationCount(), 0u);
  CoUninitialize();
  EXPECT_EQ(InitializationCount(), 0u);
}

class InProcessCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.WriteRegistry(
        "Zn.Test.Tag inproc tag-factory\n"
        "Zn.Test.Failing inproc failing-factory\n"
        "Zn.Test.Empty inproc empty-factory\n"
        "Zn.Test.Unregistered inproc nobody\n");
    // Numbers the objects by creation, "made 0" then "made 1", so a test can tell whether the
    // factory ran again; one digit is enough for ten objects. The lambda captures the fixture, so
    // it must be revoked before the fixture is destroyed.
    RegisterClassFactory("tag-factory", [this](IDispatch** object) {
      *object = new TagObject(u"made " + std::u16string(1, static_cast<char16_t>(u'0' + made_++)));
      return S_OK;
    });
    RegisterClassFactory("failing-factory", [](IDispatch**) { return E_OUTOFMEMORY; });
    // Claims success without storing an object, which creation has to report as E_NOINTERFACE.
    RegisterClassFactory("empty-factory", [](IDispatch**) { return S_OK; });
    OleInitialize(nullptr);
  }
  // Factories outlive a test unless revoked. One test has already revoked "tag-factory", so
  // revoking an absent name has to be tolerated.
  void TearDown() override {
    CoUninitialize();
    for (const char* name : {"tag-factory", "failing-factory", "empty-factory"}) {
      RevokeClassFactory(name);
    }
    EXPECT_EQ(DispatchObject::LiveCount(), 0u);
  }

  HRESULT Create(const char16_t* progId, IDispatch** object,
                 std::uint32_t context = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER) {
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(progId, &clsid);
    return Failed(hr) ? hr : CoCreateInstance(clsid, context, object);
  }

  ScopedUserConfig config_;
  int made_ = 0;
};

TEST_F(InProcessCreation, EveryCallMakesANewObject) {
  IDispatch* first = nullptr;
  IDispatch* second = nullptr;
  ASSERT_EQ(Create(u"Zn.Test.Tag", &first), S_OK);
  ASSERT_EQ(Create(u"zn.test.tag", &second), S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(testing::GetString(first, u"Tag"), u"made 0");
  EXPECT_EQ(testing::GetString(second, u"tag"), u"made 1");
  first->Release();
  second->Release();
}

TEST_F(InProcessCreation, Failures) {
  // Starts as a non-null pointer, so the null check shows that a failed creation clears the output
  // instead of leaving it as it was.
  IDispatch* object = reinterpret_cast<IDispatch*>(this);
  EXPECT_EQ(Create(u"Zn.Test.Failing", &object), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(Create(u"Zn.Test.Empty", &object), E_NOINTERFACE);
  EXPECT_EQ(Create(u"Zn.Test.Unregistered", &object), REGDB_E_CLASSNOTREG);
  // The factory exists, but the context admits local servers alone, so the class counts as not
  // registered.
  EXPECT_EQ(Create(u"Zn.Test.Tag", &object, CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
  // Undoes the one initialization from SetUp; the OleInitialize below restores the count that
  // TearDown takes off.
  CoUninitialize();
  EXPECT_EQ(Create(u"Zn.Test.Tag", &object), CO_E_NOTINITIALIZED);
  OleInitialize(nullptr);
  EXPECT_EQ(object, nullptr);
}

TEST_F(InProcessCreation, ARevokedFactoryIsGone) {
  // The registry entry still resolves after this, so the error comes from the missing factory.
  RevokeClassFactory("tag-factory");
  IDispatch* object = nullptr;
  EXPECT_EQ(Create(u"Zn.Test.Tag", &object), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace zn::automation
