/*
 * Checks a registry kept as folders and files below the user's configuration folder, where each
 * key is a folder and its values lie in one .values file. The fixture points XDG_CONFIG_HOME at a
 * temporary folder, so the tests never touch the user's own store, and puts the environment back
 * afterwards. Tests go through RegistryKey objects and, where the form on disk matters, look at or
 * change the files directly. The variables belong to the whole process, so these tests must not
 * run side by side in threads.
 */
#include "platform/os/Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/os/CodePage.h"
#include "tests/platform/os/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using os::RegistryAccess;
using os::RegistryKey;
using os::RegistryValueType;

// Points the store at a fresh folder for the length of one test and restores the environment.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    // The text is copied because a later setenv may invalidate the pointer getenv returned. A
    // variable that was not set leaves saved_ empty, which is different from one set to an empty
    // text.
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~SavedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the fixture passes literals.
  const char* name_;
  std::optional<std::string> saved_;
};

class Registry : public ::testing::Test {
 protected:
  // The members are built before this body runs, so savedConfig_ has already taken the old value
  // when it is replaced here.
  Registry() { setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1); }

  std::string StoreRoot() const { return config_.Path() + "/znflow/registry"; }

  static std::optional<std::int32_t> ReadInt32(const RegistryKey& key, std::string_view name) {
    std::array<std::byte, 4> buffer{};
    // A missing value, one too long for the buffer and one shorter than four bytes all end here as
    // nullopt, so the copy below works on four filled bytes.
    if (key.QueryValueInto(name, buffer) != 4u) return std::nullopt;
    std::int32_t value = 0;
    std::memcpy(&value, buffer.data(), buffer.size());
    return value;
  }

  static std::vector<std::byte> Bytes(std::string_view text) {
    std::vector<std::byte> bytes;
    for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
    return bytes;
  }

  // Members are destroyed in reverse order: the temporary folder goes first, then HOME and
  // XDG_CONFIG_HOME get their old values back.
  SavedVariable savedConfig_{"XDG_CONFIG_HOME"};
  SavedVariable savedHome_{"HOME"};
  os::test::TempFolder config_;
};

TEST_F(Registry, FourIntegersRoundTripThroughTheStore) {
  {
    std::optional<RegistryKey> key = RegistryKey::CreateCurrentUser("Software\\Firm\\Tool");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->SetInt32("Left", 20));
    EXPECT_TRUE(key->SetInt32("Top", -8));
    EXPECT_TRUE(key->SetInt32("Height", 480));
    EXPECT_TRUE(key->SetInt32("Width", 0x7FFFFFFF));
  }
  // Key names become lower case folder names, which is how different spellings reach the same key.
  EXPECT_TRUE(fs::is_regular_file(StoreRoot() + "/software/firm/tool/.values"));

  const std::optional<RegistryKey> key = RegistryKey::OpenCurrentUser("Software\\Firm\\Tool");
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadInt32(*key, "Left"), 20);
  EXPECT_EQ(ReadInt32(*key, "Top"), -8);
  EXPECT_EQ(ReadInt32(*key, "Height"), 480);
  EXPECT_EQ(ReadInt32(*key, "Width"), 0x7FFFFFFF);
  EXPECT_EQ(ReadInt32(*key, "Depth"), std::nullopt);

  const std::optional<os::RegistryValue> left = key->QueryValue("Left");
  ASSERT_TRUE(left);
  EXPECT_EQ(left->type, RegistryValueType::Dword);
  // A Dword is held with its lowest byte first, so 20 is the bytes 20, 0, 0, 0.
  EXPECT_EQ(left->data,
            (std::vector<std::byte>{std::byte{20}, std::byte{0}, std::byte{0}, std::byte{0}}));
}

