#include "apps/common/EnterProgramFolder.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/ProgramPath.h"

void EnterProgramFolder(int& argc, char** argv) {
  const std::string folder = os::ProgramFolder();
  if (argc < 2 || std::strcmp(argv[1], kDesktopStartOption) != 0) return;
  for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
  --argc;
  // A folder that cannot be entered leaves the program where the desktop started it.
  static_cast<void>(chdir(folder.c_str()) == 0);
}
