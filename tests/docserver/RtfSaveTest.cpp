/*
 * Checks what SaveAs leaves on disk: the name, the bytes, the permissions, and the folder's
 * entries, which would give away a leftover temporary file. The last two tests save as the user
 * nobody, since file modes do not hold root back; SaveAsNobody brings the outcome back through a
 * report file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "docserver/rtf/RtfDocument.h"
#include "tests/docserver/DocTestSupport.h"
#include "tests/platform/os/OtherUser.h"

namespace zn::rtf {
namespace {

using doctest::FixturePath;
using doctest::ReadFile;
using doctest::ScratchFolder;

TEST(RtfSaveTest, SavesUnderExactlyTheGivenName) {
  ScratchFolder folder;
  Document document = Document::Load(FixturePath("word.rtf"));
  ASSERT_TRUE(doctest::ReplaceFirst(document, u"###НОМЕР&", u"123"));
  // Backslash and colon are ordinary characters in a POSIX file name, so C:\pp.rtf must become one
  // file inside the scratch folder.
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
  // The old content is far longer than the new, so bytes left over from it would show in the
  // comparison.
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
  Document document = Document::FromBytes("{\\rtf1 new\\par}");
  const std::string targets[] = {folder.File("missing/out.rtf"), folder.path()};
  for (const std::string& target : targets) {
    try {
      document.SaveAs(target);
      ADD_FAILURE() << "saved as " << target;
    } catch (const RtfError& error) {
      // rfind with position 0 can match only at the start, so this asks whether the message begins
      // with the given text.
      EXPECT_EQ(std::string(error.what()).rfind("Cannot write \"" + target + "\": ", 0), 0u)
          << error.what();
    }
  }
  EXPECT_TRUE(folder.Entries().empty());
}

// Saves `document` as `path` in a child process acting as the user nobody; the error's message,
// or "saved".
std::string SaveAsNobody(const Document& document, const std::string& path) {
  ScratchFolder reports;
  // The child writes its report as nobody, so that user has to own the folder. The child ends with
  // 0 after a refused save too; the refusal is told by the report, not by the exit code.
  os::test::GiveToNobody(reports.path(), 0755);
  const std::string report = reports.File("report");
  const os::test::ChildEnd end = os::test::RunAsNobody([&] {
    try {
      document.SaveAs(path);
      doctest::WriteFile(report, "saved");
    } catch (const RtfError& error) {
      doctest::WriteFile(report, error.what());
    }
    return 0;
  });
  EXPECT_EQ(end.exitCode, 0);
  return ReadFile(report);
}

TEST(RtfSaveTest, AReadOnlyDocumentIsNotReplaced) {
  ZN_REQUIRE_OTHER_USER();
  ScratchFolder folder;
  // Nobody owns the folder and could rename a new file over the old one, so the refusal has to
  // come from the document's own mode, 0444.
  os::test::GiveToNobody(folder.path(), 0755);
  const Document document = Document::FromBytes("{\\rtf1 filled\\par}");
  for (const char* name : {"Платёжное поручение", "Счёт-фактура.rtf"}) {
    const std::string path = folder.File(name);
    doctest::WriteFile(path, "{\\rtf1 template\\par}");
    os::test::GiveToNobody(path, 0444);
    EXPECT_EQ(SaveAsNobody(document, path), "Cannot write \"" + path + "\": Permission denied.");
    EXPECT_EQ(ReadFile(path), "{\\rtf1 template\\par}");
  }
  EXPECT_EQ(folder.Entries().size(), 2u) << "the two documents, nothing else";
}

TEST(RtfSaveTest, AWritableDocumentInAFolderThatRefusesNewFilesIsSavedInPlace) {
  ZN_REQUIRE_OTHER_USER();
  ScratchFolder folder;
  ::chmod(folder.path().c_str(), 0755);  // the superuser's: nobody may not add files
  const std::string path = folder.File("Счёт-фактура.rtf");
  // Nobody may write this file but cannot create one beside it, so a temporary file in the folder
  // is ruled out and the bytes must go into the existing file.
  doctest::WriteFile(path, "{\\rtf1 template\\par}");
  os::test::GiveToNobody(path, 0644);
  const Document document = Document::FromBytes("{\\rtf1 filled\\par}");
  EXPECT_EQ(SaveAsNobody(document, path), "saved");
  EXPECT_EQ(ReadFile(path), "{\\rtf1 filled\\par}");
  EXPECT_EQ(folder.Entries().size(), 1u);
}

}  // namespace
}  // namespace zn::rtf
