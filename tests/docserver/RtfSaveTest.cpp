#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "docserver/rtf/RtfDocument.h"
#include "tests/docserver/DocTestSupport.h"

namespace zn::rtf {
namespace {

using doctest::FixturePath;
using doctest::ReadFile;
using doctest::ScratchFolder;

TEST(RtfSaveTest, SavesUnderExactlyTheGivenName) {
  ScratchFolder folder;
  Document document = Document::Load(FixturePath("word.rtf"));
  ASSERT_TRUE(doctest::ReplaceFirst(document, u"###НОМЕР&", u"123"));
  for (const char* name :
       {"Платёжное поручение", "Счёт-фактура.rtf", "no extension", "C:\\pp.rtf"}) {
    document.SaveAs(folder.File(name));
    EXPECT_EQ(ReadFile(folder.File(name)), document.Bytes()) << name;
  }
  EXPECT_EQ(folder.Entries().size(), 4u) << "no temporary file is left behind";
}

TEST(RtfSaveTest, ReplacesAnExistingFileWhole) {
  ScratchFolder folder;
  const std::string path = folder.File("out.rtf");
  doctest::WriteFile(path, std::string(100'000, 'x'));
  ::chmod(path.c_str(), 0640);
  Document document = Document::FromBytes("{\\rtf1 short\\par}");
  document.SaveAs(path);
  EXPECT_EQ(ReadFile(path), "{\\rtf1 short\\par}");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

TEST(RtfSaveTest, FailedSaveLeavesNothingHalfWritten) {
  ScratchFolder folder;
  const std::string locked = folder.File("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
  const std::string existing = locked + "/old.rtf";
  doctest::WriteFile(existing, "old");
  ::chmod(locked.c_str(), 0500);
  Document document = Document::FromBytes("{\\rtf1 new\\par}");
  const bool root = ::geteuid() == 0;
  const std::string targets[] = {folder.File("missing/out.rtf"), folder.path(),
                                 root ? folder.File("missing2/x") : existing};
  for (const std::string& target : targets) {
    try {
      document.SaveAs(target);
      ADD_FAILURE() << "saved as " << target;
    } catch (const RtfError& error) {
      EXPECT_NE(std::string(error.what()).find("cannot be saved"), std::string::npos)
          << error.what();
    }
  }
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(ReadFile(existing), "old");
  EXPECT_EQ(folder.Entries().size(), 1u) << "only the locked folder is there";
}

}  // namespace
}  // namespace zn::rtf
