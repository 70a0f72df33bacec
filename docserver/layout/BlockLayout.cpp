#include "docserver/layout/BlockLayout.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zn::layout {
namespace {

constexpr double kDefaultTab = 36;  // Word's default tab stops: every half inch
constexpr double kSubSuperScale = 2.0 / 3.0;
constexpr double kSmallCapsScale = 0.8;
// A symbol font's bullet as office programs draw it: their symbol face's
// compatibility glyph for it is a circle of a third of the size across,
// centred 0.35 of the size above the baseline; the face's own U+2022 is
// that glyph at 0.77 of the size, drawn larger and lower to match.
constexpr double kSymbolBulletScale = 1.3;
constexpr double kSymbolBulletDrop = 0.106;

// One unbreakable piece of a paragraph: a word (or the part of it in one
// run), spaces, a tab, a line break or a picture.
struct Atom {
  enum class Type : std::uint8_t { Word, Space, Tab, Break, Picture, Field };
  Type type = Type::Word;
  const FontFace* face = nullptr;
  double size = 12;
  double baseline = 0;
  double width = 0;
  double spacing = 0;  // added after every glyph
  const Run* run = nullptr;
  const ShapedWord* shaped = nullptr;  // words and spaces
  bool breakAfter = false;             // a line may end after it
  std::uint8_t level = 0;              // bidirectional embedding level: odd reads right to left
  // A soft hyphen follows: a line that ends here shows a hyphen this wide.
  double hyphen = 0;
};

const std::vector<ShapedGlyph>& Glyphs(const Atom& atom) {
  static const std::vector<ShapedGlyph> none;
  return atom.shaped ? atom.shaped->glyphs : none;
}

std::size_t GlyphCount(const Atom& atom) {
  return Glyphs(atom).size();
}

std::string_view Text(const Atom& atom) {
  return atom.shaped ? std::string_view(atom.shaped->text) : std::string_view();
}

struct Placed {
  std::size_t atom = 0;
  double x = 0;
  double width = 0;
  std::size_t firstGlyph = 0;  // a word cut over lines keeps a range
  std::size_t endGlyph = 0;
  TabLeader leader = TabLeader::None;  // tabs: what fills them
};

struct LineDraft {
  std::vector<Placed> placed;
  double x = 0;  // pen
  bool endsWithBreak = false;
};

FaceRequest RequestFor(const DocumentTables& tables, const CharFormat& format) {
  FaceRequest request;
  auto found = tables.fonts.find(format.font < 0 ? tables.defaultFont : format.font);
  if (found == tables.fonts.end()) found = tables.fonts.find(tables.defaultFont);
  if (found != tables.fonts.end()) {
    request.family = found->second.name;
    request.generic = found->second.family;
  }
  // Office programs draw the characters of symbol fonts (list bullets
  // above all) from their own symbol face, which is larger than a text
  // face's bullet.
  if (format.symbolFace) request = FaceRequest{"OpenSymbol", "", false, false};
  request.bold = format.bold;
  request.italic = format.italic;
  return request;
}

SymbolText SymbolTextOf(const CharFormat& format) {
  if (!format.symbolFace) return SymbolText::None;
  return format.symbolBytes ? SymbolText::Bytes : SymbolText::PrivateUse;
}

double EffectiveSize(const CharFormat& format) {
  double size = format.size;
  if (format.script != Script::Normal) size *= kSubSuperScale;
  return size;
}

double BaselineShift(const CharFormat& format) {
  if (format.script == Script::Super) return -format.size / 3;
  if (format.script == Script::Sub) return format.size / 6;
  return -format.raise;
}

struct FontExtent {
  double ascent;  // the line gap included
  double descent;
};

// A face's room above and below the baseline at `size`, measured as office
// programs measure it: the font's ascent, descent and gap rounded to pixels
// of a reference device six times finer than twips, the text height (ascent
// and descent) and the gap each rounded to twips.
FontExtent ExtentOf(const FontFace& face, double size) {
  constexpr double kPixelsPerTwip = 6;
  const double pixels = size * 20 * kPixelsPerTwip;
  const double ascent = std::round(face.ascent * pixels);
  const double descent = std::round(face.descent * pixels);
  const double gap = std::round(face.lineGap * pixels);
  const double ascentTwips = std::round(ascent / kPixelsPerTwip);
  const double heightTwips = std::round((ascent + descent) / kPixelsPerTwip);
  const double gapTwips = std::round(gap / kPixelsPerTwip);
  return FontExtent{(ascentTwips + gapTwips) / 20, (heightTwips - ascentTwips) / 20};
}

// The factor of proportional spacing (`\slN\slmult1`, N in 240ths of a
// line): office programs keep it in whole percent, cut, so 259 is 107%.
double ProportionalFactor(std::int64_t lineRule) {
  return static_cast<double>(std::abs(lineRule) * 100 / 240) / 100;
}

constexpr std::string_view kNonBreakingHyphen = "\xE2\x80\x91";

// A non-breaking hyphen looks like a hyphen; it only never ends a line.
std::string WithPlainHyphens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, kNonBreakingHyphen.size()) == kNonBreakingHyphen) {
      out += '-';
      at += kNonBreakingHyphen.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

bool HasLetter(std::string_view text) {
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c < 0x110000 && g_unichar_isalpha(c)) return true;
  }
  return false;
}

// Office programs place text on a grid of whole twips: a word takes its
// width on that grid, and the words after it start where theirs do.
double OnTwipGrid(double points) {
  return std::round(points * 20) / 20;
}

// The first and the last character of a word; 0 when there is none.
char32_t FirstCharacter(std::string_view text) {
  if (text.empty()) return 0;
  const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
  return c < 0x110000 ? c : 0;
}

char32_t LastCharacter(std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* last = g_utf8_find_prev_char(text.data(), end);
  return last == nullptr ? 0 : FirstCharacter(std::string_view(last, end - last));
}

std::string Upper(std::string_view text) {
  gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(upper);
  g_free(upper);
  return out;
}

// Working buffers of the paragraphs laid out one after another keep their
// room, so that a paragraph costs no allocations for them; a paragraph laid
// out while another is (a text box's) takes a buffer of its own.
template <class T>
class ScratchPool {
 public:
  static std::vector<T> Take() {
    std::vector<std::vector<T>>& pool = Pool();
    if (pool.empty()) return {};
    std::vector<T> items = std::move(pool.back());
    pool.pop_back();
    return items;
  }
  static void GiveBack(std::vector<T>&& items) {
    static constexpr std::size_t kMostKept = 4096;  // a huge paragraph's room goes
    if (items.capacity() > kMostKept) return;
    items.clear();
    Pool().push_back(std::move(items));
  }

 private:
  static std::vector<std::vector<T>>& Pool() {
    thread_local std::vector<std::vector<T>> pool;
    return pool;
  }
};

class ParagraphBuilder {
 public:
  ParagraphBuilder(LayoutContext& context, const Paragraph& paragraph, double width)
      : context_(context),
        paragraph_(paragraph),
        width_(width),
        atoms_(ScratchPool<Atom>::Take()),
        draft_(LineDraft{.placed = ScratchPool<Placed>::Take()}) {}
  ~ParagraphBuilder() {
    ScratchPool<Atom>::GiveBack(std::move(atoms_));
    ScratchPool<Placed>::GiveBack(std::move(draft_.placed));
  }
  ParagraphBuilder(const ParagraphBuilder&) = delete;
  ParagraphBuilder& operator=(const ParagraphBuilder&) = delete;

