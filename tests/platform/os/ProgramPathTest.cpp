/*
 * Checks how a program finds its own path and folder, and how a user's data folder is made and
 * filled from the shipped one. Some tests ask about the running test program; others copy a small
 * probe program into a folder of their choosing and read what it prints, since the answer depends
 * on where the executable lies. The user folder tests build a shipped folder with a seed list,
 * pass a data home, and then look at the names, contents and permissions on disk.
 */
#include "platform/os/ProgramPath.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/CodePage.h"
#include "tests/platform/os/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramPath, ModuleFileNameIsThisTestProgram) {
  const std::string path = os::ModuleFileName();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  EXPECT_EQ(fs::path(path).filename(), "os_tests");
}

TEST(ProgramPath, ProgramFolderIsTheTestProgramsFolderWithATrailingSlash) {
  const std::string folder = os::ProgramFolderAnsi();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(fs::canonical(folder), fs::canonical(ZN_OS_TEST_BINARY_DIR));
  // The folder is in the ANSI code page and the module name in UTF-8, so the name is converted
  // before the two are compared.
  EXPECT_EQ(folder + "os_tests", os::Utf8ToAnsi(os::ModuleFileName()));
}

// What a shell command prints.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string output;
  char buffer[512];
  // fread returns 0 at the end of the output, which ends the loop; a short last block is appended
  // with its real length.
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, got);
  pclose(pipe);
  return output;
}

// The single quotes keep the shell from splitting or expanding the path, so the path itself must
// not hold a single quote.
std::string RunProbe(const std::string& program) {
  return RunCommand("'" + program + "'");
}

TEST(ProgramPath, ProgramFolderIsConvertedToTheAnsiCodePage) {
  const os::test::TempFolder temp;
  const struct {
    const char* folderUtf8;
    const char* expectedNameAnsi;
  } cases[] = {
      {"Программа №1",
       "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 \xB9"
       "1"},
      {"程序", "??"},
  };
  for (const auto& c : cases) {
    const std::string folder = temp.Path() + "/" + c.folderUtf8;
    fs::create_directory(folder);
    fs::copy_file(ZN_OS_PROBE, folder + "/probe");
    EXPECT_EQ(RunProbe(folder + "/probe"),
              os::Utf8ToAnsi(temp.Path()) + "/" + c.expectedNameAnsi + "/")
        << c.folderUtf8;
  }
}

