#include "platform/os/ProgramPath.h"

#include <unistd.h>

#include "platform/os/CodePage.h"

namespace os {

std::string ModuleFileName() {
  // readlink does not say how long the target is; grow the buffer until the answer fits.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ProgramFolderAnsi() {
  const std::string path = ModuleFileName();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return Utf8ToAnsi(std::string_view(path).substr(0, slash + 1));
}

}  // namespace os
