// Prints the program folder as this platform hands it to the system, byte for byte, so a test
// can run copies of this program from folders of its choosing.
#include <cstdio>
#include <string>

#include "platform/os/ProgramPath.h"

int main() {
  const std::string folder = os::ProgramFolderAnsi();
  std::fwrite(folder.data(), 1, folder.size(), stdout);
  return 0;
}