TEST_F(Registry, CreateMakesParentsAndOpenFindsOnlyExistingKeys) {
  EXPECT_FALSE(RegistryKey::OpenCurrentUser("Software\\Firm"));
  ASSERT_TRUE(RegistryKey::CreateCurrentUser("Software\\Firm\\Tool"));
  // Software\Firm was never asked for by itself; it exists as the parent of Tool.
  EXPECT_TRUE(RegistryKey::OpenCurrentUser("Software\\Firm"));
  EXPECT_TRUE(RegistryKey::OpenCurrentUser("Software\\Firm\\Tool", RegistryAccess::ReadWrite));
  EXPECT_FALSE(RegistryKey::OpenCurrentUser("Software\\Firm\\Other"));

  // Creating an existing key opens it with its values.
  ASSERT_TRUE(RegistryKey::CreateCurrentUser("Software\\Firm\\Tool")->SetInt32("Left", 1));
  EXPECT_EQ(ReadInt32(*RegistryKey::CreateCurrentUser("Software\\Firm\\Tool"), "Left"), 1);
}

TEST_F(Registry, NamesCompareWithoutRegardToCase) {
  // Callers pass names in the ANSI code page, while the folder on disk, checked at the end, has
  // its name in UTF-8 and lower case.
  const std::string firm = os::Utf8ToAnsi("Software\\Фирма Ёлка\\Tool");
  ASSERT_TRUE(RegistryKey::CreateCurrentUser(firm)->SetInt32("Left", 5));

  const std::optional<RegistryKey> key =
      RegistryKey::OpenCurrentUser(os::Utf8ToAnsi("SOFTWARE\\фирма ёлка\\tOOL"));
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadInt32(*key, "LEFT"), 5);

  RegistryKey writable = *RegistryKey::CreateCurrentUser(firm);
  EXPECT_TRUE(writable.SetInt32("lEfT", 6));
  // The key was opened before this write, which went through another object. Values therefore have
  // to be read afresh for a query, not kept from the time of opening.
  EXPECT_EQ(ReadInt32(*key, "Left"), 6);
  EXPECT_TRUE(fs::is_directory(StoreRoot() + "/software/фирма ёлка/tool"));
}

TEST_F(Registry, WritingOneValueKeepsTheOthers) {
  RegistryKey key = *RegistryKey::CreateCurrentUser("Software\\Firm\\Tool");
  ASSERT_TRUE(key.SetInt32("Left", 1));
  ASSERT_TRUE(key.SetInt32("Top", 2));
  ASSERT_TRUE(key.SetInt32("Left", 3));
  EXPECT_EQ(ReadInt32(key, "Left"), 3);
  EXPECT_EQ(ReadInt32(key, "Top"), 2);
}

TEST_F(Registry, AKeyOpenedForReadingCannotWrite) {
  ASSERT_TRUE(RegistryKey::CreateCurrentUser("Software\\Firm")->SetInt32("Left", 1));
  RegistryKey key = *RegistryKey::OpenCurrentUser("Software\\Firm", RegistryAccess::Read);
  // The access asked for when opening decides this, not the permissions of the file, which this
  // user has just written.
  EXPECT_FALSE(key.SetInt32("Left", 2));
  EXPECT_EQ(ReadInt32(key, "Left"), 1);
}

