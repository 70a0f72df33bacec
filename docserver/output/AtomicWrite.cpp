/*
 * Puts the bytes into a temporary file beside the destination, syncs it and renames it into place.
 * ReplaceFile resolves a symbolic link first, so the temporary file's folder and its mode both
 * come from the real target. The first error number is kept through the cleanup and ends up in the
 * exception, which names the path the caller gave.
 */
#include "docserver/output/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zn::output {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write to `path` lands in: the target of a symbolic link, so the
// rename replaces the target and leaves the link as it is.
std::string TargetOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return path;  // a dangling link is replaced by the file itself
  return resolved.get();
}

mode_t ModeFor(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkostemp creates its file for the owner alone, so a new file is given the mode an ordinary
  // creation would: 0644 under a mask of 022.
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error("\"" + path + "\" cannot be written: " + std::strerror(error) + ".");
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) throw std::runtime_error("No file name was given.");
  const std::string target = TargetOf(path);
  // Staying in the target's folder keeps both names on one file system, without which rename would
  // fail.
  std::string temporary = FolderOf(target) + "/.zn-output-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) Fail(path, errno);
  int error = 0;
  // The sync has to come before the rename, or a crash could leave the new name on data not yet
  // stored. errno is saved before close can change it.
  if (::fchmod(fd, ModeFor(target)) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    Fail(path, error);
  }
}

}  // namespace zn::output
