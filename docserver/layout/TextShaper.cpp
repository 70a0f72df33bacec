/*
 * Finds a font face for a document's font request and turns words into positioned glyphs whose
 * measures are per point of size. Face resolves the family name and loads the face once; Shape
 * then cuts a word into pieces by the face that has each character, and ShapeRun appends each
 * piece's glyphs to one ShapedWord. Faces, fallbacks, words and space kernings are cached, and the
 * cached values point at FontFace objects that live as long as the shaper. One HarfBuzz buffer
 * serves all shaping, so a shaper must not be used by two threads at once. TrimCache drops the
 * shaped words, so it may run only when no reference returned by Shape is still in use.
 */
#include "docserver/layout/TextShaper.h"

#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace zn::layout {
namespace {

// Whether fewer glyphs start a character run than the word has characters:
// then some glyph stands for several of them.
bool IsLigated(const ShapedWord& word) {
  std::size_t characters = 0;
  // Continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters.
  for (const char c : word.text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::size_t starts = 0;
  for (std::size_t g = 0; g < word.glyphs.size(); ++g) {
    // Glyphs of one cluster stand side by side, so a changed cluster marks a new start, whether
    // the clusters rise or, in right-to-left text, fall. A "tt" drawn as one glyph gives 1 start
    // for 2 characters and counts as ligated; two glyphs with clusters 0 and 1 do not.
    starts += g == 0 || word.glyphs[g].cluster != word.glyphs[g - 1].cluster;
  }
  return starts < characters;
}

// Works byte by byte, which is enough for the table's ASCII names.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Substitute {
  std::string_view name;
  std::string_view family;
};

// Office fonts and the metric-compatible faces that stand in for them.
constexpr std::array<Substitute, 11> kSubstitutes = {{
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"cambria", "Caladea"},
    {"calibri", "Carlito"},
    {"symbol", "Liberation Serif"},  // its bullets come as Unicode characters
    {"wingdings", "Liberation Serif"},
}};

// An empty or unknown generic name, like "roman", ends at the serif face.
std::string_view GenericFamily(std::string_view generic) {
  if (generic == "swiss") return "Liberation Sans";
  if (generic == "modern") return "Liberation Mono";
  return "Liberation Serif";
}

// Does not validate: a sequence cut off by the end of the text yields its lead byte as a
// character, so non-empty input gives at least one character. Shape relies on that when it takes
// front().
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + static_cast<std::size_t>(length) > text.size()) length = 1;
    // The mask keeps the lead byte's payload bits. For C3 A9 the length is 2, the mask 0x1F leaves
    // 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      code =
          (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out += code;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Office programs space lines by the horizontal header's ascender, descender
// and line gap (the typographic values when the face asks for them), and by
// the windows ascent and descent, without a gap, only when the header has none.
void TakeLineMetrics(FontFace& face) {
  hb_position_t ascent = 0, descent = 0, gap = 0;
  // A header whose ascender and descender are both zero counts as absent, else lines set in such a
  // face would have no height.
  const bool header =
      hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascent) &&
      hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descent) &&
      (ascent != 0 || descent != 0);
  if (header) {
    hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap);
  } else {
    const bool win = hb_ot_metrics_get_position(
                         face.hb, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &ascent) &&
                     hb_ot_metrics_get_position(
                         face.hb, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT, &descent) &&
                     ascent + descent > 0;
    // With neither table usable, HarfBuzz's own extents are taken, including their gap.
    if (!win) {
      hb_font_extents_t extents{};
      hb_font_get_h_extents(face.hb, &extents);
      ascent = extents.ascender;
      descent = extents.descender;
      gap = extents.line_gap;
    }
  }
  // The font's scale is its units per em, so the values are in font units and the division gives a
  // share of the em: 1024 of 2048 units becomes 0.5. The division is in floating point because
  // unitsPerEm is a double.
  face.ascent = ascent / face.unitsPerEm;
  // The header's descender is normally negative and the windows descent positive; the absolute
  // value brings both to a positive depth below the baseline.
  face.descent = std::abs(descent) / face.unitsPerEm;
  face.lineGap = std::max(0, gap) / face.unitsPerEm;
}

// Must use the same limits as DecodeUtf8: Shape cuts a character out with this length and expects
// the decoder to read it as one.
std::size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::size_t TextShaper::WordKeyHash::operator()(const WordKey& key) const {
  return std::hash<std::string_view>()(key.text) ^ (std::hash<const void*>()(key.face) << 1);
}

