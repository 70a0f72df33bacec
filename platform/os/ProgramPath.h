#pragma once

// Where the running program lives.

#include <string>

namespace os {

// Full path of the running executable (from /proc/self/exe), in UTF-8 as the file system holds
// it; empty when the system cannot tell.
std::string ModuleFileName();

// The executable's folder with a trailing "/", converted to the ANSI code page (characters the
// code page lacks become '?'). "./" when the executable's path is unknown, so names built from it
// resolve against the current directory.
std::string ProgramFolderAnsi();

}  // namespace os
