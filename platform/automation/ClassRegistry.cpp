/*
 * Resolves a ProgID by scanning line-based registry text. LookupClass tries the per-user file and
 * then the one beside the executable, reading from disk on each call, so edits take effect without
 * a restart. A file whose path is unknown or that cannot be opened counts as having no entry,
 * which lets the search go on. FindClassEntry parses text already in memory and returns the first
 * usable line that matches.
 */
#include "platform/automation/ClassRegistry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zn::automation {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Splits off the first blank-separated field of `rest`.
std::string_view NextField(std::string_view& rest) {
  rest = TrimBlanks(rest);
  const auto end = rest.find_first_of(kBlanks);
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return field;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  *text = std::move(content).str();
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // The slash is kept so that a file name can be appended directly: "/opt/app/tool" gives
  // "/opt/app/".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::optional<CLSID> LookupInFile(const std::string& path, std::u16string_view progId) {
  std::string text;
  if (path.empty() || !ReadWholeFile(path, &text)) return std::nullopt;
  return FindClassEntry(text, progId, FolderOf(path));
}

}  // namespace

std::string UserClassRegistryPath() {
  std::string base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored like an unset one, and the folder under HOME is used.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/znflow/" + std::string(kClassRegistryFileName);
}

std::string ProgramClassRegistryPath() {
  std::string exe(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
  // readlink reports a cut-off path only by filling the buffer, so a full buffer is refused along
  // with errors.
  if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) return {};
  exe.resize(static_cast<std::size_t>(length));
  return FolderOf(exe) + std::string(kClassRegistryFileName);
}

std::optional<CLSID> FindClassEntry(std::string_view fileText, std::u16string_view progId,
                                    std::string_view folder) {
  while (!fileText.empty()) {
    const auto end = fileText.find('\n');
    std::string_view line = fileText.substr(0, end);
    fileText = end == std::string_view::npos ? std::string_view{} : fileText.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    const std::string_view name = NextField(rest);
    if (name.empty() || name.front() == '#') continue;
    const std::string_view kind = NextField(rest);
    // The target is everything left on the line, so a path may contain blanks.
    const std::string_view target = TrimBlanks(rest);
    if (target.empty() || !NamesEqual(Utf8ToUtf16(name), progId)) continue;
    CLSID clsid;
    // The result carries the spelling from the file, which may differ in case from what was asked
    // for.
    clsid.progId = Utf8ToUtf16(name);
    if (kind == "inproc") {
      clsid.kind = ServerKind::InProcess;
      clsid.target = target;
    } else if (kind == "local") {
      clsid.kind = ServerKind::LocalServer;
      clsid.target =
          target.front() == '/' ? std::string(target) : std::string(folder) + std::string(target);
    } else {
      // An unknown kind does not end the search; a later line for the same ProgID can still match.
      continue;
    }
    return clsid;
  }
  return std::nullopt;
}

std::optional<CLSID> LookupClass(std::u16string_view progId) {
  if (auto user = LookupInFile(UserClassRegistryPath(), progId)) return user;
  return LookupInFile(ProgramClassRegistryPath(), progId);
}

}  // namespace zn::automation