  LaidBlock Build() {
    const ParaFormat& format = paragraph_.format;
    MakeAtoms();
    LaidBlock block;
    block.kind = Block::Kind::Paragraph;
    block.showsPageCount = std::any_of(
        paragraph_.runs.begin(), paragraph_.runs.end(),
        [](const Run& run) { return run.kind == RunKind::PageCount && !run.format.hidden; });
    block.spaceBefore = format.spaceBefore;
    block.spaceAfter = format.spaceAfter;
    block.keepTogether = format.keepTogether;
    block.keepWithNext = format.keepWithNext;
    block.widowControl = format.widowControl;
    block.pageBreakBefore = format.pageBreakBefore;
    const bool bordered = std::any_of(format.borders.begin(), format.borders.end(),
                                      [](const Border& border) { return border.Visible(); });
    if (bordered || format.shading.pattern > 0) {
      auto frame = std::make_unique<ParagraphFrame>();
      frame->borders = format.borders;
      for (std::size_t side = 0; side < 4; ++side) {
        frame->borderColor[side] = ColorAt(context_.tables, format.borders[side].color, Color{});
      }
      if (format.shading.pattern > 0) {
        frame->hasShading = true;
        frame->shading = ColorAt(context_.tables, format.shading.pattern, Color{1, 1, 1});
      }
      frame->left = format.leftIndent;
      frame->right = width_ - format.rightIndent;
      if (paragraph_.framedWithAbove) {
        frame->borders[kTop] = Border{};
        frame->reachUp = format.spaceBefore;
      }
      if (paragraph_.framedWithBelow) {
        frame->borders[kBottom] = Border{};
        frame->reachDown = format.spaceAfter;
      }
      block.frame = std::move(frame);
    }
    double top = format.spaceBefore;
    if (format.borders[kTop].Visible() && !paragraph_.framedWithAbove) {
      top += BorderRoom(format.borders[kTop]) + format.borders[kTop].space;
    }
    std::size_t next = 0;
    bool first = true;
    do {
      Line line = BuildLine(next, first);
      line.top = top;
      top += line.height;
      block.lines.push_back(std::move(line));
      first = false;
    } while (next < atoms_.size() && block.lines.size() < kMaxLines);
    if (format.borders[kBottom].Visible() && !paragraph_.framedWithBelow) {
      top += BorderRoom(format.borders[kBottom]) + format.borders[kBottom].space;
    }
    block.height = top + format.spaceAfter;
    block.floating = std::move(floating_);
    return block;
  }

 private:
  static constexpr std::size_t kMaxLines = 100000;

  void MakeAtoms() {
    bidi_ = paragraph_.format.rightToLeft;
    AddRunAtoms();
    if (bidi_) AssignLevels();
    KernSpaces();
  }

  // A space between two words of its own face and size takes the kerning
  // the face has for it with the last and the first character around it.
  void KernSpaces() {
    for (std::size_t i = 1; i + 1 < atoms_.size(); ++i) {
      Atom& space = atoms_[i];
      const Atom& before = atoms_[i - 1];
      const Atom& after = atoms_[i + 1];
      if (space.type != Atom::Type::Space || !KernsWith(space, before) ||
          !KernsWith(space, after) || space.level % 2 != 0) {
        continue;
      }
      const char32_t last = LastCharacter(Text(before)), first = FirstCharacter(Text(after));
      if (last == 0 || first == 0) continue;
      space.width += context_.shaper.SpaceKerning(*space.face, last, first) * space.size;
    }
  }

  static bool KernsWith(const Atom& space, const Atom& word) {
    return word.type == Atom::Type::Word && word.face == space.face && word.size == space.size &&
           word.level == space.level && word.spacing == 0 && space.spacing == 0 &&
           !Glyphs(word).empty() && Glyphs(word).front().face == word.face &&
           Glyphs(word).back().face == word.face;
  }