TEST_F(Registry, QueryIntoABufferTakesValuesThatFitWhateverTheirType) {
  RegistryKey key = *RegistryKey::CreateCurrentUser("Software\\Firm");
  ASSERT_TRUE(key.SetValue("Short", RegistryValueType::Binary, Bytes("\x01\x02")));
  ASSERT_TRUE(key.SetValue("Text", RegistryValueType::String, Bytes("abc")));
  ASSERT_TRUE(key.SetValue("Long", RegistryValueType::Binary, Bytes("12345")));
  ASSERT_TRUE(key.SetValue("Empty", RegistryValueType::Binary, {}));

  // The pattern shows which bytes a query touches: the two bytes of "Short" replace AA and BB and
  // leave CC and DD as they were.
  const std::array<std::byte, 4> untouched = {std::byte{0xAA}, std::byte{0xBB}, std::byte{0xCC},
                                              std::byte{0xDD}};
  std::array<std::byte, 4> buffer = untouched;
  EXPECT_EQ(key.QueryValueInto("Short", buffer), 2u);
  EXPECT_EQ(buffer, (std::array<std::byte, 4>{std::byte{1}, std::byte{2}, std::byte{0xCC},
                                              std::byte{0xDD}}));

  buffer = untouched;
  EXPECT_EQ(key.QueryValueInto("Text", buffer), 3u);
  EXPECT_EQ(buffer[0], std::byte{'a'});

  buffer = untouched;
  // Five bytes do not fit into four, and nothing is copied, not even the part that would fit. An
  // empty value answers 0, which sets it apart from a missing one.
  EXPECT_EQ(key.QueryValueInto("Long", buffer), std::nullopt);
  EXPECT_EQ(key.QueryValueInto("Missing", buffer), std::nullopt);
  EXPECT_EQ(key.QueryValueInto("Empty", buffer), 0u);
  EXPECT_EQ(buffer, untouched);
  EXPECT_EQ(key.QueryValue("Long")->data, Bytes("12345"));
}

TEST_F(Registry, PathsThatCouldLeaveTheStoreAreRefused) {
  // Empty parts come from a leading, trailing or doubled backslash. Dot names and slashes would
  // take on a meaning of their own once the parts become folder names. The explicit length 14
  // keeps the zero byte, at which a plain literal would end.
  const std::string refused[] = {
      "",
      "\\Software\\Firm",
      "Software\\Firm\\",
      "Software\\\\Firm",
      "..",
      "Software\\..\\..\\..\\etc",
      "Software\\.\\Firm",
      "/etc",
      "Software\\a/b",
      "../escape",
      std::string("Software\\Fi\0rm", 14),
  };
  for (const std::string& path : refused) {
    EXPECT_FALSE(RegistryKey::CreateCurrentUser(path)) << path;
    EXPECT_FALSE(RegistryKey::OpenCurrentUser(path)) << path;
  }
  // The refusal comes before any folder is made, even for paths whose first part is valid.
  EXPECT_TRUE(fs::is_empty(config_.Path()));
}

TEST_F(Registry, UnusualNamesStayApartFromEachOtherAndFromTheValuesFile) {
  // A key named .values must not meet the values file of its parent, and a name that already looks
  // escaped, such as %2evalues, must not meet the escaped form of another. Each key stores its own
  // path, so two keys sharing a folder would show up when read back.
  const std::string keys[] = {"Software\\.values",   "Software\\%2evalues", "Software\\100%",
                              "Software\\tab\there", "Software\\.hidden",   "Software\\..x"};
  for (const std::string& path : keys) {
    std::optional<RegistryKey> key = RegistryKey::CreateCurrentUser(path);
    ASSERT_TRUE(key) << path;
    EXPECT_TRUE(key->SetValue("", RegistryValueType::String, Bytes(path))) << path;
  }
  RegistryKey software = *RegistryKey::OpenCurrentUser("Software", RegistryAccess::ReadWrite);
  // These names hold characters that have a meaning in the values file: "=" ends a name and a line
  // break ends an entry. "%41" and "A" must stay two values although the first looks like the
  // escaped form of the second.
  const std::string values[] = {"", "a=b", "%41", "A", "line\nbreak", "  spaced  "};
  for (const std::string& name : values) {
    EXPECT_TRUE(software.SetValue(name, RegistryValueType::String, Bytes("v:" + name))) << name;
  }

  for (const std::string& path : keys) {
    EXPECT_EQ(RegistryKey::OpenCurrentUser(path)->QueryValue("")->data, Bytes(path)) << path;
  }
  for (const std::string& name : values) {
    EXPECT_EQ(software.QueryValue(name)->data, Bytes("v:" + name)) << name;
  }
  EXPECT_FALSE(software.SetValue(std::string("a\0b", 3), RegistryValueType::String, Bytes("x")));
}

