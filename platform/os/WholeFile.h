#pragma once

// Small files that are read whole: the registry's values files and profile files, read, changed
// and saved again under a folder lock. Used inside this subsystem only.

#include <string>
#include <string_view>

namespace os {

enum class FileReadResult { Ok, Missing, Failed };

// Reads the file into `contents`. Missing when neither the file nor its folder exists.
FileReadResult ReadWholeFile(const std::string& path, std::string& contents);

// Serialises read-modify-write cycles on the files of one folder, between threads and processes,
// with an advisory lock on the folder itself. Where the file system offers no locks it does not
// block; SaveFile still keeps every file whole.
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