  // Each atom's embedding level, from the paragraph's text as one.
  void AssignLevels() {
    std::string text;
    std::vector<std::size_t> starts;  // of each atom, in characters
    std::size_t characters = 0;
    for (const Atom& atom : atoms_) {
      starts.push_back(characters);
      std::string_view piece = Text(atom);
      if (atom.type == Atom::Type::Tab) piece = "\t";
      if (atom.type == Atom::Type::Break) piece = " ";
      if (atom.type == Atom::Type::Field) piece = "0";
      if (atom.type == Atom::Type::Picture) piece = "\xEF\xBF\xBC";  // object replacement
      text += piece;
      characters +=
          static_cast<std::size_t>(g_utf8_strlen(piece.data(), static_cast<gssize>(piece.size())));
    }
    const std::vector<std::uint8_t> levels =
        TextShaper::EmbeddingLevels(text, paragraph_.format.rightToLeft);
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
      if (starts[i] < levels.size()) atoms_[i].level = levels[starts[i]];
    }
  }

  void AddRunAtoms() {
    for (const Run& run : paragraph_.runs) {
      if (run.format.hidden) continue;
      switch (run.kind) {
        case RunKind::Text:
          AddTextAtoms(run);
          break;
        case RunKind::Tab:
          AddAtom(run, Atom::Type::Tab, "");
          break;
        case RunKind::LineBreak:
          AddAtom(run, Atom::Type::Break, "");
          break;
        case RunKind::PageNumber:
          AddAtom(run, Atom::Type::Field, std::string(context_.pageDigits, '0'));
          break;
        case RunKind::PageCount:
          AddAtom(run, Atom::Type::Field, "0");
          break;
        case RunKind::Picture: {
          if (run.picture.floating) {
            AddFloating(run.picture);
            break;
          }
          Atom& atom = AddAtom(run, Atom::Type::Picture, "");
          atom.width = run.picture.width;
          break;
        }
      }
    }
  }

  void AddFloating(const Picture& picture) {
    PictureBox box{picture.offsetX, picture.width, picture.height, picture.offsetY, picture, {}};
    if (picture.text) {
      auto text = std::make_shared<std::vector<LaidBlock>>();
      const double width = std::max(1.0, picture.width - 2 * picture.insetX);
      for (const Block& block : picture.text->blocks) {
        text->push_back(LayOutBlock(context_, block, width));
      }
      box.text = std::move(text);
    }
    floating_.push_back(std::move(box));
  }

  Atom& AddAtom(const Run& run, Atom::Type type, std::string_view text, double scale = 1,
                bool complex = false) {
    Atom atom;
    atom.type = type;
    atom.run = &run;
    const bool ownFace = complex && (run.format.complexFont >= 0 || run.format.complexSize > 0);
    const CharFormat& format = ownFace ? ComplexFormat(run) : run.format;
    if (&run != faceRun_ || ownFace != faceComplex_) {
      faceRun_ = &run;
      faceComplex_ = ownFace;
      runFace_ = &context_.shaper.Face(RequestFor(context_.tables, format));
    }
    atom.face = runFace_;
    atom.size = EffectiveSize(format) * scale;
    atom.baseline = BaselineShift(run.format);
    if (run.format.symbolFace && text == "\u2022") {
      atom.baseline += kSymbolBulletDrop * atom.size;
      atom.size *= kSymbolBulletScale;
    }
    atom.spacing = run.format.spacing;
    atom.breakAfter = type != Atom::Type::Word && type != Atom::Type::Field;
    if (!text.empty()) {
      atom.shaped = &context_.shaper.Shape(*atom.face, text);
      atom.width = atom.shaped->width * atom.size +
                   atom.spacing * static_cast<double>(atom.shaped->glyphs.size());
      if (type == Atom::Type::Word) atom.width = OnTwipGrid(atom.width);
    }
    atoms_.push_back(atom);
    return atoms_.back();
  }

  // The run's format for right-to-left script: its associated font and size.
  const CharFormat& ComplexFormat(const Run& run) {
    complexFormat_ = run.format;
    if (run.format.complexFont >= 0) complexFormat_.font = run.format.complexFont;
    if (run.format.complexSize > 0) complexFormat_.size = run.format.complexSize;
    return complexFormat_;
  }

  void AddTextAtoms(const Run& run) {
    const std::string upper = run.format.caps ? Upper(run.text) : std::string();
    const std::string_view text = run.format.caps ? std::string_view(upper) : run.text;
    std::size_t start = 0;
    auto flushWord = [&](std::size_t end, bool breakAfter) {
      if (end > start) {
        AddWord(run, text.substr(start, end - start), breakAfter);
      }
      start = end;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ') {
        flushWord(i, true);
        std::size_t end = i;
        while (end < text.size() && text[end] == ' ') ++end;
        Atom& atom = AddAtom(run, Atom::Type::Space, text.substr(i, end - i), 1, afterComplex_);
        atom.breakAfter = true;
        start = end;
        i = end - 1;
      } else if (text[i] == '-' && i + 1 < text.size() && text[i + 1] != ' ' && i > start) {
        flushWord(i + 1, true);
      }
    }
    flushWord(text.size(), false);
  }

  // A word's pieces between soft hyphens: a line may end after each, with a
  // hyphen shown there; where no line ends, nothing is shown.
  void AddWord(const Run& run, std::string_view word, bool breakAfter) {
    static constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    while (!word.empty()) {
      const std::size_t at = word.find(kSoftHyphen);
      const std::string_view piece = word.substr(0, at);
      word = at == std::string_view::npos ? std::string_view() : word.substr(at + 2);
      const bool hyphenated = at != std::string_view::npos && !word.empty();
      if (piece.empty()) continue;
      const std::size_t before = atoms_.size();
      std::string plain;
      std::string_view shown = piece;
      if (piece.find(kNonBreakingHyphen) != std::string_view::npos) {
        plain = WithPlainHyphens(piece);
        shown = plain;
      }
      // Digits and marks go with the script of the text before them.
      const bool complex =
          TextShaper::HasRightToLeft(shown) || (afterComplex_ && !HasLetter(shown));
      bidi_ = bidi_ || complex;
      afterComplex_ = complex;
      if (run.format.smallCaps) {
        AddSmallCaps(run, shown, false);
      } else {
        AddAtom(run, Atom::Type::Word, shown, 1, complex);
      }
      if (atoms_.size() == before) continue;
      Atom& last = atoms_.back();
      last.breakAfter = hyphenated || (word.empty() && breakAfter);
      if (hyphenated) last.hyphen = context_.shaper.Shape(*last.face, "-").width * last.size;
    }
  }

  // Small capitals: lower-case letters as capitals of a smaller size, the
  // rest as written.
  void AddSmallCaps(const Run& run, std::string_view word, bool breakAfter) {
    std::size_t start = 0;
    bool lower = false;
    auto flush = [&](std::size_t end) {
      if (end <= start) return;
      const std::string_view piece = word.substr(start, end - start);
      AddAtom(run, Atom::Type::Word, lower ? Upper(piece) : std::string(piece),
              lower ? kSmallCapsScale : 1);
      start = end;
    };
    for (const char* at = word.data(); at < word.data() + word.size(); at = g_utf8_next_char(at)) {
      const bool isLower = g_unichar_islower(g_utf8_get_char(at));
      const auto offset = static_cast<std::size_t>(at - word.data());
      if (offset > 0 && isLower != lower) flush(offset);
      lower = isLower;
    }
    flush(word.size());
    if (!atoms_.empty()) atoms_.back().breakAfter = breakAfter;
  }

  // A right-to-left paragraph's left indent and first-line indent lie at
  // its right, where its lines start.
  double LineStart(bool first) const {
    const ParaFormat& format = paragraph_.format;
    if (format.rightToLeft) return std::max(0.0, format.rightIndent + BorderInset(kRight));
    return std::max(0.0, format.leftIndent + BorderInset(kLeft) + (first ? format.firstIndent : 0));
  }

  // A list label aligned right ends where the first line starts, a centred
  // one is centred on it; either may reach into the margin.
  double LabelShift() const {
    const Paragraph& paragraph = paragraph_;
    if (paragraph.labelAlign == LabelAlign::Left || paragraph.format.rightToLeft) return 0;
    double width = 0;
    for (const Atom& atom : atoms_) {
      if (atom.run < paragraph.runs.data() ||
          atom.run >= paragraph.runs.data() +
                          std::min<std::size_t>(paragraph.labelRuns, paragraph.runs.size())) {
        break;
      }
      if (atom.type != Atom::Type::Tab) width += atom.width;
    }
    return paragraph.labelAlign == LabelAlign::Right ? width : width / 2;
  }

  double LineEnd(bool first) const {
    const ParaFormat& format = paragraph_.format;
    if (format.rightToLeft) {
      return std::max(LineStart(first) + 1, width_ - format.leftIndent - BorderInset(kLeft) -
                                                (first ? format.firstIndent : 0));
    }
    return std::max(LineStart(false) + 1, width_ - format.rightIndent - BorderInset(kRight));
  }

  // A side border stands at the indent and its line and spacing push the
  // text in, as LibreOffice lays out bordered paragraphs.
  double BorderInset(Side side) const {
    const Border& border = paragraph_.format.borders[side];
    return border.Visible() ? border.width + border.space : 0;
  }

  // The end of the unbreakable group of atoms starting at `from`: atoms up
  // to and including the first that allows a break after it, ending before
  // a tab or line break, which are placed by themselves.
  std::size_t GroupEnd(std::size_t from) const {
    std::size_t end = from;
    while (end < atoms_.size()) {
      const Atom& atom = atoms_[end];
      if (atom.type == Atom::Type::Tab || atom.type == Atom::Type::Break) break;
      ++end;
      if (atom.breakAfter) break;
    }
    return std::max(end, from + 1);
  }

  // Width of the group without the spaces that may hang over the line end.
  double VisibleWidth(std::size_t from, std::size_t end) const {
    double width = 0;
    double trailing = 0;
    for (std::size_t i = from; i < end; ++i) {
      if (atoms_[i].type == Atom::Type::Space) {
        trailing += atoms_[i].width;
      } else {
        width += trailing + atoms_[i].width;
        trailing = 0;
      }
    }
    // Ending the line at a soft hyphen shows the hyphen.
    if (end > from && atoms_[end - 1].hyphen > 0) width += atoms_[end - 1].hyphen;
    return width;
  }

  Line BuildLine(std::size_t& next, bool first) {
    // One draft for all lines of the paragraph keeps its room.
    LineDraft& draft = draft_;
    draft.placed.clear();
    draft.endsWithBreak = false;
    const double start = LineStart(first);
    const double end = LineEnd(first);
    draft.x = first ? start - LabelShift() : start;
    TabState tab;
    while (next < atoms_.size()) {
      const Atom& atom = atoms_[next];
      if (atom.type == Atom::Type::Break) {
        Place(draft, next, 0);
        ++next;
        draft.endsWithBreak = true;
        break;
      }
      if (atom.type == Atom::Type::Tab) {
        EndTab(draft, tab);
        const TabStop stop = NextTab(draft.x, end);
        if (stop.position > end + 1e-6 && !draft.placed.empty()) break;
        tab = TabState{stop, draft.placed.size() + 1, draft.x};
        Place(draft, next,
              stop.kind == TabKind::Left || stop.kind == TabKind::Bar
                  ? std::max(0.0, stop.position - draft.x)
                  : 0);
        draft.placed.back().leader = stop.leader;
        ++next;
        continue;
      }
      const std::size_t groupEnd = GroupEnd(next);
      const double width = VisibleWidth(next, groupEnd);
      if (draft.x + width > end + 1e-6 && !draft.placed.empty()) break;
      if (draft.x + width > end + 1e-6) {
        PlaceCut(draft, next, end);
        if (next < atoms_.size() && atoms_[next].type == Atom::Type::Word) break;
        continue;
      }
      for (; next < groupEnd; ++next) Place(draft, next, atoms_[next].width);
    }
    EndTab(draft, tab);
    return Finish(draft, first, start, end, next >= atoms_.size());
  }

  struct TabState {
    TabStop stop;
    std::size_t firstPlaced = 0;  // the first atom after the tab
    double tabX = 0;
    bool active = false;
  };

  TabStop NextTab(double x, double end) const {
    for (const TabStop& stop : paragraph_.format.tabs) {
      if (stop.position > x + 1e-6) return stop;
    }
    TabStop stop;
    const double every = context_.tables.defaultTab > 0 ? context_.tables.defaultTab : kDefaultTab;
    stop.position = (std::floor(x / every + 1e-6) + 1) * every;
    // The left indent is a tab stop of its own: a list label's tab reaches
    // the text of a hanging indent.
    const double indent = paragraph_.format.leftIndent;
    if (indent > x + 1e-6) stop.position = indent;
    if (stop.position > end && x < end) stop.position = end;
    return stop;
  }

  // Where a decimal tab aligns `text`: at a decimal point or comma, or, as
  // office programs do for documents of Word, at the first other character
  // after a digit ("1 284.50" aligns at its space). `digitSeen` carries over
  // from the text before; npos while there is no such character.
  static std::size_t DecimalHook(std::string_view text, bool& digitSeen) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '.' || c == ',') return at;
      const bool digit = c >= '0' && c <= '9';
      if (!digit && digitSeen) return at;
      digitSeen = digitSeen || digit;
    }
    return std::string::npos;
  }

  // Aligns the text after a right, centre or decimal tab to its stop.
  void EndTab(LineDraft& draft, TabState& tab) {
    if (tab.firstPlaced == 0 || tab.stop.kind == TabKind::Left || tab.stop.kind == TabKind::Bar) {
      tab = TabState{};
      return;
    }
    double width = 0;
    double beforeDecimal = -1;
    bool digitSeen = false;
    for (std::size_t i = tab.firstPlaced; i < draft.placed.size(); ++i) {
      const Atom& atom = atoms_[draft.placed[i].atom];
      if (beforeDecimal < 0 && tab.stop.kind == TabKind::Decimal) {
        const std::size_t hook = DecimalHook(Text(atom), digitSeen);
        if (hook != std::string::npos) {
          beforeDecimal =
              width +
              context_.shaper.Shape(*atom.face, Text(atom).substr(0, hook)).width * atom.size;
        }
      }
      width += draft.placed[i].width;
    }
    double shift = 0;
    switch (tab.stop.kind) {
      case TabKind::Right:
        shift = tab.stop.position - width;
        break;
      case TabKind::Center:
        shift = tab.stop.position - width / 2;
        break;
      default:
        shift = tab.stop.position - (beforeDecimal < 0 ? width : beforeDecimal);
        break;
    }
    shift = std::max(shift, tab.tabX) - tab.tabX;
    draft.placed[tab.firstPlaced - 1].width = shift;
    for (std::size_t i = tab.firstPlaced; i < draft.placed.size(); ++i) {
      draft.placed[i].x += shift;
    }
    draft.x += shift;
    tab = TabState{};
  }

  void Place(LineDraft& draft, std::size_t atom, double width) {
    Placed placed;
    placed.atom = atom;
    placed.x = draft.x;
    placed.width = width;
    placed.endGlyph = GlyphCount(atoms_[atom]);
    draft.placed.push_back(placed);
    draft.x += width;
  }

  // A word wider than the line: as many glyphs as fit, at least one.
  void PlaceCut(LineDraft& draft, std::size_t& next, double end) {
    Atom& atom = atoms_[next];
    if (atom.type != Atom::Type::Word || Glyphs(atom).empty()) {
      Place(draft, next, atom.width);
      ++next;
      return;
    }
    const std::size_t from = cutGlyph_;
    std::size_t to = from + 1;
    const double origin = Glyphs(atom)[from].x;
    auto advanceTo = [&](std::size_t glyph) {
      const double x = glyph < Glyphs(atom).size() ? Glyphs(atom)[glyph].x : atom.width / atom.size;
      return (x - origin) * atom.size + atom.spacing * static_cast<double>(glyph - from);
    };
    while (to < Glyphs(atom).size() && draft.x + advanceTo(to + 1) <= end + 1e-6) ++to;
    Placed placed;
    placed.atom = next;
    placed.x = draft.x;
    placed.width = advanceTo(to);
    placed.firstGlyph = from;
    placed.endGlyph = to;
    draft.placed.push_back(placed);
    draft.x += placed.width;
    if (to >= Glyphs(atom).size()) {
      cutGlyph_ = 0;
      ++next;
    } else {
      cutGlyph_ = to;
    }
  }

  Line Finish(LineDraft& draft, bool first, double start, double end, bool last) {
    (void)first;
    Line line;
    // Spaces at the end of a line hang over its end and count for nothing.
    double right = start;
    std::size_t visibleEnd = 0;
    for (std::size_t i = 0; i < draft.placed.size(); ++i) {
      if (atoms_[draft.placed[i].atom].type != Atom::Type::Space) {
        right = draft.placed[i].x + draft.placed[i].width;
        visibleEnd = i + 1;
      }
    }
    const bool reordered = bidi_ && ReorderForReading(draft, visibleEnd);
    const bool hyphenated = !reordered && EndsAtSoftHyphen(draft, last);
    if (hyphenated) right += atoms_[draft.placed.back().atom].hyphen;
    Align align = paragraph_.format.align;
    double shift = 0;
    const double slack = std::max(0.0, end - right);
    if (align == Align::Center) shift = slack / 2;
    if (align == Align::Right) shift = slack;
    if (align == Align::Justify && !last && !draft.endsWithBreak) {
      Justify(draft, visibleEnd, slack);
      if (reordered) PlaceInOrder(draft, visibleEnd);
    }
    // The last line of a justified right-to-left paragraph keeps to the right.
    if (align == Align::Justify && paragraph_.format.rightToLeft && (last || draft.endsWithBreak)) {
      shift = slack;
    }
    double ascent = 0, descent = 0;
    double pictureHeight = 0;
    for (const Placed& placed : draft.placed) {
      const Atom& atom = atoms_[placed.atom];
      if (atom.type == Atom::Type::Picture) {
        pictureHeight = std::max(pictureHeight, atom.run->picture.height);
      } else if (atom.run->format.symbolFace) {
        // The symbol face's tall line room is not the line's: the office
        // programs size the line by its text.
        continue;
      } else {
        const FontExtent extent = ExtentOf(*atom.face, atom.size);
        ascent = std::max(ascent, extent.ascent - atom.baseline);
        descent = std::max(descent, extent.descent + atom.baseline);
      }
    }
    if (ascent == 0 && descent == 0 && (draft.placed.empty() || pictureHeight > 0)) {
      const CharFormat& mark = paragraph_.markFormat;
      const FontFace& face = context_.shaper.Face(RequestFor(context_.tables, mark));
      const FontExtent extent = ExtentOf(face, mark.size);
      ascent = extent.ascent;
      descent = extent.descent;
    }
    const double textRoom = ascent + descent;
    // A picture alone sits on the line's bottom.
    if (pictureHeight > 0 && !HasText(draft)) descent = 0;
    ascent = std::max(ascent, pictureHeight);
    if (pictureHeight > 0 && ascent == pictureHeight && IsProportional()) {
      // Proportional spacing stretches the text's room only: a line a
      // picture makes tall gets the extra a line of its text would.
      const double factor = ProportionalFactor(paragraph_.format.lineRule);
      line.height = ascent + descent + std::max(0.0, factor - 1) * textRoom;
      line.ascent = line.height - descent;
    } else {
      ApplyLineSpacing(ascent, descent, line);
    }
    for (std::size_t i = 0; i < draft.placed.size(); ++i) {
      EmitPlaced(draft.placed[i], shift, i < visibleEnd, line);
    }
    if (hyphenated) EmitHyphen(draft.placed.back(), shift, line);
    return line;
  }

  // Puts the line's visible atoms in the order they are read on the page:
  // runs of right-to-left text reversed, as the bidirectional algorithm
  // orders them; the atoms keep their widths. False when the order stays.
  bool ReorderForReading(LineDraft& draft, std::size_t visibleEnd) {
    if (visibleEnd < 2) return false;
    std::uint8_t highest = 0, lowestOdd = 255;
    for (std::size_t i = 0; i < visibleEnd; ++i) {
      const std::uint8_t level = atoms_[draft.placed[i].atom].level;
      highest = std::max(highest, level);
      if (level % 2 == 1) lowestOdd = std::min(lowestOdd, level);
    }
    if (lowestOdd == 255) return false;
    const double x = draft.placed.front().x;
    auto first = draft.placed.begin();
    for (int level = highest; level >= lowestOdd; --level) {
      for (std::size_t i = 0; i < visibleEnd;) {
        if (atoms_[first[static_cast<std::ptrdiff_t>(i)].atom].level < level) {
          ++i;
          continue;
        }
        std::size_t end = i;
        while (end < visibleEnd &&
               atoms_[first[static_cast<std::ptrdiff_t>(end)].atom].level >= level) {
          ++end;
        }
        std::reverse(first + static_cast<std::ptrdiff_t>(i),
                     first + static_cast<std::ptrdiff_t>(end));
        i = end;
      }
    }
    draft.placed.front().x = x;
    PlaceInOrder(draft, visibleEnd);
    return true;
  }

  // The visible atoms side by side in the draft's order, from the first one's place.
  static void PlaceInOrder(LineDraft& draft, std::size_t visibleEnd) {
    double at = draft.placed.front().x;
    for (std::size_t i = 0; i < visibleEnd; ++i) {
      draft.placed[i].x = at;
      at += draft.placed[i].width;
    }
  }

  // The line ends at a soft hyphen, after the whole piece before it.
  bool EndsAtSoftHyphen(const LineDraft& draft, bool last) const {
    if (last || draft.placed.empty()) return false;
    const Placed& placed = draft.placed.back();
    const Atom& atom = atoms_[placed.atom];
    return atom.hyphen > 0 && placed.endGlyph == GlyphCount(atom);
  }

  void EmitHyphen(const Placed& placed, double shift, Line& line) {
    const Atom& atom = atoms_[placed.atom];
    const ShapedWord& hyphen = context_.shaper.Shape(*atom.face, "-");
    if (hyphen.glyphs.empty()) return;
    const double x = placed.x + shift + placed.width;
    GlyphRun* run = RunFor(atom, hyphen.glyphs.front().face, x, line);
    for (const ShapedGlyph& glyph : hyphen.glyphs) {
      run->glyphs.push_back({glyph.glyph, static_cast<float>(x + glyph.x * atom.size - run->x)});
    }
    run->text += '-';
    if (run->exactText) {
      run->exactText->text += '-';
      run->exactText->clusters.push_back({1, static_cast<int>(hyphen.glyphs.size())});
    }
    run->width = x + atom.hyphen - run->x;
  }

  void Justify(LineDraft& draft, std::size_t visibleEnd, double slack) {
    std::size_t spaces = 0;
    std::size_t afterTab = 0;
    for (std::size_t i = 0; i < visibleEnd; ++i) {
      if (atoms_[draft.placed[i].atom].type == Atom::Type::Tab) afterTab = i + 1;
    }
    for (std::size_t i = afterTab; i < visibleEnd; ++i) {
      if (atoms_[draft.placed[i].atom].type == Atom::Type::Space) ++spaces;
    }
    if (spaces == 0) return;
    const double extra = slack / static_cast<double>(spaces);
    double shift = 0;
    for (std::size_t i = afterTab; i < draft.placed.size(); ++i) {
      draft.placed[i].x += shift;
      if (i < visibleEnd && atoms_[draft.placed[i].atom].type == Atom::Type::Space) {
        draft.placed[i].width += extra;
        shift += extra;
      }
    }
  }

  bool HasText(const LineDraft& draft) const {
    return std::any_of(draft.placed.begin(), draft.placed.end(), [&](const Placed& placed) {
      return atoms_[placed.atom].type != Atom::Type::Picture;
    });
  }

  bool IsProportional() const {
    return paragraph_.format.lineRule != 0 && paragraph_.format.lineMultiple;
  }

  void ApplyLineSpacing(double ascent, double descent, Line& line) const {
    const ParaFormat& format = paragraph_.format;
    const double natural = ascent + descent;
    double height = natural;
    if (format.lineRule != 0 && format.lineMultiple) {
      // LibreOffice scales the single line in whole twips (raised or
      // lowered text may leave it fractional: rounded up) and cuts the
      // product to whole twips again.
      const double factor = ProportionalFactor(format.lineRule);
      const double single = std::ceil(natural * 20 - 1e-6) / 20;
      height = std::floor(single * 20 * factor + 1e-6) / 20;
      if (factor < 1) ascent *= factor;
      line.hang = std::max(height - single, 0.0);
    } else if (format.lineRule > 0) {
      height = std::max(natural, format.lineRule / 20.0);
      ascent += height - natural;
    } else if (format.lineRule < 0) {
      height = -format.lineRule / 20.0;
      ascent = height >= natural ? ascent + height - natural : height * 0.8;
    }
    line.height = height;
    line.ascent = ascent;
  }

  void EmitPlaced(const Placed& placed, double shift, bool visible, Line& line) {
    const Atom& atom = atoms_[placed.atom];
    const double x = placed.x + shift;
    if (atom.type == Atom::Type::Picture) {
      PictureBox box;
      box.x = x;
      box.width = atom.run->picture.width;
      box.height = atom.run->picture.height;
      box.picture = atom.run->picture;
      line.pictures.push_back(std::move(box));
      return;
    }
    if (atom.type == Atom::Type::Tab) {
      EmitLeader(atom, placed.leader, x, placed.width, line);
      runBreak_ = true;  // text after a tab is a run of its own
      return;
    }
    const bool spaceOnly = atom.type == Atom::Type::Space;
    if (spaceOnly) spaceBefore_ = true;
    // Words underlined one by one: the next word starts a run of its own.
    if (spaceOnly && atom.run->format.underline == Underline::Words && !Decorated(*atom.run)) {
      runBreak_ = true;
    }
    if (spaceOnly && (!visible || !Decorated(*atom.run))) return;
    if (atom.type == Atom::Type::Break) return;
    const FontFace* face =
        placed.firstGlyph < placed.endGlyph ? Glyphs(atom)[placed.firstGlyph].face : atom.face;
    // A ligated word's glyphs carry their characters, in runs of their own.
    const bool ligated = atom.shaped && atom.shaped->ligated && atom.level % 2 == 0;
    if (ligated) runBreak_ = true;
    GlyphRun* run = RunFor(atom, face, x, line);
    if (atom.type == Atom::Type::Field) {
      run->kind = atom.run->kind;
      run->width = placed.width;
      return;
    }
    if (spaceOnly) {
      run->width = x + placed.width - run->x;
      return;
    }
    const double origin =
        placed.firstGlyph < Glyphs(atom).size() ? Glyphs(atom)[placed.firstGlyph].x : 0;
    ReserveGlyphs(*run, placed.endGlyph - placed.firstGlyph);
    for (std::size_t g = placed.firstGlyph; g < placed.endGlyph; ++g) {
      const double at = x + (Glyphs(atom)[g].x - origin) * atom.size +
                        atom.spacing * static_cast<double>(g - placed.firstGlyph);
      if (Glyphs(atom)[g].face != run->face) {
        run->width = at - run->x;
        run = RunFor(atom, Glyphs(atom)[g].face, at, line);
      }
      run->glyphs.push_back({Glyphs(atom)[g].glyph, static_cast<float>(at - run->x)});
      if (ligated) AddGlyphText(*run, *atom.shaped, g);
    }
    if (!run->text.empty() && spaceBefore_) run->text += ' ';
    spaceBefore_ = false;
    run->text += Text(atom);
    run->width = x + placed.width - run->x;
    if (ligated) runBreak_ = true;
  }

  // Glyph `g` of `word`, just added to `run`: the characters from its
  // cluster to the next one, or one more glyph of the cluster before.
  static void AddGlyphText(GlyphRun& run, const ShapedWord& word, std::size_t g) {
    if (!run.exactText) run.exactText = std::make_shared<RunText>();
    RunText& text = *run.exactText;
    const std::vector<ShapedGlyph>& glyphs = word.glyphs;
    if (g > 0 && glyphs[g].cluster == glyphs[g - 1].cluster && !text.clusters.empty()) {
      ++text.clusters.back().glyphs;
      return;
    }
    std::size_t next = g + 1;
    while (next < glyphs.size() && glyphs[next].cluster == glyphs[g].cluster) ++next;
    const std::size_t from = std::min<std::size_t>(glyphs[g].cluster, word.text.size());
    const std::size_t to = next < glyphs.size() ? glyphs[next].cluster : word.text.size();
    const std::size_t bytes = to > from ? to - from : 0;
    text.text.append(word.text, from, bytes);
    text.clusters.push_back({static_cast<int>(bytes), 1});
  }

  // Room for a word's glyphs at once: most runs hold one word, which then
  // takes no more room than it needs; runs that go on still grow by doubling.
  static void ReserveGlyphs(GlyphRun& run, std::size_t more) {
    const std::size_t needed = run.glyphs.size() + more;
    if (needed > run.glyphs.capacity()) {
      run.glyphs.reserve(std::max(needed, 2 * run.glyphs.capacity()));
    }
  }

  // Spaces of the run show its underline, strike-through or highlight.
  static bool Decorated(const Run& run) {
    return (run.format.underline != Underline::None && run.format.underline != Underline::Words) ||
           run.format.strike || run.format.highlight > 0;
  }

  // Continues the line's last run where face, size and colour allow.
  GlyphRun* RunFor(const Atom& atom, const FontFace* face, double x, Line& line) {
    const CharFormat& format = atom.run->format;
    const Color color = ColorAt(context_.tables, format.color, Color{});
    const bool runBreak = runBreak_;
    runBreak_ = false;
    if (!line.runs.empty() && atom.type != Atom::Type::Field && !runBreak) {
      GlyphRun& last = line.runs.back();
      if (last.face == face && last.size == atom.size && last.baseline == atom.baseline &&
          last.color == color && last.underline == format.underline &&
          last.strike == format.strike && last.kind == RunKind::Text &&
          last.hasHighlight == (format.highlight > 0) && last.symbolText == SymbolTextOf(format)) {
        return &last;
      }
    }
    GlyphRun run;
    run.face = face;
    run.size = atom.size;
    run.x = x;
    run.baseline = atom.baseline;
    run.color = color;
    run.underline = format.underline;
    run.strike = format.strike;
    run.symbolText = SymbolTextOf(format);
    if (format.highlight > 0) {
      run.hasHighlight = true;
      run.highlight = ColorAt(context_.tables, format.highlight, Color{1, 1, 0});
    }
    line.runs.push_back(std::move(run));
    return &line.runs.back();
  }

  void EmitLeader(const Atom& atom, TabLeader leader, double x, double width, Line& line) {
    if (leader == TabLeader::None || width <= 0) return;
    const char* mark = leader == TabLeader::Dots      ? "."
                       : leader == TabLeader::Hyphens ? "-"
                       : leader == TabLeader::Equal   ? "="
                                                      : "_";
    const ShapedWord& shaped = context_.shaper.Shape(*atom.face, mark);
    const double step = shaped.width * atom.size;
    if (step <= 0 || shaped.glyphs.empty()) return;
    GlyphRun run;
    run.face = shaped.glyphs.front().face;
    run.size = atom.size;
    run.color = ColorAt(context_.tables, atom.run->format.color, Color{});
    // As many marks as fit, spread over the whole tab so that they touch the
    // text on both sides, as LibreOffice draws them.
    const double count = std::min(std::floor(width / step + 1e-6), 4096.0);
    if (count < 1) return;
    const double advance = width / count;
    run.x = x;
    for (double i = 0; i < count; ++i) {
      run.glyphs.push_back({shaped.glyphs.front().glyph, static_cast<float>(i * advance)});
    }
    run.width = width;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) run.text += mark;
    line.runs.push_back(std::move(run));
  }

  LayoutContext& context_;
  const Paragraph& paragraph_;
  double width_;
  std::vector<Atom> atoms_;
  LineDraft draft_;
  std::vector<PictureBox> floating_;
  std::size_t cutGlyph_ = 0;
  const Run* faceRun_ = nullptr;  // the run whose face `runFace_` is
  bool faceComplex_ = false;      // `runFace_` is the run's face for right-to-left script
  const FontFace* runFace_ = nullptr;
  CharFormat complexFormat_;
  bool bidi_ = false;          // the paragraph reads right to left or holds such text
  bool afterComplex_ = false;  // the last word was of a right-to-left script
  bool spaceBefore_ = false;
  bool runBreak_ = false;  // words in a run's text are separated as in the source
};

