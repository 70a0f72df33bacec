// Our pages against LibreOffice's, document by document of the corpus: the
// same page count, LibreOffice's words found in our PDF on the same page
// within 3 pt of their left and top edges, and the long straight lines (table
// and paragraph borders) of both within 1 pt of each other. Each document must
// reach at least the figures recorded for it in figures.txt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "docserver/output/PdfWriter.h"
#include "docserver/rtf/RtfDocument.h"
#include "tests/apps/Processes.h"
#include "tests/docserver/layout_corpus/PdfPages.h"

namespace zn::layoutcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kWordTolerance = 3.0;  // points
constexpr int kLineTolerance = 1;       // pixels at 72 dpi, that is points
constexpr int kMinLineLength = 20;      // points; shorter dark runs are glyph strokes
// A first start builds the profile and takes a while, more so under load.
constexpr auto kOfficePatience = 240s;
// Figures are recorded to three decimals.
constexpr double kRecordedPrecision = 0.0005;

const fs::path kCorpus = ZN_LAYOUT_CORPUS;

struct Figures {
  double words = 0;  // fraction of LibreOffice's words matched
  bool pagesEqual = false;
  std::optional<double> borders;  // none when neither rendering has lines
};

std::vector<std::string> CorpusDocuments() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".rtf") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, Figures> RecordedFigures() {
  std::map<std::string, Figures> figures;
  std::ifstream in(kCorpus / "figures.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string name, borders;
    Figures recorded;
    int pages = 0;
    if (fields >> name >> recorded.words >> pages >> borders) {
      recorded.pagesEqual = pages != 0;
      if (borders != "-") recorded.borders = std::stod(borders);
      figures[name] = recorded;
    }
  }
  return figures;
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "zn-layout-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// LibreOffice names its profile by a URL; percent-encode all but the plainest bytes.
std::string FileUrl(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

bool OfficeInstalled() {
  return apps_e2e::RunToEnd({.args = {"soffice", "--version"}}, 60s).exitCode == 0;
}

// LibreOffice's PDF of `document`, made with a profile and a home of its own
// so that conversions run in parallel and as root without a home.
std::optional<fs::path> OfficePdf(const fs::path& document, const fs::path& work,
                                  std::string& log) {
  const fs::path copy = work / "document.rtf";
  fs::copy_file(document, copy);
  const apps_e2e::RunResult run = apps_e2e::RunToEnd(
      {.args = {"soffice", "-env:UserInstallation=" + FileUrl(work / "profile"), "--headless",
                "--norestore", "--convert-to", "pdf", "--outdir", (work / "office").string(),
                copy.string()},
       .env = apps_e2e::EnvironmentWith({"HOME"}, {"HOME=" + (work / "home").string()})},
      kOfficePatience);
  const fs::path pdf = work / "office" / "document.pdf";
  if (run.exitCode != 0 || !fs::exists(pdf)) {
    log += "soffice: " + run.output;
    return std::nullopt;
  }
  return pdf;
}

fs::path OurPdf(const fs::path& document, const fs::path& work) {
  const fs::path pdf = work / "ours.pdf";
  output::WritePdf(rtf::Document::Load(document.string()), pdf.string());
  return pdf;
}

// Office's words found among ours on the same page, each of ours used once.
std::size_t MatchedWords(const PageWords& office, const PageWords& ours) {
  std::multimap<std::string, const Word*> byText;
  for (const Word& word : ours.words) byText.emplace(word.text, &word);
  std::size_t matched = 0;
  for (const Word& word : office.words) {
    auto [first, last] = byText.equal_range(word.text);
    for (auto it = first; it != last; ++it) {
      if (std::abs(it->second->left - word.left) <= kWordTolerance &&
          std::abs(it->second->top - word.top) <= kWordTolerance) {
        ++matched;
        byText.erase(it);
        break;
      }
    }
  }
  return matched;
}

// Pixels of `lines` (one orientation) that `other` has within the tolerance.
std::size_t Covered(const std::vector<bool>& lines, const std::vector<bool>& other, int width,
                    int height, int otherWidth, int otherHeight) {
  std::size_t covered = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!lines[std::size_t(y) * width + x]) continue;
      bool found = false;
      for (int dy = -kLineTolerance; dy <= kLineTolerance && !found; ++dy) {
        for (int dx = -kLineTolerance; dx <= kLineTolerance && !found; ++dx) {
          const int ox = x + dx, oy = y + dy;
          found = ox >= 0 && oy >= 0 && ox < otherWidth && oy < otherHeight &&
                  other[std::size_t(oy) * otherWidth + ox];
        }
      }
      covered += found;
    }
  }
  return covered;
}

