#include "platform/os/ProfileFile.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/os/CodePage.h"
#include "platform/os/FileSave.h"
#include "platform/os/WholeFile.h"

namespace os {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any file the user creates

enum class LineKind { Section, Entry, Other };

// One line of a profile file as the routines understand it.
struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, without surrounding blanks
  std::string_view value;  // an entry's value, without surrounding blanks
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

ParsedLine ParseLine(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == ';') return {};
  if (text.front() == '[') {
    // The last ']' closes the name, so a name may itself hold ']'.
    const std::size_t close = text.rfind(']');
    if (close == 0 || close == std::string_view::npos) return {};
    return {LineKind::Section, Trim(text.substr(1, close - 1)), {}};
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return {};
  return {LineKind::Entry, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AnsiToLower(a[i]) != AnsiToLower(b[i])) return false;
  }
  return true;
}

// The file's lines without their line ends; `crlf` tells whether the file ends its first line
// with CR LF, which a rewrite keeps.
struct ProfileText {
  std::vector<std::string_view> lines;
  bool crlf = false;
};

ProfileText SplitLines(std::string_view contents) {
  ProfileText text;
  while (!contents.empty()) {
    const std::size_t newline = contents.find('\n');
    std::string_view line = contents.substr(0, newline);
    const bool endsWithCr =
        newline != std::string_view::npos && !line.empty() && line.back() == '\r';
    if (endsWithCr) line.remove_suffix(1);
    if (text.lines.empty()) text.crlf = endsWithCr;
    text.lines.push_back(line);
    if (newline == std::string_view::npos) break;
    contents.remove_prefix(newline + 1);
  }
  return text;
}

// Lines [begin, end) of the first section called `section`, the header excluded.
struct SectionRange {
  std::size_t header;
  std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<std::string_view>& lines,
                                        std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines[i]);
    if (parsed.kind != LineKind::Section || !SameName(parsed.name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && ParseLine(lines[end]).kind != LineKind::Section) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindEntry(const std::vector<std::string_view>& lines, SectionRange range,
                                     std::string_view key) {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const ParsedLine parsed = ParseLine(lines[i]);
    if (parsed.kind == LineKind::Entry && SameName(parsed.name, key)) return i;
  }
  return std::nullopt;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The file name for the file system: UTF-8, with the backslash as a folder separator too.
std::string FileSystemName(std::string_view fileAnsi) {
  std::string name = AnsiToUtf8(fileAnsi);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsWritableSection(std::string_view section) {
  return !section.empty() && !HasLineBreakOrNul(section);
}

// A key that reads back as the same key: not empty, no '=', and not mistaken for a section
// header or a comment.
bool IsWritableKey(std::string_view key) {
  return !key.empty() && key.front() != '[' && key.front() != ';' &&
         key.find('=') == std::string_view::npos && !HasLineBreakOrNul(key);
}

std::string JoinLines(const std::vector<std::string_view>& lines, bool crlf) {
  const std::string_view lineEnd = crlf ? "\r\n" : "\n";
  std::string joined;
  for (const std::string_view line : lines) {
    joined += line;
    joined += lineEnd;
  }
  return joined;
}

// Where a new entry goes: after the section's last line that is not blank, so the blank lines
// that part it from the next section stay where they are.
std::size_t NewEntryPosition(const std::vector<std::string_view>& lines, SectionRange range) {
  std::size_t position = range.end;
  while (position > range.header + 1 && Trim(lines[position - 1]).empty()) --position;
  return position;
}

}  // namespace

std::string ProfileReadString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view fileAnsi) {
  std::string contents;
  if (fileAnsi.empty() || ReadWholeFile(FileSystemName(fileAnsi), contents) != FileReadResult::Ok) {
    return std::string(defaultValue);
  }
  const ProfileText text = SplitLines(contents);
  const std::optional<SectionRange> range = FindSection(text.lines, Trim(section));
  if (!range) return std::string(defaultValue);
  const std::optional<std::size_t> entry = FindEntry(text.lines, *range, Trim(key));
  if (!entry) return std::string(defaultValue);
  return std::string(Unquote(ParseLine(text.lines[*entry]).value));
}

int ProfileReadInt(std::string_view section, std::string_view key, int defaultValue,
                   std::string_view fileAnsi) {
  const std::string value = ProfileReadString(section, key, {}, fileAnsi);
  std::string_view digits = Trim(value);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return defaultValue;
  // Unsigned arithmetic wraps a value too big for 32 bits instead of overflowing.
  std::uint32_t magnitude = 0;
  for (std::size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(digits[i] - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

bool ProfileWriteString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view fileAnsi) {
  section = Trim(section);
  key = Trim(key);
  if (fileAnsi.empty() || !IsWritableSection(section) || !IsWritableKey(key) ||
      HasLineBreakOrNul(value)) {
    return false;
  }
  const std::string path = FileSystemName(fileAnsi);
  const FolderLock lock(FolderOf(path));
  std::string contents;
  if (ReadWholeFile(path, contents) == FileReadResult::Failed) return false;

  ProfileText text = SplitLines(contents);
  std::vector<std::string_view>& lines = text.lines;
  const std::string newSection = "[" + std::string(section) + "]";
  std::string newEntry = std::string(key) + "=" + std::string(value);
  if (const std::optional<SectionRange> range = FindSection(lines, section)) {
    if (const std::optional<std::size_t> entry = FindEntry(lines, *range, key)) {
      // The key keeps the spelling it has in the file.
      newEntry = std::string(ParseLine(lines[*entry]).name) + "=" + std::string(value);
      lines[*entry] = newEntry;
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(NewEntryPosition(lines, *range)),
                   newEntry);
    }
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(newSection);
    lines.emplace_back(newEntry);
  }
  return static_cast<bool>(SaveFile(path, JoinLines(lines, text.crlf), kNewFileMode));
}

}  // namespace os
