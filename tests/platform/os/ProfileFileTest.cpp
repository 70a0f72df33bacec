/*
 * Checks how integers and strings are read from and written to INI files, with each test working
 * in a temporary folder. Most tests prepare and inspect the file under its UTF-8 path, while the
 * profile functions get the same name in the ANSI code page. Comparing the whole file after a
 * write shows that the other lines kept their bytes and order, which reading the value back would
 * not show.
 */
#include "platform/os/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include "platform/os/CodePage.h"
#include "tests/platform/os/OtherUser.h"
#include "tests/platform/os/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using os::test::ReadFile;
using os::test::WriteFile;

class ProfileFile : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }
  // The file name as the system passes it: in the ANSI code page.
  std::string AnsiPath(const std::string& name) const { return os::Utf8ToAnsi(Path(name)); }

  os::test::TempFolder folder_;
};

TEST_F(ProfileFile, MissingFileSectionOrKeyGivesTheDefault) {
  const std::string file = AnsiPath("app.ini");
  EXPECT_EQ(os::ProfileReadInt("main", "Left", 42, file), 42);
  EXPECT_EQ(os::ProfileReadString("main", "Left", "dflt", file), "dflt");
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(Path("app.ini")));

  WriteFile(Path("app.ini"), "[main]\nLeft=1\n[other]\nTop=2\n");
  EXPECT_EQ(os::ProfileReadInt("absent", "Left", 42, file), 42);
  EXPECT_EQ(os::ProfileReadInt("main", "Top", 42, file), 42);  // Top is in another section
  EXPECT_EQ(os::ProfileReadInt("main", "Left", 42, file), 1);
  EXPECT_EQ(os::ProfileReadInt("other", "Top", 42, file), 2);
  EXPECT_EQ(os::ProfileReadInt("main", "Left", 42, ""), 42);
}

TEST_F(ProfileFile, WritingCreatesTheFile) {
  const std::string file = AnsiPath("app.ini");
  ASSERT_TRUE(os::ProfileWriteString("main", "Left", "20", file));
  ASSERT_TRUE(os::ProfileWriteString("main", "Top", "105", file));
  EXPECT_EQ(ReadFile(Path("app.ini")), "[main]\nLeft=20\nTop=105\n");
  EXPECT_EQ(os::ProfileReadInt("main", "Top", 0, file), 105);
  // Only the file itself: no temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, UpdatingKeepsEverythingElseInPlace) {
  WriteFile(Path("app.ini"),
            "; position of the main window\n"
            "[main]\n"
            "Left=1\n"
            "  top = 2\n"
            "something odd\n"
            "\n"
            "[other]\n"
            "Left=9\n");
  const std::string file = AnsiPath("app.ini");
  // Matching ignores case and indentation, but the key keeps the spelling it has in the file: "
  // top = 2" becomes "top=22", not "TOP=22".
  ASSERT_TRUE(os::ProfileWriteString("MAIN", "TOP", "22", file));
  // Width is not in [main] yet, so it goes after the section's last non-blank line, "something
  // odd", and before the blank line that sets off [other].
  ASSERT_TRUE(os::ProfileWriteString("main", "Width", "300", file));
  // An unknown section is added at the end of the file, after a blank line.
  ASSERT_TRUE(os::ProfileWriteString("new", "Height", "200", file));
  EXPECT_EQ(ReadFile(Path("app.ini")),
            "; position of the main window\n"
            "[main]\n"
            "Left=1\n"
            "top=22\n"
            "something odd\n"
            "Width=300\n"
            "\n"
            "[other]\n"
            "Left=9\n"
            "\n"
            "[new]\n"
            "Height=200\n");
}

TEST_F(ProfileFile, NamesMatchWithoutCaseOrSurroundingBlanks) {
  // The contents are in the ANSI code page too, so ignoring case has to work for Cyrillic letters
  // in that encoding. Blanks around a plain value are dropped, while quotes protect them: q gives
  // two blanks and a 5.
  WriteFile(Path("app.ini"), os::Utf8ToAnsi("[ Окно ]\n\tЛевый\t=  7  \nq=\"  5\"\n"));
  const std::string file = AnsiPath("app.ini");
  EXPECT_EQ(os::ProfileReadInt(os::Utf8ToAnsi("ОКНО"), os::Utf8ToAnsi("левый"), 0, file), 7);
  EXPECT_EQ(os::ProfileReadString(os::Utf8ToAnsi("окно"), " Q ", "", file), "  5");
}