TEST_F(Registry, ADamagedValuesFileIsNeitherReadNorOverwritten) {
  RegistryKey key = *RegistryKey::CreateCurrentUser("Software\\Firm");
  ASSERT_TRUE(key.SetInt32("Left", 1));
  const std::string file = key.StorePath() + "/.values";
  // A sound line has the form name=type:hex digits, such as Top=4:01000000. The array is filled
  // while the file is still intact, before the loop overwrites it, so the last four cases each
  // hold a good Left line followed by one bad line.
  const std::string damaged[] = {
      "not a values file\n",
      os::test::ReadFile(file) + "Top=4:0100",        // cut off before its line end
      os::test::ReadFile(file) + "Top=4:01000\n",     // odd number of hex digits
      os::test::ReadFile(file) + "Top=x:01000000\n",  // no type number
      os::test::ReadFile(file) + "%zz=4:01000000\n",  // broken escape
  };
  for (const std::string& contents : damaged) {
    os::test::WriteFile(file, contents);
    // Left itself is readable in most cases, yet one bad line makes the whole file count as
    // damaged. Writing is refused as well, since a rewrite would lose whatever could not be read.
    EXPECT_EQ(key.QueryValue("Left"), std::nullopt) << contents;
    EXPECT_FALSE(key.SetInt32("Left", 2)) << contents;
    EXPECT_EQ(os::test::ReadFile(file), contents);
  }
}

TEST_F(Registry, AKeyRemovedBehindAnOpenObjectFailsCleanly) {
  RegistryKey key = *RegistryKey::CreateCurrentUser("Software\\Firm");
  ASSERT_TRUE(key.SetInt32("Left", 1));
  // The object outlives its folder, so later calls have to report failure and not rely on what was
  // there when the key was opened.
  fs::remove_all(key.StorePath());
  EXPECT_FALSE(key.SetInt32("Left", 2));
  EXPECT_EQ(key.QueryValue("Left"), std::nullopt);
}

TEST_F(Registry, ConcurrentWritersLoseNoValue) {
  constexpr int kThreads = 8;
  constexpr int kValuesEach = 25;
  // The key has to exist first, because the threads open it and opening does not create.
  ASSERT_TRUE(RegistryKey::CreateCurrentUser("Software\\Firm"));
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      // Each thread has its own object, yet all 200 values go into the same file. Two writers that
      // both started from the same old contents would lose one of their values.
      RegistryKey key = *RegistryKey::OpenCurrentUser("Software\\Firm", RegistryAccess::ReadWrite);
      for (int i = 0; i < kValuesEach; ++i) {
        // Every value is different, since i stays below 1000: thread 3 writes 3007 for its v3_7. A
        // mix-up between threads would show in the check below.
        EXPECT_TRUE(key.SetInt32("v" + std::to_string(t) + "_" + std::to_string(i), t * 1000 + i));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  const RegistryKey key = *RegistryKey::OpenCurrentUser("Software\\Firm");
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kValuesEach; ++i) {
      EXPECT_EQ(ReadInt32(key, "v" + std::to_string(t) + "_" + std::to_string(i)), t * 1000 + i);
    }
  }
  // Every temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator(key.StorePath()), fs::directory_iterator()), 1);
}

TEST_F(Registry, WithoutAnAbsoluteConfigHomeTheStoreIsBelowHome) {
  const os::test::TempFolder home;
  // savedHome_ puts the old HOME back when the test ends.
  setenv("HOME", home.Path().c_str(), 1);
  // The cast gives all three items the same type, without which the list would not compile. Unset,
  // empty and relative must each lead to the folder below HOME.
  for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    if (config == nullptr) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", config, 1);
    }
    const std::optional<RegistryKey> key = RegistryKey::CreateCurrentUser("Software\\Firm");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->StorePath(), home.Path() + "/.config/znflow/registry/software/firm");
  }
  // A relative setting taken literally would have made a folder below the current one.
  EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
