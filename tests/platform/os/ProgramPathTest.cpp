#include "platform/os/ProgramPath.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>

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
  EXPECT_EQ(folder + "os_tests", os::Utf8ToAnsi(os::ModuleFileName()));
}

std::string RunProbe(const std::string& program) {
  FILE* pipe = popen(("'" + program + "'").c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string output;
  char buffer[512];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, got);
  pclose(pipe);
  return output;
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

}  // namespace
