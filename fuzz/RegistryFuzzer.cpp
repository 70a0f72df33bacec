// The per-user registry store's values file of any contents: reading never
// fails badly; setting one value keeps every other value the key answered,
// and the new value reads back; a file that cannot be read stays as it was.
#include <stdlib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/os/Registry.h"

namespace {

// The initialiser runs once per process, so each input overwrites the same scratch file. The
// folder has to exist and XDG_CONFIG_HOME has to name it before the key is created, or the key
// would not land in the scratch folder.
std::string ValuesFile() {
  static const std::string file = [] {
    std::string folder = "/tmp/zn-registry-fuzz-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::optional<os::RegistryKey> key = os::RegistryKey::CreateCurrentUser("Software\\Fuzz");
    if (!key) std::abort();
    return key->StorePath() + "/.values";
  }();
  return file;
}

void Write(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A file that cannot be opened reads as empty, the same answer as for a file with no bytes.
std::string Read(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The names the file's lines start with, as written there.
std::vector<std::string> Names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The cap of 64 names bounds the queries one input can cause, since every name is looked up
  // before and after the write.
  while (start < text.size() && names.size() < 64) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // A line without '=' gives npos here, so the whole line becomes the name; "a=1" gives "a", and
    // "=1" or a blank line gives the empty name.
    names.emplace_back(line.substr(0, line.find('=')));
    start = end + 1;
  }
  return names;
}

// Two absent values count as equal, but an absent one never equals a present one, so a value that
// appears or vanishes fails the check.
bool Same(const std::optional<os::RegistryValue>& a, const std::optional<os::RegistryValue>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->data == b->data;
}

// Value names match without regard to case.
bool IsWrittenName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "zn fuzz value";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = ValuesFile();
  Write(path, text);
  std::optional<os::RegistryKey> key =
      os::RegistryKey::OpenCurrentUser("Software\\Fuzz", os::RegistryAccess::ReadWrite);
  ZN_FUZZ_CHECK(key.has_value());
  const std::vector<std::string> names = Names(text);
  std::vector<std::optional<os::RegistryValue>> before;
  // Names that answer nothing are kept as empty optionals, so before[i] stays paired with
  // names[i].
  for (const std::string& name : names) before.push_back(key->QueryValue(name));

  // The zero in the middle and the 0xFF show up a store that cuts data at a zero byte or alters
  // high bytes.
  const std::byte bytes[] = {std::byte{1}, std::byte{0}, std::byte{0xFF}};
  // A refused write must leave the file byte for byte as the input was.
  if (!key->SetValue("zn fuzz value", os::RegistryValueType::Binary, bytes)) {
    ZN_FUZZ_CHECK(Read(path) == text);
    return 0;
  }
  const std::optional<os::RegistryValue> written = key->QueryValue("zn fuzz value");
  ZN_FUZZ_CHECK(written && written->type == os::RegistryValueType::Binary &&
                written->data == std::vector<std::byte>(std::begin(bytes), std::end(bytes)));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The written name is skipped because its value was changed on purpose if the input already
    // held it.
    if (!IsWrittenName(names[i])) ZN_FUZZ_CHECK(Same(key->QueryValue(names[i]), before[i]));
  }
  return 0;
}
