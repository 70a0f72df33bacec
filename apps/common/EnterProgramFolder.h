#pragma once

// Before the program entry: the program folder is settled at start, so that a user of a
// system-wide installation finds their own copies of the templates from the first start on. A
// program started from the desktop's menu has no folder of the user's choosing to run in; it runs
// in its program folder, so that its relative files (the goods table) live beside the documents
// it fills. The desktop entries start the programs with kDesktopStartOption first.

constexpr const char* kDesktopStartOption = "--desktop";

// Settles the program folder. When argv[1] is kDesktopStartOption: removes it from the arguments
// (the program sees them as if started without it) and makes the program folder the current
// directory. Any other start keeps the arguments and the current directory as they are.
void EnterProgramFolder(int& argc, char** argv);
