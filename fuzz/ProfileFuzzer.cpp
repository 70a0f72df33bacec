// Profile (INI) files of any contents: reading never fails badly, and
// writing one key changes no other value the file gives, while the written
// value reads back.
#include <stdlib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/os/ProfileFile.h"

namespace {

const std::string& ScratchFile() {
  static const std::string file = [] {
    std::string folder = "/tmp/zn-profile-fuzz-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    return folder + "/fuzz.ini";
  }();
  return file;
}

void Write(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The sections and keys the file seems to name, found the plain way.
std::vector<std::pair<std::string, std::string>> NamedKeys(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string section;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    const std::size_t equals = line.find('=');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      section = std::string(line.substr(open + 1, close - open - 1));
    } else if (equals != std::string_view::npos) {
      keys.emplace_back(section, std::string(line.substr(0, equals)));
    }
    start = end + 1;
  }
  return keys;
}

std::vector<std::string> Values(const std::vector<std::pair<std::string, std::string>>& keys,
                                const std::string& file) {
  std::vector<std::string> values;
  for (const auto& [section, key] : keys) {
    values.push_back(os::ProfileReadString(section, key, "\x01missing", file));
  }
  return values;
}

// Whether a name may be one of those the target writes (names match without case).
bool Touched(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("zn fuzz") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string& file = ScratchFile();
  Write(file, text);
  std::vector<std::pair<std::string, std::string>> keys = NamedKeys(text);
  if (keys.size() > 64) keys.resize(64);
  const std::vector<std::string> before = Values(keys, file);

  // A new key in the file's first named section, and one in a section of its own.
  const std::string section = keys.empty() ? std::string("main") : keys.front().first;
  const bool written = os::ProfileWriteString(section, "zn fuzz key", "a value", file);
  const bool added = os::ProfileWriteString("zn fuzz section", "key", "1", file);
  if (written) ZN_FUZZ_CHECK(os::ProfileReadString(section, "zn fuzz key", "", file) == "a value");
  if (added) ZN_FUZZ_CHECK(os::ProfileReadInt("zn fuzz section", "key", 0, file) == 1);
  const std::vector<std::string> after = Values(keys, file);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!Touched(keys[i].first) && !Touched(keys[i].second)) ZN_FUZZ_CHECK(after[i] == before[i]);
  }
  return 0;
}
