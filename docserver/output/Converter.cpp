/*
 * Turns command-line arguments into PDF or PNG files, one input at a time. RunConverter has the
 * arguments parsed into a Request; ConvertOne then loads an input, lays it out, makes the output
 * folder and writes the result. Arguments that cannot be followed end the run before an input is
 * opened, while an input that fails throws, is reported and lets the next one start.
 */
#include "docserver/output/Converter.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "docserver/layout/DocumentLayout.h"
#include "docserver/output/PageImage.h"
#include "docserver/output/PdfWriter.h"
#include "docserver/rtf/RtfDocument.h"

namespace zn::output {
namespace {

constexpr std::string_view kConvertTo = "--convert-to";
constexpr std::string_view kOutDir = "--outdir";
constexpr std::string_view kUsage =
    "usage: zn_docserver --convert-to pdf|png [--outdir DIR] FILE...\n";

enum class Format { Pdf, Png };

struct Request {
  // Not a default for the user: ParseRequest refuses a command line without --convert-to.
  Format format = Format::Pdf;
  std::string outdir = ".";
  std::vector<std::string> files;
};

// The value of an option given as "--name value" or "--name=value".
std::optional<std::string> OptionValue(std::string_view name, int argc, char** argv, int& i) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) return std::nullopt;
    // Stepping `i` here keeps the caller's loop from reading the value again as a file name.
    return std::string(argv[++i]);
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
    return std::string(arg.substr(name.size() + 1));
  return std::nullopt;
}

// The test for '=' keeps a longer word such as "--outdirs" from passing as "--outdir".
bool IsOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                         arg[name.size()] == '=');
}

// Parses the command line; writes why it cannot to `errors` and answers
// nothing when it is not one this converter follows.
std::optional<Request> ParseRequest(int argc, char** argv, std::ostream& errors) {
  Request request;
  bool haveFormat = false;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After a bare "--" each argument is a file, even one that starts with a dash.
    if (!onlyFiles && arg == "--") {
      onlyFiles = true;
    } else if (!onlyFiles && IsOption(arg, kConvertTo)) {
      const std::optional<std::string> value = OptionValue(kConvertTo, argc, argv, i);
      // A missing value equals neither string, so it reaches the same error as a wrong one.
      if (value == "pdf") {
        request.format = Format::Pdf;
      } else if (value == "png") {
        request.format = Format::Png;
      } else {
        errors << "zn_docserver: --convert-to takes pdf or png.\n" << kUsage;
        return std::nullopt;
      }
      haveFormat = true;
    } else if (!onlyFiles && IsOption(arg, kOutDir)) {
      const std::optional<std::string> value = OptionValue(kOutDir, argc, argv, i);
      // "--outdir=" gives an empty string rather than nothing. It is refused too, because
      // OutputBase looks at the folder's last character.
      if (!value || value->empty()) {
        errors << "zn_docserver: --outdir takes a folder.\n" << kUsage;
        return std::nullopt;
      }
      request.outdir = *value;
    } else if (!onlyFiles && arg.size() > 1 && arg.front() == '-') {
      errors << "zn_docserver: unknown option \"" << arg << "\".\n" << kUsage;
      return std::nullopt;
    } else {
      request.files.emplace_back(arg);
    }
  }
  if (!haveFormat || request.files.empty()) {
    errors << kUsage;
    return std::nullopt;
  }
  return request;
}

// "dir/name.rtf" -> "name": the output is named after the input's file name
// without its last extension.
std::string StemOf(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // "a.b.rtf" becomes "a.b". A dot in first place is no extension, so ".rtf" keeps its whole name
  // instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string OutputBase(const Request& request, const std::string& input) {
  std::string base = request.outdir;
  if (base.back() != '/') base += '/';
  return base + StemOf(input);
}

void WritePages(layout::DocumentLayout& layout, const std::string& base) {
  // Every page is made before the first is written, so a failure while
  // drawing leaves no pages of this document behind.
  std::vector<std::string> pages;
  for (std::size_t page = 0; page < layout.PageCount(); ++page)
    pages.push_back(PagePng(layout, page, kScreenDpi));
  std::vector<std::string> written;
  try {
    for (std::size_t page = 0; page < pages.size(); ++page) {
      const std::string path = base + "-" + std::to_string(page + 1) + ".png";
      SaveOrThrow(path, pages[page]);
      // Recorded only once the save has returned, so the cleanup below removes just the pages this
      // call has finished writing.
      written.push_back(path);
    }
  } catch (...) {
    for (const std::string& path : written) ::unlink(path.c_str());
    throw;
  }
}

// The output folder is made when missing, as office converters make it;
// only once a document is ready to be written, so a bad input leaves none.
void MakeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code decides, not the return value, which is also false when the folder already
  // exists.
  if (error) {
    throw std::runtime_error("Cannot make the folder \"" + folder + "\": " + error.message() + ".");
  }
}

void ConvertOne(const Request& request, const std::string& input) {
  const rtf::Document document = rtf::Document::Load(input);
  layout::DocumentLayout layout(document);
  const std::string base = OutputBase(request, input);
  // Loading and layout come first, so an input that fails in either does not create the folder.
  MakeFolder(request.outdir);
  if (request.format == Format::Pdf) {
    SaveOrThrow(base + ".pdf", PdfBytes(layout));
  } else {
    WritePages(layout, base);
  }
}

}  // namespace

// Looks for the option's name alone; a missing or wrong value still counts as a conversion, so
// that ParseRequest gets to report it.
bool IsConvertCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (IsOption(argv[i], kConvertTo)) return true;
  }
  return false;
}

int RunConverter(int argc, char** argv, std::ostream& errors) {
  const std::optional<Request> request = ParseRequest(argc, argv, errors);
  if (!request) return 2;
  // Once set to 1 it stays so, whatever later inputs do.
  int status = 0;
  for (const std::string& input : request->files) {
    try {
      ConvertOne(*request, input);
    } catch (const std::exception& error) {
      errors << "zn_docserver: \"" << input << "\" was not converted: " << error.what() << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace zn::output