std::size_t CoveredBy(const LineMask& lines, const LineMask& other) {
  return Covered(lines.horizontal, other.horizontal, lines.width, lines.height, other.width,
                 other.height) +
         Covered(lines.vertical, other.vertical, lines.width, lines.height, other.width,
                 other.height);
}

struct Comparison {
  std::size_t officePages = 0, ourPages = 0;
  std::size_t officeWords = 0, matchedWords = 0;
  std::size_t officeLines = 0, officeLinesCovered = 0;
  std::size_t ourLines = 0, ourLinesCovered = 0;

  Figures Reached() const {
    Figures figures;
    figures.pagesEqual = officePages == ourPages;
    figures.words = officeWords == 0 ? 1.0 : double(matchedWords) / double(officeWords);
    // Lines must agree both ways: each rendering's lines found in the other.
    if (officeLines + ourLines > 0) {
      const double found = officeLines == 0 ? 0.0 : double(officeLinesCovered) / officeLines;
      const double kept = ourLines == 0 ? 0.0 : double(ourLinesCovered) / ourLines;
      figures.borders = std::min(found, kept);
    }
    return figures;
  }
};

std::string Percent(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", fraction * 100);
  return text;
}

std::string FigureText(const std::optional<double>& fraction) {
  return fraction ? Percent(*fraction) : std::string("    -  ");
}

// One row of the corpus table; run by hand, the rows of all documents line up.
void PrintRow(const std::string& name, const Comparison& c, const Figures& reached,
              const std::optional<Figures>& recorded) {
  static bool headerPrinted = false;
  if (!std::exchange(headerPrinted, true)) {
    std::printf("%-24s %-11s %-6s %-17s %-8s %s\n", "document", "pages(LO)", "equal",
                "words matched", "borders", "recorded: words pages borders");
  }
  const std::string pages = std::to_string(c.ourPages) + "(" + std::to_string(c.officePages) + ")";
  const std::string words = std::to_string(c.matchedWords) + "/" + std::to_string(c.officeWords) +
                            " " + Percent(reached.words);
  std::string before = "none";
  if (recorded) {
    before = Percent(recorded->words) + " " + (recorded->pagesEqual ? "1" : "0") + " " +
             FigureText(recorded->borders);
  }
  std::printf("%-24s %-11s %-6s %-17s %-8s %s\n", name.c_str(), pages.c_str(),
              reached.pagesEqual ? "yes" : "no", words.c_str(), FigureText(reached.borders).c_str(),
              before.c_str());
  std::fflush(stdout);
}

// The line figures.txt would hold for what was reached, figures rounded down.
std::string FiguresLine(const std::string& name, const Figures& reached) {
  char line[128];
  const auto down = [](double value) { return std::floor(value * 1000) / 1000; };
  if (reached.borders) {
    std::snprintf(line, sizeof line, "%s %.3f %d %.3f", name.c_str(), down(reached.words),
                  reached.pagesEqual ? 1 : 0, down(*reached.borders));
  } else {
    std::snprintf(line, sizeof line, "%s %.3f %d -", name.c_str(), down(reached.words),
                  reached.pagesEqual ? 1 : 0);
  }
  return line;
}

// Both PDFs are kept in $ZN_LAYOUT_COMPARISON_OUT when it is set, to be looked at.
void KeepForInspection(const std::string& name, const fs::path& ours, const fs::path& office) {
  const char* folder = std::getenv("ZN_LAYOUT_COMPARISON_OUT");
  if (!folder || !*folder) return;
  const fs::path stem = fs::path(folder) / fs::path(name).stem();
  fs::create_directories(folder);
  fs::copy_file(ours, stem.string() + ".ours.pdf", fs::copy_options::overwrite_existing);
  fs::copy_file(office, stem.string() + ".office.pdf", fs::copy_options::overwrite_existing);
}

