#pragma once

// Where the running program lives, and the folder it keeps its documents in.

#include <string>

namespace os {

// Full path of the running executable (from /proc/self/exe), in UTF-8 as the file system holds
// it; empty when the system cannot tell.
std::string ModuleFileName();

// The program folder, in UTF-8 with a trailing "/": the executable's folder when this user may
// write it (a user's own install, a build tree); otherwise the user's own folder for this program
// (UserProgramFolder below the user's data home), made and seeded on the first call. The
// executable's folder again when the user's folder cannot be made, "./" when the executable's path
// is unknown, so names built from it resolve against the current directory. Worked out once per
// process.
std::string ProgramFolder();

// ProgramFolder converted to the ANSI code page (characters the code page lacks become '?').
std::string ProgramFolderAnsi();

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (the home
// from $HOME, or from the password database when $HOME is not an absolute path). Empty when the
// user has no home.
std::string UserDataHome();

// The files a program ships beside its executable for each user to have a copy of: the names
// listed, one a line, in "<program>.files" in the executable's folder.
std::string SeedListName(const std::string& program);

// Makes dataHome/znflow/<program>/ (missing folders with mode 0700) and copies into it each file
// of the program's seed list from shippedFolder that it lacks; a file already there, whatever it
// is, is left alone. The two folders below dataHome must be real folders owned by this user (a
// symbolic link or another user's folder there is refused). Answers the folder with a trailing
// "/", or empty when it cannot be made.
std::string UserProgramFolder(const std::string& dataHome, const std::string& program,
                              const std::string& shippedFolder);

}  // namespace os