std::size_t TextShaper::FaceKeyHash::operator()(const FaceKey& key) const {
  return std::hash<std::string>()(key.family) ^ (std::hash<std::string>()(key.generic) << 1) ^
         (key.bold ? 0x9e3779b9u : 0) ^ (key.italic ? 0x7f4a7c15u : 0);
}

// Sets up unhinted metrics, so that advances are not rounded to whole pixels and can be scaled to
// whatever size is drawn.
TextShaper::TextShaper() {
  fontMap_ = pango_cairo_font_map_new();
  // At 72 dots per inch one point is one device unit.
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap_), 72);
  context_ = pango_font_map_create_context(fontMap_);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  // Shared by ShapeRun and ShapedWidth, which both clear it first; glyph arrays read from it hold
  // only until the next use.
  buffer_ = hb_buffer_create();
}

TextShaper::~TextShaper() {
  // Each face owns one reference to its HarfBuzz font and one to its cairo face. The empty font
  // LoadFace may store is an inert object that HarfBuzz lets one destroy without effect.
  for (const auto& face : faces_) {
    hb_font_destroy(face->hb);
    cairo_font_face_destroy(face->cairo);
  }
  hb_buffer_destroy(buffer_);
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

std::string TextShaper::ResolveFamily(const FaceRequest& request) {
  const std::string name = Lower(request.family);
  // The whole name must match, apart from case: "Arial" becomes Liberation Sans, while "Arial
  // Black" passes through unchanged for fontconfig to find.
  for (const Substitute& substitute : kSubstitutes) {
    if (name == substitute.name) return std::string(substitute.family);
  }
  if (name.empty()) return std::string(GenericFamily(request.generic));
  return request.family;
}

// The key is the request as given, not the resolved family, so "Arial" and "Helvetica" get
// separate FontFace objects although both resolve to Liberation Sans. The reference stays good for
// the shaper's life, since TrimCache leaves faces alone.
const FontFace& TextShaper::Face(const FaceRequest& request) {
  FaceKey key{request.family, request.generic, request.bold, request.italic};
  if (const auto found = facesByKey_.find(key); found != facesByKey_.end()) {
    return *found->second;
  }
  const FontFace* face = LoadFace(ResolveFamily(request), request.bold, request.italic);
  facesByKey_.emplace(std::move(key), face);
  return *face;
}

const FontFace* TextShaper::LoadFace(const std::string& family, bool bold, bool italic) {
  PangoFontDescription* description = pango_font_description_new();
  // A family fontconfig does not know is fontconfig's to replace (Tahoma
  // becomes DejaVu Sans, Consolas DejaVu Sans Mono), as office programs on
  // this system replace it.
  pango_font_description_set_family(description, family.c_str());
  pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // The size serves only to load a font; the measures below are taken at units per em.
  pango_font_description_set_size(description, 12 * PANGO_SCALE);
  PangoFont* font = pango_font_map_load_font(fontMap_, context_, description);
  pango_font_description_free(description);
  auto face = std::make_unique<FontFace>();
  if (font != nullptr) {
    hb_font_t* pangoHb = pango_font_get_hb_font(font);
    hb_face_t* hbFace = hb_font_get_face(pangoHb);
    // Units per em is a divisor throughout, so it is kept from being zero.
    face->unitsPerEm = std::max(1u, hb_face_get_upem(hbFace));
    // A font of our own on the same face, because pango's carries the scale of the 12 point size
    // and is not ours to change.
    face->hb = hb_font_create(hbFace);
    const int upem = static_cast<int>(face->unitsPerEm);
    hb_font_set_scale(face->hb, upem, upem);
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    // The scaled font belongs to the pango font released below, so the cairo face needs a
    // reference of its own to outlive it.
    face->cairo = cairo_font_face_reference(cairo_scaled_font_get_font_face(scaled));
    TakeLineMetrics(*face);
    hb_position_t value = 0;
    if (hb_ot_metrics_get_position(face->hb, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &value)) {
      // Fonts give the offset upwards, so below the baseline it is negative, while FontFace counts
      // downwards: -217 of 2048 units becomes about 0.106. Where a lookup fails, the FontFace
      // default stays.
      face->underlinePosition = -value / face->unitsPerEm;
    }
    if (hb_ot_metrics_get_position(face->hb, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &value) &&
        value > 0) {
      face->underlineThickness = value / face->unitsPerEm;
    }
    if (hb_ot_metrics_get_position(face->hb, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &value)) {
      face->strikePosition = value / face->unitsPerEm;
    }
    g_object_unref(font);
  } else {
    // Without a font the face keeps the default metrics and has no glyphs, so Shape asks
    // FallbackFor about its characters.
    face->hb = hb_font_get_empty();
    face->cairo =
        cairo_toy_font_face_create("serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  // The vector holds pointers, so its growth does not move the FontFace objects that caches and
  // glyphs point at.
  faces_.push_back(std::move(face));
  return faces_.back().get();
}

// Returns the face that stands in for a character `face` lacks, or `face` itself when none is
// found, so the character then comes out as that face's missing glyph. Either answer is cached,
// and the search is not repeated.
const FontFace* TextShaper::FallbackFor(const FontFace& face, char32_t c) {
  const std::uint64_t key =
      (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&face)) << 21) ^ c;
  if (const auto found = fallbacks_.find(key); found != fallbacks_.end()) return found->second;
  const FontFace* chosen = &face;
  PangoFontDescription* description = pango_font_description_from_string("serif 12");
  PangoFontset* fontset =
      pango_font_map_load_fontset(fontMap_, context_, description, pango_language_get_default());
  pango_font_description_free(description);
  if (fontset != nullptr) {
    PangoFont* font = pango_fontset_get_font(fontset, c);
    if (font != nullptr) {
      PangoFontDescription* found = pango_font_describe(font);
      const char* family = pango_font_description_get_family(found);
      // Through the face cache: the characters of a word that fall back
      // alike share one face and are shaped together, in their direction.
      if (family != nullptr) chosen = &Face(FaceRequest{family, "", false, false});
      pango_font_description_free(found);
      g_object_unref(font);
    }
    g_object_unref(fontset);
  }
  fallbacks_.emplace(key, chosen);
  return chosen;
}

// Appends one piece of a word to `out`, drawn in a single face. `pen` carries the width so far
// from piece to piece, in ems, and `offset` is the piece's first byte in the word.
void TextShaper::ShapeRun(const FontFace& face, std::string_view utf8, std::size_t offset,
                          double& pen, ShapedWord& out) {
  hb_buffer_clear_contents(buffer_);
  hb_buffer_add_utf8(buffer_, utf8.data(), static_cast<int>(utf8.size()), 0,
                     static_cast<int>(utf8.size()));
  // Clearing the buffer dropped its direction and script, so they are guessed anew from each
  // piece. Right-to-left pieces come out in visual order, left to right.
  hb_buffer_guess_segment_properties(buffer_);
  hb_shape(face.hb, buffer_, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph glyph;
    glyph.glyph = infos[i].codepoint;
    glyph.x = static_cast<float>(pen + positions[i].x_offset / face.unitsPerEm);
    glyph.face = &face;
    // HarfBuzz counts clusters from the start of the piece; adding the offset makes them bytes of
    // the whole word, which IsLigated compares across pieces.
    glyph.cluster = static_cast<std::uint32_t>(offset + infos[i].cluster);
    out.glyphs.push_back(glyph);
    pen += positions[i].x_advance / face.unitsPerEm;
  }
}

std::vector<std::uint8_t> TextShaper::EmbeddingLevels(std::string_view utf8, bool rightToLeft) {
  PangoDirection base = rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
  const long count = g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size()));
  // Starts with every character at the base level, 1 or 0, which is the answer for text pango
  // cannot be given: invalid UTF-8 or more bytes than an int holds.
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(std::max(0L, count)),
                                   rightToLeft ? 1 : 0);
  if (count <= 0 || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
    return levels;
  }
  guint8* found =
      pango_log2vis_get_embedding_levels(utf8.data(), static_cast<int>(utf8.size()), &base);
  if (found != nullptr) {
    std::copy(found, found + count, levels.begin());
    g_free(found);
  }
  return levels;
}