bool ShowsNothing(const LaidBlock& block) {
  if (block.kind != Block::Kind::Paragraph || block.frame || !block.floating.empty()) return false;
  return std::all_of(block.lines.begin(), block.lines.end(),
                     [](const Line& line) { return line.runs.empty() && line.pictures.empty(); });
}

double Padding(const RowFormat& format, Side side) {
  if (format.hasPadding[side]) return format.padding[side];
  return side == kLeft || side == kRight ? format.gap : 0;
}

double CellPadding(const RowFormat& row, const CellFormat& cell, Side side) {
  return cell.hasPadding[side] ? cell.padding[side] : Padding(row, side);
}

LaidBlock LayOutRow(LayoutContext& context, const Row& row, double width) {
  const RowFormat& format = row.format;
  LaidBlock block;
  block.kind = Block::Kind::Row;
  block.headerRow = format.header;
  block.keepRow = format.keep;
  const std::size_t count = std::max(format.cells.size(), row.cells.size());
  block.cells.reserve(count);
  double rowRight = format.cells.empty() ? format.left : format.cells.back().right;
  double shift = 0;
  if (format.align != RowAlign::Left && !format.cells.empty()) {
    const double tableWidth = rowRight - format.left;
    shift = format.align == RowAlign::Center ? (width - tableWidth) / 2 - format.left
                                             : width - rowRight;
  }
  // The first cell's text, not its border, lines up with the indent of a
  // left-aligned outermost row; other rows place their borders.
  if (format.align == RowAlign::Left && context.depth == 0) shift -= Padding(format, kLeft);
  double left = format.left;
  double contentHeight = 0;
  for (std::size_t i = 0; i < count; ++i) {
    LaidCell cell;
    CellFormat cellFormat;
    if (i < format.cells.size()) {
      cellFormat = format.cells[i];
    } else {
      // Cells the row definition does not describe get the last width again.
      const double last = format.cells.empty() ? 72 : format.cells.back().right - left;
      rowRight += std::max(last, 0.0);
      cellFormat.right = rowRight;
    }
    double right = std::max(cellFormat.right, left);
    // Cells merged into this one widen it.
    std::size_t merged = i + 1;
    if (cellFormat.hmerge == Merge::First) {
      while (merged < format.cells.size() && format.cells[merged].hmerge == Merge::Continue) {
        right = std::max(right, format.cells[merged].right);
        ++merged;
      }
    }
    cell.left = left + shift;
    cell.right = right + shift;
    CellLook look;
    look.borders = cellFormat.borders;
    if (merged > i + 1) look.borders[kRight] = format.cells[merged - 1].borders[kRight];
    for (std::size_t side = 0; side < 4; ++side) {
      look.borderColor[side] = ColorAt(context.tables, look.borders[side].color, Color{});
    }
    if (cellFormat.shading.pattern > 0) {
      look.hasBackground = true;
      look.background = ColorAt(context.tables, cellFormat.shading.pattern, Color{1, 1, 1});
    } else if (cellFormat.shading.percent > 0) {
      look.hasBackground = true;
      const float gray = 1 - static_cast<float>(cellFormat.shading.percent) / 10000;
      look.background = Color{gray, gray, gray};
    }
    look.valign = cellFormat.valign;
    look.vmerge = cellFormat.vmerge;
    look.mergedAway = cellFormat.hmerge == Merge::Continue;
    cell.look = context.looks.Intern(look);
    const double contentLeft = left + CellPadding(format, cellFormat, kLeft);
    const double contentWidth =
        std::max(1.0, right - CellPadding(format, cellFormat, kRight) - contentLeft);
    cell.padTop = CellPadding(format, cellFormat, kTop);
    cell.padBottom = CellPadding(format, cellFormat, kBottom);
    cell.contentLeft = contentLeft + shift;
    if (i < row.cells.size() && !look.mergedAway && look.vmerge != Merge::Continue) {
      ++context.depth;
      std::vector<LaidBlock>& laid = cell.content;
      laid.reserve(row.cells[i].blocks.size());
      for (const Block& inner : row.cells[i].blocks) {
        laid.push_back(LayOutBlock(context, inner, contentWidth));
      }
      --context.depth;
      GrowMergedRows(laid);
      double y = 0;
      double spaceAbove = 0;  // after the paragraph above, when one is
      for (LaidBlock& inner : laid) {
        if (inner.kind == Block::Kind::Paragraph) {
          y -= SpacingOverlap(context.tables, spaceAbove, inner.spaceBefore);
        }
        spaceAbove = inner.kind == Block::Kind::Paragraph ? inner.spaceAfter : 0;
        y += inner.height;
        block.showsPageCount = block.showsPageCount || inner.showsPageCount;
        inner.offset = y - inner.height;
      }
      cell.contentHeight = y;
      // Empty paragraphs only take room: most cells of a form hold nothing.
      if (std::erase_if(laid, ShowsNothing) > 0) laid.shrink_to_fit();
    }
    if (look.vmerge != Merge::First) {
      contentHeight = std::max(contentHeight, cell.contentHeight + cell.padTop + cell.padBottom);
    }
    block.cells.push_back(std::move(cell));
    left = right;
    if (cellFormat.hmerge == Merge::First) {
      // The covered cells stay in the list, empty, so contents keep their places.
      left = std::max(cellFormat.right, block.cells.back().left - shift);
    }
  }
  // Borders between rows take room of their own, above the row's content.
  double topBorder = 0;
  for (const LaidCell& cell : block.cells) {
    const CellLook& look = *cell.look;
    if (look.mergedAway) continue;
    if (look.borders[kTop].Visible())
      topBorder = std::max(topBorder, BorderRoom(look.borders[kTop]));
    if (look.borders[kBottom].Visible()) {
      block.bottomBorder = std::max(block.bottomBorder, BorderRoom(look.borders[kBottom]));
    }
  }
  block.topBorder = topBorder;
  for (const LaidCell& cell : block.cells) {
    block.verticalPadding = std::max(block.verticalPadding, cell.padTop + cell.padBottom);
  }
  double height = contentHeight + topBorder;
  if (format.height > 0) height = std::max(height, format.height);
  if (format.height < 0) height = -format.height;
  block.height = height;
  for (LaidCell& cell : block.cells) {
    const double room = height - topBorder - cell.padTop - cell.padBottom - cell.contentHeight;
    cell.contentTop = topBorder + cell.padTop +
                      (cell.look->valign == VAlign::Center   ? std::max(0.0, room / 2)
                       : cell.look->valign == VAlign::Bottom ? std::max(0.0, room)
                                                             : 0);
  }
  return block;
}

}  // namespace

