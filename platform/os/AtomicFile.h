#pragma once

// Small files that are read whole and replaced whole: the registry's values files and profile
// files. Used inside this subsystem only.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace os {

enum class FileReadResult { Ok, Missing, Failed };

// Reads the file into `contents`. Missing when neither the file nor its folder exists.
FileReadResult ReadWholeFile(const std::string& path, std::string& contents);

// Replaces the file's contents through a temporary file in the same folder that is synced and
// then renamed over it, so readers and crashes see the old or the new contents, never a part.
// An existing file keeps its permission bits and, when `path` is a symbolic link, the link
// stays and its target is replaced. A new file gets `newFileMode` less the process's umask.
// False, with the old contents in place, when any step fails.
bool ReplaceFileContents(const std::string& path, std::string_view contents, mode_t newFileMode);

// Serialises read-modify-write cycles on the files of one folder, between threads and processes,
// with an advisory lock on the folder itself. Where the file system offers no locks it does not
// block; the rename in ReplaceFileContents still keeps every file whole.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The folder part of a path ("." for a bare name) and the name part.
std::string FolderOf(std::string_view path);
std::string NameOf(std::string_view path);

}  // namespace os
