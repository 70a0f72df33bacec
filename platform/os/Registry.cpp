/*
 * Maps a registry key path to a folder and keeps that key's values in one text file inside it. A
 * path is split at its backslashes, checked and turned into folder names, and these are joined to
 * the store root taken from the environment. The resulting folder is the only state a key object
 * holds besides its access mode. Reads load and parse the whole values file each time, and writes
 * load it, change one entry and save it whole under a folder lock. Parser and writer must agree,
 * since one bad line fails the whole file.
 */
#include "platform/os/Registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/os/CodePage.h"
#include "platform/os/FileSave.h"
#include "platform/os/WholeFile.h"

namespace os {
namespace {

constexpr char kKeySeparator = '\\';
constexpr const char* kStoreBelowConfig = "/znflow/registry";
// Folder names of keys never start with '.', so the values file and its temporaries cannot
// meet a key.
constexpr const char* kValuesFile = "/.values";
// ParseValues compares this line byte for byte, so changing it makes every values file already in
// a store unreadable and, through SetValue, unwritable.
constexpr std::string_view kValuesHeader = "znflow registry values 1\n";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// A value as it sits in a values file: name, type and bytes.
struct StoredValue {
  std::string nameAnsi;
  std::uint32_t type = 0;
  std::vector<std::byte> data;
};

// Folds byte by byte in the ANSI code page, so it must run before the conversion to UTF-8, where
// one letter may take several bytes.
std::string FoldCase(std::string_view ansi) {
  std::string folded(ansi);
  for (char& c : folded) c = AnsiToLower(c);
  return folded;
}

bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

std::optional<std::string> HomeFolder() {
  if (const char* home = std::getenv("HOME"); IsAbsolute(home)) return home;
  char buffer[4096];
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      IsAbsolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return std::nullopt;
}

// Read on every call, so the store follows the environment the process has now.
std::optional<std::string> StoreRoot() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(config)) {
    return std::string(config) + kStoreBelowConfig;
  }
  const std::optional<std::string> home = HomeFolder();
  if (!home) return std::nullopt;
  return *home + "/.config" + kStoreBelowConfig;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendPercentEscape(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// A key's name as a folder name: UTF-8, case folded, with '%', control characters and a
// leading '.' escaped.
std::string KeyFolderName(std::string_view componentAnsi) {
  const std::string utf8 = AnsiToUtf8(FoldCase(componentAnsi));
  std::string name;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // The '%' is escaped too, so two names cannot meet: ".a" becomes "%2ea", while a key really
    // called "%2ea" becomes "%252ea".
    if (byte == '%' || IsControl(byte) || (i == 0 && byte == '.')) {
      AppendPercentEscape(name, byte);
    } else {
      name += static_cast<char>(byte);
    }
  }
  return name;
}

// KeyFolderName lets '/' through unescaped, so a component holding one has to be stopped here or
// it would name a folder deeper down.
bool IsRefusedComponent(std::string_view component) {
  return component.empty() || component == "." || component == ".." ||
         component.find('/') != std::string_view::npos ||
         component.find('\0') != std::string_view::npos;
}

// The key's folder below the store root, or empty when the path is refused.
std::optional<std::vector<std::string>> KeyFolderNames(std::string_view subKeyAnsi) {
  std::vector<std::string> names;
  for (;;) {
    const std::size_t separator = subKeyAnsi.find(kKeySeparator);
    const std::string_view component = subKeyAnsi.substr(0, separator);
    // A leading, doubled or trailing backslash leaves an empty component, which is refused: "A\"
    // gives "A" and then "".
    if (IsRefusedComponent(component)) return std::nullopt;
    names.push_back(KeyFolderName(component));
    if (separator == std::string_view::npos) return names;
    subKeyAnsi.remove_prefix(separator + 1);
  }
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolder(const std::string& path) {
  // An existing folder counts as success, which also covers another process making it at the same
  // moment; a plain file of that name does not.
  return mkdir(path.c_str(), kFolderMode) == 0 || (errno == EEXIST && IsFolder(path));
}

// Creates every missing folder of an absolute path.
bool MakeFolders(const std::string& path) {
  // Starts at 1 to skip the root slash: "/a/b" makes "/a" in the loop and "/a/b" after it.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (!MakeFolder(path.substr(0, slash))) return false;
  }
  return MakeFolder(path);
}

// Values file lines: escaped name, '=', type number, ':', the bytes in hex.
std::string EscapeValueName(std::string_view nameAnsi) {
  const std::string utf8 = AnsiToUtf8(nameAnsi);
  std::string escaped;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // '=' ends the name and a newline ends the line, so both must be escaped; ':' may stay, since
    // the parser looks for it only after the '='. Letter case is kept.
    if (byte == '%' || byte == '=' || IsControl(byte)) {
      AppendPercentEscape(escaped, byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> UnescapeValueName(std::string_view escaped) {
  std::string utf8;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      utf8 += escaped[i];
      continue;
    }
    // Both digits must be there: "%3" at the end fails, "%3d" gives '='.
    if (i + 2 >= escaped.size() || !IsHexDigit(escaped[i + 1]) || !IsHexDigit(escaped[i + 2])) {
      return std::nullopt;
    }
    utf8 += static_cast<char>(HexValue(escaped[i + 1]) * 16 + HexValue(escaped[i + 2]));
    i += 2;
  }
  return Utf8ToAnsi(utf8);
}

std::optional<std::vector<std::byte>> ParseHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (!IsHexDigit(hex[i]) || !IsHexDigit(hex[i + 1])) return std::nullopt;
    bytes.push_back(static_cast<std::byte>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
  }
  return bytes;
}

// Splits at the first '=' and the first ':' after it: "Size=4:0a000000" gives the name "Size",
// type 4 and the bytes 0a 00 00 00.
std::optional<StoredValue> ParseValueLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  const std::size_t colon = line.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) return std::nullopt;
  std::optional<std::string> name = UnescapeValueName(line.substr(0, equals));
  std::uint32_t type = 0;
  const std::string_view typeText = line.substr(equals + 1, colon - equals - 1);
  const auto [end, error] =
      std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
  std::optional<std::vector<std::byte>> data = ParseHex(line.substr(colon + 1));
  // The number must fill its whole field and fit 32 bits, so "4x", "-1" and "4294967296" are all
  // refused.
  if (!name || typeText.empty() || error != std::errc() ||
      end != typeText.data() + typeText.size() || !data) {
    return std::nullopt;
  }
  return StoredValue{std::move(*name), type, std::move(*data)};
}