namespace {

constexpr double kSliceEpsilon = 1e-6;

// A cell's content lies piece below piece (a paragraph's lines, a nested
// row), so tops and bottoms only grow: the first piece at or below a start is
// found by halving, and a scan from there may stop early. A row broken over
// thousands of pages then costs each page only what the page shows.
std::vector<LaidBlock>::const_iterator FirstBlockFrom(const LaidCell& cell, double start) {
  return std::partition_point(cell.content.begin(), cell.content.end(), [&](const LaidBlock& b) {
    return b.offset + b.height < start - kSliceEpsilon;
  });
}

std::vector<Line>::const_iterator FirstLineFrom(const LaidBlock& block, double start) {
  return std::partition_point(block.lines.begin(), block.lines.end(), [&](const Line& line) {
    return block.offset + line.top < start - kSliceEpsilon;
  });
}

// Calls visit(top, bottom) for each piece whose top is at or below `start`,
// tops from the content's top, until visit returns false.
template <class Visit>
void ForEachPieceFrom(const LaidCell& cell, double start, Visit&& visit) {
  for (auto block = FirstBlockFrom(cell, start); block != cell.content.end(); ++block) {
    const double offset = block->offset;
    if (block->kind == Block::Kind::Row) {
      if (offset < start - kSliceEpsilon) continue;
      if (!visit(offset, offset + block->height)) return;
      continue;
    }
    for (auto line = FirstLineFrom(*block, start); line != block->lines.end(); ++line) {
      if (!visit(offset + line->top, offset + line->top + line->height)) return;
    }
  }
}

// The bottom of a cell's last piece, when that piece starts at or below
// `start`: with bottoms only growing, the lowest bottom there is.
std::optional<double> LastBottomFrom(const LaidCell& cell, double start) {
  for (auto block = cell.content.rbegin(); block != cell.content.rend(); ++block) {
    const bool row = block->kind == Block::Kind::Row;
    if (!row && block->lines.empty()) continue;
    const double top = block->offset + (row ? 0 : block->lines.back().top);
    if (top < start - kSliceEpsilon) return std::nullopt;
    return top + (row ? block->height : block->lines.back().height);
  }
  return std::nullopt;
}

}  // namespace

