#include "platform/os/FileSave.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/os/WholeFile.h"

namespace os {
namespace {

// As many as the kernel follows when it opens a path.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxTemporaryNameAttempts = 100;
constexpr std::size_t kCopyChunk = 1 << 16;

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

FileSaveResult Failure(std::string_view path, int error, std::string_view reason) {
  return {error, "Cannot write \"" + std::string(path) + "\": " + std::string(reason) + "."};
}

FileSaveResult Failure(std::string_view path, int error) {
  return Failure(path, error, std::strerror(error));
}

// A name for messages: a NUL character would end the text wherever it is shown.
std::string Printable(std::string_view path) {
  std::string text;
  for (const char c : path) text += c == '\0' ? std::string("\\0") : std::string(1, c);
  return text;
}

// A name in `folder` that no file has yet, hidden and named after the file it stands in for
// (after its start only, so that the longest names leave room for the rest).
std::string CandidateName(const std::string& folder, const std::string& name,
                          std::string_view kind) {
  constexpr std::size_t kNameStart = 64;
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return folder + "/." + name.substr(0, kNameStart) + "." + std::string(kind) + "-" +
         std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(now.tv_nsec);
}

// Opens a new file of that kind; -1 with errno set when none can be made.
int CreateUniqueFile(const std::string& folder, const std::string& name, std::string_view kind,
                     int flags, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < kMaxTemporaryNameAttempts; ++attempt) {
    path = CandidateName(folder, name, kind);
    const int fd = open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Follows a chain of symbolic links to the file it ends at, which need not exist yet. 0 or an
// errno value.
int ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(info.st_mode)) return 0;
    std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(length));
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  return ELOOP;
}

// Writes the pieces from the descriptor's position on, many to a system call.
bool WritePieces(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t kBatch = IOV_MAX;
  std::vector<iovec> batch;
  batch.reserve(std::min(kBatch, pieces.size()));
  auto flush = [&]() {
    std::size_t first = 0;
    while (first < batch.size()) {
      const ssize_t written =
          writev(fd, batch.data() + first, static_cast<int>(batch.size() - first));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (written == 0) errno = EIO;  // no progress: asking again would never end
        return false;
      }
      auto left = static_cast<std::size_t>(written);
      while (first < batch.size() && left >= batch[first].iov_len) left -= batch[first++].iov_len;
      if (first < batch.size()) {
        batch[first].iov_base = static_cast<char*>(batch[first].iov_base) + left;
        batch[first].iov_len -= left;
      }
    }
    batch.clear();
    return true;
  };
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    batch.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    if (batch.size() == kBatch && !flush()) return false;
  }
  return flush();
}

std::size_t TotalSize(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

// Makes `to` hold exactly what `from` holds, both read and written from their start.
bool CopyContents(int from, int to) {
  std::vector<char> buffer(kCopyChunk);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          pwrite(to, buffer.data() + done, static_cast<std::size_t>(got - done), offset + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        return false;
      }
      done += put;
    }
    offset += got;
  }
  return ftruncate(to, offset) == 0 && fsync(to) == 0;
}

void SyncFolder(const std::string& folder) {
  const Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());  // the new name is already visible; this makes it durable
}

// The names of the extended attributes (ACLs included) of a file, each ended by a NUL.
bool ListAttributes(const std::string* path, int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = path ? llistxattr(path->c_str(), nullptr, 0) : flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;  // a file system without them has none to keep
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = path ? llistxattr(path->c_str(), names.data(), names.size())
                             : flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile; ask again
  }
}

std::vector<std::string> SplitNames(const std::vector<char>& names) {
  std::vector<std::string> split;
  for (std::size_t at = 0; at < names.size();) {
    split.emplace_back(names.data() + at);
    at += split.back().size() + 1;
  }
  return split;
}

bool CopyAttribute(const std::string& source, const std::string& name, int fd) {
  for (;;) {
    const ssize_t size = lgetxattr(source.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = lgetxattr(source.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    return fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0;
  }
}

// Gives the new file the extended attributes of `source`, and only those (a folder's default ACL
// may have given it an ACL the old file lacks).
bool CopyAttributes(const std::string& source, int fd) {
  std::vector<char> list;
  if (!ListAttributes(&source, -1, list)) return false;
  const std::vector<std::string> wanted = SplitNames(list);
  if (!ListAttributes(nullptr, fd, list)) return false;
  for (const std::string& present : SplitNames(list)) {
    if (std::find(wanted.begin(), wanted.end(), present) == wanted.end() &&
        fremovexattr(fd, present.c_str()) != 0) {
      return false;
    }
  }
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const std::string& name) { return CopyAttribute(source, name, fd); });
}

// Makes the new file look like the one it replaces. False when it cannot: the owner or group
// cannot be given away, or an attribute cannot be set.
bool CopyIdentity(const std::string& source, const struct stat& original, int fd) {
  struct stat made {};
  if (fstat(fd, &made) != 0) return false;
  if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
      fchown(fd, original.st_uid, original.st_gid) != 0) {
    return false;
  }
  // The mode last: it also sets the mask of an access ACL copied or removed just before.
  return CopyAttributes(source, fd) && fchmod(fd, original.st_mode & 07777) == 0;
}

enum class Replaced { Done, Failed, NeedsInPlace };

struct Replacement {
  Replaced outcome;
  int error = 0;
};

bool UnnamedFilesCanBeLinked() {
  return access("/proc/self/fd", X_OK) == 0;
}