// Empty when the text is not a values file this module wrote.
std::optional<std::vector<StoredValue>> ParseValues(std::string_view text) {
  if (text.substr(0, kValuesHeader.size()) != kValuesHeader) return std::nullopt;
  text.remove_prefix(kValuesHeader.size());
  std::vector<StoredValue> values;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;  // a cut-off last line
    std::optional<StoredValue> value = ParseValueLine(text.substr(0, newline));
    // One bad line fails the whole file; skipping it would let the next SetValue save the list
    // without it.
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
    text.remove_prefix(newline + 1);
  }
  return values;
}

std::string SerializeValues(const std::vector<StoredValue>& values) {
  std::string text(kValuesHeader);
  for (const StoredValue& value : values) {
    text += EscapeValueName(value.nameAnsi);
    text += '=';
    text += std::to_string(value.type);
    text += ':';
    for (const std::byte byte : value.data) {
      text += kHexDigits[std::to_integer<unsigned>(byte) >> 4];
      text += kHexDigits[std::to_integer<unsigned>(byte) & 0x0F];
    }
    text += '\n';
  }
  return text;
}

// The key's values; an empty list when it has none yet, empty when they cannot be read.
std::optional<std::vector<StoredValue>> LoadValues(const std::string& folder) {
  std::string text;
  switch (ReadWholeFile(folder + kValuesFile, text)) {
    case FileReadResult::Missing:
      return std::vector<StoredValue>{};
    case FileReadResult::Failed:
      return std::nullopt;
    case FileReadResult::Ok:
      break;
  }
  return ParseValues(text);
}