double FirstLineRoom(const LaidBlock& row, const std::vector<double>& starts) {
  double room = 0;
  bool any = false;
  for (std::size_t c = 0; c < row.cells.size() && c < starts.size(); ++c) {
    ForEachPieceFrom(row.cells[c], starts[c], [&](double, double bottom) {
      room = any ? std::min(room, bottom - starts[c]) : bottom - starts[c];
      any = true;
      return false;
    });
  }
  return room;
}

double RemainingRoom(const LaidBlock& row, const std::vector<double>& starts) {
  double room = 0;
  for (std::size_t c = 0; c < row.cells.size() && c < starts.size(); ++c) {
    if (const std::optional<double> bottom = LastBottomFrom(row.cells[c], starts[c])) {
      room = std::max(room, *bottom - starts[c]);
    }
  }
  return room;
}

double ShownRoom(const LaidBlock& row, const RowSlice& slice) {
  double room = 0;
  for (std::size_t c = 0; c < row.cells.size() && c < slice.starts.size(); ++c) {
    const double start = slice.starts[c];
    ForEachPieceFrom(row.cells[c], start, [&](double top, double bottom) {
      if (top - start > slice.limit + kSliceEpsilon) return false;
      if (bottom - start <= slice.limit + kSliceEpsilon) room = std::max(room, bottom - start);
      return true;
    });
  }
  return room;
}

