/*
 * Saves files with SaveFile, as the test's own user and as nobody, and then looks at what is left
 * on disk: contents, mode, owner, links, attributes and stray files. The fixture gives nobody a
 * folder to work in. Tests that depend on permissions start with ZN_REQUIRE_OTHER_USER and do the
 * save in a child process, whose exit code carries the errno value or a verdict back; the checks
 * then run in the parent. Two ways of saving are told apart throughout: putting a new file in the
 * old one's place, and writing into the existing file behind a backup copy.
 */
#include "platform/os/FileSave.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/os/OtherUser.h"
#include "tests/platform/os/TempFolder.h"

namespace os {
namespace {

namespace fs = std::filesystem;
using test::ChildEnd;
using test::GiveToNobody;
using test::kNobody;
using test::kNoGroup;
using test::ReadFile;
using test::RunAsNobody;
using test::WriteFile;

// Sorted because a directory is listed in no particular order, and the tests compare with fixed
// lists. Hidden names are listed too, so a leftover temporary file shows whatever it is called.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat, so a symbolic link is described itself and not its target. On failure the test is
// marked failed and a zeroed structure comes back.
struct stat Info(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Sizes beyond this make writes fail (or, with the signal's default action, end the process),
// as a full disk would, at a point the test chooses.
void LimitFileSize(rlim_t bytes) {
  // The hard limit is lowered too, and an ordinary user cannot raise it again, so this belongs in
  // a child process that ends after the save.
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  // The default action of SIGXFSZ dumps core; a limit of zero keeps that file from being written.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

// A folder the user nobody owns and may write, inside the test's own.
class FileSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nobody has to pass through the outer folder to reach the one inside it.
    ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0);
    folder_ = temp_.Path() + "/work";
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    // Without the right to change users the folder stays with whoever runs the tests, and the
    // tests that need no second user still work in it.
    if (test::CanActAsOtherUser()) GiveToNobody(folder_, 0755);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // A file of nobody's with the given contents and mode.
  std::string NobodysFile(const std::string& name, const std::string& contents, mode_t mode) {
    const std::string path = Path(name);
    WriteFile(path, contents);
    // The mode is applied just here, so it has no effect where the file cannot be given away.
    if (test::CanActAsOtherUser()) GiveToNobody(path, mode);
    return path;
  }

  test::TempFolder temp_;
  std::string folder_;
};

TEST_F(FileSaveTest, AFileItsPermissionsDoNotLetTheUserWriteIsLeftUntouched) {
  ZN_REQUIRE_OTHER_USER();
  // None of these modes has the owner's write bit. Nobody owns the folder and could put a new file
  // in the old one's place, so the refusal has to come from the file's own mode.
  for (const mode_t mode : {0444, 0000, 0400}) {
    const std::string path = NobodysFile("Table.txt", "only copy", mode);
    const ChildEnd end = RunAsNobody([&] { return SaveFile(path, "replaced").error; });
    EXPECT_EQ(end.exitCode, EACCES) << std::oct << mode;
    EXPECT_EQ(ReadFile(path), "only copy") << std::oct << mode;
    EXPECT_EQ(Info(path).st_mode & 07777, mode);
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"Table.txt"}) << "nothing left beside it";
    // The next round starts from a new file, not from one with the previous mode.
    fs::remove(path);
  }
}

TEST_F(FileSaveTest, TheRefusalSaysWhichFileAndWhy) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = NobodysFile("Счёт.rtf", "x", 0444);
  const std::string messageFile = Path("message");
  // The child's memory is its own, so the message travels back through a file; the exit code tells
  // just that the child got that far.
  const ChildEnd end = RunAsNobody([&] {
    const FileSaveResult saved = SaveFile(path, "y");
    WriteFile(messageFile, saved.message);
    return 0;
  });
  ASSERT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(messageFile), "Cannot write \"" + path + "\": Permission denied.");
}

TEST_F(FileSaveTest, TheSuperuserMayWriteAReadOnlyFile) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = NobodysFile("locked", "old", 0444);
  // Runs in the test process itself, which is the superuser here. A new file would be the
  // superuser's at first, hence the check of the owner below.
  ASSERT_TRUE(SaveFile(path, "new"));
  EXPECT_EQ(ReadFile(path), "new");
  const struct stat info = Info(path);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(info.st_uid, kNobody) << "the owner is kept";
}

