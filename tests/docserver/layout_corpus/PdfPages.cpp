#include "tests/docserver/layout_corpus/PdfPages.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/apps/Processes.h"

namespace zn::layoutcheck {
namespace {

using namespace std::chrono_literals;

constexpr auto kToolPatience = 60s;
// Anti-aliased edges of a thin line are grey; anything this dark counts.
constexpr unsigned char kDarkLevel = 160;
// A line is at most this thick: a dark pixel with dark pixels this far away on
// both sides across the line and on both diagonals belongs to an area (a
// picture, a shaded glyph), not to a line. Where two lines cross, the
// diagonals are light, so a border runs on through the borders crossing it.
constexpr int kAreaReach = 3;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Unescape(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
      {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : kEntities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + plain.size()))
      text.replace(at, entity.size(), plain);
  }
  return text;
}

double Attribute(const std::string& tag, const std::string& name) {
  const std::regex value(name + "=\"([-0-9.eE+]+)\"");
  std::smatch match;
  return std::regex_search(tag, match, value) ? std::stod(match[1]) : 0.0;
}

// A binary PGM (P5) with 8-bit samples, as pdftoppm -gray writes it.
std::optional<GreyImage> ReadPgm(const std::filesystem::path& path) {
  std::istringstream in(ReadWhole(path));
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  if (magic != "P5" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
  in.get();
  GreyImage image{width, height, std::vector<unsigned char>(std::size_t(width) * height)};
  in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
  if (in.gcount() != std::streamsize(image.pixels.size())) return std::nullopt;
  return image;
}

// Marks runs of at least `minLength` pixels where `thin(i)` holds along one
// line of the image; `at(i)` is the mask index of step i.
template <class Thin, class At>
void MarkRuns(int length, int minLength, Thin thin, At at, std::vector<bool>& mask) {
  int start = -1;
  for (int i = 0; i <= length; ++i) {
    const bool on = i < length && thin(i);
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      if (i - start >= minLength)
        for (int k = start; k < i; ++k) mask[at(k)] = true;
      start = -1;
    }
  }
}

// Whether (x, y) has dark pixels at (x +- dx, y +- dy), across the line being
// followed, and on both diagonals.
bool InArea(const GreyImage& image, int x, int y, int dx, int dy) {
  const int r = kAreaReach;
  return image.Dark(x - dx, y - dy) && image.Dark(x + dx, y + dy) && image.Dark(x - r, y - r) &&
         image.Dark(x + r, y + r);
}

}  // namespace

bool GreyImage::Dark(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  return pixels[std::size_t(y) * width + x] < kDarkLevel;
}

std::size_t LineMask::Count() const {
  return std::size_t(std::count(horizontal.begin(), horizontal.end(), true) +
                     std::count(vertical.begin(), vertical.end(), true));
}

std::optional<std::vector<PageWords>> ReadWords(const std::filesystem::path& pdf,
                                                std::string& log) {
  const std::filesystem::path html = pdf.string() + ".words.html";
  const apps_e2e::RunResult run = apps_e2e::RunToEnd(
      {.args = {"pdftotext", "-bbox", pdf.string(), html.string()}}, kToolPatience);
  if (run.exitCode != 0) {
    log += "pdftotext " + pdf.string() + ": " + run.output;
    return std::nullopt;
  }
  const std::string text = ReadWhole(html);
  std::vector<PageWords> pages;
  const std::regex element(R"(<page [^>]*>|<word [^>]*>([^<]*)</word>)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
       it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    if (tag.starts_with("<page")) {
      pages.push_back({Attribute(tag, "width"), Attribute(tag, "height"), {}});
    } else if (!pages.empty()) {
      pages.back().words.push_back({Unescape((*it)[1]), Attribute(tag, "xMin"),
                                    Attribute(tag, "yMin"), Attribute(tag, "xMax"),
                                    Attribute(tag, "yMax")});
    }
  }
  return pages;
}

std::optional<std::vector<GreyImage>> RenderPages(const std::filesystem::path& pdf,
                                                  const std::filesystem::path& folder,
                                                  std::string& log) {
  std::filesystem::create_directories(folder);
  const apps_e2e::RunResult run = apps_e2e::RunToEnd(
      {.args = {"pdftoppm", "-r", "72", "-gray", pdf.string(), (folder / "page").string()}},
      kToolPatience);
  if (run.exitCode != 0) {
    log += "pdftoppm " + pdf.string() + ": " + run.output;
    return std::nullopt;
  }
  // page-1.pgm or page-01.pgm...: the number's width follows the page count.
  std::vector<std::pair<int, std::filesystem::path>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() == ".pgm" && name.starts_with("page-"))
      files.emplace_back(std::stoi(name.substr(5)), entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<GreyImage> pages;
  for (const auto& [number, path] : files) {
    std::optional<GreyImage> image = ReadPgm(path);
    if (!image) {
      log += "unreadable page image " + path.string();
      return std::nullopt;
    }
    pages.push_back(std::move(*image));
  }
  return pages;
}

LineMask LinesOf(const GreyImage& image, int minLength) {
  const int w = image.width, h = image.height;
  LineMask mask{w, h, std::vector<bool>(std::size_t(w) * h), std::vector<bool>(std::size_t(w) * h)};
  for (int y = 0; y < h; ++y) {
    MarkRuns(
        w, minLength,
        [&](int x) { return image.Dark(x, y) && !InArea(image, x, y, 0, kAreaReach); },
        [&](int x) { return std::size_t(y) * w + x; }, mask.horizontal);
  }
  for (int x = 0; x < w; ++x) {
    MarkRuns(
        h, minLength,
        [&](int y) { return image.Dark(x, y) && !InArea(image, x, y, kAreaReach, 0); },
        [&](int y) { return std::size_t(y) * w + x; }, mask.vertical);
  }
  return mask;
}

}  // namespace zn::layoutcheck