std::vector<double> NextStarts(const LaidBlock& row, const RowSlice& slice) {
  std::vector<double> next(slice.starts);
  bool more = false;
  for (std::size_t c = 0; c < row.cells.size() && c < next.size(); ++c) {
    const double start = slice.starts[c];
    bool found = false;
    ForEachPieceFrom(row.cells[c], start, [&](double top, double bottom) {
      if (bottom - start <= slice.limit + kSliceEpsilon) return true;
      next[c] = top;
      found = true;
      return false;
    });
    if (found) {
      more = true;
    } else {
      next[c] = row.cells[c].contentHeight;
    }
  }
  if (!more) next.clear();
  return next;
}

std::pair<std::size_t, std::size_t> SlicedBlocks(const LaidCell& cell, double start, double limit) {
  const auto first = FirstBlockFrom(cell, start);
  const auto end = std::partition_point(first, cell.content.end(), [&](const LaidBlock& b) {
    return b.offset - start <= limit + kSliceEpsilon;
  });
  return {static_cast<std::size_t>(first - cell.content.begin()),
          static_cast<std::size_t>(end - cell.content.begin())};
}

std::pair<std::size_t, std::size_t> SliceLines(const LaidCell& cell, std::size_t index,
                                               double start, double limit) {
  const LaidBlock& block = cell.content[index];
  const double offset = block.offset;
  auto shown = [&](double top, double bottom) {
    return top >= start - kSliceEpsilon && bottom - start <= limit + kSliceEpsilon;
  };
  if (block.kind == Block::Kind::Row) {
    return shown(offset, offset + block.height) ? std::pair<std::size_t, std::size_t>{0, 1}
                                                : std::pair<std::size_t, std::size_t>{0, 0};
  }
  const auto first = FirstLineFrom(block, start);
  const auto end = std::partition_point(first, block.lines.end(), [&](const Line& line) {
    return offset + line.top + line.height - start <= limit + kSliceEpsilon;
  });
  if (first == end) return {0, 0};
  return {static_cast<std::size_t>(first - block.lines.begin()),
          static_cast<std::size_t>(end - block.lines.begin())};
}

