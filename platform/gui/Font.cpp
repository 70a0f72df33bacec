#include "platform/gui/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <vector>

#include "platform/gui/PangoFont.h"
#include "platform/os/CodePage.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration and font caches for the life of the process; they are no
// leak of ours. LeakSanitizer asks every program for this list.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace gui {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Faces of the classic desktop that Linux machines rarely have, by the kind of face that stands
// in for them.
const char* GenericFor(const std::string& faceLower) {
  static const char* const kSerif[] = {"ms serif", "times new roman", "times",  "georgia",
                                       "garamond", "book antiqua",    "cambria"};
  static const char* const kMono[] = {"courier new",    "courier",  "fixedsys",
                                      "lucida console", "consolas", "terminal"};
  for (const char* f : kSerif) {
    if (faceLower == f) return "serif";
  }
  for (const char* f : kMono) {
    if (faceLower == f) return "monospace";
  }
  return "sans-serif";
}

const char* LanguageFor(std::uint8_t charset) {
  switch (charset) {
    case SYMBOL_CHARSET:
      return nullptr;
    case EASTEUROPE_CHARSET:
      return "pl";
    case ANSI_CHARSET:
    case DEFAULT_CHARSET:
    case RUSSIAN_CHARSET:
    default:
      // The process's ANSI code page is Cyrillic, so text in the default set is Russian.
      return "ru";
  }
}

// The family fontconfig picks for a pattern, if the picked face covers the language.
std::string Match(const char* family, const char* lang) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (lang) {
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string found;
  if (match) {
    FcChar8* name = nullptr;
    FcLangSet* covered = nullptr;
    bool coversLang = !lang || (FcPatternGetLangSet(match, FC_LANG, 0, &covered) == FcResultMatch &&
                                FcLangSetHasLang(covered, reinterpret_cast<const FcChar8*>(lang)) !=
                                    FcLangDifferentLang);
    if (coversLang && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
      found = reinterpret_cast<const char*>(name);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

// Installed faces drawn to the advance widths of classic faces, by the classic faces they stand
// in for. Text laid out for a classic face (captions sized to their buttons) keeps its width in
// them; a generic stand-in such as DejaVu Sans is wider. The classic desktop's interface faces
// are Arial-wide or narrower, so they all take Arial's match.
struct MetricStandIns {
  std::vector<const char*> classicFaces;  // lower case
  std::vector<const char*> standIns;      // the first one installed is taken
};

const std::vector<MetricStandIns>& MetricStandInTable() {
  static const std::vector<MetricStandIns> table = {
      {{"ms sans serif", "microsoft sans serif", "ms shell dlg", "ms shell dlg 2", "tahoma",
        "arial", "helvetica", "segoe ui", "small fonts"},
       {"Liberation Sans", "Arimo"}},
      {{"ms serif", "times new roman", "times"}, {"Liberation Serif", "Tinos"}},
      {{"courier new", "courier"}, {"Liberation Mono", "Cousine"}},
  };
  return table;
}

// The installed family fontconfig gives for exactly this name and language, or empty: fontconfig
// answers its default for any name it lacks.
std::string MatchExactly(const std::string& family, const char* lang) {
  std::string found = Match(family.c_str(), lang);
  return Lower(found) == Lower(family) ? found : std::string();
}

std::string MetricStandIn(const std::string& faceLower, const char* lang) {
  for (const MetricStandIns& entry : MetricStandInTable()) {
    if (std::find(entry.classicFaces.begin(), entry.classicFaces.end(), faceLower) ==
        entry.classicFaces.end())
      continue;
    for (const char* standIn : entry.standIns) {
      if (std::string found = MatchExactly(standIn, lang); !found.empty()) return found;
    }
  }
  return {};
}

}  // namespace

std::string ResolveFontFamily(std::string_view faceAnsi, std::uint8_t charset) {
  static std::map<std::pair<std::string, std::uint8_t>, std::string> cache;
  auto key = std::make_pair(std::string(faceAnsi), charset);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::string face = os::AnsiToUtf8(faceAnsi);
  const char* lang = LanguageFor(charset);
  std::string family;
  if (!face.empty()) family = MatchExactly(face, lang);
  if (family.empty()) family = MetricStandIn(Lower(face), lang);
  if (family.empty()) family = Match(GenericFor(Lower(face)), lang);
  if (family.empty()) family = Match(GenericFor(Lower(face)), nullptr);
  if (family.empty()) family = "Sans";
  cache.emplace(key, family);
  return family;
}

namespace detail {

PangoContext* MeasuringContext() {
  static PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  return context;
}

namespace {

// Em size per pixel of cell height (ascent plus descent) for a family.
double EmPerCellPixel(const std::string& family) {
  static std::map<std::string, double> cache;
  if (auto it = cache.find(family); it != cache.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family.c_str());
  pango_font_description_set_absolute_size(d, 1000.0 * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(MeasuringContext(), d, nullptr);
  double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) /
                static_cast<double>(PANGO_SCALE);
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  double ratio = cell > 0 ? 1000.0 / cell : 1.0;
  cache.emplace(family, ratio);
  return ratio;
}

}  // namespace

const PangoFontDescription* DescriptionFor(const Font& font) {
  using Key = std::tuple<std::string, int, std::uint8_t, std::uint8_t>;
  static std::map<Key, PangoFontDescription*> cache;
  Key key{font.face, font.height, static_cast<std::uint8_t>(font.style & 3), font.charset};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::string family = ResolveFontFamily(font.face, font.charset);
  int height = font.height == 0 ? -11 : font.height;
  double em = height < 0 ? -height : height * EmPerCellPixel(family);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family.c_str());
  pango_font_description_set_absolute_size(d, std::max(1.0, em) * PANGO_SCALE);
  pango_font_description_set_weight(
      d, (font.style & kFontBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(
      d, (font.style & kFontItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  cache.emplace(key, d);
  return d;
}

}  // namespace detail

FontMetrics GetFontMetrics(const Font& font) {
  PangoFontMetrics* m =
      pango_context_get_metrics(detail::MeasuringContext(), detail::DescriptionFor(font), nullptr);
  FontMetrics out;
  out.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  out.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  out.height = out.ascent + out.descent;
  pango_font_metrics_unref(m);
  PangoLayout* layout = pango_layout_new(detail::MeasuringContext());
  pango_layout_set_font_description(layout, detail::DescriptionFor(font));
  pango_layout_set_text(layout, "x", 1);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  out.averageCharWidth = w;
  return out;
}

}  // namespace gui
