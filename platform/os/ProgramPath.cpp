#include "platform/os/ProgramPath.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/CodePage.h"

namespace os {

namespace {

constexpr const char* kVendorFolder = "znflow";

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithTrailingSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool WritableByThisUser(const std::string& folder) {
  return faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// Every missing folder of an absolute path, each with mode 0700 as the user's data home asks.
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Opens (making it when missing) the folder `name` inside `parent`, refusing a symbolic link and a
// folder someone else owns: another user could otherwise steer what this user writes.
int OpenOwnFolder(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadFile(const std::string& path, std::string* bytes) {
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return fsync(fd) == 0;
}

// Gives `folder` a copy of `source` under `name` unless it has something of that name already.
// The copy is written aside and put in place only when whole, never over what is there, so an
// interrupted copy leaves no half template that a later start would take for the user's own.
void CopyWhenMissing(int folder, const std::string& name, const std::string& source) {
  struct stat existing {};
  if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return;
  std::string bytes;
  if (!ReadFile(source, &bytes)) return;
  const std::string aside = "." + name + ".seed-" + std::to_string(getpid());
  const FileDescriptor fd(
      openat(folder, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return;
  const bool written = WriteAll(fd.get(), bytes);
  if (!written || renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0)
    unlinkat(folder, aside.c_str(), 0);
}

// A seed list's names: plain file names only, so that a list cannot reach outside either folder.
std::vector<std::string> SeedNames(const std::string& listText) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < listText.size()) {
    std::size_t end = listText.find('\n', start);
    if (end == std::string::npos) end = listText.size();
    std::string name = listText.substr(start, end - start);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty() && name.front() != '.' && name.find('/') == std::string::npos)
      names.push_back(name);
    start = end + 1;
  }
  return names;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = getpwuid(geteuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  return {};
}

std::string ResolveProgramFolder() {
  const std::string executable = ModuleFileName();
  const std::string shipped = FolderOf(executable);
  if (shipped.empty()) return "./";
  if (WritableByThisUser(shipped)) return shipped;
  const std::string own = UserProgramFolder(UserDataHome(), NameOf(executable), shipped);
  return own.empty() ? shipped : own;
}

}  // namespace

std::string ModuleFileName() {
  // readlink does not say how long the target is; grow the buffer until the answer fits.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ProgramFolder() {
  static const std::string folder = ResolveProgramFolder();
  return folder;
}

std::string ProgramFolderAnsi() {
  return Utf8ToAnsi(ProgramFolder());
}

std::string UserDataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string SeedListName(const std::string& program) {
  return program + ".files";
}

std::string UserProgramFolder(const std::string& dataHome, const std::string& program,
                              const std::string& shippedFolder) {
  if (dataHome.empty() || dataHome.front() != '/' || program.empty() ||
      program.find('/') != std::string::npos || !MakeFolders(dataHome))
    return {};
  const FileDescriptor home(open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!home.valid()) return {};
  const FileDescriptor vendor(OpenOwnFolder(home.get(), kVendorFolder));
  if (!vendor.valid()) return {};
  const FileDescriptor own(OpenOwnFolder(vendor.get(), program));
  if (!own.valid()) return {};
  const std::string shipped = WithTrailingSlash(shippedFolder);
  std::string list;
  if (ReadFile(shipped + SeedListName(program), &list)) {
    for (const std::string& name : SeedNames(list))
      CopyWhenMissing(own.get(), name, shipped + name);
  }
  return WithTrailingSlash(dataHome) + kVendorFolder + "/" + program + "/";
}

}  // namespace os
