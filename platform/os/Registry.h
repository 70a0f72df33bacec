#pragma once

// The per-user registry: a tree of keys below the current user's root, each holding named,
// typed values of raw bytes.
//
// Key paths and value names are ANSI texts, as the system holds them; this module converts them
// to UTF-8 for the file system. Keys are separated by a backslash ("Software\Firm\Tool"); key and
// value names compare without regard to letter case, as the classic registry does. A key path is
// refused (the call fails) when it is empty, starts or ends with a backslash, has an empty, "."
// or ".." component, or contains '/' or NUL, so a path taken from program settings cannot reach
// outside the store.
//
// The store lives below $XDG_CONFIG_HOME (or ~/.config when that is unset or not absolute) in
// znflow/registry/: one folder per key with one values file each, replaced atomically on every
// write, so a crash or a full disk leaves either the old or the new values, never a mixture.
// A values file that cannot be parsed makes reads of that key fail and writes refuse to touch it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// The classic value type numbers; the store keeps the number but does not interpret it.
enum class RegistryValueType : std::uint32_t {
  None = 0,
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,  // 4-byte little-endian integer
  MultiString = 7,
  Qword = 11,
};

enum class RegistryAccess { Read, ReadWrite };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::None;
  std::vector<std::byte> data;
};

// An open key. Closing is destruction; the values live in the store, not in the object, so two
// objects for the same key see each other's writes.
class RegistryKey {
 public:
  // Create the key below the current user's root (with every missing parent) or open it when it
  // exists, with read and write access. Empty when the path is refused or the store cannot be
  // created.
  static std::optional<RegistryKey> CreateCurrentUser(std::string_view subKeyAnsi);

  // Open an existing key below the current user's root. Empty when it does not exist or the path
  // is refused.
  static std::optional<RegistryKey> OpenCurrentUser(std::string_view subKeyAnsi,
                                                    RegistryAccess access = RegistryAccess::Read);

  // Create or replace a value. False when the key was opened for reading only, the name holds
  // NUL, or the store cannot be written (the old values are then kept).
  bool SetValue(std::string_view nameAnsi, RegistryValueType type, std::span<const std::byte> data);
  // A Dword value holding the 4 bytes of `value`.
  bool SetInt32(std::string_view nameAnsi, std::int32_t value);

  // The whole value; empty when it is missing or the key cannot be read.
  std::optional<RegistryValue> QueryValue(std::string_view nameAnsi) const;

  // The classic query into a caller's buffer: copies the value's bytes to the start of `buffer`
  // and returns how many there were; the rest of the buffer is left as it was. Empty (and the
  // buffer untouched) when the value is missing or longer than the buffer. The type is not
  // checked.
  std::optional<std::size_t> QueryValueInto(std::string_view nameAnsi,
                                            std::span<std::byte> buffer) const;

  // The key's folder in the store (UTF-8), for diagnostics and tests.
  const std::string& StorePath() const { return folder_; }

 private:
  RegistryKey(std::string folder, RegistryAccess access)
      : folder_(std::move(folder)), access_(access) {}

  std::string folder_;
  RegistryAccess access_;
};

}  // namespace os