Comparison Compare(const std::vector<PageWords>& officeWords,
                   const std::vector<PageWords>& ourWords,
                   const std::vector<GreyImage>& officeImages,
                   const std::vector<GreyImage>& ourImages) {
  Comparison c;
  c.officePages = officeWords.size();
  c.ourPages = ourWords.size();
  for (std::size_t page = 0; page < officeWords.size(); ++page) {
    c.officeWords += officeWords[page].words.size();
    if (page < ourWords.size()) c.matchedWords += MatchedWords(officeWords[page], ourWords[page]);
  }
  const std::size_t pages = std::max(officeImages.size(), ourImages.size());
  for (std::size_t page = 0; page < pages; ++page) {
    const LineMask none;
    const LineMask office =
        page < officeImages.size() ? LinesOf(officeImages[page], kMinLineLength) : none;
    const LineMask ours = page < ourImages.size() ? LinesOf(ourImages[page], kMinLineLength) : none;
    const std::size_t officeCount = office.Count(), ourCount = ours.Count();
    c.officeLines += officeCount;
    c.ourLines += ourCount;
    // Pages of text only (most of a long document's) have nothing to cover.
    if (officeCount > 0) c.officeLinesCovered += CoveredBy(office, ours);
    if (ourCount > 0) c.ourLinesCovered += CoveredBy(ours, office);
  }
  return c;
}

class LayoutComparison : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!OfficeInstalled())
      GTEST_SKIP() << "soffice is not installed (Debian: libreoffice-writer-nogui)";
  }
};

TEST_P(LayoutComparison, ReachesItsRecordedFigures) {
  const std::string name = GetParam();
  const TemporaryFolder work;
  ASSERT_FALSE(work.path().empty());
  std::string log;
  const fs::path document = kCorpus / name;
  const std::optional<fs::path> officePdf = OfficePdf(document, work.path(), log);
  ASSERT_TRUE(officePdf) << log;
  const fs::path ourPdf = OurPdf(document, work.path());
  KeepForInspection(name, ourPdf, *officePdf);

  const auto officeWords = ReadWords(*officePdf, log);
  const auto ourWords = ReadWords(ourPdf, log);
  const auto officeImages = RenderPages(*officePdf, work.path() / "office-pages", log);
  const auto ourImages = RenderPages(ourPdf, work.path() / "our-pages", log);
  ASSERT_TRUE(officeWords && ourWords && officeImages && ourImages) << log;

  const Comparison comparison = Compare(*officeWords, *ourWords, *officeImages, *ourImages);
  const Figures reached = comparison.Reached();
  const std::map<std::string, Figures> figures = RecordedFigures();
  const auto found = figures.find(name);
  const std::optional<Figures> recorded =
      found == figures.end() ? std::nullopt : std::optional<Figures>(found->second);
  PrintRow(name, comparison, reached, recorded);
  std::printf("figures.txt line for what was reached: %s\n", FiguresLine(name, reached).c_str());

  ASSERT_TRUE(recorded) << name << " has no line in figures.txt; what it reached:\n"
                        << FiguresLine(name, reached);
  EXPECT_GE(reached.words, recorded->words - kRecordedPrecision)
      << "fewer of LibreOffice's words in place than recorded; reached: "
      << FiguresLine(name, reached);
  if (recorded->pagesEqual) {
    EXPECT_TRUE(reached.pagesEqual) << "the page count no longer agrees";
  }
  if (recorded->borders) {
    ASSERT_TRUE(reached.borders) << "no lines drawn where lines were recorded";
    EXPECT_GE(*reached.borders, *recorded->borders - kRecordedPrecision)
        << "fewer lines in agreement than recorded; reached: " << FiguresLine(name, reached);
  }
}

std::string TestNameOf(const testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, LayoutComparison, testing::ValuesIn(CorpusDocuments()),
                         TestNameOf);

// Every recorded figure belongs to a document that is still in the corpus.
TEST(LayoutCorpus, EveryRecordedFigureHasItsDocument) {
  const std::vector<std::string> documents = CorpusDocuments();
  for (const auto& [name, figures] : RecordedFigures()) {
    EXPECT_NE(std::find(documents.begin(), documents.end(), name), documents.end()) << name;
  }
}

}  // namespace
}  // namespace zn::layoutcheck
