// Fonts found through fontconfig (via pango) and words shaped with HarfBuzz.
// Shaping happens at one em and is scaled to the size drawn, so a word is
// shaped once per face whatever its sizes; metrics are unhinted, as a
// printed page needs them. The usual office fonts are mapped to their
// metric-compatible substitutes so lines break where office programs break
// them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _PangoFontMap;
struct _PangoContext;
struct hb_font_t;
struct hb_buffer_t;

namespace zn::layout {

struct FontFace {
  hb_font_t* hb = nullptr;  // scaled to units per em
  cairo_font_face_t* cairo = nullptr;
  double unitsPerEm = 1000;
  // Per point of size.
  double ascent = 0.9;
  double descent = 0.2;
  double lineGap = 0;              // leading office programs add to a line, above its ascent
  double underlinePosition = 0.1;  // below the baseline
  double underlineThickness = 0.05;
  double strikePosition = 0.25;  // above the baseline
};

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  float x = 0;  // per point of size, from the start of the word
  const FontFace* face = nullptr;
  std::uint32_t cluster = 0;  // the byte of the word's text its characters start at
};

struct ShapedWord {
  std::vector<ShapedGlyph> glyphs;
  double width = 0;  // per point of size
  std::string text;
  // Some glyph stands for several characters (a ligature such as "tt"),
  // which a PDF reader cannot tell from the glyph alone.
  bool ligated = false;
};

struct FaceRequest {
  std::string family;   // as the document names it
  std::string generic;  // "roman", "swiss", "modern", ... from the font table
  bool bold = false;
  bool italic = false;
};

class TextShaper {
 public:
  TextShaper();
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  const FontFace& Face(const FaceRequest& request);
  // Shapes one word (no breaks inside) in `face`, falling back to other
  // fonts for characters it lacks. The result stays valid until TrimCache.
  const ShapedWord& Shape(const FontFace& face, std::string_view utf8);
  // Bounds the memory of shaped words; callers copy what they keep.
  void TrimCache();
  // What the font's kerning adds (per point of size) between the end of a
  // word and a following space and between that space and the next word:
  // office programs shape the spaces with the words around them, so "P "
  // comes out narrower than "P" and " " apart. Words are shaped alone.
  double SpaceKerning(const FontFace& face, char32_t before, char32_t after);

  // The family the document's name resolves to (for tests).
  static std::string ResolveFamily(const FaceRequest& request);

  // The bidirectional embedding level of each character of a paragraph's
  // text (odd: right to left) for the given base direction.
  static std::vector<std::uint8_t> EmbeddingLevels(std::string_view utf8, bool rightToLeft);
  // Whether the text holds a character of a right-to-left script.
  static bool HasRightToLeft(std::string_view utf8);

 private:
  const FontFace* LoadFace(const std::string& family, bool bold, bool italic);
  const FontFace* FallbackFor(const FontFace& face, char32_t c);
  void ShapeRun(const FontFace& face, std::string_view utf8, std::size_t offset, double& pen,
                ShapedWord& out);

  _PangoFontMap* fontMap_ = nullptr;
  _PangoContext* context_ = nullptr;
  hb_buffer_t* buffer_ = nullptr;
  std::vector<std::unique_ptr<FontFace>> faces_;
  double ShapedWidth(const FontFace& face, std::u32string_view text);
  std::unordered_map<std::uint64_t, const FontFace*> fallbacks_;
  struct KerningKey {
    const FontFace* face;
    char32_t before, after;
    bool operator==(const KerningKey&) const = default;
  };
  struct KerningKeyHash {
    std::size_t operator()(const KerningKey& key) const;
  };
  std::unordered_map<KerningKey, double, KerningKeyHash> spaceKerning_;
  struct WordKey {
    const FontFace* face;
    std::string_view text;  // into the entry's ShapedWord
    bool operator==(const WordKey&) const = default;
  };
  struct WordKeyHash {
    std::size_t operator()(const WordKey& key) const;
  };
  std::unordered_map<WordKey, std::unique_ptr<ShapedWord>, WordKeyHash> words_;
  struct FaceKey {
    std::string family, generic;
    bool bold, italic;
    bool operator==(const FaceKey&) const = default;
  };
  struct FaceKeyHash {
    std::size_t operator()(const FaceKey& key) const;
  };
  std::unordered_map<FaceKey, const FontFace*, FaceKeyHash> facesByKey_;
};

}  // namespace zn::layout
