/*
 * Reads files whole and swaps in new contents by way of a temporary sibling file, using plain
 * POSIX calls. A replacement runs in a fixed order: resolve the path, create the temporary, write,
 * copy the mode, sync, close, rename, sync the folder. The first failing step before the rename
 * skips the later ones and removes the temporary. Callers that read, change and write back hold a
 * FolderLock around the whole cycle, since the functions here take no lock themselves.
 */
#include "platform/os/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace os {
namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may accept fewer bytes than asked, so the loop drops the accepted prefix and offers
    // the rest.
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Opens a fresh file next to `target`, named after it but hidden, so that a crash between
// creation and rename leaves nothing that looks like the real file.
int CreateTemporaryNextTo(const std::string& target, mode_t mode, std::string& temporaryPath) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The pid separates processes and the shared counter separates threads: for /a/b.ini, process
    // 70 might try /a/.b.ini.70-0-1234.
    temporaryPath = stem + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                    std::to_string(now.tv_nsec);
    const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // Only a name collision is worth another attempt; any other error goes straight back as -1.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file that a replacement writes: the target of a symbolic link, else the path itself.
bool ResolveTarget(const std::string& path, std::string& target) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    target = path;
    return true;
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
  // realpath fails on a dangling link, so such a path is refused.
  if (!resolved) return false;
  target = resolved.get();
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: the rename is already visible, this only hastens its durability
  close(fd);
}

}  // namespace

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "/a" the general case below would give an empty string.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

FileReadResult ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileReadResult::Missing : FileReadResult::Failed;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      // Drops the part already read, so a failure never hands out a truncated file.
      contents.clear();
      return FileReadResult::Failed;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return FileReadResult::Ok;
}

bool ReplaceFileContents(const std::string& path, std::string_view contents, mode_t newFileMode) {
  std::string target;
  if (!ResolveTarget(path, target)) return false;

  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return false;

  std::string temporary;
  const int fd = CreateTemporaryNextTo(target, newFileMode, temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  // The umask may have narrowed the mode given to open; the mask strips the file type, so 0100644
  // becomes 0644.
  if (ok && exists) ok = fchmod(fd, existing.st_mode & 07777) == 0;
  // Must precede the rename, or a crash could leave the real name on unwritten data.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

FolderLock::FolderLock(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  // flock belongs to the open file description, so a second FolderLock on the same folder blocks
  // even within one thread; do not nest them.
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace os
