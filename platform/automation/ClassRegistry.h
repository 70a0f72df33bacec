// The class registry: text files that map ProgIDs to servers.
//
// Two files are read on every lookup, the per-user one first so that its
// entries override the shipped ones:
//   $XDG_CONFIG_HOME/znflow/classes.reg   (default ~/.config/znflow/classes.reg)
//   <folder of the running executable>/classes.reg
// One entry per line, fields separated by blanks or tabs:
//   <ProgID> local <path of the server executable, rest of the line>
//   <ProgID> inproc <name of a factory registered with RegisterClassFactory>
// A relative executable path resolves against the folder of the file that
// names it. ProgIDs compare without regard to case. Blank lines and lines
// starting with '#' are ignored; so are malformed lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/Activation.h"

namespace zn::automation {

inline constexpr std::string_view kClassRegistryFileName = "classes.reg";

std::string UserClassRegistryPath();
std::string ProgramClassRegistryPath();

// The entry for `progId` in one registry file's text; `folder` (with a
// trailing '/') resolves relative executable paths.
std::optional<CLSID> FindClassEntry(std::string_view fileText, std::u16string_view progId,
                                    std::string_view folder);

// Both files, per-user first.
std::optional<CLSID> LookupClass(std::u16string_view progId);

}  // namespace zn::automation