std::shared_ptr<const CellLook> CellLooks::Intern(const CellLook& look) {
  // Cells come column by column, row after row: the look after the last one
  // found is the likely one.
  for (std::size_t k = 0; k < looks_.size(); ++k) {
    const std::size_t i = (last_ + 1 + k) % looks_.size();
    if (*looks_[i] == look) {
      last_ = i;
      return looks_[i];
    }
  }
  if (looks_.size() >= 4096) looks_.clear();
  looks_.push_back(std::make_shared<const CellLook>(look));
  last_ = looks_.size() - 1;
  return looks_.back();
}

Color ColorAt(const DocumentTables& tables, std::int32_t index, Color automatic) {
  if (index <= 0 || static_cast<std::size_t>(index) >= tables.colors.size()) return automatic;
  return tables.colors[static_cast<std::size_t>(index)];
}

double SpacingOverlap(const DocumentTables& tables, double spaceAfter, double spaceBefore) {
  return tables.htmlAutoSpacing ? std::min(spaceAfter, spaceBefore) : 0;
}

double MergeGrowth(const LaidBlock& row, const LaidBlock* next, std::vector<double>& pending) {
  if (pending.size() < row.cells.size()) pending.resize(row.cells.size(), 0);
  auto goesOn = [&](std::size_t c) {
    return next && next->kind == Block::Kind::Row && c < next->cells.size() &&
           next->cells[c].look->vmerge == Merge::Continue;
  };
  double growth = 0;
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    const LaidCell& cell = row.cells[c];
    if (cell.look->vmerge == Merge::None || cell.look->mergedAway) {
      pending[c] = 0;
      continue;
    }
    if (cell.look->vmerge == Merge::First) {
      pending[c] = row.topBorder + cell.padTop + cell.contentHeight + cell.padBottom;
    }
    if (!goesOn(c)) growth = std::max(growth, pending[c] - row.height);
  }
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    pending[c] = goesOn(c) ? std::max(0.0, pending[c] - row.height - growth) : 0;
  }
  for (std::size_t c = row.cells.size(); c < pending.size(); ++c) pending[c] = 0;
  if (std::all_of(pending.begin(), pending.end(), [](double room) { return room <= 0; })) {
    pending.clear();
  }
  return growth;
}

void GrowMergedRows(std::vector<LaidBlock>& blocks) {
  std::vector<double> pending;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    LaidBlock& row = blocks[i];
    if (row.kind != Block::Kind::Row) {
      pending.clear();
      continue;
    }
    const double growth =
        MergeGrowth(row, i + 1 < blocks.size() ? &blocks[i + 1] : nullptr, pending);
    if (growth <= 0) continue;
    row.height += growth;
    for (LaidCell& cell : row.cells) {
      if (cell.look->valign == VAlign::Center) cell.contentTop += growth / 2;
      if (cell.look->valign == VAlign::Bottom) cell.contentTop += growth;
    }
  }
}

LaidBlock LayOutBlock(LayoutContext& context, const Block& block, double width) {
  if (block.kind == Block::Kind::Row && block.row) return LayOutRow(context, *block.row, width);
  ParagraphBuilder builder(context, block.paragraph, width);
  return builder.Build();
}

void ShapeInto(TextShaper& shaper, std::string_view text, GlyphRun& run) {
  const ShapedWord& shaped = shaper.Shape(*run.face, text);
  run.glyphs.clear();
  for (const ShapedGlyph& glyph : shaped.glyphs) {
    run.glyphs.push_back({glyph.glyph, static_cast<float>(glyph.x * run.size)});
  }
  run.width = shaped.width * run.size;
  run.text = std::string(text);
}

}  // namespace zn::layout
