#pragma once

// Profile (INI) files with the classic private-profile semantics.
//
// A file holds sections ("[name]") of "key=value" lines. Section and key names compare without
// regard to letter case and without surrounding blanks; a section name ends at the line's last
// ']'. A value is read without surrounding blanks and without one pair of enclosing quotes
// (double or single). Of sections or keys that appear twice, the first counts. Lines starting with
// ';' are comments. Lines the routines do not understand are kept as they are when the file is
// rewritten.
//
// Every text, the file name included, is in the ANSI code page; this module converts the file
// name to UTF-8 for the file system and keeps the file's contents in ANSI bytes. A relative file
// name resolves against the current directory; a backslash in it separates folders, as '/' does.

#include <string>
#include <string_view>

namespace os {

// The value of `key` in `section`, or `defaultValue` when the file, the section or the key is
// missing.
std::string ProfileReadString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view fileAnsi);

// The value read as a decimal integer: optional blanks, an optional sign, then digits; anything
// after the digits is ignored, and a value too big for 32 bits wraps around. `defaultValue` when
// the file, the section or the key is missing, or when the value does not start with digits.
int ProfileReadInt(std::string_view section, std::string_view key, int defaultValue,
                   std::string_view fileAnsi);

// Set `key` in `section` to `value`: an existing key is replaced in place, a new key is added at
// the end of its section, a new section at the end of the file, and the file is created when
// missing (its folder is not). Blanks around the section and key names are dropped; the value is
// written as given. The file is replaced atomically. False, with the file unchanged, when it
// cannot be written or when a name or the value would not read back (a line break or NUL
// anywhere, an empty section or key, '=' in the key, a key starting with '[' or ';').
bool ProfileWriteString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileAnsi);

}  // namespace os