TEST_F(FileSaveTest, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlace) {
  ZN_REQUIRE_OTHER_USER();
  const std::string locked = temp_.Path() + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);  // the superuser's: nobody may not add files
  const std::string path = locked + "/Table.txt";
  // Longer than the new contents, so that a write in place that did not cut the file to 5 bytes
  // would leave a tail of 'o'.
  WriteFile(path, std::string(5000, 'o'));
  GiveToNobody(path, 0644);
  const std::string runtime = Path("runtime");  // where the backup copy goes
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  GiveToNobody(runtime, 0700);
  // The same inode number afterwards shows that the file itself was written and no other took its
  // name.
  const ino_t inode = Info(path).st_ino;

  const ChildEnd end = RunAsNobody([&] {
    // Set in the child, so the environment of the other tests stays as it was.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return SaveFile(path, "short").error;
  });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(path), "short");
  EXPECT_EQ(Info(path).st_ino, inode);
  EXPECT_EQ(Entries(locked), std::vector<std::string>{"Table.txt"});
  EXPECT_TRUE(Entries(runtime).empty()) << "the backup copy is removed";
}

TEST_F(FileSaveTest, SymbolicLinksAreWrittenThroughAndStayLinks) {
  ZN_REQUIRE_OTHER_USER();
  const std::string real = NobodysFile("real.ini", "old", 0640);
  // The chain runs absolute, relative, real.ini. The relative target counts from the link's own
  // folder, not from the current directory. The last link points to a name that does not exist
  // yet, and the save has to create it there.
  ASSERT_EQ(symlink("real.ini", Path("relative").c_str()), 0);
  ASSERT_EQ(symlink(Path("relative").c_str(), Path("absolute").c_str()), 0);
  ASSERT_EQ(symlink("not-yet", Path("dangling").c_str()), 0);
  const ChildEnd end = RunAsNobody([&] {
    const bool saved = SaveFile(Path("absolute"), "through two links") &&
                       SaveFile(Path("dangling"), "made at the target");
    return saved ? 0 : 1;
  });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(real), "through two links");
  EXPECT_EQ(ReadFile(Path("not-yet")), "made at the target");
  // A save that renamed a new file onto the link's name would leave a regular file here.
  for (const char* link : {"relative", "absolute", "dangling"}) {
    EXPECT_TRUE(fs::is_symlink(Path(link))) << link;
  }
  EXPECT_EQ(Info(real).st_mode & 07777, 0640u);
}

TEST_F(FileSaveTest, TheLongestNamesAreSavedInEveryWay) {
  // The name already has the greatest length a file name may have, so a temporary or backup name
  // made by adding to it would be refused as too long.
  const std::string name(NAME_MAX, 'n');
  WriteFile(Path(name), "old");
  ASSERT_TRUE(SaveFile(Path(name), "replaced")) << "through a new file";
  // A second hard link makes the next save write in place. Had it put in a new file instead,
  // "second" would still read "replaced".
  ASSERT_EQ(link(Path(name).c_str(), Path("second").c_str()), 0);
  ASSERT_TRUE(SaveFile(Path(name), "in place")) << "behind a backup copy";
  EXPECT_EQ(ReadFile(Path("second")), "in place");
  EXPECT_EQ((std::vector<std::string>{name, "second"}), Entries(folder_));
}

TEST_F(FileSaveTest, ALinkLoopIsRefused) {
  // Each link names the other, so following them reaches no file.
  ASSERT_EQ(symlink("b", Path("a").c_str()), 0);
  ASSERT_EQ(symlink("a", Path("b").c_str()), 0);
  EXPECT_EQ(SaveFile(Path("a"), "x").error, ELOOP);
  EXPECT_TRUE(fs::is_symlink(Path("a")) && fs::is_symlink(Path("b")));
}

TEST_F(FileSaveTest, HardLinkedNamesKeepSharingTheContents) {
  ZN_REQUIRE_OTHER_USER();
  const std::string first = NobodysFile("first", "old", 0644);
  ASSERT_EQ(link(first.c_str(), Path("second").c_str()), 0);
  const ChildEnd end = RunAsNobody([&] { return SaveFile(first, "new and longer").error; });
  EXPECT_EQ(end.exitCode, 0);
  // Replacing "first" by a new file would cut the tie: "second" would keep "old" and the link
  // count would drop to 1.
  EXPECT_EQ(ReadFile(Path("second")), "new and longer");
  EXPECT_EQ(Info(first).st_nlink, 2u);
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), Entries(folder_));
}

