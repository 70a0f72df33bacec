#pragma once

// A program started from the desktop's menu has no folder of the user's choosing to run in; it
// runs in its program folder, so that its relative files (the goods table) live beside the
// documents it fills. The desktop entries start the programs with kDesktopStartOption first.

constexpr const char* kDesktopStartOption = "--desktop";

// When argv[1] is kDesktopStartOption: removes it from the arguments (the program sees them as
// if started without it) and makes the program folder the current directory. Any other start
// keeps the arguments and the current directory as they are.
void TakeDesktopStart(int& argc, char** argv);