bool TextShaper::HasRightToLeft(std::string_view utf8) {
  // By the UTF-8 bytes alone: U+0590..U+07FF lead with 0xD6..0xDF,
  // U+0800..U+08FF with 0xE0 0xA0..0xA3, the presentation forms U+FB1D..U+FDFF
  // and U+FE70..U+FEFF with 0xEF 0xAC..0xB7 and 0xEF 0xB9..0xBB.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Passes over ASCII and also over continuation bytes, which are below 0xC0, so the scan can
    // step byte by byte without decoding.
    if (lead < 0xD6) continue;
    if (lead <= 0xDF) return true;
    if (i + 1 >= utf8.size()) break;
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    if (lead == 0xE0 && next >= 0xA0 && next <= 0xA3) return true;
    if (lead == 0xEF && ((next >= 0xAC && next <= 0xB7) || (next >= 0xB9 && next <= 0xBB))) {
      return true;
    }
  }
  return false;
}

void TextShaper::TrimCache() {
  // Clears a cache whole once it passes 50000 entries, which ends the life of every ShapedWord
  // handed out. Shape never trims by itself, so words stay valid while a paragraph is being put
  // together.
  if (words_.size() > 50000) words_.clear();
  if (spaceKerning_.size() > 50000) spaceKerning_.clear();
}