TEST_F(ProfileFile, IntegersAreReadAsTheClassicRoutineReadsThem) {
  // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "0x1F" gives
  // 0. Without a digit right after the optional sign the default of -1 comes back. Larger numbers
  // wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  const struct {
    const char* value;
    int expected;
  } cases[] = {
      {"10", 10},
      {"-5", -5},
      {"+7", 7},
      {"  12  ", 12},
      {"12abc", 12},
      {"\"42\"", 42},
      {"0x1F", 0},
      {"abc", -1},
      {"", -1},
      {"-", -1},
      {"- 3", -1},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MIN},
      {"4294967297", 1},
  };
  const std::string file = AnsiPath("app.ini");
  for (const auto& c : cases) {
    WriteFile(Path("app.ini"), std::string("[s]\nk=") + c.value + "\n");
    EXPECT_EQ(os::ProfileReadInt("s", "k", -1, file), c.expected) << '"' << c.value << '"';
  }
}

TEST_F(ProfileFile, FirstOfDuplicateSectionsAndKeysWins) {
  WriteFile(Path("app.ini"), "[s]\nk=1\nk=2\n[s]\nk=3\nj=4\n");
  const std::string file = AnsiPath("app.ini");
  EXPECT_EQ(os::ProfileReadInt("s", "k", 0, file), 1);
  // j stands only in the second [s], which is not searched even though the first one lacks the
  // key.
  EXPECT_EQ(os::ProfileReadInt("s", "j", 0, file), 0);
  ASSERT_TRUE(os::ProfileWriteString("s", "k", "5", file));
  EXPECT_EQ(ReadFile(Path("app.ini")), "[s]\nk=5\nk=2\n[s]\nk=3\nj=4\n");
}

TEST_F(ProfileFile, WindowsLineEndsAreKept) {
  WriteFile(Path("app.ini"), "[main]\r\nLeft=1\r\n");
  const std::string file = AnsiPath("app.ini");
  EXPECT_EQ(os::ProfileReadInt("main", "Left", 0, file), 1);
  // The added line takes over the file's \r\n; a bare \n here would leave the file with mixed line
  // ends.
  ASSERT_TRUE(os::ProfileWriteString("main", "Top", "2", file));
  EXPECT_EQ(ReadFile(Path("app.ini")), "[main]\r\nLeft=1\r\nTop=2\r\n");
}

