#include "tests/apps/E2ESupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/apps/Processes.h"

namespace zn::apps_e2e {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Xdo(const std::vector<std::string>& args) {
  Command command{.args = {"xdotool"}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return RunToEnd(command, 30s).output;
}

std::vector<unsigned long> WindowsOf(pid_t pid, const std::string& title) {
  std::vector<std::string> args = {"search", "--all", "--onlyvisible", "--pid",
                                   std::to_string(pid)};
  if (!title.empty()) args.insert(args.end(), {"--name", "^" + title + "$"});
  std::vector<unsigned long> ids;
  std::istringstream out(Xdo(args));
  for (unsigned long id; out >> id;) ids.push_back(id);
  return ids;
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string expectedLine, actualLine;
  for (int line = 1;; ++line) {
    const bool moreExpected = static_cast<bool>(std::getline(e, expectedLine));
    const bool moreActual = static_cast<bool>(std::getline(a, actualLine));
    if (!moreExpected && !moreActual) return {};
    if (moreExpected != moreActual || expectedLine != actualLine)
      return "line " + std::to_string(line) + ": expected \"" + expectedLine + "\", got \"" +
             actualLine + "\"";
  }
}

}  // namespace zn::apps_e2e
