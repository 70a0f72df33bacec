#include "apps/common/DesktopStart.h"

#include <unistd.h>

#include <cstring>

#include "platform/os/ProgramPath.h"

void TakeDesktopStart(int& argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kDesktopStartOption) != 0) return;
  for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
  --argc;
  // A folder that cannot be entered leaves the program where the desktop started it.
  static_cast<void>(chdir(os::ProgramFolder().c_str()) == 0);
}
