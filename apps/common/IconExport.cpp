// Writes the program icon's images as PNG files for the desktop's icon theme:
// zn_icon_export <size> <file.png> [<size> <file.png> ...]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/common/AppIcon.h"
#include "platform/gui/Icon.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s <size> <file.png> [<size> <file.png> ...]\n", argv[0]);
    return 2;
  }
  const gui::IconHandle icon = gui::LoadIcon(kProgramIconName);
  for (int i = 1; i + 1 < argc; i += 2) {
    const int size = std::atoi(argv[i]);
    const gui::Bitmap image = gui::IconBitmap(icon, size);
    if (!image.SavePng(argv[i + 1])) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