// An attribute's value, or "(none)".
std::string Attribute(const std::string& path, const char* name) {
  std::string value(256, '\0');
  // A negative size covers a missing attribute and also a value that does not fit the 256 bytes.
  // The value may be binary, as an ACL is, so its length comes from the call and not from a
  // terminator.
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

TEST_F(FileSaveTest, TheReplacedFileKeepsModeOwnerAclAndAttributes) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = NobodysFile("app.ini", "old", 0640);
  // The 4 is the length of "kept" without its terminator.
  if (setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  const bool acl = std::system(("setfacl -m u:1234:rw '" + path + "' 2>/dev/null").c_str()) == 0;
  const std::string aclBefore = Attribute(path, "system.posix_acl_access");
  // Taken after setfacl because an ACL changes the mode: the group bits then show its mask, and rw
  // for user 1234 turns 0640 into 0660. That is why the later check compares with this and not
  // with 0640.
  const struct stat before = Info(path);

  const ChildEnd end = RunAsNobody([&] { return SaveFile(path, "new").error; });
  ASSERT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(path), "new");
  const struct stat after = Info(path);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNoGroup);
  EXPECT_EQ(Attribute(path, "user.origin"), "kept");
  if (acl) {
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), aclBefore);
  } else {
    std::cout << "setfacl is missing: the ACL part was not checked\n";
  }

  // The superuser saving the user's file leaves it the user's.
  ASSERT_TRUE(SaveFile(path, "by root"));
  EXPECT_EQ(Info(path).st_uid, kNobody);
  EXPECT_EQ(Attribute(path, "user.origin"), "kept");
}

TEST_F(FileSaveTest, AFileWithoutAclGainsNoneFromItsFolder) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = NobodysFile("plain.txt", "old", 0644);
  // The default ACL is set after the file exists, so the file has none while anything newly
  // created in the folder inherits one. A replacement file has to shed it.
  if (std::system(("setfacl -d -m u:1234:rw '" + folder_ + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing or the file system keeps no ACLs";
  }
  const ChildEnd end = RunAsNobody([&] { return SaveFile(path, "new").error; });
  ASSERT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Attribute(path, "system.posix_acl_access"), "(none)");
  EXPECT_EQ(Info(path).st_mode & 07777, 0644u);
}

TEST_F(FileSaveTest, AFileWhoseOwnerCannotBeGivenToANewFileIsWrittenInPlace) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = Path("shared.txt");
  WriteFile(path, "old");
  // Nobody may write the file through its group but may not give a new file to the superuser, so
  // replacing it would change the owner.
  ASSERT_EQ(chown(path.c_str(), 0, kNoGroup), 0);  // the superuser's, writable by the group
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  const ChildEnd end = RunAsNobody([&] { return SaveFile(path, "new").error; });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Info(path).st_uid, 0u) << "still the superuser's";
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"shared.txt"});
}

TEST_F(FileSaveTest, ANewFileGetsTheAskedModeLessTheUmask) {
  const mode_t previous = umask(027);
  const bool saved = static_cast<bool>(SaveFile(Path("new"), "x", 0666)) &&
                     static_cast<bool>(SaveFile(Path("private"), "y", 0600));
  // Put back before the assertion, which leaves the test on failure and would let the mask leak
  // into later tests.
  umask(previous);
  ASSERT_TRUE(saved);
  // 0666 less 027 is 0640; 0600 has no bits that the mask takes away.
  EXPECT_EQ(Info(Path("new")).st_mode & 07777, 0640u);
  EXPECT_EQ(Info(Path("private")).st_mode & 07777, 0600u);
}

TEST_F(FileSaveTest, ANameHoldingANulCharacterIsRefused) {
  // A C string made from this name ends at "Table.txt", which is the file that would be written if
  // the NUL went unnoticed.
  const std::string name = Path("Table.txt") + std::string(1, '\0') + "tail";
  const FileSaveResult saved = SaveFile(name, "x");
  EXPECT_EQ(saved.error, EINVAL);
  EXPECT_NE(saved.message.find("NUL character"), std::string::npos) << saved.message;
  EXPECT_TRUE(Entries(folder_).empty()) << "not saved under the name up to the NUL";
}

