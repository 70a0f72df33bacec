/*
 * Turns RTF documents into plain text by running LibreOffice once over numbered copies in a
 * temporary folder, which also holds its profile and its output. ConvertToText fills the result's
 * texts only when the whole run succeeded and each output file could be read; the folder is
 * removed on every way out.
 */
#include "tests/apps/OfficeText.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tests/apps/Processes.h"

namespace zn::apps_e2e {
namespace {

// A first start builds the profile and takes a while, more so under load.
constexpr auto kOfficePatience = 240s;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string whole = text.str();
  if (whole.starts_with(kByteOrderMark)) whole.erase(0, kByteOrderMark.size());
  return whole;
}

// The profile is named by a URL; percent-encode all but the plainest bytes.
std::string FileUrl(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
      url += static_cast<char>(c);
    } else {
      // Other bytes become two hex digits: a space, 0x20, gives 2 and 0, so "%20". The unsigned
      // type keeps bytes above 0x7F from indexing below kHex.
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zn-office-XXXXXX").string();
    // mkdtemp writes the final name into the pattern itself. If it fails, path_ stays empty, which
    // ConvertToText checks and which keeps the destructor from removing anything.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

bool OfficeInstalled() {
  return RunToEnd({.args = {"soffice", "--version"}}, 60s).exitCode == 0;
}

OfficeTexts ConvertToText(const std::vector<std::filesystem::path>& documents) {
  OfficeTexts result;
  const WorkFolder work;
  if (work.path().empty()) return result;
  Command convert{.args = {"soffice", "-env:UserInstallation=" + FileUrl(work.path() / "profile"),
                           "--headless", "--norestore", "--convert-to", "txt:Text", "--outdir",
                           (work.path() / "text").string()}};
  std::error_code error;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // The index keeps documents with the same file name apart and ties output to input:
    // documents[1] becomes document1.rtf, then document1.txt, then texts[1].
    const std::filesystem::path copy = work.path() / ("document" + std::to_string(i) + ".rtf");
    if (!std::filesystem::copy_file(documents[i], copy, error)) {
      result.log = "cannot copy " + documents[i].string() + ": " + error.message();
      return result;
    }
    convert.args.push_back(copy.string());
  }
  const RunResult run = RunToEnd(convert, kOfficePatience);
  result.log = run.output;
  // An empty exit code also differs from 0, so a run without one is a failure too, with its output
  // kept in the log.
  if (run.exitCode != 0) return result;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto text = ReadText(work.path() / "text" / ("document" + std::to_string(i) + ".txt"));
    // One unreadable output fails the whole conversion; the texts gathered so far are dropped, so
    // callers never get a shortened list.
    if (!text) return result;
    texts.push_back(*text);
  }
  result.texts = std::move(texts);
  return result;
}

}  // namespace zn::apps_e2e