// Gives the complete unnamed file the target's name: directly when the target is new, else
// through a unique name that is then renamed over it.
int PublishUnnamed(int fd, const std::string& folder, const std::string& target, bool exists) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (!exists) {
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  for (int attempt = 0; attempt < kMaxTemporaryNameAttempts; ++attempt) {
    const std::string temporary = CandidateName(folder, NameOf(target), "new");
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (rename(temporary.c_str(), target.c_str()) == 0) return 0;
    const int error = errno;
    unlink(temporary.c_str());
    return error;
  }
  return EEXIST;
}

// The new contents in a file of their own beside the target, put in its place once complete.
Replacement ReplaceThroughNewFile(const std::string& target, const struct stat* existing,
                                  std::span<const std::string_view> pieces, mode_t newFileMode) {
  const std::string folder = FolderOf(target);
  const mode_t mode = existing ? 0600 : newFileMode;  // an existing file's mode is set below
  const bool unnamed = UnnamedFilesCanBeLinked();
  std::string named;
  int fd = unnamed ? open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
  // Only a file system without unnamed files sends the contents through a named one.
  if (fd < 0 && (!unnamed || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = CreateUniqueFile(folder, NameOf(target), "new", O_WRONLY, mode, named);
  }
  if (fd < 0) return {existing ? Replaced::NeedsInPlace : Replaced::Failed, errno};
  const Descriptor file(fd);
  auto discard = [&](Replaced outcome, int error) {
    if (!named.empty()) unlink(named.c_str());
    return Replacement{outcome, error};
  };
  if (existing && !CopyIdentity(target, *existing, fd)) return discard(Replaced::NeedsInPlace, 0);
  if (!WritePieces(fd, pieces) || fsync(fd) != 0) return discard(Replaced::Failed, errno);
  if (named.empty()) {
    if (const int error = PublishUnnamed(fd, folder, target, existing != nullptr)) {
      return {Replaced::Failed, error};
    }
  } else if (rename(named.c_str(), target.c_str()) != 0) {
    return discard(Replaced::Failed, errno);
  }
  SyncFolder(folder);
  return {Replaced::Done};
}

// A private copy of the file's current contents: beside it when the folder allows, else in the
// user's runtime folder or the system's temporary folder.
int CreateBackup(int source, const std::string& target, std::string& backupPath) {
  std::vector<std::string> folders = {FolderOf(target)};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') folders.emplace_back(runtime);
  folders.emplace_back("/tmp");
  int lastError = 0;
  for (const std::string& folder : folders) {
    const int fd = CreateUniqueFile(folder, NameOf(target), "backup", O_RDWR, 0600, backupPath);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (CopyContents(source, fd)) return fd;
    lastError = errno;
    close(fd);
    unlink(backupPath.c_str());
  }
  errno = lastError;
  return -1;
}

// Overwrites the file itself, keeping its identity (links, owner, attributes), with a backup
// that puts the old contents back when the write fails.
FileSaveResult WriteInPlace(const std::string& path, const std::string& target,
                            std::span<const std::string_view> pieces) {
  const Descriptor file(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) return Failure(path, errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return Failure(path, errno);
  if (!S_ISREG(info.st_mode)) return Failure(path, EINVAL, "not a regular file");
  std::string backupPath;
  const Descriptor backup(CreateBackup(file.get(), target, backupPath));
  if (!backup.valid()) {
    const int error = errno;
    return Failure(path, error,
                   std::string("no backup copy can be made (") + std::strerror(error) + ")");
  }

  const bool written = lseek(file.get(), 0, SEEK_SET) == 0 && WritePieces(file.get(), pieces) &&
                       ftruncate(file.get(), static_cast<off_t>(TotalSize(pieces))) == 0 &&
                       fsync(file.get()) == 0;
  if (written) {
    unlink(backupPath.c_str());
    return {};
  }
  const int error = errno;
  if (!CopyContents(backup.get(), file.get())) {
    return Failure(path, error,
                   std::string(std::strerror(error)) + "; the previous contents are kept in \"" +
                       backupPath + "\"");
  }
  unlink(backupPath.c_str());
  return Failure(path, error);
}

}  // namespace

FileSaveResult SaveFile(const std::string& path, std::span<const std::string_view> pieces,
                        mode_t newFileMode) {
  if (path.find('\0') != std::string::npos) {
    return Failure(Printable(path), EINVAL, "the file name holds a NUL character");
  }
  if (path.empty()) return Failure(path, ENOENT, "no file name was given");
  std::string target;
  if (const int error = ResolveLinks(path, target)) return Failure(path, error);

  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return Failure(path, errno);
  if (exists && S_ISDIR(info.st_mode)) return Failure(path, EISDIR);
  if (exists && !S_ISREG(info.st_mode)) return Failure(path, EINVAL, "not a regular file");
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failure(path, errno);
  }
  if (exists && info.st_nlink > 1) return WriteInPlace(path, target, pieces);

  const Replacement replaced =
      ReplaceThroughNewFile(target, exists ? &info : nullptr, pieces, newFileMode);
  switch (replaced.outcome) {
    case Replaced::Done:
      return {};
    case Replaced::NeedsInPlace:
      return WriteInPlace(path, target, pieces);
    case Replaced::Failed:
      break;
  }
  return Failure(path, replaced.error);
}

FileSaveResult SaveFile(const std::string& path, std::string_view contents, mode_t newFileMode) {
  return SaveFile(path, std::span<const std::string_view>(&contents, 1), newFileMode);
}

}  // namespace os
