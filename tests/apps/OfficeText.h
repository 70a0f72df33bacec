// The plain text of RTF documents as LibreOffice reads them: an opinion on
// the documents from a word processor that is not ours.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zn::apps_e2e {

bool OfficeInstalled();

struct OfficeTexts {
  std::optional<std::vector<std::string>> texts;  // UTF-8, one per document; empty on failure
  std::string log;                                // what LibreOffice said
};
// Converts copies of `documents` (RTF whatever their names) in one run of
// LibreOffice, with a private profile so that runs in parallel and as root work.
OfficeTexts ConvertToText(const std::vector<std::filesystem::path>& documents);

}  // namespace zn::apps_e2e
