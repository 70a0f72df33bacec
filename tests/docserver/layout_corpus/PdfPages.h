// What two renderings of a document are compared by: the words of each page
// with their boxes (from pdftotext -bbox) and the long straight dark lines of
// each page (from pdftoppm at 72 dpi, one pixel per point).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zn::layoutcheck {

struct Word {
  std::string text;                                 // UTF-8
  double left = 0, top = 0, right = 0, bottom = 0;  // points from the page's top left
};

struct PageWords {
  double width = 0, height = 0;
  std::vector<Word> words;
};

// The pages of `pdf` with their words; nothing when pdftotext fails.
std::optional<std::vector<PageWords>> ReadWords(const std::filesystem::path& pdf, std::string& log);

// One page as a grey image, one byte per pixel, 0 black.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  bool Dark(int x, int y) const;
};

// Every page of `pdf` rendered at 72 dpi into `folder`; nothing on failure.
std::optional<std::vector<GreyImage>> RenderPages(const std::filesystem::path& pdf,
                                                  const std::filesystem::path& folder,
                                                  std::string& log);

// The pixels of thin straight dark lines at least `minLength` long, as a
// mask the size of the image: horizontal ones and vertical ones.
struct LineMask {
  int width = 0, height = 0;
  std::vector<bool> horizontal, vertical;
  std::size_t Count() const;
};
LineMask LinesOf(const GreyImage& image, int minLength);

}  // namespace zn::layoutcheck