namespace user_folder {

// A shipped program folder with the templates of a program "filler" and its seed list.
struct Shipped {
  explicit Shipped(const std::string& folder) : path(folder + "/") {
    fs::create_directories(folder);
    // The list mixes both kinds of line end and a blank line. Only the first two names are plain;
    // the one leading upwards, the hidden one and the one with a folder part must be skipped.
    os::test::WriteFile(path + "filler.files", "sf.rtf\r\npp.rtf\n\n../outside\n.hidden\na/b\n");
    os::test::WriteFile(path + "sf.rtf", "{\\rtf1 invoice}");
    os::test::WriteFile(path + "pp.rtf", "{\\rtf1 order}");
    os::test::WriteFile(path + "outside", "not listed as a plain name");
    os::test::WriteFile(path + ".hidden", "not listed as a plain name");
  }
  std::string path;
};

TEST(UserProgramFolder, IsMadeForTheUserAloneAndSeededWithTheListedFiles) {
  const os::test::TempFolder temp;
  const Shipped shipped(temp.Path() + "/lib");
  const std::string data = temp.Path() + "/home/.local/share";
  const std::string folder = os::UserProgramFolder(data, "filler", shipped.path);
  ASSERT_EQ(folder, data + "/znflow/filler/");
  // The missing parents are made with mode 0700 too, not just the last folder. The mask leaves the
  // nine permission bits and drops special ones such as set-group-ID.
  for (const std::string& made : {data, data + "/znflow", folder}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  EXPECT_EQ(os::test::ReadFile(folder + "sf.rtf"), "{\\rtf1 invoice}");
  EXPECT_EQ(os::test::ReadFile(folder + "pp.rtf"), "{\\rtf1 order}");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pp.rtf", "sf.rtf"}));
  // Here "../outside" would land if it were joined to the user's folder unchecked.
  EXPECT_FALSE(fs::exists(data + "/znflow/outside"));
}

TEST(UserProgramFolder, KeepsWhatTheUserHasAndAddsOnlyWhatIsMissing) {
  const os::test::TempFolder temp;
  const Shipped shipped(temp.Path() + "/lib");
  const std::string data = temp.Path() + "/data";
  const std::string folder = data + "/znflow/filler/";
  fs::create_directories(folder);
  os::test::WriteFile(folder + "sf.rtf", "{\\rtf1 my own invoice}");
  // The link points to a file that does not exist. A check that follows links would call pp.rtf
  // missing, and the copy would then create mine.rtf outside the folder.
  fs::create_symlink(temp.Path() + "/mine.rtf", folder + "pp.rtf");
  ASSERT_EQ(os::UserProgramFolder(data, "filler", shipped.path), folder);
  EXPECT_EQ(os::test::ReadFile(folder + "sf.rtf"), "{\\rtf1 my own invoice}");
  EXPECT_TRUE(fs::is_symlink(folder + "pp.rtf"));
  EXPECT_FALSE(fs::exists(temp.Path() + "/mine.rtf")) << "written through the link";

  // With the link gone the second call copies pp.rtf, so seeding happens for each missing file on
  // later calls too, not only when the folder is first made.
  fs::remove(folder + "pp.rtf");
  ASSERT_EQ(os::UserProgramFolder(data, "filler", shipped.path), folder);
  EXPECT_EQ(os::test::ReadFile(folder + "pp.rtf"), "{\\rtf1 order}");
  EXPECT_EQ(os::test::ReadFile(folder + "sf.rtf"), "{\\rtf1 my own invoice}");
}

TEST(UserProgramFolder, RefusesALinkInsteadOfItsFolders) {
  const os::test::TempFolder temp;
  const Shipped shipped(temp.Path() + "/lib");
  const std::string elsewhere = temp.Path() + "/elsewhere";
  fs::create_directories(elsewhere + "/filler");
  // The first two characters, "/a" or "/b", name the data home of each case. In the first znflow
  // itself is the link, in the second the filler folder below it.
  for (const std::string& link : {std::string("/a/znflow"), std::string("/b/znflow/filler")}) {
    const std::string data = temp.Path() + link.substr(0, 2);
    fs::create_directories(fs::path(temp.Path() + link).parent_path());
    fs::create_directory_symlink(link.ends_with("filler") ? elsewhere + "/filler" : elsewhere,
                                 temp.Path() + link);
    EXPECT_EQ(os::UserProgramFolder(data, "filler", shipped.path), "") << link;
  }
  // Neither refused call may have put a seed file behind the link.
  EXPECT_TRUE(fs::is_empty(elsewhere + "/filler"));
}

TEST(UserProgramFolder, AnswersNothingWithoutAUsableDataHome) {
  const os::test::TempFolder temp;
  const Shipped shipped(temp.Path() + "/lib");
  os::test::WriteFile(temp.Path() + "/file", "");
  // No path, a relative one, and one that runs through a regular file, below which no folder can
  // be made.
  for (const std::string& data :
       {std::string(), std::string("relative/share"), temp.Path() + "/file/share"}) {
    EXPECT_EQ(os::UserProgramFolder(data, "filler", shipped.path), "") << data;
  }
  // The program name must not lead out of the znflow folder either.
  EXPECT_EQ(os::UserProgramFolder(temp.Path() + "/d", "../filler", shipped.path), "");
}

// The probe started from a folder this user cannot write, as the user nobody when the test runs
// as root, with the environment given.
std::string RunProbeFromReadOnlyFolder(const std::string& folder, const std::string& env) {
  // Permission bits do not stop root from writing, so root hands the probe to nobody. Any other
  // user takes away their own write permission instead, and gets it back afterwards so that the
  // folder can be emptied.
  const bool root = geteuid() == 0;
  if (!root) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  const std::string drop = root ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  // env -i drops the inherited variables, so a HOME or XDG_DATA_HOME of the person running the
  // tests cannot change the answer.
  const std::string output = RunCommand(drop + "env -i " + env + " '" + folder + "/probe'");
  if (!root) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  return output;
}

TEST(UserProgramFolder, IsTheProgramFolderWhereTheUserCannotWriteTheExecutablesFolder) {
  const os::test::TempFolder temp;
  // Nobody must be able to pass through the temporary folder to reach the probe and the home
  // folder.
  fs::permissions(temp.Path(), fs::perms::all, fs::perm_options::add);
  const std::string lib = temp.Path() + "/lib";
  fs::create_directories(lib);
  fs::copy_file(ZN_OS_PROBE, lib + "/probe");
  os::test::WriteFile(lib + "/probe.files", "pp.rtf\n");
  os::test::WriteFile(lib + "/pp.rtf", "{\\rtf1 order}");
  fs::permissions(lib, fs::perms::all, fs::perm_options::add);
  // Adding all permissions and then removing write for group and others gives the same result
  // under any umask: nobody can read and run the probe but not write beside it.
  fs::permissions(lib, fs::perms::others_write | fs::perms::group_write, fs::perm_options::remove);
  const std::string home = temp.Path() + "/home";
  fs::create_directories(home);
  fs::permissions(home, fs::perms::all, fs::perm_options::add);

  // The last folder and the seed list, probe.files, both take their name from the executable.
  EXPECT_EQ(RunProbeFromReadOnlyFolder(lib, "HOME=" + home), home + "/.local/share/znflow/probe/");
  EXPECT_EQ(os::test::ReadFile(home + "/.local/share/znflow/probe/pp.rtf"), "{\\rtf1 order}");
  EXPECT_EQ(RunProbeFromReadOnlyFolder(lib, "HOME=" + home + " XDG_DATA_HOME=" + home + "/xdg"),
            home + "/xdg/znflow/probe/");
  // A relative XDG_DATA_HOME is ignored, and the folder below HOME is used.
  EXPECT_EQ(RunProbeFromReadOnlyFolder(lib, "HOME=" + home + " XDG_DATA_HOME=relative"),
            home + "/.local/share/znflow/probe/");
  // Without a folder of its own the program keeps to the shipped one.
  os::test::WriteFile(home + "/blocked", "");
  // The data home is a regular file here, so no folder can be made below it.
  EXPECT_EQ(RunProbeFromReadOnlyFolder(lib, "HOME=" + home + " XDG_DATA_HOME=" + home + "/blocked"),
            lib + "/");
}

}  // namespace user_folder

}  // namespace