TEST_F(ProfileFile, WritesThatWouldBreakTheFileAreRefused) {
  const std::string original = "[main]\nLeft=1\n";
  WriteFile(Path("app.ini"), original);
  // Each entry would change how the file is read back. A line break in a value starts a new line,
  // so "1\n[evil]" would open a section. A key holding "=" would be split too early, and one
  // starting with "[" or ";" would pass for a section or a comment. The explicit length 5 keeps
  // the zero byte inside the key.
  const struct {
    std::string section, key, value;
  } refused[] = {
      {"main", "Left", "1\n[evil]"}, {"main", "Left", "1\rx"},
      {"main", "a=b", "1"},          {"main", "", "1"},
      {"main", "  ", "1"},           {"main", "[x]", "1"},
      {"main", ";x", "1"},           {"", "Left", "1"},
      {"ma\nin", "Left", "1"},       {"main", std::string("Le\0ft", 5), "1"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(os::ProfileWriteString(r.section, r.key, r.value, AnsiPath("app.ini")))
        << r.section << "/" << r.key << "/" << r.value;
  }
  EXPECT_EQ(ReadFile(Path("app.ini")), original);
}

TEST_F(ProfileFile, ASectionNameMayHoldABracket) {
  const std::string file = AnsiPath("app.ini");
  // The header line holds two closing brackets. Ending the name at the first one would make this
  // section "a", which the last check rules out.
  ASSERT_TRUE(os::ProfileWriteString("a]b", "k", "1", file));
  EXPECT_EQ(os::ProfileReadInt("a]b", "k", 0, file), 1);
  EXPECT_EQ(os::ProfileReadInt("a", "k", 0, file), 0);
}

TEST_F(ProfileFile, FilesThatCannotBeWrittenReportFailure) {
  EXPECT_FALSE(os::ProfileWriteString("s", "k", "1", AnsiPath("no-such-folder/app.ini")));
  // A folder in the file's place makes the write fail, and a read falls back to the default.
  fs::create_directory(Path("folder.ini"));
  EXPECT_FALSE(os::ProfileWriteString("s", "k", "1", AnsiPath("folder.ini")));
  EXPECT_EQ(os::ProfileReadInt("s", "k", 3, AnsiPath("folder.ini")), 3);
  EXPECT_FALSE(fs::exists(Path("no-such-folder")));
}

TEST_F(ProfileFile, AFileTheUserMayNotWriteIsReportedAndKept) {
  ZN_REQUIRE_OTHER_USER();
  // The folder is given to nobody as well, so that only the file's own mode 0444 stands in the
  // way. Nobody could still replace the file by a rename in this folder, and the test demands that
  // this does not happen.
  os::test::GiveToNobody(folder_.Path(), 0755);
  WriteFile(Path("app.ini"), "[main]\nLeft=1\n");
  os::test::GiveToNobody(Path("app.ini"), 0444);
  // The child answers 1 for a write that succeeded and 0 for one refused; a crash (-1) or a failed
  // change of user (254) fails the check below too.
  const os::test::ChildEnd end = os::test::RunAsNobody(
      [&] { return os::ProfileWriteString("main", "Left", "2", AnsiPath("app.ini")) ? 1 : 0; });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(Path("app.ini")), "[main]\nLeft=1\n");
}

TEST_F(ProfileFile, FileNamesAreConvertedFromTheAnsiCodePage) {
  const std::string file = AnsiPath("Отчёт №1.ini");
  // If both forms were equal, the test would pass without any conversion taking place.
  ASSERT_NE(file, Path("Отчёт №1.ini"));  // the ANSI form differs from the UTF-8 one
  ASSERT_TRUE(os::ProfileWriteString("s", "k", "1", file));
  EXPECT_TRUE(fs::is_regular_file(Path("Отчёт №1.ini")));
  EXPECT_EQ(os::ProfileReadInt("s", "k", 0, file), 1);
}

TEST_F(ProfileFile, ABackslashSeparatesFolders) {
  fs::create_directory(Path("sub"));
  // Without translation the system would take the backslash as an ordinary character and make one
  // file named "sub\app.ini" in the outer folder.
  ASSERT_TRUE(os::ProfileWriteString("s", "k", "1", AnsiPath("sub") + "\\app.ini"));
  EXPECT_TRUE(fs::is_regular_file(Path("sub/app.ini")));
}

TEST_F(ProfileFile, ARelativeNameResolvesAgainstTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder_.Path());
  // The result is checked only after the old folder is current again, because a failing ASSERT
  // returns at once and would leave later tests in the temporary folder.
  const bool written = os::ProfileWriteString("s", "k", "1", "app.ini");
  fs::current_path(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadFile(Path("app.ini")), "[s]\nk=1\n");
}

TEST_F(ProfileFile, ALinkedFileIsUpdatedThroughTheLinkWithItsPermissions) {
  WriteFile(Path("real.ini"), "[s]\nk=1\n");
  fs::permissions(Path("real.ini"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The relative target is resolved from the link's own folder, so it means the real.ini beside
  // it.
  fs::create_symlink("real.ini", Path("app.ini"));
  ASSERT_TRUE(os::ProfileWriteString("s", "k", "2", AnsiPath("app.ini")));
  // Renaming a new file over app.ini would replace the link and leave real.ini at k=1. The
  // permissions set above, 0640, must survive as well.
  EXPECT_TRUE(fs::is_symlink(Path("app.ini")));
  EXPECT_EQ(ReadFile(Path("real.ini")), "[s]\nk=2\n");
  EXPECT_EQ(fs::status(Path("real.ini")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