TEST_F(FileSaveTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  // Opening a pipe for writing normally blocks until someone reads it, so a save that does not
  // look at the type first could hang the test.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  EXPECT_EQ(SaveFile(Path("pipe"), "x").error, EINVAL);
  EXPECT_EQ(SaveFile(Path("folder"), "x").error, EISDIR);
  EXPECT_EQ(SaveFile(Path("missing/x"), "x").message,
            "Cannot write \"" + Path("missing/x") + "\": No such file or directory.");
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
}

TEST_F(FileSaveTest, PiecesAreSavedInOrder) {
  std::vector<std::string> owned;
  // More than the 1024 pieces that one writev call takes on Linux, so a save that gathers pieces
  // needs several rounds.
  for (int i = 0; i < 3000; ++i) owned.push_back(std::to_string(i) + ",");
  // The views point into the owned strings, so they are made once that vector has stopped growing.
  const std::vector<std::string_view> pieces(owned.begin(), owned.end());
  ASSERT_TRUE(SaveFile(Path("many"), pieces));
  std::string joined;
  for (const std::string& piece : owned) joined += piece;
  EXPECT_EQ(ReadFile(Path("many")), joined);
}

TEST_F(FileSaveTest, ASaveKilledHalfWayLeavesNothingVisible) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = NobodysFile("Table.txt", "old", 0644);
  const std::string big(1 << 20, 'x');
  // Once over an existing file and once under a new name; in both cases the folder must list the
  // old file alone. The signal ends the process before any cleanup can run, so an unfinished file
  // must not have had a name at all.
  for (const std::string& target : {path, Path("new.txt")}) {
    const ChildEnd end = RunAsNobody([&] {
      LimitFileSize(4096);  // the write past it ends the process
      return SaveFile(target, big).error;
    });
    EXPECT_EQ(end.signal, SIGXFSZ) << target;
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{"Table.txt"}) << target;
    EXPECT_EQ(ReadFile(path), "old");
  }
}

TEST_F(FileSaveTest, WhereUnnamedFilesCannotBeNamedANamedNewFileDoesTheSameWork) {
  ZN_REQUIRE_OTHER_USER();
  const std::string path = NobodysFile("Table.txt", "old", 0640);
  // Differs from the 0 and 1 that report the outcome of the saves.
  constexpr int kNoNamespace = 200;
  // Runs without becoming nobody, since a mount namespace needs the superuser's rights. The mounts
  // are made private first, so that covering /proc stays within the child. The save is therefore
  // the superuser's, and the owner checked below has to be carried over.
  const ChildEnd end = test::RunInChild([&] {
    // Without /proc an unnamed file cannot be given a name.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      return kNoNamespace;
    }
    const bool saved = SaveFile(path, "replaced") && SaveFile(Path("new.txt"), "made", 0600);
    return saved ? 0 : 1;
  });
  if (end.exitCode == kNoNamespace) GTEST_SKIP() << "no mount namespace of its own can be made";
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(ReadFile(path), "replaced");
  EXPECT_EQ(ReadFile(Path("new.txt")), "made");
  const struct stat info = Info(path);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, kNobody);
  // Capitals sort before small letters in byte order.
  EXPECT_EQ((std::vector<std::string>{"Table.txt", "new.txt"}), Entries(folder_));
}

TEST_F(FileSaveTest, AFailedWriteInPlacePutsTheOldContentsBack) {
  ZN_REQUIRE_OTHER_USER();
  // Below the limit of 4096 set later, so that putting the old contents back does not itself run
  // into it, while the 1 MiB of new contents does.
  const std::string old(3000, 'o');
  const std::string first = NobodysFile("first", old, 0644);
  ASSERT_EQ(link(first.c_str(), Path("second").c_str()), 0);  // so it is written in place
  const ChildEnd end = RunAsNobody([&] {
    // With the signal ignored the write returns EFBIG and the save can carry on to restore the
    // file; otherwise the process would end there.
    std::signal(SIGXFSZ, SIG_IGN);
    LimitFileSize(4096);  // the write past it fails as on a full disk
    return SaveFile(first, std::string(1 << 20, 'n')).error;
  });
  EXPECT_EQ(end.exitCode, EFBIG);
  // Read through the other name, which shows that the shared file itself was restored.
  EXPECT_EQ(ReadFile(Path("second")), old);
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), Entries(folder_))
      << "the backup copy is removed";
}

}  // namespace
}  // namespace os