// Returns a pointer into the list, good only until the list grows or goes away.
StoredValue* FindValue(std::vector<StoredValue>& values, std::string_view nameAnsi) {
  const std::string wanted = FoldCase(nameAnsi);
  for (StoredValue& value : values) {
    if (FoldCase(value.nameAnsi) == wanted) return &value;
  }
  return nullptr;
}

std::optional<std::string> KeyFolder(std::string_view subKeyAnsi, bool create) {
  const std::optional<std::vector<std::string>> names = KeyFolderNames(subKeyAnsi);
  std::optional<std::string> folder = StoreRoot();
  if (!names || !folder) return std::nullopt;
  // The path was checked above, so a refused one leaves no folders behind.
  if (create && !MakeFolders(*folder)) return std::nullopt;
  for (const std::string& name : *names) {
    *folder += '/';
    *folder += name;
    if (create ? !MakeFolder(*folder) : !IsFolder(*folder)) return std::nullopt;
  }
  return folder;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::CreateCurrentUser(std::string_view subKeyAnsi) {
  std::optional<std::string> folder = KeyFolder(subKeyAnsi, true);
  if (!folder) return std::nullopt;
  return RegistryKey(std::move(*folder), RegistryAccess::ReadWrite);
}

std::optional<RegistryKey> RegistryKey::OpenCurrentUser(std::string_view subKeyAnsi,
                                                        RegistryAccess access) {
  std::optional<std::string> folder = KeyFolder(subKeyAnsi, false);
  if (!folder) return std::nullopt;
  if (access == RegistryAccess::ReadWrite && ::access(folder->c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  return RegistryKey(std::move(*folder), access);
}

bool RegistryKey::SetValue(std::string_view nameAnsi, RegistryValueType type,
                           std::span<const std::byte> data) {
  if (access_ != RegistryAccess::ReadWrite || nameAnsi.find('\0') != std::string_view::npos) {
    return false;
  }
  // Held from the load to the end of the save. Without it two writers could load the same old
  // list, and the later save would drop the value the earlier one had set.
  const FolderLock lock(folder_);
  std::optional<std::vector<StoredValue>> values = LoadValues(folder_);
  if (!values) return false;
  StoredValue* value = FindValue(*values, nameAnsi);
  // A new entry starts with type 0 and no bytes, and the lines below fill it in; an existing one
  // keeps the spelling of its stored name.
  if (value == nullptr) value = &values->emplace_back(StoredValue{std::string(nameAnsi), 0, {}});
  value->type = static_cast<std::uint32_t>(type);
  value->data.assign(data.begin(), data.end());
  return static_cast<bool>(SaveFile(folder_ + kValuesFile, SerializeValues(*values), kFileMode));
}

bool RegistryKey::SetInt32(std::string_view nameAnsi, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Built with shifts, so the stored order does not depend on the machine: -2 is 0xFFFFFFFE and is
  // stored as fe ff ff ff.
  const std::byte littleEndian[4] = {
      static_cast<std::byte>(bits), static_cast<std::byte>(bits >> 8),
      static_cast<std::byte>(bits >> 16), static_cast<std::byte>(bits >> 24)};
  return SetValue(nameAnsi, RegistryValueType::Dword, littleEndian);
}

// Takes no lock, as SaveFile puts a new values file in place whole; each call reads the file again
// and so sees writes made through other key objects.
std::optional<RegistryValue> RegistryKey::QueryValue(std::string_view nameAnsi) const {
  std::optional<std::vector<StoredValue>> values = LoadValues(folder_);
  if (!values) return std::nullopt;
  StoredValue* value = FindValue(*values, nameAnsi);
  if (value == nullptr) return std::nullopt;
  return RegistryValue{static_cast<RegistryValueType>(value->type), std::move(value->data)};
}

std::optional<std::size_t> RegistryKey::QueryValueInto(std::string_view nameAnsi,
                                                       std::span<std::byte> buffer) const {
  const std::optional<RegistryValue> value = QueryValue(nameAnsi);
  // Checked before the copy, so a 4-byte value and a 2-byte buffer leave the buffer alone. A value
  // of no bytes answers 0, which is not the same as empty.
  if (!value || value->data.size() > buffer.size()) return std::nullopt;
  std::copy(value->data.begin(), value->data.end(), buffer.begin());
  return value->data.size();
}

}  // namespace os
