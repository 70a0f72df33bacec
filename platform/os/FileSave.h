#pragma once

// How every file of the system is written. A save replaces the file's contents whole or not at
// all, and only where the file's own permissions allow it:
// - a file the caller may not write is refused and left untouched (the superuser may write);
// - a symbolic link is written through to its final target and stays a link;
// - the new contents normally go into an unnamed file in the target's folder (named only once
//   complete and synced, then renamed over the target), which keeps mode, owner, group, ACLs and
//   extended attributes of the file it replaces;
// - where that cannot be done (the folder refuses new files, the file has other hard links, or
//   its owner or attributes cannot be given to a new file) the file is written in place behind a
//   backup copy, which puts the old contents back when the write fails.

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

namespace os {

struct FileSaveResult {
  int error = 0;        // an errno value; 0 when the file was saved
  std::string message;  // for the user, e.g. Cannot write "a/Table.txt": Permission denied.

  explicit operator bool() const { return error == 0; }
};

// Saves the pieces, in order, as the contents of `path`. A new file is made with `newFileMode`
// less the process's umask. A name holding a NUL character is refused.
FileSaveResult SaveFile(const std::string& path, std::span<const std::string_view> pieces,
                        mode_t newFileMode = 0666);
FileSaveResult SaveFile(const std::string& path, std::string_view contents,
                        mode_t newFileMode = 0666);

}  // namespace os