std::size_t TextShaper::KerningKeyHash::operator()(const KerningKey& key) const {
  return std::hash<const void*>()(key.face) ^
         std::hash<std::uint64_t>()((std::uint64_t{key.before} << 32) | key.after);
}

// Per em, in the face alone (no fallback): kerning is between its own glyphs.
double TextShaper::ShapedWidth(const FontFace& face, std::u32string_view text) {
  hb_buffer_clear_contents(buffer_);
  const int length = static_cast<int>(text.size());
  hb_buffer_add_utf32(buffer_, reinterpret_cast<const std::uint32_t*>(text.data()), length, 0,
                      length);
  hb_buffer_guess_segment_properties(buffer_);
  hb_shape(face.hb, buffer_, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
  double width = 0;
  // The advances are in font units; only the sum is divided.
  for (unsigned i = 0; i < count; ++i) width += positions[i].x_advance;
  return width / face.unitsPerEm;
}

// The width of the three characters shaped together less their widths shaped apart. If "P", space
// and "A" measure 0.60, 0.25 and 0.70 alone but 1.50 together, the result is -0.05. Both gaps are
// in that one number.
double TextShaper::SpaceKerning(const FontFace& face, char32_t before, char32_t after) {
  const KerningKey key{&face, before, after};
  if (const auto found = spaceKerning_.find(key); found != spaceKerning_.end()) {
    return found->second;
  }
  const char32_t pair[] = {before, U' ', after};
  const std::u32string_view all(pair, 3);
  const double kerning = ShapedWidth(face, all) - ShapedWidth(face, all.substr(0, 1)) -
                         ShapedWidth(face, all.substr(1, 1)) - ShapedWidth(face, all.substr(2));
  spaceKerning_.emplace(key, kerning);
  return kerning;
}

const ShapedWord& TextShaper::Shape(const FontFace& face, std::string_view utf8) {
  // This key views the caller's bytes and serves for the lookup only; the stored key is built
  // below.
  if (const auto found = words_.find(WordKey{&face, utf8}); found != words_.end()) {
    return *found->second;
  }
  auto shaped = std::make_unique<ShapedWord>();
  ShapedWord& word = *shaped;
  word.text = std::string(utf8);
  double pen = 0;
  // Cut the word where the face lacks a character, each piece in the face
  // that has it.
  std::size_t start = 0;
  const FontFace* current = nullptr;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length =
        std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const char32_t c = DecodeUtf8(utf8.substr(i, length)).front();
    hb_codepoint_t glyph = 0;
    // Control characters stay in the word's face, since a search for another font would be of no
    // use.
    const FontFace* wanted =
        c < 0x20 || hb_font_get_nominal_glyph(face.hb, c, &glyph) ? &face : FallbackFor(face, c);
    // The face changes here, so the piece before it is shaped. In a word of "a", a three-byte
    // character the face lacks and "b", the pieces start at bytes 0, 1 and 4.
    if (current != nullptr && wanted != current) {
      ShapeRun(*current, utf8.substr(start, i - start), start, pen, word);
      start = i;
    }
    current = wanted;
    i += length;
  }
  // The last piece, or the whole word when one face has it all. An empty word shapes nothing and
  // is cached with width 0.
  if (current != nullptr) ShapeRun(*current, utf8.substr(start), start, pen, word);
  word.width = pen;
  word.ligated = IsLigated(word);
  // The key must view the entry's own text, as the caller's may be gone by the next lookup. The
  // ShapedWord is on the heap, so neither the move nor a rehash shifts that text; it must not be
  // changed while cached.
  const WordKey key{&face, word.text};
  return *words_.emplace(key, std::move(shaped)).first->second;
}

}  // namespace zn::layout
