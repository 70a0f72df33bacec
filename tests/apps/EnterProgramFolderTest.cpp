// The desktop entries' start option: taken away before the program sees its arguments, and the
// program then runs in its program folder; any other start leaves both alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/common/EnterProgramFolder.h"
#include "platform/os/ProgramPath.h"

namespace {

namespace fs = std::filesystem;

struct Start {
  std::vector<std::string> args;
  std::vector<std::string> seen;  // the arguments the program sees afterwards
  bool entersProgramFolder;
};

TEST(EnterProgramFolder, OnlyTheOptionFirstEntersTheProgramFolderAndItIsTakenAway) {
  const fs::path before = fs::current_path();
  const fs::path elsewhere = fs::temp_directory_path();
  const Start starts[] = {
      {{"prog", "--desktop"}, {"prog"}, true},
      {{"prog", "--desktop", "/ih"}, {"prog", "/ih"}, true},
      {{"prog"}, {"prog"}, false},
      {{"prog", "/ih", "--desktop"}, {"prog", "/ih", "--desktop"}, false},
      {{"prog", "--Desktop"}, {"prog", "--Desktop"}, false},
  };
  for (const Start& start : starts) {
    fs::current_path(elsewhere);
    std::vector<std::string> storage = start.args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    EnterProgramFolder(argc, argv.data());
    const std::vector<std::string> seen(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(seen, start.seen) << start.args.back();
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
    const fs::path expected = start.entersProgramFolder ? fs::path(os::ProgramFolder()) : elsewhere;
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(expected)) << start.args.back();
  }
  fs::current_path(before);
}

}  // namespace
