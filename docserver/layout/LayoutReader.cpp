/*
 * Turns RTF tokens into the blocks the page layout works on: paragraphs of formatted runs, and
 * table rows. A document is read in pieces, and what must survive from one piece to the next lives
 * in the ReaderState handed along, so pieces go in document order with FinishDocument after the
 * last. The first word of a group can choose a destination, kept in a stack of frames, and Handle
 * sends later tokens to the code for that destination. Text gathers as runs in the current story
 * until a paragraph, cell or row end turns it into a block. Tables and sections are shared by
 * pointer and copied before a change while anything else holds them.
 */
#include "docserver/layout/LayoutReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "docserver/layout/SymbolFont.h"
#include "docserver/rtf/RtfCodePage.h"
#include "docserver/rtf/RtfInterpreter.h"
#include "docserver/rtf/RtfLexer.h"

namespace zn::layout {
namespace {

using rtf::Token;
using rtf::TokenKind;

// Ranges hostile documents are held to: larger values are clamped.
constexpr double kMaxLength = 14400;  // 200 inches
// One inch; keeps a page size of zero or a negative one from giving a page without extent.
constexpr double kMinPage = 72;
// In points. \fs counts half-points, so \fs3276 is the largest that passes unclamped.
constexpr double kMaxFontSize = 1638;
// Bounds both the \cellx definitions of a row and the cells read into it. Further definitions are
// dropped, while the blocks of further cells join the last cell, so their text still shows.
constexpr std::size_t kMaxCells = 256;
// Serves two limits: how deep tables may nest, and how many stories (the main text, headers, text
// boxes) may be open at once.
constexpr std::size_t kMaxNesting = 16;
// Groups nested deeper than this get no frame; they are only counted, so that their closing braces
// do not pop the frames of outer groups.
constexpr std::size_t kMaxFrames = 4096;
constexpr std::size_t kMaxTabs = 64;
// Counted in decoded bytes; hex digits get twice this room, since two of them make one byte.
constexpr std::size_t kMaxPictureBytes = 64u << 20;
constexpr std::size_t kMaxLists = 4096;
constexpr std::size_t kMaxLabelText = 64;
// Far below the limit of a 32-bit integer, so the step to the next number cannot overflow.
constexpr std::int32_t kMaxListNumber = 10'000'000;

// A twip is a twentieth of a point: 1440 gives 72 points, one inch. Negative lengths pass, since
// indents and shape offsets may point left or up.
double Twips(std::int32_t value) {
  return std::clamp(value / 20.0, -kMaxLength, kMaxLength);
}

// For lengths that cannot be negative: a \sb of -100 gives 0 points, not -5.
double PositiveTwips(std::int32_t value) {
  return std::clamp(value / 20.0, 0.0, kMaxLength);
}

// What a control word means to this reader; spellings drawn alike share one value. Unknown also
// marks a free slot in WordTable, so no entry of NamedWords may map to it.
enum class Word : std::uint8_t {
  Unknown,
  Par,
  Sect,
  Page,
  Column,
  Line,
  Tab,
  Cell,
  Row,
  NestCell,
  NestRow,
  Trowd,
  Pard,
  Plain,
  Sectd,
  Intbl,
  Itap,
  F,
  Fs,
  Af,
  Afs,
  Rtlpar,
  Ltrpar,
  B,
  I,
  Ul,
  Uld,
  Uldb,
  Ulw,
  Ulth,
  Uldash,
  Ulwave,
  Ulnone,
  Strike,
  Striked,
  V,
  Caps,
  Scaps,
  Super,
  Sub,
  Nosupersub,
  Up,
  Dn,
  Cf,
  Highlight,
  Cb,
  Expnd,
  Expndtw,
  Ql,
  Qc,
  Qr,
  Qj,
  Li,
  Ri,
  Fi,
  Lin,
  Rin,
  Sb,
  Sa,
  Sl,
  Slmult,
  Pagebb,
  Keep,
  Keepn,
  Widctlpar,
  Nowidctlpar,
  Tx,
  Tqr,
  Tqc,
  Tqdec,
  Tb,
  Tldot,
  Tlhyph,
  Tlul,
  Tlth,
  Tleq,
  Brdrt,
  Brdrl,
  Brdrb,
  Brdrr,
  Box,
  Brdrs,
  Brdrth,
  Brdrdb,
  Brdrdot,
  Brdrdash,
  Brdrnone,
  Brdrhair,
  Brdrw,
  Brsp,
  Brdrcf,
  Cbpat,
  Cfpat,
  Shading,
  Paperw,
  Paperh,
  Margl,
  Margr,
  Margt,
  Margb,
  Gutter,
  Landscape,
  Margmirror,
  Pgwsxn,
  Pghsxn,
  Marglsxn,
  Margrsxn,
  Margtsxn,
  Margbsxn,
  Guttersxn,
  Headery,
  Footery,
  Cols,
  Colsx,
  Titlepg,
  Pgnrestart,
  Linebetcol,
  Sbknone,
  Sbkcol,
  Sbkodd,
  Sbkeven,
  Sbkpage,
  Trleft,
  Trgaph,
  Trrh,
  Trqc,
  Trqr,
  Trql,
  Trhdr,
  Trkeep,
  Trpaddl,
  Trpaddr,
  Trpaddt,
  Trpaddb,
  Trpaddfl,
  Trpaddfr,
  Trpaddft,
  Trpaddfb,
  Cellx,
  Clbrdrt,
  Clbrdrl,
  Clbrdrb,
  Clbrdrr,
  Clcbpat,
  Clcfpat,
  Clshdng,
  Clmgf,
  Clmrg,
  Clvmgf,
  Clvmrg,
  Clvertalt,
  Clvertalc,
  Clvertalb,
  Uc,
  U,
  Deff,
  Ansicpg,
  Fcharset,
  Fnil,
  Froman,
  Fswiss,
  Fmodern,
  Fscript,
  Fdecor,
  Ftech,
  Fbidi,
  Red,
  Green,
  Blue,
  Picwgoal,
  Pichgoal,
  Picw,
  Pich,
  Picscalex,
  Picscaley,
  Pngblip,
  Jpegblip,
  Bin,
  Deftab,
  Htmautsp,
  Clpadl,
  Clpadt,
  Clpadb,
  Clpadr,
  Clpadfl,
  Clpadft,
  Clpadfb,
  Clpadfr,
  Emdash,
  Endash,
  Emspace,
  Enspace,
  Qmspace,
  Bullet,
  Lquote,
  Rquote,
  Ldblquote,
  Rdblquote,
  Shpleft,
  Shptop,
  Shpright,
  Shpbottom,
  Shpbxpage,
  Shpbxmargin,
  Shpbxcolumn,
  Shpbypage,
  Shpbymargin,
  Shpbypara,
  Shpfblwtxt,
  Listid,
  Ls,
  Ilvl,
  Levelnfc,
  Levelstartat,
  Listoverridestartat,
  Levelfollow,
  Leveljc,
  Pnlvlbody,
  Pnlvlblt,
  Pnlvl,
  Pndec,
  Pnucrm,
  Pnlcrm,
  Pnucltr,
  Pnlcltr,
  Pnstart,
  Pnf,
};

// Which border the next border words describe.
enum class BorderTarget : std::uint8_t { None, Paragraph, Cell };

// Variants without a drawing of their own fold into the nearest one here: a triple border becomes
// a double one, and the dash-dot underlines become dashed. The names are string literals, so views
// of them stay valid for the whole run and WordTable can keep them. A new control word needs its
// enum value, an entry here and a case where it is handled.
const std::unordered_map<std::string_view, Word>& NamedWords() {
  static const std::unordered_map<std::string_view, Word> words = {
      {"par", Word::Par},
      {"sect", Word::Sect},
      {"page", Word::Page},
      {"column", Word::Column},
      {"line", Word::Line},
      {"tab", Word::Tab},
      {"cell", Word::Cell},
      {"row", Word::Row},
      {"nestcell", Word::NestCell},
      {"nestrow", Word::NestRow},
      {"trowd", Word::Trowd},
      {"pard", Word::Pard},
      {"plain", Word::Plain},
      {"sectd", Word::Sectd},
      {"intbl", Word::Intbl},
      {"itap", Word::Itap},
      {"f", Word::F},
      {"af", Word::Af},
      {"afs", Word::Afs},
      {"rtlpar", Word::Rtlpar},
      {"ltrpar", Word::Ltrpar},
      {"fs", Word::Fs},
      {"b", Word::B},
      {"i", Word::I},
      {"ul", Word::Ul},
      {"uld", Word::Uld},
      {"uldb", Word::Uldb},
      {"ulw", Word::Ulw},
      {"ulth", Word::Ulth},
      {"ulthd", Word::Uld},
      {"uldash", Word::Uldash},
      {"uldashd", Word::Uldash},
      {"uldashdd", Word::Uldash},
      {"ulldash", Word::Uldash},
      {"ulthdash", Word::Uldash},
      {"ulthdashd", Word::Uldash},
      {"ulthdashdd", Word::Uldash},
      {"ulthldash", Word::Uldash},
      {"ulwave", Word::Ulwave},
      {"ulhwave", Word::Ulwave},
      {"ululdbwave", Word::Ulwave},
      {"ulnone", Word::Ulnone},
      {"strike", Word::Strike},
      {"striked", Word::Striked},
      {"v", Word::V},
      {"caps", Word::Caps},
      {"scaps", Word::Scaps},
      {"super", Word::Super},
      {"sub", Word::Sub},
      {"nosupersub", Word::Nosupersub},
      {"up", Word::Up},
      {"dn", Word::Dn},
      {"cf", Word::Cf},
      {"highlight", Word::Highlight},
      {"cb", Word::Cb},
      {"chcbpat", Word::Cb},
      {"expnd", Word::Expnd},
      {"expndtw", Word::Expndtw},
      {"ql", Word::Ql},
      {"qc", Word::Qc},
      {"qr", Word::Qr},
      {"qj", Word::Qj},
      {"li", Word::Li},
      {"ri", Word::Ri},
      {"fi", Word::Fi},
      {"lin", Word::Lin},
      {"rin", Word::Rin},
      {"sb", Word::Sb},
      {"sa", Word::Sa},
      {"sl", Word::Sl},
      {"slmult", Word::Slmult},
      {"pagebb", Word::Pagebb},
      {"keep", Word::Keep},
      {"keepn", Word::Keepn},
      {"widctlpar", Word::Widctlpar},
      {"nowidctlpar", Word::Nowidctlpar},
      {"tx", Word::Tx},
      {"tqr", Word::Tqr},
      {"tqc", Word::Tqc},
      {"tqdec", Word::Tqdec},
      {"tb", Word::Tb},
      {"tldot", Word::Tldot},
      {"tlhyph", Word::Tlhyph},
      {"tlul", Word::Tlul},
      {"tlth", Word::Tlth},
      {"tleq", Word::Tleq},
      {"brdrt", Word::Brdrt},
      {"brdrl", Word::Brdrl},
      {"brdrb", Word::Brdrb},
      {"brdrr", Word::Brdrr},
      {"box", Word::Box},
      {"brdrs", Word::Brdrs},
      {"brdrth", Word::Brdrth},
      {"brdrdb", Word::Brdrdb},
      {"brdrdot", Word::Brdrdot},
      {"brdrdash", Word::Brdrdash},
      {"brdrnone", Word::Brdrnone},
      {"brdrnil", Word::Brdrnone},
      {"brdrhair", Word::Brdrhair},
      {"brdrdashsm", Word::Brdrdash},
      {"brdrdashd", Word::Brdrdash},
      {"brdrdashdd", Word::Brdrdash},
      {"brdrdashdotstr", Word::Brdrdash},
      {"brdrtriple", Word::Brdrdb},
      {"brdrthtnsg", Word::Brdrdb},
      {"brdrtnthsg", Word::Brdrdb},
      {"brdrtnthtnsg", Word::Brdrdb},
      {"brdrthtnmg", Word::Brdrdb},
      {"brdrtnthmg", Word::Brdrdb},
      {"brdrthtnlg", Word::Brdrdb},
      {"brdrtnthlg", Word::Brdrdb},
      {"brdrsh", Word::Brdrs},
      {"brdrwavy", Word::Brdrs},
      {"brdrwavydb", Word::Brdrdb},
      {"brdremboss", Word::Brdrs},
      {"brdrengrave", Word::Brdrs},
      {"brdrinset", Word::Brdrs},
      {"brdroutset", Word::Brdrs},
      {"brdrframe", Word::Brdrs},
      {"brdrtbl", Word::Brdrnone},
      {"brdrw", Word::Brdrw},
      {"brsp", Word::Brsp},
      {"brdrcf", Word::Brdrcf},
      {"cbpat", Word::Cbpat},
      {"cfpat", Word::Cfpat},
      {"shading", Word::Shading},
      {"paperw", Word::Paperw},
      {"paperh", Word::Paperh},
      {"margl", Word::Margl},
      {"margr", Word::Margr},
      {"margt", Word::Margt},
      {"margb", Word::Margb},
      {"gutter", Word::Gutter},
      {"landscape", Word::Landscape},
      {"margmirror", Word::Margmirror},
      {"pgwsxn", Word::Pgwsxn},
      {"pghsxn", Word::Pghsxn},
      {"marglsxn", Word::Marglsxn},
      {"margrsxn", Word::Margrsxn},
      {"margtsxn", Word::Margtsxn},
      {"margbsxn", Word::Margbsxn},
      {"guttersxn", Word::Guttersxn},
      {"headery", Word::Headery},
      {"footery", Word::Footery},
      {"cols", Word::Cols},
      {"colsx", Word::Colsx},
      {"titlepg", Word::Titlepg},
      {"pgnrestart", Word::Pgnrestart},
      {"linebetcol", Word::Linebetcol},
      {"sbknone", Word::Sbknone},
      {"sbkcol", Word::Sbkcol},
      {"sbkodd", Word::Sbkodd},
      {"sbkeven", Word::Sbkeven},
      {"sbkpage", Word::Sbkpage},
      {"trleft", Word::Trleft},
      {"trgaph", Word::Trgaph},
      {"trrh", Word::Trrh},
      {"trqc", Word::Trqc},
      {"trqr", Word::Trqr},
      {"trql", Word::Trql},
      {"trhdr", Word::Trhdr},
      {"trkeep", Word::Trkeep},
      {"trpaddl", Word::Trpaddl},
      {"trpaddr", Word::Trpaddr},
      {"trpaddt", Word::Trpaddt},
      {"trpaddb", Word::Trpaddb},
      {"trpaddfl", Word::Trpaddfl},
      {"trpaddfr", Word::Trpaddfr},
      {"trpaddft", Word::Trpaddft},
      {"trpaddfb", Word::Trpaddfb},
      {"cellx", Word::Cellx},
      {"clbrdrt", Word::Clbrdrt},
      {"clbrdrl", Word::Clbrdrl},
      {"clbrdrb", Word::Clbrdrb},
      {"clbrdrr", Word::Clbrdrr},
      {"clcbpat", Word::Clcbpat},
      {"clcfpat", Word::Clcfpat},
      {"clshdng", Word::Clshdng},
      {"clmgf", Word::Clmgf},
      {"clmrg", Word::Clmrg},
      {"clvmgf", Word::Clvmgf},
      {"clvmrg", Word::Clvmrg},
      {"clvertalt", Word::Clvertalt},
      {"clvertalc", Word::Clvertalc},
      {"clvertalb", Word::Clvertalb},
      {"uc", Word::Uc},
      {"u", Word::U},
      {"deff", Word::Deff},
      {"ansicpg", Word::Ansicpg},
      {"fcharset", Word::Fcharset},
      {"fnil", Word::Fnil},
      {"froman", Word::Froman},
      {"fswiss", Word::Fswiss},
      {"fmodern", Word::Fmodern},
      {"fscript", Word::Fscript},
      {"fdecor", Word::Fdecor},
      {"ftech", Word::Ftech},
      {"fbidi", Word::Fbidi},
      {"red", Word::Red},
      {"green", Word::Green},
      {"blue", Word::Blue},
      {"picwgoal", Word::Picwgoal},
      {"pichgoal", Word::Pichgoal},
      {"picw", Word::Picw},
      {"pich", Word::Pich},
      {"picscalex", Word::Picscalex},
      {"picscaley", Word::Picscaley},
      {"pngblip", Word::Pngblip},
      {"jpegblip", Word::Jpegblip},
      {"bin", Word::Bin},
      {"deftab", Word::Deftab},
      {"htmautsp", Word::Htmautsp},
      {"clpadl", Word::Clpadl},
      {"clpadt", Word::Clpadt},
      {"clpadb", Word::Clpadb},
      {"clpadr", Word::Clpadr},
      {"clpadfl", Word::Clpadfl},
      {"clpadft", Word::Clpadft},
      {"clpadfb", Word::Clpadfb},
      {"clpadfr", Word::Clpadfr},
      {"emdash", Word::Emdash},
      {"endash", Word::Endash},
      {"emspace", Word::Emspace},
      {"enspace", Word::Enspace},
      {"qmspace", Word::Qmspace},
      {"bullet", Word::Bullet},
      {"lquote", Word::Lquote},
      {"rquote", Word::Rquote},
      {"ldblquote", Word::Ldblquote},
      {"rdblquote", Word::Rdblquote},
      {"shpleft", Word::Shpleft},
      {"shptop", Word::Shptop},
      {"shpright", Word::Shpright},
      {"shpbottom", Word::Shpbottom},
      {"shpbxpage", Word::Shpbxpage},
      {"shpbxmargin", Word::Shpbxmargin},
      {"shpbxcolumn", Word::Shpbxcolumn},
      {"shpbypage", Word::Shpbypage},
      {"shpbymargin", Word::Shpbymargin},
      {"shpbypara", Word::Shpbypara},
      {"shpfblwtxt", Word::Shpfblwtxt},
      {"listid", Word::Listid},
      {"ls", Word::Ls},
      {"ilvl", Word::Ilvl},
      {"levelnfc", Word::Levelnfc},
      {"levelstartat", Word::Levelstartat},
      {"listoverridestartat", Word::Listoverridestartat},
      {"levelfollow", Word::Levelfollow},
      {"leveljc", Word::Leveljc},
      {"leveljcn", Word::Leveljc},
      {"pnlvlbody", Word::Pnlvlbody},
      {"pnlvlblt", Word::Pnlvlblt},
      {"pnlvl", Word::Pnlvl},
      {"pndec", Word::Pndec},
      {"pnucrm", Word::Pnucrm},
      {"pnlcrm", Word::Pnlcrm},
      {"pnucltr", Word::Pnucltr},
      {"pnlcltr", Word::Pnlcltr},
      {"pnstart", Word::Pnstart},
      {"pnf", Word::Pnf},
      {"levelnfcn", Word::Levelnfc},
  };
  return words;
}

// Control words by a key packed from their letters; the name is compared
// too, since long words share keys.
std::uint64_t WordKey(std::string_view name) {
  // The length takes the lowest byte and the first seven letters the bytes above it: "par" packs
  // as 3, 'p', 'a', 'r'.
  std::uint64_t key = name.size();
  for (std::size_t i = 0; i < name.size() && i < 7; ++i) {
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i + 1));
  }
  // Words longer than seven letters mix in their last one, which tells apart pairs such as
  // "trpaddfl" and "trpaddfr" that agree in length and in the first seven letters.
  return key ^ (name.size() > 7 ? std::uint64_t{static_cast<unsigned char>(name.back())} << 3 : 0);
}

// Control words in an open-addressed table of packed keys: one probe finds
// most words, and the name is compared only on a key match.
// Of two borders on one edge, the one drawn there: the one taking more room;
// on a tie the cell's own.
const Border& Stronger(const Border& own, const Border& other) {
  // A double border of width 0.5 takes 1.5 points and beats a single one of width 1. An invisible
  // border takes no room, so it loses to a visible one.
  return BorderRoom(other) > BorderRoom(own) ? other : own;
}

// Where two cells meet, both show the stronger of their borders: between
// the cells of a row, and between a row's tops and the bottoms of the row
// above it (`above`, in the spans the cells take, which only grow).
void ResolveSharedBorders(RowFormat& format, const std::vector<CellEdge>& above) {
  // In points. One twip is 0.05 points, so edges that differ by a twip still count as different,
  // and only rounding noise is taken as touching.
  constexpr double kTouch = 0.01;
  for (std::size_t i = 0; i + 1 < format.cells.size(); ++i) {
    // Works on the row's own copy of the format; both sides of the shared edge get the same
    // border, so it does not matter which of the two cells draws it.
    Border& right = format.cells[i].borders[kRight];
    Border& left = format.cells[i + 1].borders[kLeft];
    const Border stronger = Stronger(right, left);
    right = left = stronger;
  }
  // Both rows run from left to right, so spans above that end before the current cell can never
  // matter to a later cell and are passed for good.
  std::size_t first = 0;
  double left = format.left;
  for (CellFormat& cell : format.cells) {
    // A \cellx left of the previous one gives a cell of no width rather than one running
    // backwards; the sweep depends on edges that never decrease.
    const double right = std::max(cell.right, left);
    while (first < above.size() && above[first].right <= left + kTouch) ++first;
    // A wide cell may lie under several cells; its top takes the strongest of all their bottoms.
    // The row above is not changed here: the result is carried by this row's tops alone.
    for (std::size_t e = first; e < above.size() && above[e].left < right - kTouch; ++e) {
      cell.borders[kTop] = Stronger(cell.borders[kTop], above[e].border);
    }
    left = right;
  }
}

// Taken after a row's shared borders are settled, and kept for the next row of the same table as
// the `above` of ResolveSharedBorders. The spans are built by the same rule as there, so the two
// sweeps line up.
std::vector<CellEdge> BottomEdges(const RowFormat& format) {
  std::vector<CellEdge> edges;
  edges.reserve(format.cells.size());
  double left = format.left;
  for (const CellFormat& cell : format.cells) {
    const double right = std::max(cell.right, left);
    edges.push_back(CellEdge{left, right, cell.borders[kBottom]});
    left = right;
  }
  return edges;
}

// Hash table with linear probing, filled once and then only read. A search runs from the word's
// home slot to the first free one, so nothing may ever be removed: a hole would cut off the words
// stored behind it.
class WordTable {
 public:
  WordTable() {
    for (const auto& [name, word] : NamedWords()) {
      const std::uint64_t key = WordKey(name);
      // A taken home slot sends the word to the next free one, wrapping at the end. The loop ends
      // only because the table has more slots than words.
      std::size_t slot = Slot(key);
      while (slots_[slot].word != Word::Unknown) slot = (slot + 1) % kSlots;
      slots_[slot] = Entry{key, name, word};
    }
  }

  Word Find(std::string_view name) const {
    const std::uint64_t key = WordKey(name);
    for (std::size_t slot = Slot(key); slots_[slot].word != Word::Unknown;
         slot = (slot + 1) % kSlots) {
      if (slots_[slot].key == key && SameName(slots_[slot].name, name)) return slots_[slot].word;
    }
    return Word::Unknown;
  }

 private:
  // A power of two tied to the shift in Slot; the two have to change together.
  static constexpr std::size_t kSlots = 1024;  // a quarter full
  struct Entry {
    std::uint64_t key = 0;
    std::string_view name;
    Word word = Word::Unknown;
  };
  // Equal keys of words of up to seven letters hold all their letters.
  static bool SameName(std::string_view stored, std::string_view name) {
    return stored.size() == name.size() && (name.size() <= 7 || stored == name);
  }
  static std::size_t Slot(std::uint64_t key) {
    // Multiplying by a large odd constant spreads the key into the high bits, and the shift keeps
    // the top ten of them, 0 to 1023. With more slots than 1024 the added ones would never be a
    // home slot.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54) % kSlots;
  }
  std::array<Entry, kSlots> slots_{};
};

// The table is built at the first call, and C++ makes that initialisation happen once even with
// several threads. A word the layout does not know gives Word::Unknown, which the handlers ignore.
Word WordOf(std::string_view name) {
  static const WordTable table;
  return table.Find(name);
}

// Code points below 0x80 take one byte, up to 0x7FF two, up to 0xFFFF three, the rest four: 0x2014
// gives E2 80 94. Zero gives a single zero byte, which list level templates rely on as the mark of
// the first level.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Gives -1 for a character that is no hex digit, which DecodeHex uses to skip line breaks and
// spaces.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs up digits wherever they stand, so line breaks may fall even between the two digits of a
// byte. A last digit without a partner is dropped.
std::string DecodeHex(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  int high = -1;
  for (const char c : hex) {
    const int digit = HexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return bytes;
}

std::string RomanNumber(std::int32_t value) {
  static constexpr std::array<std::pair<std::int32_t, const char*>, 13> kDigits = {{
      {1000, "M"},
      {900, "CM"},
      {500, "D"},
      {400, "CD"},
      {100, "C"},
      {90, "XC"},
      {50, "L"},
      {40, "XL"},
      {10, "X"},
      {9, "IX"},
      {5, "V"},
      {4, "IV"},
      {1, "I"},
  }};
  // Takes the largest step that still fits, again and again; 900, 400, 90 and the like are steps
  // of their own, so no subtraction rule is needed: 1994 gives M, CM, XC, IV. Zero and negative
  // values give an empty text, so callers check the range first.
  std::string out;
  for (const auto& [step, digits] : kDigits) {
    for (; value >= step; value -= step) out += digits;
  }
  return out;
}

// "3rd", "11th", "22nd".
std::string OrdinalNumber(std::int32_t value) {
  // The last two digits decide first, because 11, 12 and 13 take "th" in spite of their last
  // digit: 112 gives "112th", but 122 gives "122nd".
  const std::int32_t lastTwo = value % 100;
  const std::int32_t last = value % 10;
  const char* suffix = "th";
  if (lastTwo < 11 || lastTwo > 13) {
    suffix = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
  }
  return std::to_string(value) + suffix;
}

// A number in English words, in lower case: "one hundred twenty-three",
// "one thousand and one"; `ordinal` gives "one hundred twenty-third". For 1
// to 999 999.
std::string NumberInWords(std::int32_t value, bool ordinal) {
  // The word tables are indexed by parts of the value without a check, so the caller must keep to
  // the stated range; from 1 000 000 on the count of thousands would reach past them.
  static constexpr std::array<const char*, 20> kOnes = {
      "zero",     "one",     "two",     "three",     "four",     "five",    "six",
      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static constexpr std::array<const char*, 20> kOnesOrdinal = {
      "zeroth",    "first",     "second",      "third",      "fourth",
      "fifth",     "sixth",     "seventh",     "eighth",     "ninth",
      "tenth",     "eleventh",  "twelfth",     "thirteenth", "fourteenth",
      "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
  static constexpr std::array<const char*, 10> kTens = {
      "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  static constexpr std::array<const char*, 10> kTensOrdinal = {
      "",         "",         "twentieth",  "thirtieth", "fortieth",
      "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
  // Only the last word of the whole number takes the ordinal form.
  auto belowHundred = [&](std::int32_t n, bool last) {
    if (n < 20) return std::string(last ? kOnesOrdinal[n] : kOnes[n]);
    if (n % 10 == 0) return std::string(last ? kTensOrdinal[n / 10] : kTens[n / 10]);
    return std::string(kTens[n / 10]) + "-" + (last ? kOnesOrdinal[n % 10] : kOnes[n % 10]);
  };
  auto belowThousand = [&](std::int32_t n, bool last) {
    std::string words;
    if (n >= 100) {
      // With nothing after the hundreds, "hundred" is the last word and takes the ordinal itself:
      // 300 gives "three hundredth", 301 "three hundred first".
      words = std::string(kOnes[n / 100]) + (last && n % 100 == 0 ? " hundredth" : " hundred");
      if (n % 100 == 0) return words;
      words += " ";
    }
    return words + belowHundred(n % 100, last);
  };
  const std::int32_t thousands = value / 1000;
  const std::int32_t rest = value % 1000;
  std::string words;
  if (thousands > 0) {
    // The thousands are read as a number of their own and never end in an ordinal: 2000 gives "two
    // thousandth", not "second thousand".
    words = belowThousand(thousands, false) + (ordinal && rest == 0 ? " thousandth" : " thousand");
    if (rest == 0) return words;
    // "and" stands only before a rest below one hundred: 1001 gives "one thousand and one", 1100
    // "one thousand one hundred".
    words += rest < 100 ? " and " : " ";
  }
  return words + belowThousand(rest, ordinal);
}

// Expects an empty text or one starting with a lower-case ASCII letter, as NumberInWords gives;
// the arithmetic would turn other characters into something else.
std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Formats whose numbers show as nothing: scripts the layout has no digits
// for (the label keeps the template's other characters).
bool ShowsNoNumber(std::int32_t format) {
  return format == 8 || format == 9 || (format >= 49 && format <= 72) || format == 23 ||
         format == 255;
}

// A list number as a level's \levelnfc shows it. Numbers that a format cannot
// show sensibly (roman past 3999, letters past thirty repeats, words past a
// million) are decimal.
std::string FormatListNumber(std::int32_t value, std::int32_t format) {
  // Comes before the switch so that these formats give no text at all, unlike unknown formats,
  // which fall through to decimal digits.
  if (ShowsNoNumber(format)) return std::string();
  switch (format) {
    case 1:
    case 2:
      if (value > 0 && value < 4000) {
        std::string roman = RomanNumber(value);
        if (format == 2) {
          // The digits are all capital letters, so a fixed shift to lower case is enough.
          for (char& c : roman) c = static_cast<char>(c - 'A' + 'a');
        }
        return roman;
      }
      break;
    case 3:
    case 4:
      // A, B, ... Z, AA, BB, ...
      if (value > 0 && value <= 26 * 30) {
        // The letter comes from the remainder and its repeats from the quotient: 28 gives
        // remainder 1, 'B', and 27 / 26 + 1 = 2 repeats, "BB". The last value shown so is 780,
        // thirty times 'Z'.
        const char letter = static_cast<char>((format == 3 ? 'A' : 'a') + (value - 1) % 26);
        return std::string(static_cast<std::size_t>((value - 1) / 26 + 1), letter);
      }
      break;
    case 5:
      if (value > 0) return OrdinalNumber(value);
      break;
    case 6:
    case 7:
      if (value > 0 && value < 1'000'000) return Capitalized(NumberInWords(value, format == 7));
      break;
    case 22:
      // Pads to two digits: 7 shows as "07", while 10 and above fall through to plain decimal.
      if (value >= 0 && value < 10) return "0" + std::to_string(value);
      break;
    default:
      break;
  }
  return std::to_string(value);
}

// Charset 2 is the symbol charset of Windows fonts; the two names catch fonts whose table entry
// gives another charset. A number not in the font table is not a symbol font.
bool IsSymbolFont(const DocumentTables& tables, std::int32_t font) {
  const auto found = tables.fonts.find(font);
  return found != tables.fonts.end() &&
         (found->second.charset == 2 || found->second.name == "Symbol" ||
          found->second.name == "Wingdings");
}

// The Unicode character of \uN; symbol fonts' private-use code points as
// the characters they show.
bool IsSymbolCode(std::int32_t param) {
  const std::int32_t code = param < 0 ? param + 65536 : param;
  return code >= 0xF020 && code <= 0xF0FF;
}

// A font number not in the table falls back to Dingbats, the same family UnicodeOf assumes when it
// is given none.
SymbolFamily SymbolFamilyIn(const DocumentTables& tables, std::int32_t font) {
  const auto found = tables.fonts.find(font);
  return found == tables.fonts.end() ? SymbolFamily::Dingbats : SymbolFamilyOf(found->second.name);
}

char32_t UnicodeOf(std::int32_t param, SymbolFamily family = SymbolFamily::Dingbats) {
  const std::int32_t code = param < 0 ? param + 65536 : param;
  if (IsSymbolCode(param)) {
    // The low byte of a private-use code is the character's place in the symbol font: 0xF0B7 looks
    // up 0xB7 in the family's table.
    return SymbolCharacter(static_cast<unsigned char>(code - 0xF000), family);
  }
  return code >= 0 && code <= 0xFFFF ? static_cast<char32_t>(code) : 0xFFFD;
}

// Headers and footers for all, first, left and right pages. Their text is read into a story of its
// own, apart from the main text.
bool IsStory(std::string_view word) {
  return word == "header" || word == "footer" || word == "headerf" || word == "footerf" ||
         word == "headerl" || word == "headerr" || word == "footerl" || word == "footerr";
}

// Destinations skipped although their text would otherwise be read.
bool IsSkippedHere(std::string_view word) {
  // These are asked first because StartDestination reads them itself; the general list of skipped
  // destinations must not win over them.
  if (word == "listtext" || word == "pntext" || word == "fldinst" || word == "pict" ||
      IsStory(word)) {
    return false;
  }
  return rtf::IsSkippedDestination(word) || word == "nonshppict" || word == "shpinst" ||
         word == "sp" || word == "object" || word == "result" || word == "fonttbl";
}

// Reads tokens into the state and finished blocks of the main story into `out`. It keeps nothing
// of its own between calls, so a new Reader on the same state carries on where the last one
// stopped.
class Reader {
 public:
  Reader(ReaderState& state, std::vector<Block>& out) : s_(state), out_(out) {
    // A fresh state gets a base frame and the main story. The base frame is never popped, and
    // frames.back() and stories.back() rely on there being at least one.
    if (s_.frames.empty()) s_.frames.emplace_back();
    if (s_.stories.empty()) s_.stories.emplace_back();
  }

  // Braces are handled here and push or pop frames; the first word after an opening brace goes to
  // StartDestination, and the other tokens go to Handle. Whether a group has just started is known
  // only within one call, so a piece must not end between a brace and the word that follows it.
  void Read(std::string_view bytes) {
    rtf::Lexer lexer(bytes);
    Token token;
    bool groupStart = false;
    bool ignorable = false;
    while (lexer.Next(token)) {
      if (token.kind == TokenKind::GroupOpen) {
        OpenGroup();
        groupStart = true;
        ignorable = false;
        continue;
      }
      if (token.kind == TokenKind::GroupClose) {
        groupStart = false;
        CloseGroup();
        continue;
      }
      if (groupStart) {
        // \* marks a destination to be skipped when unknown. The group still counts as just
        // started, so the word after it can name the destination.
        if (token.kind == TokenKind::Symbol && token.value == '*') {
          ignorable = true;
          continue;
        }
        groupStart = false;
        // False means the word is no destination, such as the \b of {\b text}; it is then handled
        // as a normal word inside the new group.
        if (token.kind == TokenKind::Word && StartDestination(token.name, ignorable)) continue;
      }
      Handle(token, bytes);
    }
  }

  // Text not ended by \par still becomes a paragraph, and closed cells whose \row never came still
  // become a row.
  void Finish() {
    Story& story = s_.stories.front();
    if (!story.paragraph.runs.empty()) EndParagraph(false);
    if (!story.tables.empty() && !story.tables.front().row.cells.empty()) FinishRow(0);
  }

 private:
  Frame& Top() { return s_.frames.back(); }
  Story& CurrentStory() { return s_.stories.back(); }
  const DocumentTables& Tables() const { return *s_.tables; }
  // Copy on write: saved states may point to the same tables, and they must go on showing what was
  // known at their place in the document. With a single owner the tables are changed in place.
  // References into the tables taken before this call may belong to the old copy.
  DocumentTables& EditTables() {
    if (s_.tables.use_count() > 1) s_.tables = std::make_shared<DocumentTables>(*s_.tables);
    return const_cast<DocumentTables&>(*s_.tables);
  }
  // Blocks already placed hold the section they belong to, so a change must not reach them: a
  // shared section is copied first. The document's own section is copied too, so that properties
  // of one section never become the defaults of later ones.
  Section& EditSection() {
    if (s_.section.use_count() > 1 || s_.section == s_.documentSection) {
      s_.section = std::make_shared<Section>(*s_.section);
    }
    return const_cast<Section&>(*s_.section);
  }
  // A section's properties start from the document's again, but a section
  // without headers and footers of its own shows those of the one before.
  void ResetSection() {
    const std::shared_ptr<const Section> previous = s_.section;
    s_.section = s_.documentSection;
    // With the same headers and footers as the document's there is nothing to carry over, and the
    // section can go on sharing the document's object instead of making a copy.
    if (previous->header == s_.section->header && previous->footer == s_.section->footer &&
        previous->firstHeader == s_.section->firstHeader &&
        previous->firstFooter == s_.section->firstFooter) {
      return;
    }
    Section& section = EditSection();
    section.header = previous->header;
    section.footer = previous->footer;
    section.firstHeader = previous->firstHeader;
    section.firstFooter = previous->firstFooter;
  }
  Section& EditDocumentSection() {
    // Noted before the copy below, which would make the two pointers differ. While no section
    // property was set, the current section is the document's, and a \paperw has to reach both.
    const bool same = s_.section == s_.documentSection;
    if (s_.documentSection.use_count() > 1) {
      s_.documentSection = std::make_shared<Section>(*s_.documentSection);
    }
    if (same) s_.section = s_.documentSection;
    return const_cast<Section&>(*s_.documentSection);
  }

  // A group starts with all the formatting and the destination of the one around it; closing it
  // drops the copy, and that is how RTF formatting ends with its group.
  void OpenGroup() {
    if (s_.frames.size() >= kMaxFrames) {
      ++s_.overflowGroups;
      return;
    }
    Frame copy = Top();
    // These mark work to do when one particular group closes. Inherited by inner groups, they
    // would emit a picture or close a story once for every inner brace.
    copy.fieldGroup = copy.storyGroup = copy.pictureGroup = false;
    copy.role = GroupRole::None;
    s_.frames.push_back(std::move(copy));
  }

  // Pops the frame first and then does what the group had pending, so that its results land in the
  // group around it.
  void CloseGroup() {
    if (s_.overflowGroups > 0) {
      --s_.overflowGroups;
      return;
    }
    // A closing brace too many is ignored, which keeps the base frame in place.
    if (s_.frames.size() <= 1) return;
    Frame closing = std::move(s_.frames.back());
    s_.frames.pop_back();
    // A font whose name lacks the closing semicolon is still entered when its group ends.
    if (closing.destination == Destination::FontTable && !s_.fontName.empty()) CommitFont();
    // The picture takes the formatting of its own group, which is no longer the top frame by now.
    if (closing.pictureGroup) EmitPicture(closing.chars);
    if (closing.fieldGroup && !s_.fields.empty()) s_.fields.pop_back();
    if (closing.storyGroup) CloseStory();
    if (closing.role != GroupRole::None) CloseRole(closing.role);
  }

  // Takes what a list, numbering or shape group gathered in the state, stores it, and resets the
  // gathering place for the next one.
  void CloseRole(GroupRole role) {
    switch (role) {
      case GroupRole::List: {
        DocumentTables& tables = EditTables();
        // A full table still accepts a new definition of a list it already knows. An override
        // table works the same way below.
        if (tables.lists.size() < kMaxLists || tables.lists.contains(s_.list.id)) {
          tables.lists[s_.list.id] = std::move(s_.list);
        }
        s_.list = ListDefinition{};
        return;
      }
      case GroupRole::ListLevel:
        if (s_.list.levels.size() < kListLevels) s_.list.levels.push_back(std::move(s_.level));
        s_.level = ListLevel{};
        return;
      case GroupRole::ListOverride: {
        DocumentTables& tables = EditTables();
        if (tables.listOverrides.size() < kMaxLists ||
            tables.listOverrides.contains(s_.overrideNumber)) {
          tables.listOverrides[s_.overrideNumber] = std::move(s_.override);
        }
        s_.override = ListOverride{};
        return;
      }
      case GroupRole::LevelOverride:
        CloseLevelOverride();
        return;
      case GroupRole::WrittenLabel:
        CloseWrittenLabel();
        return;
      case GroupRole::Numbering:
        // The frame of \pn is already popped, so this sets the paragraph format of the group
        // around it, the one whose paragraph is numbered.
        Top().paragraph.numbering = std::move(s_.numbering);
        s_.numbering = OldNumbering{};
        return;
      case GroupRole::Shape:
        EmitShape();
        return;
      case GroupRole::ShapeProperty:
        CommitShapeProperty();
        return;
      default:
        return;
    }
  }

  // Switches the group a control word opens to its destination; true when
  // the word needs nothing more.
  bool StartDestination(std::string_view word, bool ignorable) {
    Frame& frame = Top();
    // Skipping is inherited by inner groups, so everything below a skipped destination is passed
    // over without looking at its words.
    if (frame.destination == Destination::Skip) return true;
    // Asked before the general rules, because inside shapes, list tables and \pn the same word can
    // mean something else or nothing.
    if (StartListOrShape(word)) return true;
    if (word == "fonttbl") {
      frame.destination = Destination::FontTable;
      return true;
    }
    // A font's own group starts with \f, which is left for HandleFontTable. Other groups in the
    // font table, such as alternative names, are skipped so that their text does not join the
    // font's name.
    if (frame.destination == Destination::FontTable) {
      if (word == "f") return false;
      frame.destination = Destination::Skip;
      return true;
    }
    if (word == "colortbl") {
      frame.destination = Destination::ColorTable;
      return true;
    }
    if (word == "field") {
      frame.fieldGroup = true;
      s_.fields.emplace_back();
      return true;
    }
    if (word == "fldinst") {
      frame.destination = Destination::FieldInstruction;
      return true;
    }
    if (word == "fldrslt") {
      // The instruction has been read by now, as it comes before the result. For a page number the
      // result the writer stored is dropped and a run for the layout to fill in takes its place;
      // the results of other fields are read as normal text.
      if (!s_.fields.empty() && IsPageField(s_.fields.back().instruction)) {
        EmitPageField(s_.fields.back().instruction);
        frame.destination = Destination::FieldResultReplaced;
      }
      return true;
    }
    if (word == "pict") {
      frame.destination = Destination::Picture;
      frame.pictureGroup = true;
      // Starts from an empty picture, so that sizes and bytes of an earlier one cannot leak in.
      s_.picture = PictureState{};
      return true;
    }
    if (IsStory(word)) {
      OpenStory(word);
      return true;
    }
    if (word == "listtext" || word == "pntext") {
      // Tells AddListLabel that the paragraph's runs already contain a label; otherwise a second
      // one would be put before it.
      CurrentStory().labelled = true;
      Top().role = GroupRole::WrittenLabel;
      return true;
    }
    // These come after \* but are read, so they have to be accepted before the rule for ignorable
    // groups. \shppict holds the picture whose older copy in \nonshppict is skipped, and so it
    // shows once.
    if (word == "shppict" || word == "nesttableprops") return true;
    if (IsSkippedHere(word) || ignorable) {
      frame.destination = Destination::Skip;
      return true;
    }
    return false;
  }

  // Groups of shapes, list tables and paragraph numbering; true when `word`
  // needs nothing more. Parts of them not drawn are skipped.
  bool StartListOrShape(std::string_view word) {
    // The meaning of a word depends on the destination inherited from the group around it;
    // destinations not listed here return false and leave the word to StartDestination.
    Frame& frame = Top();
    switch (frame.destination) {
      case Destination::Main:
      case Destination::Story:
        if (word == "shp" && s_.shape.active) {
          frame.destination = Destination::Skip;  // a shape in a text box's text
        } else if (word == "shp") {
          frame.destination = Destination::Shape;
          frame.role = GroupRole::Shape;
          s_.shape = ShapeState{};
          s_.shape.active = true;
        } else if (word == "listtable") {
          frame.destination = Destination::ListTable;
        } else if (word == "listoverridetable") {
          frame.destination = Destination::ListOverrideTable;
        } else if (word == "pn") {
          frame.destination = Destination::Numbering;
          frame.role = GroupRole::Numbering;
          s_.numbering = OldNumbering{};
        } else {
          return false;
        }
        return true;
      case Destination::Shape:
        // Shapes inside a group shape are read as parts of the outer one.
        if (word == "shpinst" || word == "shp" || word == "shpgrp") return true;
        // The name and the value come in two inner groups and are gathered in the shape; the
        // property takes effect when this group closes and both are known.
        if (word == "sp") {
          frame.role = GroupRole::ShapeProperty;
          s_.shape.property.clear();
          s_.shape.value.clear();
        } else if (word == "sn") {
          frame.destination = Destination::ShapePropertyName;
        } else if (word == "sv") {
          frame.destination = Destination::ShapePropertyValue;
        } else if (word == "shptxt") {
          // The text box's paragraphs become a story; CloseStory hands them to the shape instead
          // of to a section.
          OpenStory(word);
        } else {
          frame.destination = Destination::Skip;  // \shprslt, \shptxt, ...
        }
        return true;
      case Destination::ShapePropertyValue:
        // Only the property "pib" holds a picture to draw. Returning false lets StartDestination
        // open it as a normal \pict, and EmitPicture finds from the frame around it that it
        // belongs to the shape.
        if (word == "pict" && s_.shape.property == "pib") return false;
        frame.destination = Destination::Skip;
        return true;
      case Destination::ListTable:
        if (word == "list") {
          frame.role = GroupRole::List;
          s_.list = ListDefinition{};
        } else if (word == "listlevel") {
          frame.role = GroupRole::ListLevel;
          s_.level = ListLevel{};
        } else if (word == "leveltext") {
          frame.destination = Destination::LevelText;
        } else {
          frame.destination = Destination::Skip;
        }
        return true;
      case Destination::ListOverrideTable:
        if (word == "listoverride") {
          frame.role = GroupRole::ListOverride;
          s_.override = ListOverride{};
          s_.overrideNumber = 0;
        } else if (word == "lfolevel") {
          frame.role = GroupRole::LevelOverride;
          s_.levelOverride = LevelOverride{};
          s_.overrideStartAt = false;
          // Used here as a scratch list: a \listlevel inside the override adds its level to it,
          // and CloseLevelOverride takes it out again.
          s_.list = ListDefinition{};
        } else if (word == "listlevel") {
          // Read as a list table's level, into s_.list, taken when the
          // \lfolevel closes.
          frame.destination = Destination::ListTable;
          frame.role = GroupRole::ListLevel;
          s_.level = ListLevel{};
        } else {
          frame.destination = Destination::Skip;
        }
        return true;
      case Destination::Numbering:
        if (word == "pntxtb" || word == "pntxta") {
          frame.destination = Destination::NumberingText;
          // The role says which of the two texts HandleNumberingText fills; nothing is left to do
          // for it when the group closes.
          frame.role = word == "pntxtb" ? GroupRole::NumberingBefore : GroupRole::NumberingAfter;
        } else {
          frame.destination = Destination::Skip;
        }
        return true;
      default:
        return false;
    }
  }

  static bool IsPageField(const std::string& instruction) {
    const auto first = instruction.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const std::string_view rest = std::string_view(instruction).substr(first);
    return rest.starts_with("PAGE") || rest.starts_with("NUMPAGES");
  }

  void EmitPageField(const std::string& instruction) {
    const bool count = instruction.find("NUMPAGES") != std::string::npos;
    Run run;
    run.kind = count ? RunKind::PageCount : RunKind::PageNumber;
    run.format = Top().chars;
    // The true number is known only once pages are laid out; the run's kind asks for it, and this
    // text is a stand-by digit.
    run.text = "0";
    CurrentStory().paragraph.runs.push_back(std::move(run));
  }

  // Starts a text apart from the one being read, with its own paragraph under construction and its
  // own tables, so a header in the middle of a paragraph leaves that paragraph's runs untouched.
  void OpenStory(std::string_view word) {
    Frame& frame = Top();
    frame.destination = Destination::Story;
    frame.storyGroup = true;
    // A story does not take over the formatting of the place where it is written; paragraph and
    // characters start from the defaults, with the document's default font.
    frame.paragraph = ParaFormat{};
    frame.chars = CharFormat{};
    frame.chars.font = Tables().defaultFont;
    // Past the limit the text is skipped, and the flag is taken back so that closing the group
    // does not close a story that was never opened.
    if (s_.stories.size() >= kMaxNesting) {
      frame.destination = Destination::Skip;
      frame.storyGroup = false;
      return;
    }
    Story story;
    story.storyKind = std::string(word);
    s_.stories.push_back(std::move(story));
  }

  void CloseStory() {
    if (s_.stories.size() <= 1) return;
    std::vector<Block> blocks;
    {
      Story& story = CurrentStory();
      if (!story.paragraph.runs.empty()) EndParagraphInto(story, blocks, false);
      if (!story.tables.empty() && !story.tables.front().row.cells.empty()) {
        FinishRowInto(story, 0, blocks);
      }
      for (Block& block : story.blocks) blocks.push_back(std::move(block));
    }
    // Copied out because the story that owns it is destroyed by the next statement.
    const std::string kind = CurrentStory().storyKind;
    s_.stories.pop_back();
    auto content = std::make_shared<HeaderFooter>();
    content->blocks = std::move(blocks);
    if (kind == "shptxt") {
      s_.shape.text = std::move(content);
      return;
    }
    // Headers and footers belong to the section being read; copying a shared section first keeps
    // blocks placed under an earlier one with the headers they had.
    Section& section = EditSection();
    if (kind == "headerf") {
      section.firstHeader = std::move(content);
    } else if (kind == "footerf") {
      section.firstFooter = std::move(content);
    } else if (kind.starts_with("header")) {
      // The layout keeps one header for all pages but the first. A left-page header is used only
      // when there is no other yet, and a general or right-page one replaces it whenever it comes.
      // Footers follow the same rule.
      if (kind == "header" || kind == "headerr" || !section.header) section.header = content;
    } else if (kind == "footer" || kind == "footerr" || !section.footer) {
      section.footer = content;
    }
  }

  // Sends a token to the code for the current destination. Only the main text and stories go on to
  // the second switch, where text is added and control words take effect.
  void Handle(const Token& token, std::string_view bytes) {
    switch (Top().destination) {
      case Destination::Skip:
      case Destination::FieldResultReplaced:
        return;
      case Destination::FontTable:
        HandleFontTable(token, bytes);
        return;
      case Destination::ColorTable:
        HandleColorTable(token, bytes);
        return;
      case Destination::FieldInstruction:
        // The instruction may come in several text tokens, split by formatting or braces, and is
        // joined here up to a bound. Without an open \field there is nowhere to put it, and it is
        // dropped.
        if (token.kind == TokenKind::Text && !s_.fields.empty() &&
            s_.fields.back().instruction.size() < 1024) {
          s_.fields.back().instruction += bytes.substr(token.begin, token.end - token.begin);
        }
        return;
      case Destination::Picture:
        HandlePicture(token, bytes);
        return;
      case Destination::Shape:
        if (token.kind == TokenKind::Word) HandleShapeWord(token);
        return;
      case Destination::ShapePropertyName:
        AppendBounded(s_.shape.property, token, bytes);
        return;
      case Destination::ShapePropertyValue:
        AppendBounded(s_.shape.value, token, bytes);
        return;
      case Destination::ListTable:
        if (token.kind == TokenKind::Word) HandleListWord(token);
        return;
      case Destination::LevelText:
        HandleLevelText(token, bytes);
        return;
      case Destination::ListOverrideTable:
        if (token.kind == TokenKind::Word) HandleOverrideWord(token);
        return;
      case Destination::Numbering:
        if (token.kind == TokenKind::Word) HandleNumberingWord(token);
        return;
      case Destination::NumberingText:
        HandleNumberingText(token, bytes);
        return;
      case Destination::Main:
      case Destination::Story:
        break;
    }
    // With only the base frame left, the token stands before the document's opening brace or after
    // its closing one and belongs to no text.
    if (s_.frames.size() == 1) return;  // outside the document's group
    switch (token.kind) {
      case TokenKind::Text:
        HandleText(bytes.substr(token.begin, token.end - token.begin));
        return;
      case TokenKind::Hex:
        if (SkipFallback(1)) return;
        if (InSymbolFont()) {
          AddChar(SymbolCharacter(token.value, CurrentSymbolFamily()), true);
        } else {
          AddChar(rtf::DecodeByte(CodePage(), token.value));
        }
        return;
      case TokenKind::Symbol:
        HandleSymbol(token.value);
        return;
      case TokenKind::Word:
        HandleWord(token);
        return;
      default:
        SkipFallback(1);
        return;
    }
  }

  bool SkipFallback(std::int64_t units) {
    if (s_.pendingSkip <= 0) return false;
    s_.pendingSkip -= units;
    return true;
  }

  bool InSymbolFont() const { return IsSymbolFont(Tables(), s_.frames.back().chars.font); }
  SymbolFamily CurrentSymbolFamily() const {
    return SymbolFamilyIn(Tables(), s_.frames.back().chars.font);
  }

  // Bytes above 0x7F mean different characters per font: the font's charset decides, and the
  // document's code page serves where the font is unknown or names no charset.
  int CodePage() const {
    const auto& fonts = Tables().fonts;
    const auto found = fonts.find(s_.frames.back().chars.font);
    if (found == fonts.end() || found->second.charset < 0) return Tables().codePage;
    return rtf::CodePageOfCharset(found->second.charset, Tables().codePage);
  }

  void HandleText(std::string_view text) {
    std::size_t i = 0;
    while (s_.pendingSkip > 0 && i < text.size()) {
      --s_.pendingSkip;
      ++i;
    }
    if (i >= text.size()) return;
    // Symbol's letters are Greek ones: "a" shows as alpha.
    if (InSymbolFont() && CurrentSymbolFamily() == SymbolFamily::Symbol) {
      for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte > 0x20) AddChar(SymbolCharacter(byte, SymbolFamily::Symbol), true);
        // Spaces carry no symbol formatting, so they are added in the run's own format.
        if (byte == ' ' || byte == '\t') AddText(" ");
      }
      return;
    }
    const int codePage = CodePage();
    // The bytes of one token are decoded together and added at once, so a long text does not
    // compare formats for each character.
    std::string utf8;
    utf8.reserve(text.size() - i);
    for (; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte == 0) continue;
      if (byte < 0x80) {
        utf8 += static_cast<char>(byte == '\t' ? ' ' : byte);
      } else {
        AppendUtf8(utf8, rtf::DecodeByte(codePage, byte));
      }
    }
    AddText(utf8);
  }

  // `symbol` says that the character came from a symbol font. It then gets a format marked for the
  // symbol face, which also keeps it in a run apart from the text around it.
  void AddChar(char32_t c, bool symbol = false) {
    std::string utf8;
    AppendUtf8(utf8, c);
    if (!symbol) {
      AddText(utf8);
      return;
    }
    CharFormat format = Top().chars;
    format.symbolFace = true;
    AddText(utf8, format);
  }

  void AddText(std::string_view utf8) { AddText(utf8, Top().chars); }

  // Text of the same format joins the last run, so a word split over tokens or groups, as writers
  // often do, becomes one run again. A tab, line break or picture in between starts a new one.
  void AddText(std::string_view utf8, const CharFormat& format) {
    if (utf8.empty()) return;
    auto& runs = CurrentStory().paragraph.runs;
    if (!runs.empty() && runs.back().kind == RunKind::Text && runs.back().format == format) {
      runs.back().text += utf8;
      return;
    }
    Run run;
    run.format = format;
    run.text = std::string(utf8);
    runs.push_back(std::move(run));
  }

  void AddSpecial(RunKind kind) {
    Run run;
    run.kind = kind;
    run.format = Top().chars;
    CurrentStory().paragraph.runs.push_back(std::move(run));
  }

  void HandleSymbol(unsigned char symbol) {
    if (SkipFallback(1)) return;
    switch (symbol) {
      case '\\':
      case '{':
      case '}':
        AddChar(symbol);
        return;
      case '~':
        AddChar(0x00A0);
        return;
      case '-':
        AddChar(0x00AD);
        return;
      case '_':
        AddChar(0x2011);
        return;
      // A backslash at the end of a line means the same as \par.
      case '\n':
      case '\r':
        EndParagraph(false);
        return;
      default:
        return;
    }
  }

  // --- tables of fonts and colours -------------------------------------

  void HandleFontTable(const Token& token, std::string_view bytes) {
    if (token.kind == TokenKind::Word) {
      switch (WordOf(token.name)) {
        case Word::F:
          // Fonts written without groups or semicolons are told apart by the next \f, which first
          // enters the one before it.
          if (!s_.fontName.empty()) CommitFont();
          s_.fontNumber = token.param;
          s_.fontEntry = FontEntry{};
          return;
        case Word::Fcharset:
          s_.fontEntry.charset = token.param;
          return;
        case Word::Fnil:
        case Word::Froman:
        case Word::Fswiss:
        case Word::Fmodern:
        case Word::Fscript:
        case Word::Fdecor:
        case Word::Ftech:
        case Word::Fbidi:
          s_.fontEntry.family = std::string(token.name.substr(1));
          return;
        case Word::U:
          AppendUtf8(s_.fontName, static_cast<char16_t>(token.param));
          return;
        default:
          return;
      }
    }
    if (token.kind == TokenKind::Hex) {
      // The name's bytes are in the charset of the font itself, so \fcharset has to come before
      // them; without one, charset 1, the default one, stands in.
      const int codePage = rtf::CodePageOfCharset(
          s_.fontEntry.charset < 0 ? 1 : s_.fontEntry.charset, Tables().codePage);
      AppendUtf8(s_.fontName, rtf::DecodeByte(codePage, token.value));
      return;
    }
    if (token.kind != TokenKind::Text) return;
    for (const char c : bytes.substr(token.begin, token.end - token.begin)) {
      if (c == ';') {
        CommitFont();
      } else if (s_.fontName.size() < 256) {
        s_.fontName += c;
      }
    }
  }

  // Enters the gathered font under its number, with spaces around the name removed, and clears the
  // gathering place for the next. A font whose number comes again replaces the earlier entry.
  void CommitFont() {
    FontEntry entry = s_.fontEntry;
    const auto first = s_.fontName.find_first_not_of(' ');
    entry.name = first == std::string::npos ? std::string() : s_.fontName.substr(first);
    while (!entry.name.empty() && entry.name.back() == ' ') entry.name.pop_back();
    s_.fontName.clear();
    DocumentTables& tables = EditTables();
    if (tables.fonts.size() < 4096 || tables.fonts.contains(s_.fontNumber)) {
      tables.fonts[s_.fontNumber] = std::move(entry);
    }
    s_.fontEntry = FontEntry{};
    // Minus one means that no charset was given, which CodePage answers with the document's code
    // page.
    s_.fontEntry.charset = -1;
  }

  void HandleColorTable(const Token& token, std::string_view bytes) {
    if (token.kind == TokenKind::Word) {
      const double value = std::clamp(token.param, 0, 255) / 255.0;
      switch (WordOf(token.name)) {
        case Word::Red:
          s_.color.r = value;
          return;
        case Word::Green:
          s_.color.g = value;
          return;
        case Word::Blue:
          s_.color.b = value;
          return;
        default:
          return;
      }
    }
    if (token.kind != TokenKind::Text) return;
    for (const char c : bytes.substr(token.begin, token.end - token.begin)) {
      // A colour's index is its place in the table, and a semicolon ends one even when no
      // components were written. In "{\colortbl;\red255;}" the empty first entry takes index 0 and
      // red index 1, so skipping empty entries would shift every later colour.
      if (c != ';') continue;
      DocumentTables& tables = EditTables();
      if (tables.colors.size() < 65536) tables.colors.push_back(s_.color);
      s_.color = Color{};
    }
  }

  // --- pictures ----------------------------------------------------------

  void HandlePicture(const Token& token, std::string_view bytes) {
    PictureState& picture = s_.picture;
    if (token.kind == TokenKind::Text) {
      // The bound is checked before a token is added, so the last one taken may run past it by its
      // own length.
      if (picture.hex.size() < 2 * kMaxPictureBytes) {
        picture.hex += bytes.substr(token.begin, token.end - token.begin);
      }
      return;
    }
    if (token.kind == TokenKind::Binary) {
      const auto length = static_cast<std::size_t>(std::max(token.param, 0));
      if (picture.binary.size() + length <= kMaxPictureBytes) {
        // The data is the end of the token, after the control word and its length, so it is cut
        // out counting back from the token's end.
        picture.binary += bytes.substr(token.end - length, length);
      }
      return;
    }
    if (token.kind != TokenKind::Word) return;
    const double value = token.param;
    switch (WordOf(token.name)) {
      case Word::Picwgoal:
        picture.goalWidth = PositiveTwips(token.param);
        return;
      case Word::Pichgoal:
        picture.goalHeight = PositiveTwips(token.param);
        return;
      case Word::Picw:
        picture.width = std::clamp(value, 0.0, 1e6);
        return;
      case Word::Pich:
        picture.height = std::clamp(value, 0.0, 1e6);
        return;
      case Word::Picscalex:
        picture.scaleX = std::clamp(value, 1.0, 1000.0);
        return;
      case Word::Picscaley:
        picture.scaleY = std::clamp(value, 1.0, 1000.0);
        return;
      case Word::Pngblip:
        picture.format = PictureState::Format::Png;
        return;
      case Word::Jpegblip:
        picture.format = PictureState::Format::Jpeg;
        return;
      default:
        return;
    }
  }

  // Turns the gathered picture into a run, either in the text or, for a shape's picture, kept in
  // the shape until that closes. In other destinations the picture is dropped.
  void EmitPicture(const CharFormat& format) {
    PictureState& picture = s_.picture;
    Run run;
    run.kind = RunKind::Picture;
    run.format = format;
    // Goal sizes are twips; without them \picw/\pich are pixels at 96 dpi.
    const double width = picture.goalWidth > 0 ? picture.goalWidth : picture.width * 0.75;
    const double height = picture.goalHeight > 0 ? picture.goalHeight : picture.height * 0.75;
    // The scale is a percentage of the size: \picwgoal1440 with \picscalex50 is 72 points halved
    // to 36.
    run.picture.width = std::clamp(width * picture.scaleX / 100, 0.0, kMaxLength);
    run.picture.height = std::clamp(height * picture.scaleY / 100, 0.0, kMaxLength);
    if (picture.format != PictureState::Format::Other) {
      // Binary data wins over hex digits. A picture in any other format keeps its size but gets no
      // image, so the layout still leaves room for it.
      std::string data = picture.binary.empty() ? DecodeHex(picture.hex) : picture.binary;
      if (!data.empty()) run.picture.image = std::make_shared<const std::string>(std::move(data));
      run.picture.jpeg = picture.format == PictureState::Format::Jpeg;
    }
    s_.picture = PictureState{};
    // The picture's own group is popped already; a property value on top means that this is the
    // \pict of a shape's "pib".
    if (Top().destination == Destination::ShapePropertyValue && s_.shape.active) {
      s_.shape.picture = std::move(run.picture);
      s_.shape.hasPicture = true;
      return;
    }
    if (Top().destination == Destination::Main || Top().destination == Destination::Story) {
      CurrentStory().paragraph.runs.push_back(std::move(run));
    }
  }

  // --- shapes ------------------------------------------------------------

  void HandleShapeWord(const Token& token) {
    ShapeState& shape = s_.shape;
    switch (WordOf(token.name)) {
      case Word::Shpleft:
        shape.left = Twips(token.param);
        return;
      case Word::Shptop:
        shape.top = Twips(token.param);
        return;
      case Word::Shpright:
        shape.right = Twips(token.param);
        return;
      case Word::Shpbottom:
        shape.bottom = Twips(token.param);
        return;
      case Word::Shpbxpage:
        shape.anchorX = Anchor::Page;
        return;
      case Word::Shpbxmargin:
        shape.anchorX = Anchor::Margin;
        return;
      case Word::Shpbxcolumn:
        shape.anchorX = Anchor::Column;
        return;
      case Word::Shpbypage:
        shape.anchorY = Anchor::Page;
        return;
      case Word::Shpbymargin:
        shape.anchorY = Anchor::Margin;
        return;
      case Word::Shpbypara:
        shape.anchorY = Anchor::Paragraph;
        return;
      case Word::Shpfblwtxt:
        shape.behindText = token.param != 0;
        return;
      default:
        return;
    }
  }

  static void AppendBounded(std::string& to, const Token& token, std::string_view bytes) {
    if (token.kind != TokenKind::Text) return;
    const std::string_view text = bytes.substr(token.begin, token.end - token.begin);
    // Names and values are short, so the rest past the bound is cut. The inner minimum keeps the
    // subtraction from going below zero.
    to += text.substr(0, kMaxLabelText - std::min(to.size(), kMaxLabelText));
  }

  // The anchors a shape property names; characters and lines anchor as
  // their column and paragraph do.
  void CommitShapeProperty() {
    ShapeState& shape = s_.shape;
    // Values come as decimal text; a text that is no number counts as 0, which for the anchors
    // means the margin.
    const std::int32_t number = std::atoi(shape.value.c_str());
    // Shape properties give lengths in EMUs, 914400 to the inch: 91440 is 7.2 points.
    constexpr double kEmuPerPoint = 12700;
    if (shape.property == "fLine") shape.line = number != 0;
    if (shape.property == "fBehindDocument") shape.behindText = number != 0;
    if (shape.property == "dxTextLeft")
      shape.insetX = std::clamp(number / kEmuPerPoint, 0.0, 144.0);
    if (shape.property == "dyTextTop") shape.insetY = std::clamp(number / kEmuPerPoint, 0.0, 144.0);
    const bool horizontal = shape.property == "posrelh";
    if (!horizontal && shape.property != "posrelv") return;
    const Anchor anchor = number == 0   ? Anchor::Margin
                          : number == 1 ? Anchor::Page
                          : horizontal  ? Anchor::Column
                                        : Anchor::Paragraph;
    (horizontal ? shape.anchorX : shape.anchorY) = anchor;
  }

  void EmitShape() {
    // Taken out and reset in one step, so that no return below leaves a shape marked active, which
    // would make later shapes be skipped as nested ones.
    const ShapeState shape = std::exchange(s_.shape, ShapeState{});
    // Lines, rectangles and other shapes holding neither a picture nor text leave no run.
    if (!shape.hasPicture && !shape.text) return;
    if (Top().destination != Destination::Main && Top().destination != Destination::Story) return;
    Run run;
    run.kind = RunKind::Picture;
    run.format = Top().chars;
    run.picture = shape.picture;
    run.picture.floating = true;
    run.picture.anchorX = shape.anchorX;
    run.picture.anchorY = shape.anchorY;
    run.picture.offsetX = shape.left;
    run.picture.offsetY = shape.top;
    run.picture.behindText = shape.behindText;
    // With both, the picture is shown and the text is not; insets and frame matter to a text box
    // alone.
    if (!shape.hasPicture) {
      run.picture.text = shape.text;
      run.picture.framed = shape.line;
      run.picture.insetX = shape.insetX;
      run.picture.insetY = shape.insetY;
    }
    // The shape's rectangle is the size shown; the picture's own size only
    // when the rectangle gives none.
    if (shape.right > shape.left && shape.bottom > shape.top) {
      run.picture.width = std::min(shape.right - shape.left, kMaxLength);
      run.picture.height = std::min(shape.bottom - shape.top, kMaxLength);
    }
    CurrentStory().paragraph.runs.push_back(std::move(run));
  }

  // --- list tables and paragraph numbering ------------------------------

  void HandleListWord(const Token& token) {
    ListLevel& level = s_.level;
    const std::int32_t param = token.param;
    switch (WordOf(token.name)) {
      case Word::Listid:
        s_.list.id = param;
        return;
      case Word::Levelnfc:
        level.format = param;
        return;
      case Word::Levelstartat:
        level.start = std::clamp(param, 0, kMaxListNumber);
        return;
      case Word::Levelfollow:
        // What stands between label and text: 0 a tab, 1 a space, 2 nothing.
        level.follow = std::clamp(param, 0, 2);
        return;
      case Word::Leveljc:
        level.align = param == 1   ? LabelAlign::Center
                      : param == 2 ? LabelAlign::Right
                                   : LabelAlign::Left;
        return;
      case Word::F:
        level.font = param;
        return;
      case Word::Fs:
        level.size = std::clamp(param / 2.0, 1.0, kMaxFontSize);
        return;
      case Word::B:
        // Stored as 0 or 1 and not as a bool, because the label also needs a state for "not
        // given", below zero, in which the paragraph's own weight shows.
        level.bold = !token.hasParam || param != 0 ? 1 : 0;
        return;
      case Word::I:
        level.italic = !token.hasParam || param != 0 ? 1 : 0;
        return;
      case Word::Li:
      case Word::Lin:
        level.leftIndent = Twips(param);
        return;
      case Word::Fi:
        level.firstIndent = Twips(param);
        return;
      default:
        return;
    }
  }

  // Words directly in \listoverride and \lfolevel. A \levelstartat inside an inner \listlevel does
  // not arrive here: that group has the list table's destination and sets the level itself.
  void HandleOverrideWord(const Token& token) {
    switch (WordOf(token.name)) {
      case Word::Listid:
        s_.override.list = token.param;
        return;
      case Word::Ls:
        s_.overrideNumber = token.param;
        return;
      case Word::Listoverridestartat:
        s_.overrideStartAt = true;
        return;
      case Word::Levelstartat:
        s_.levelOverride.start = std::clamp(token.param, 0, kMaxListNumber);
        return;
      default:
        return;
    }
  }

  // A writer's label comes first in its paragraph, ended by a tab.
  void CloseWrittenLabel() {
    const std::vector<Run>& runs = CurrentStory().paragraph.runs;
    // The tab after the label is left out of the count, so that only the runs showing the label
    // are aligned as one.
    std::size_t count = runs.size();
    while (count > 0 && runs[count - 1].kind == RunKind::Tab) --count;
    CurrentStory().labelRuns = static_cast<std::uint32_t>(count);
  }

  // \lfolevel groups come in the order of the levels they change.
  void CloseLevelOverride() {
    LevelOverride& closed = s_.levelOverride;
    // A complete level written in the override replaces the list's; otherwise only the start may
    // change.
    if (!s_.list.levels.empty()) closed.level = std::move(s_.list.levels.front());
    // A start counts only when \listoverridestartat asked for it; without that word it is dropped
    // and the level keeps its own.
    if (!s_.overrideStartAt) closed.start.reset();
    if (s_.override.levels.size() < kListLevels) s_.override.levels.push_back(std::move(closed));
    s_.levelOverride = LevelOverride{};
    s_.list = ListDefinition{};
  }

  // \leveltext: a length, then the template, where \'00 to \'08 stand for
  // the numbers of those levels.
  void HandleLevelText(const Token& token, std::string_view bytes) {
    ListLevel& level = s_.level;
    auto add = [&](char32_t c) {
      // The first character of the template is its length and is thrown away; the flag lives in
      // the level because the template may come in several tokens. "\'02\'00.;" drops the 2 and
      // keeps a zero byte and the dot, which shows as "3." for the third paragraph.
      if (!std::exchange(level.lengthRead, true)) return;
      if (level.text.size() < kMaxLabelText) AppendUtf8(level.text, c);
    };
    if (token.kind == TokenKind::Word && WordOf(token.name) == Word::U) {
      add(UnicodeOf(token.param));
      level.symbol = level.symbol || IsSymbolCode(token.param);
      s_.pendingSkip = Top().unicodeSkip;
      return;
    }
    if (token.kind == TokenKind::Hex) {
      if (SkipFallback(1)) return;
      // Low bytes are kept as they are, since they stand for level numbers and not for characters
      // of the code page.
      add(token.value < 0x20 ? token.value : rtf::DecodeByte(Tables().codePage, token.value));
      return;
    }
    if (token.kind != TokenKind::Text) return;
    for (const char c : bytes.substr(token.begin, token.end - token.begin)) {
      // The semicolon ends the template and is not shown.
      if (SkipFallback(1) || c == ';') continue;
      const auto byte = static_cast<unsigned char>(c);
      add(byte < 0x80 ? byte : rtf::DecodeByte(Tables().codePage, byte));
    }
  }

  void HandleNumberingWord(const Token& token) {
    OldNumbering& numbering = s_.numbering;
    const std::int32_t param = token.param;
    switch (WordOf(token.name)) {
      case Word::Pnlvlbody:
        numbering.kind = OldNumbering::Kind::Body;
        return;
      case Word::Pnlvlblt:
        numbering.kind = OldNumbering::Kind::Bullet;
        return;
      case Word::Pnlvl:
        numbering.kind = OldNumbering::Kind::Outline;
        // Clamped so that it can index the counters; it starts at 1, since body numbering counts
        // in place 0.
        numbering.level = std::clamp(param, 1, static_cast<std::int32_t>(kListLevels) - 1);
        return;
      case Word::Pndec:
        numbering.format = 0;
        return;
      case Word::Pnucrm:
        numbering.format = 1;
        return;
      case Word::Pnlcrm:
        numbering.format = 2;
        return;
      case Word::Pnucltr:
        numbering.format = 3;
        return;
      case Word::Pnlcltr:
        numbering.format = 4;
        return;
      case Word::Pnstart:
        numbering.start = std::clamp(param, 0, kMaxListNumber);
        return;
      case Word::Pnf:
        numbering.font = param;
        return;
      default:
        return;
    }
  }

  // Adds to the text before or after the number. The font is looked up as the text arrives, so
  // \pnf has an effect on it only when it comes first.
  void HandleNumberingText(const Token& token, std::string_view bytes) {
    OldNumbering& numbering = s_.numbering;
    std::string& text =
        Top().role == GroupRole::NumberingBefore ? numbering.before : numbering.after;
    auto add = [&](char32_t c) {
      if (text.size() < kMaxLabelText) AppendUtf8(text, c);
    };
    const bool symbol = IsSymbolFont(Tables(), numbering.font);
    const SymbolFamily family = SymbolFamilyIn(Tables(), numbering.font);
    if (token.kind == TokenKind::Word && WordOf(token.name) == Word::U) {
      add(UnicodeOf(token.param, family));
      s_.pendingSkip = Top().unicodeSkip;
    } else if (token.kind == TokenKind::Hex && !SkipFallback(1)) {
      add(symbol ? SymbolCharacter(token.value, family) : rtf::DecodeByte(CodePage(), token.value));
    } else if (token.kind == TokenKind::Text) {
      for (const char c : bytes.substr(token.begin, token.end - token.begin)) {
        if (SkipFallback(1)) continue;
        const auto byte = static_cast<unsigned char>(c);
        add(symbol        ? SymbolCharacter(byte, family)
            : byte < 0x80 ? byte
                          : rtf::DecodeByte(CodePage(), byte));
      }
    }
  }

  // The label a list or numbered paragraph shows when the writer put none
  // in: the numbers advance either way, so later labels stay right.
  void AddListLabel(Story& story, Paragraph& paragraph) {
    // Both marks belong to this paragraph only and are cleared even when it has no numbering, or
    // the next paragraph would seem to have a written label.
    const bool labelled = std::exchange(story.labelled, false);
    const std::uint32_t writtenRuns = std::exchange(story.labelRuns, 0);
    ParaFormat& format = paragraph.format;
    Label label;
    if (format.list > 0) {
      // A paragraph of a real list breaks a series of old numbering, so the next \pn paragraph
      // starts counting again.
      s_.oldNumbered = false;
      // Counts the paragraph and may also set its indents from the list level, which is why it
      // runs before the check for a written label.
      if (!ListLabel(format, label)) return;
    } else if (format.numbering.kind != OldNumbering::Kind::None) {
      OldNumberingLabel(format.numbering, label);
    } else {
      s_.oldNumbered = false;
      return;
    }
    paragraph.labelAlign = label.align;
    if (labelled) {
      // The writer's runs stay as they are; only their number is noted, so the layout can align
      // them as a label.
      paragraph.labelRuns = writtenRuns;
      if (label.oldNumbering) SymbolsAsBytes(paragraph);
      return;
    }
    // Neither text nor anything after it: no run would be added.
    if (label.text.empty() && label.follow == 2) return;
    // The label looks like the start of the paragraph, or like its mark when it is empty, except
    // for what the level sets itself. Underline, strike and hiding of the text do not pass to the
    // label.
    CharFormat chars =
        paragraph.runs.empty() ? paragraph.markFormat : paragraph.runs.front().format;
    chars.underline = Underline::None;
    chars.strike = chars.hidden = false;
    if (label.font >= 0) chars.font = label.font;
    if (label.size > 0) chars.size = label.size;
    if (label.bold >= 0) chars.bold = label.bold == 1;
    if (label.italic >= 0) chars.italic = label.italic == 1;
    chars.symbolFace = label.symbol || IsSymbolFont(Tables(), chars.font);
    chars.symbolBytes = chars.symbolFace && label.oldNumbering;
    std::vector<Run> runs;
    Run text;
    text.format = chars;
    text.text = label.text + (label.follow == 1 ? " " : "");
    if (!text.text.empty()) runs.push_back(text);
    // Counted before the tab is added: the tab moves the text on but is no part of the label.
    paragraph.labelRuns = static_cast<std::uint32_t>(runs.size());
    if (label.follow == 0) {
      Run tab;
      tab.kind = RunKind::Tab;
      tab.format = chars;
      runs.push_back(std::move(tab));
    }
    paragraph.runs.insert(paragraph.runs.begin(), runs.begin(), runs.end());
  }

  // LibreOffice's PDF gives the symbol characters of the old numbering's
  // labels as the font's bytes, not as their private-use codes.
  static void SymbolsAsBytes(Paragraph& paragraph) {
    const std::size_t count = std::min<std::size_t>(paragraph.labelRuns, paragraph.runs.size());
    for (std::size_t k = 0; k < count; ++k) {
      CharFormat& format = paragraph.runs[k].format;
      format.symbolBytes = format.symbolFace;
    }
  }

  // What is to be shown before a paragraph, from a list or from old numbering. A font or weight
  // below zero and a size of 0 mean not given, so the paragraph's own is used.
  struct Label {
    std::string text;
    std::int32_t follow = 0;
    LabelAlign align = LabelAlign::Left;
    std::int32_t font = -1;
    double size = 0;
    std::int8_t bold = -1, italic = -1;
    bool symbol = false;
    bool oldNumbering = false;
  };

  // A level of a list as one of its overrides shows it.
  static ListLevel LevelOf(const std::vector<ListLevel>& levels, const ListOverride& override,
                           std::size_t at) {
    // Works on a copy, so that the list itself stays as written for its other overrides.
    ListLevel level = levels[at];
    if (at < override.levels.size()) {
      const LevelOverride& own = override.levels[at];
      if (own.level) level = *own.level;
      // Comes after the whole level is replaced, so a start given by the override wins over the
      // one inside its level.
      if (own.start) level.start = *own.start;
    }
    return level;
  }

  // The overrides of one list share its numbers: a second \ls of the list
  // counts on from the first, and its own start counts only where the list
  // has not yet reached that level.
  bool ListLabel(ParaFormat& format, Label& label) {
    // False means no label and nothing counted: the override, its list or the level is not
    // defined.
    const auto override = Tables().listOverrides.find(format.list);
    if (override == Tables().listOverrides.end()) return false;
    const auto list = Tables().lists.find(override->second.list);
    if (list == Tables().lists.end()) return false;
    const std::vector<ListLevel>& levels = list->second.levels;
    const auto at = static_cast<std::size_t>(format.listLevel);
    if (at >= levels.size()) return false;
    const ListLevel level = LevelOf(levels, override->second, at);
    // Kept under the list's number and not under the override's, so that all overrides of a list
    // count together.
    ListCounters& counters = s_.listCounters[override->second.list];
    Advance(counters, at, level.start);
    for (const char c : level.text) {
      const auto byte = static_cast<unsigned char>(c);
      // In the template a byte below kListLevels stands for the number of that level; others are
      // UTF-8 text and pass unchanged. With levels at 2 and 5, the bytes 0, '.', 1 give "2.5" in
      // decimal.
      if (byte >= kListLevels) {
        label.text += c;
      } else if (byte < levels.size()) {
        const ListLevel shown = LevelOf(levels, override->second, byte);
        // A level not counted yet shows its start, so a paragraph at the second level before any
        // at the first still gets a full number.
        label.text += FormatListNumber(counters.used[byte] ? counters.value[byte] : shown.start,
                                       shown.format);
      }
    }
    label.follow = level.follow;
    label.align = level.align;
    label.symbol = level.symbol;
    label.font = level.font;
    label.size = level.size;
    label.bold = level.bold;
    label.italic = level.italic;
    // The level's indents stand where the paragraph gives none of its own,
    // even zero; as in LibreOffice, a left indent of its own takes no
    // first-line indent from the level.
    if (!format.leftIndentGiven) format.leftIndent = level.leftIndent;
    if (!format.firstIndentGiven && !format.leftIndentGiven) format.firstIndent = level.firstIndent;
    return true;
  }

  // Counts a paragraph at level `at`: its number goes on, deeper levels
  // start again.
  static void Advance(ListCounters& counters, std::size_t at, std::int32_t start) {
    // The first paragraph at a level shows the start itself and later ones add one. The top value
    // is repeated once it is reached.
    counters.value[at] =
        counters.used[at] ? std::min(counters.value[at] + 1, kMaxListNumber) : start;
    counters.used[at] = true;
    for (std::size_t deeper = at + 1; deeper < kListLevels; ++deeper) counters.used[deeper] = false;
  }

  // Old-style numbering counts on while numbered paragraphs follow each
  // other and starts again after a paragraph without.
  void OldNumberingLabel(const OldNumbering& numbering, Label& label) {
    // The flag tells whether the paragraph before was numbered too; if not, the counters are
    // emptied and the start counts again.
    if (!std::exchange(s_.oldNumbered, true)) s_.oldCounters = ListCounters{};
    label.font = numbering.font;
    label.oldNumbering = true;
    if (numbering.kind == OldNumbering::Kind::Bullet) {
      // A bullet is just the text before the number; it advances no counter, but it does keep the
      // series going.
      label.text = numbering.before;
      return;
    }
    // Body numbering takes place 0 and outline levels their own, so body and outline paragraphs
    // next to each other do not disturb each other's numbers except that a shallower one restarts
    // the deeper.
    const auto at = static_cast<std::size_t>(
        numbering.kind == OldNumbering::Kind::Body ? 0 : std::max(numbering.level, 0));
    Advance(s_.oldCounters, at, numbering.start);
    label.text = numbering.before + FormatListNumber(s_.oldCounters.value[at], numbering.format) +
                 numbering.after;
  }

  // --- paragraphs and tables ---------------------------------------------

  // The nesting level (1 = outermost table) of the paragraph being read; 0
  // outside tables.
  std::size_t ParagraphDepth() const {
    // \itap gives the depth directly; \intbl alone means the outermost table. The result is
    // bounded, as it sizes the vector of table levels.
    const ParaFormat& format = s_.frames.back().paragraph;
    std::size_t depth = static_cast<std::size_t>(std::max(format.nesting, 0));
    if (depth == 0 && format.inTable) depth = 1;
    return std::min(depth, kMaxNesting);
  }

  // Creates table levels as they are first used. Growing moves the vector, so a reference obtained
  // earlier may dangle after a call with a larger index.
  static TableLevel& Level(Story& story, std::size_t index) {
    if (story.tables.size() <= index) story.tables.resize(index + 1);
    return story.tables[index];
  }

  // Blocks of the main story go straight to the output; those of a header or text box wait in
  // their story until it closes.
  void EndParagraph(bool endsCell) {
    Story& story = CurrentStory();
    std::vector<Block>& target = &story == &s_.stories.front() ? out_ : story.blocks;
    EndParagraphInto(story, target, endsCell);
  }

  // Builds the paragraph from the runs gathered so far and the format in force at its end, as RTF
  // properties apply to the paragraph whose mark they stand before. Outside tables it goes to
  // `target`, inside to the open cell of its table level.
  void EndParagraphInto(Story& story, std::vector<Block>& target, bool endsCell) {
    Block block;
    block.paragraph.format = s_.frames.back().paragraph;
    block.paragraph.markFormat = s_.frames.back().chars;
    block.paragraph.runs = std::move(story.paragraph.runs);
    // A moved-from vector has no promised content, so it is emptied before the next paragraph uses
    // it.
    story.paragraph.runs.clear();
    AddListLabel(story, block.paragraph);
    std::size_t depth = ParagraphDepth();
    if (endsCell && depth == 0) depth = 1;
    block.paragraph.format.inTable = depth > 0;
    // A paragraph ends the tables nested deeper than itself: a row after it
    // starts a table of its own.
    for (std::size_t deeper = depth; deeper < story.tables.size(); ++deeper) {
      story.tables[deeper].bottoms.clear();
    }
    if (depth == 0) {
      PlaceBlock(std::move(block), target);
      return;
    }
    std::vector<Block>& cell = Level(story, depth - 1).cell.blocks;
    FrameWithAbove(cell, block);
    cell.push_back(std::move(block));
  }

  // Paragraphs one below the other with the same borders and indents are
  // framed together, as office programs draw them. Not over a break: each
  // page or column closes its own frame.
  static void FrameWithAbove(std::vector<Block>& target, Block& block) {
    // The break marks have to be set on the block before this is called, so PlaceBlock fills them
    // in first.
    if (target.empty() || block.breakBefore || block.columnBreakBefore) return;
    Block& above = target.back();
    if (above.kind != Block::Kind::Paragraph || block.kind != Block::Kind::Paragraph) return;
    const ParaFormat& upper = above.paragraph.format;
    const ParaFormat& lower = block.paragraph.format;
    const bool bordered = std::any_of(lower.borders.begin(), lower.borders.end(),
                                      [](const Border& border) { return border.Visible(); });
    // Without a visible border there is nothing to join; the rest compares whole borders, colour
    // and space included, so a frame never changes its look halfway.
    if (!bordered || upper.borders != lower.borders || upper.leftIndent != lower.leftIndent ||
        upper.rightIndent != lower.rightIndent || upper.pageBreakBefore || lower.pageBreakBefore) {
      return;
    }
    // The two flags are set as a pair, one on each block, so that both agree on leaving out the
    // line between them.
    above.paragraph.framedWithBelow = true;
    block.paragraph.framedWithAbove = true;
  }

  // The one way into a block list at the outer level. For the main story it attaches the breaks
  // and the section; for other stories it only joins frames.
  void PlaceBlock(Block block, std::vector<Block>& target) {
    // Breaks belong to the main story: a header's paragraphs, read between
    // a section's end and its first paragraph, leave them pending.
    if (&target == &out_) {
      // Read at the first block after \sect and not at \sect itself, since the words saying how
      // the new section starts, such as \sbknone, come after it. A page break makes a column break
      // at the same place pointless.
      block.breakBefore = s_.breakPending || (s_.sectionPending && s_.section->newPage);
      block.columnBreakBefore = s_.columnBreakPending && !block.breakBefore;
      s_.breakPending = false;
      s_.columnBreakPending = false;
      s_.sectionPending = false;
      // Shared, not copied: later section words copy the section before they change it, so this
      // block keeps what was in force here.
      block.section = s_.section;
    }
    FrameWithAbove(target, block);
    target.push_back(std::move(block));
  }

  // Closes a cell of the table at that level. The runs still open become its last paragraph, and a
  // cell without any content gets an empty paragraph, so that a cell always holds at least one
  // block.
  void EndCell(std::size_t levelIndex) {
    Story& story = CurrentStory();
    if (!story.paragraph.runs.empty() || Level(story, levelIndex).cell.blocks.empty()) {
      // \cell ends the paragraph it is in; at the depth of the cell it closes.
      Block block;
      block.paragraph.format = s_.frames.back().paragraph;
      // The cell's end puts the paragraph in the table even where the writer left out \intbl.
      block.paragraph.format.inTable = true;
      block.paragraph.markFormat = s_.frames.back().chars;
      block.paragraph.runs = std::move(story.paragraph.runs);
      story.paragraph.runs.clear();
      AddListLabel(story, block.paragraph);
      // Fetched again after the label was added, since the level may just have been created.
      std::vector<Block>& cell = Level(story, levelIndex).cell.blocks;
      FrameWithAbove(cell, block);
      cell.push_back(std::move(block));
    }
    TableLevel& level = Level(story, levelIndex);
    if (level.row.cells.size() < kMaxCells) {
      level.row.cells.push_back(std::move(level.cell));
    } else {
      Cell& last = level.row.cells.back();
      for (Block& block : level.cell.blocks) last.blocks.push_back(std::move(block));
    }
    level.cell = Cell{};
  }

  void FinishRow(std::size_t levelIndex) {
    Story& story = CurrentStory();
    std::vector<Block>& target = &story == &s_.stories.front() ? out_ : story.blocks;
    FinishRowInto(story, levelIndex, target);
  }

  // Makes a row block from the cells read and the definition in force. An outer row goes to
  // `target`, a nested one into the open cell of the table around it.
  void FinishRowInto(Story& story, std::size_t levelIndex, std::vector<Block>& target) {
    TableLevel& level = Level(story, levelIndex);
    if (!story.paragraph.runs.empty() || !level.cell.blocks.empty()) EndCell(levelIndex);
    auto row = std::make_shared<Row>();
    // Copied, not moved: a following row without a \trowd of its own uses the same definition, and
    // the border changes below must not build up in it.
    row->format = level.definition;
    // The order matters: first this row settles its edges against the bottoms of the row above,
    // then its own bottoms replace those for the row below.
    ResolveSharedBorders(row->format, level.bottoms);
    level.bottoms = BottomEdges(row->format);
    row->cells = std::move(level.row.cells);
    level.row = Row{};
    // Deeper tables left open belong to this row's last cell.
    story.tables.resize(levelIndex + 1);
    Block block;
    block.kind = Block::Kind::Row;
    block.row = std::move(row);
    if (levelIndex == 0) {
      PlaceBlock(std::move(block), target);
    } else {
      Level(story, levelIndex - 1).cell.blocks.push_back(std::move(block));
    }
  }

  // Index of the table that \trowd, \cellx and the cell words describe. Outside tables it is the
  // outermost one, because the definition often comes before \intbl.
  std::size_t DefinitionLevel() const {
    const std::size_t depth = ParagraphDepth();
    return depth <= 1 ? 0 : depth - 1;
  }

  RowFormat& Definition() { return Level(CurrentStory(), DefinitionLevel()).definition; }
  // Gathers a cell's properties until \cellx, which closes the cell's definition and comes after
  // them.
  CellFormat& PendingCell() { return Level(CurrentStory(), DefinitionLevel()).pendingCell; }

  // The border that \brdrs, \brdrw and the others change, or null when no side was named; callers
  // check for that.
  Border* BorderTargetOf() {
    switch (static_cast<BorderTarget>(s_.borderTarget)) {
      case BorderTarget::Paragraph:
        return &Top().paragraph.borders[s_.borderSide];
      case BorderTarget::Cell:
        return &PendingCell().borders[s_.borderSide];
      case BorderTarget::None:
        return nullptr;
    }
    return nullptr;
  }

  void SetBorderStyle(BorderStyle style) {
    if (Border* border = BorderTargetOf()) {
      border->style = style;
      // A style without a width would not be visible, so it gets half a point; a width already
      // written is kept, whichever of the two comes first.
      if (border->width == 0 && style != BorderStyle::None) border->width = 0.5;
    }
  }

  // Names the side that the following border words describe and clears what it had before, so that
  // nothing of an earlier border remains.
  void StartBorder(BorderTarget target, Side side) {
    s_.borderTarget = static_cast<std::uint8_t>(target);
    s_.borderSide = side;
    s_.boxPending = false;  // \box sets it again after starting its top side
    if (Border* border = BorderTargetOf()) *border = Border{};
  }

  // Applies a control word of the main text or a story. Character and paragraph words change the
  // top frame and so end with its group, while pending breaks, tabs and the chosen border side
  // live in the state and outlast it.
  void HandleWord(const Token& token) {
    const Word word = WordOf(token.name);
    if (word != Word::U && SkipFallback(1)) return;
    const std::int32_t param = token.param;
    // Switches are on without a number or with any but zero: \b and \b1 turn bold on, \b0 turns it
    // off.
    const bool on = !token.hasParam || param != 0;
    CharFormat& chars = Top().chars;
    ParaFormat& para = Top().paragraph;
    switch (word) {
      case Word::Par:
        EndParagraph(false);
        return;
      case Word::Sect:
        // Right after \par the break ends no paragraph of its own.
        if (!CurrentStory().paragraph.runs.empty()) EndParagraph(false);
        s_.sectionPending = true;
        return;
      // Ignored in tables and in headers or text boxes, which cannot be split here. Text already
      // read is ended as a paragraph, so that the break falls between two blocks.
      case Word::Page:
        if (ParagraphDepth() == 0 && Top().destination == Destination::Main) {
          if (!CurrentStory().paragraph.runs.empty()) EndParagraph(false);
          s_.breakPending = true;
        }
        return;
      case Word::Column:
        if (ParagraphDepth() == 0 && Top().destination == Destination::Main) {
          if (!CurrentStory().paragraph.runs.empty()) EndParagraph(false);
          s_.columnBreakPending = true;
        }
        return;
      case Word::Line:
        AddSpecial(RunKind::LineBreak);
        return;
      case Word::Tab:
        AddSpecial(RunKind::Tab);
        return;
      case Word::Cell:
        EndCell(0);
        return;
      case Word::NestCell:
        // The depth counts from 1 and levels from 0: a paragraph with \itap2 closes a cell of
        // level 1. Outside nested tables the word acts like \cell.
        EndCell(ParagraphDepth() > 1 ? ParagraphDepth() - 1 : 0);
        return;
      case Word::Row:
        FinishRow(0);
        return;
      case Word::NestRow:
        FinishRow(ParagraphDepth() > 1 ? ParagraphDepth() - 1 : 0);
        return;
      // Starts a new definition; a cell half described is dropped with the old one. Cells already
      // read are not touched, so it may also stand after them, just before \row.
      case Word::Trowd:
        Definition() = RowFormat{};
        PendingCell() = CellFormat{};
        return;
      // Resets the paragraph only, including tabs, borders, list and table membership; the
      // character format stays, that being the task of \plain.
      case Word::Pard:
        para = ParaFormat{};
        return;
      case Word::Plain:
        chars = CharFormat{};
        chars.font = Tables().defaultFont;
        return;
      case Word::Sectd:
        ResetSection();
        return;
      case Word::Intbl:
        para.inTable = true;
        return;
      case Word::Itap:
        para.nesting = std::clamp(param, 0, static_cast<std::int32_t>(kMaxNesting));
        // \itap0 takes the paragraph out of the table even after \intbl.
        para.inTable = param > 0;
        return;
      case Word::F:
        chars.font = param;
        return;
      case Word::Fs:
        // Half-points: \fs25 gives 12.5 points. Without a number it means 24, the 12-point
        // default.
        chars.size = std::clamp((token.hasParam ? param : 24) / 2.0, 1.0, kMaxFontSize);
        return;
      case Word::Af:
        chars.complexFont = param;
        return;
      case Word::Afs:
        chars.complexSize = std::clamp((token.hasParam ? param : 24) / 2.0, 1.0, kMaxFontSize);
        return;
      case Word::Rtlpar:
      case Word::Ltrpar:
        para.rightToLeft = word == Word::Rtlpar;
        return;
      case Word::B:
        chars.bold = on;
        return;
      case Word::I:
        chars.italic = on;
        return;
      case Word::Ul:
        chars.underline = on ? Underline::Single : Underline::None;
        return;
      case Word::Uld:
        chars.underline = on ? Underline::Dotted : Underline::None;
        return;
      case Word::Uldb:
        chars.underline = on ? Underline::Double : Underline::None;
        return;
      case Word::Ulw:
        chars.underline = on ? Underline::Words : Underline::None;
        return;
      case Word::Ulth:
        chars.underline = on ? Underline::Thick : Underline::None;
        return;
      case Word::Uldash:
        chars.underline = on ? Underline::Dashed : Underline::None;
        return;
      case Word::Ulwave:
        chars.underline = on ? Underline::Wave : Underline::None;
        return;
      case Word::Ulnone:
        chars.underline = Underline::None;
        return;
      case Word::Strike:
      case Word::Striked:
        chars.strike = on;
        return;
      case Word::V:
        chars.hidden = on;
        return;
      case Word::Caps:
        chars.caps = on;
        return;
      case Word::Scaps:
        chars.smallCaps = on;
        return;
      case Word::Super:
        chars.script = Script::Super;
        return;
      case Word::Sub:
        chars.script = Script::Sub;
        return;
      case Word::Up:
      case Word::Dn: {
        const double halfPoints = token.hasParam ? std::clamp(param, 0, 3276) : 6;
        chars.raise = (word == Word::Up ? halfPoints : -halfPoints) / 2;
        return;
      }
      case Word::Nosupersub:
        chars.script = Script::Normal;
        chars.raise = 0;
        return;
      case Word::Cf:
        chars.color = std::max(param, 0);
        return;
      case Word::Highlight:
      case Word::Cb:
        chars.highlight = std::max(param, 0);
        return;
      case Word::Expnd:
        // \expnd counts quarter-points and \expndtw twips: \expnd4 and \expndtw20 both add one
        // point after a character. Negative values move characters closer.
        chars.spacing = std::clamp(param / 4.0, -100.0, 100.0);
        return;
      case Word::Expndtw:
        chars.spacing = std::clamp(param / 20.0, -100.0, 100.0);
        return;
      case Word::Ql:
        para.align = Align::Left;
        return;
      case Word::Qc:
        para.align = Align::Center;
        return;
      case Word::Qr:
        para.align = Align::Right;
        return;
      case Word::Qj:
        para.align = Align::Justify;
        return;
      case Word::Li:
      case Word::Lin:
        para.leftIndent = Twips(param);
        para.leftIndentGiven = true;
        return;
      case Word::Ri:
      case Word::Rin:
        para.rightIndent = Twips(param);
        return;
      case Word::Fi:
        para.firstIndent = Twips(param);
        para.firstIndentGiven = true;
        return;
      case Word::Sb:
        para.spaceBefore = PositiveTwips(param);
        return;
      case Word::Sa:
        para.spaceAfter = PositiveTwips(param);
        return;
      case Word::Sl:
        // Left in twips because \slmult may still follow and changes what the number means: 480 is
        // a line of at least 24 points, or, with \slmult1, twice a single line.
        para.lineRule = std::clamp(param, -31680, 31680);
        return;
      case Word::Slmult:
        para.lineMultiple = on;
        return;
      case Word::Pagebb:
        para.pageBreakBefore = on;
        return;
      case Word::Keep:
        para.keepTogether = on;
        return;
      case Word::Keepn:
        para.keepWithNext = on;
        return;
      case Word::Widctlpar:
        para.widowControl = true;
        return;
      case Word::Nowidctlpar:
        para.widowControl = false;
        return;
      case Word::Tqr:
        // The kind and leader words come before the \tx they belong to, so they wait in the state
        // until a position completes the tab stop.
        s_.pendingTab.kind = TabKind::Right;
        return;
      case Word::Tqc:
        s_.pendingTab.kind = TabKind::Center;
        return;
      case Word::Tqdec:
        s_.pendingTab.kind = TabKind::Decimal;
        return;
      case Word::Tldot:
        s_.pendingTab.leader = TabLeader::Dots;
        return;
      case Word::Tlhyph:
        s_.pendingTab.leader = TabLeader::Hyphens;
        return;
      case Word::Tlul:
        s_.pendingTab.leader = TabLeader::Underline;
        return;
      case Word::Tlth:
        s_.pendingTab.leader = TabLeader::Thick;
        return;
      case Word::Tleq:
        s_.pendingTab.leader = TabLeader::Equal;
        return;
      case Word::Tx:
      case Word::Tb:
        s_.pendingTab.position = Twips(param);
        if (word == Word::Tb) s_.pendingTab.kind = TabKind::Bar;
        if (para.tabs.size() < kMaxTabs) {
          // Stops are kept sorted by position however they are written; one at the same position
          // goes behind the one already there.
          para.tabs.insert(std::upper_bound(para.tabs.begin(), para.tabs.end(), s_.pendingTab,
                                            [](const TabStop& a, const TabStop& b) {
                                              return a.position < b.position;
                                            }),
                           s_.pendingTab);
        }
        // Reset even when the paragraph has its full number of tabs, so that kind and leader do
        // not pass to the next stop.
        s_.pendingTab = TabStop{};
        return;
      case Word::Brdrt:
        StartBorder(BorderTarget::Paragraph, kTop);
        return;
      case Word::Brdrl:
        StartBorder(BorderTarget::Paragraph, kLeft);
        return;
      case Word::Brdrb:
        StartBorder(BorderTarget::Paragraph, kBottom);
        return;
      case Word::Brdrr:
        StartBorder(BorderTarget::Paragraph, kRight);
        return;
      case Word::Box:
        StartBorder(BorderTarget::Paragraph, kTop);
        // Set after StartBorder, which clears it. From here on each border word changes the top
        // side and is then copied to the other three.
        s_.boxPending = true;
        return;
      case Word::Clbrdrt:
        StartBorder(BorderTarget::Cell, kTop);
        return;
      case Word::Clbrdrl:
        StartBorder(BorderTarget::Cell, kLeft);
        return;
      case Word::Clbrdrb:
        StartBorder(BorderTarget::Cell, kBottom);
        return;
      case Word::Clbrdrr:
        StartBorder(BorderTarget::Cell, kRight);
        return;
      case Word::Brdrs:
        SetBorderStyle(BorderStyle::Single);
        SpreadBox();
        return;
      case Word::Brdrth:
        // LibreOffice, the reference, draws no line for a thick border.
        SetBorderStyle(BorderStyle::None);
        SpreadBox();
        return;
      case Word::Brdrdb:
        SetBorderStyle(BorderStyle::Double);
        SpreadBox();
        return;
      case Word::Brdrdot:
        SetBorderStyle(BorderStyle::Dotted);
        SpreadBox();
        return;
      case Word::Brdrdash:
        SetBorderStyle(BorderStyle::Dashed);
        SpreadBox();
        return;
      case Word::Brdrnone:
        SetBorderStyle(BorderStyle::None);
        SpreadBox();
        return;
      case Word::Brdrhair:
        SetBorderStyle(BorderStyle::Single);
        // Overrides the half point that SetBorderStyle fills in; a \brdrw after it still replaces
        // the width.
        if (Border* border = BorderTargetOf()) border->width = 0.25;
        SpreadBox();
        return;
      case Word::Brdrw:
        if (Border* border = BorderTargetOf()) {
          // Twips, held to 12 points. A written width of 0 makes the border invisible whatever its
          // style.
          border->width = std::clamp(param / 20.0, 0.0, 12.0);
          SpreadBox();
        }
        return;
      case Word::Brsp:
        if (Border* border = BorderTargetOf()) {
          border->space = std::clamp(param / 20.0, 0.0, 31.0);
          SpreadBox();
        }
        return;
      case Word::Brdrcf:
        if (Border* border = BorderTargetOf()) {
          border->color = std::max(param, 0);
          SpreadBox();
        }
        return;
      case Word::Cbpat:
        para.shading.pattern = std::max(param, 0);
        return;
      case Word::Cfpat:
        para.shading.foreground = std::max(param, 0);
        return;
      case Word::Shading:
        para.shading.percent = std::clamp(param, 0, 10000);
        return;
      case Word::Paperw:
        // Document words change the defaults that \sectd goes back to, and the current section too
        // as long as it has nothing of its own.
        EditDocumentSection().pageWidth = std::clamp(param / 20.0, kMinPage, kMaxLength);
        return;
      case Word::Paperh:
        EditDocumentSection().pageHeight = std::clamp(param / 20.0, kMinPage, kMaxLength);
        return;
      case Word::Margl:
        EditDocumentSection().marginLeft = PositiveTwips(param);
        return;
      case Word::Margr:
        EditDocumentSection().marginRight = PositiveTwips(param);
        return;
      case Word::Margt:
        EditDocumentSection().marginTop = PositiveTwips(param);
        return;
      case Word::Margb:
        EditDocumentSection().marginBottom = PositiveTwips(param);
        return;
      case Word::Gutter:
        EditDocumentSection().gutter = PositiveTwips(param);
        return;
      // Changes nothing: the page's width and height are used as written and are not swapped.
      case Word::Landscape:
        return;
      case Word::Margmirror:
        EditDocumentSection().mirrorMargins = on;
        return;
      case Word::Pgwsxn:
        // The section words that follow change this section only; the document's defaults stay as
        // they are.
        EditSection().pageWidth = std::clamp(param / 20.0, kMinPage, kMaxLength);
        return;
      case Word::Pghsxn:
        EditSection().pageHeight = std::clamp(param / 20.0, kMinPage, kMaxLength);
        return;
      case Word::Marglsxn:
        EditSection().marginLeft = PositiveTwips(param);
        return;
      case Word::Margrsxn:
        EditSection().marginRight = PositiveTwips(param);
        return;
      case Word::Margtsxn:
        EditSection().marginTop = PositiveTwips(param);
        return;
      case Word::Margbsxn:
        EditSection().marginBottom = PositiveTwips(param);
        return;
      case Word::Guttersxn:
        EditSection().gutter = PositiveTwips(param);
        return;
      case Word::Headery:
        EditSection().headerY = PositiveTwips(param);
        return;
      case Word::Footery:
        EditSection().footerY = PositiveTwips(param);
        return;
      case Word::Cols:
        // A section started by \sbkcol keeps its single column, so a \cols after it is ignored.
        if (!s_.section->newColumn) EditSection().columns = std::clamp(param, 1, 16);
        return;
      case Word::Colsx:
        EditSection().columnSpace = PositiveTwips(param);
        return;
      case Word::Titlepg:
        EditSection().titlePage = on;
        return;
      case Word::Pgnrestart:
        EditSection().restartPageNumbers = on;
        return;
      case Word::Linebetcol:
        EditSection().lineBetweenColumns = on;
        return;
      case Word::Sbknone:
        EditSection().newPage = false;
        return;
      case Word::Sbkcol: {
        // LibreOffice goes on below on the same page, in one column whatever
        // \cols says.
        Section& section = EditSection();
        section.newPage = false;
        section.newColumn = true;
        section.columns = 1;
        return;
      }
      case Word::Sbkpage:
        EditSection().newPage = true;
        return;
      // Starts a new page as well; the layout skips one where the numbering would give the wrong
      // parity.
      case Word::Sbkodd:
      case Word::Sbkeven: {
        Section& section = EditSection();
        section.newPage = true;
        section.startOn =
            word == Word::Sbkodd ? Section::StartOn::OddPage : Section::StartOn::EvenPage;
        return;
      }
      case Word::Trleft:
        Definition().left = Twips(param);
        return;
      case Word::Trgaph:
        Definition().gap = PositiveTwips(param);
        return;
      case Word::Trrh:
        Definition().height = Twips(param);
        return;
      case Word::Trqc:
        Definition().align = RowAlign::Center;
        return;
      case Word::Trqr:
        Definition().align = RowAlign::Right;
        return;
      case Word::Trql:
        Definition().align = RowAlign::Left;
        return;
      case Word::Trhdr:
        Definition().header = on;
        return;
      case Word::Trkeep:
        Definition().keep = on;
        return;
      case Word::Trpaddl:
        Definition().padding[kLeft] = PositiveTwips(param);
        return;
      case Word::Trpaddr:
        Definition().padding[kRight] = PositiveTwips(param);
        return;
      case Word::Trpaddt:
        Definition().padding[kTop] = PositiveTwips(param);
        return;
      case Word::Trpaddb:
        Definition().padding[kBottom] = PositiveTwips(param);
        return;
      case Word::Trpaddfl:
        // The unit of the padding: 3 means twips. With another unit the row's padding counts as
        // not set, whatever its value.
        Definition().hasPadding[kLeft] = param == 3;
        return;
      case Word::Trpaddfr:
        Definition().hasPadding[kRight] = param == 3;
        return;
      case Word::Trpaddft:
        Definition().hasPadding[kTop] = param == 3;
        return;
      case Word::Trpaddfb:
        Definition().hasPadding[kBottom] = param == 3;
        return;
      // Ends a cell's definition with its right edge, measured from the row's origin and not from
      // the cell before: \cellx1440\cellx4320 gives cells 72 and 144 points wide.
      case Word::Cellx: {
        RowFormat& definition = Definition();
        CellFormat cell = PendingCell();
        cell.right = Twips(param);
        if (definition.cells.size() < kMaxCells) definition.cells.push_back(cell);
        PendingCell() = CellFormat{};
        // No side is chosen any more, so a border word right after \cellx cannot change the next
        // cell or a paragraph.
        s_.borderTarget = 0;
        return;
      }
      case Word::Clcbpat:
        PendingCell().shading.pattern = std::max(param, 0);
        return;
      case Word::Clcfpat:
        PendingCell().shading.foreground = std::max(param, 0);
        return;
      case Word::Clshdng:
        PendingCell().shading.percent = std::clamp(param, 0, 10000);
        return;
      case Word::Clmgf:
        PendingCell().hmerge = Merge::First;
        return;
      case Word::Clmrg:
        PendingCell().hmerge = Merge::Continue;
        return;
      case Word::Clvmgf:
        PendingCell().vmerge = Merge::First;
        return;
      case Word::Clvmrg:
        PendingCell().vmerge = Merge::Continue;
        return;
      case Word::Clvertalt:
        PendingCell().valign = VAlign::Top;
        return;
      case Word::Clvertalc:
        PendingCell().valign = VAlign::Center;
        return;
      case Word::Clvertalb:
        PendingCell().valign = VAlign::Bottom;
        return;
      case Word::Uc:
        Top().unicodeSkip = std::clamp(param, 0, 16);
        return;
      case Word::U:
        s_.pendingSkip = 0;
        AddChar(UnicodeOf(param, InSymbolFont() ? CurrentSymbolFamily() : SymbolFamily::Dingbats),
                IsSymbolCode(param));
        s_.pendingSkip = Top().unicodeSkip;
        return;
      case Word::Ls:
        para.list = std::max(param, 0);
        return;
      case Word::Ilvl:
        // Clamped so that it can index a list's levels and counters.
        para.listLevel = std::clamp(param, 0, static_cast<std::int32_t>(kListLevels) - 1);
        return;
      case Word::Deff:
        EditTables().defaultFont = param;
        // Text formats opened before \deff have no font yet and take the default one now; a font
        // chosen already is kept.
        if (chars.font < 0) chars.font = param;
        return;
      case Word::Ansicpg:
        if (param > 0) EditTables().codePage = param;
        return;
      case Word::Deftab:
        // Zero and negative widths are ignored, and at least one point is kept, so that default
        // tab stops always move on.
        if (param > 0) EditTables().defaultTab = std::clamp(param / 20.0, 1.0, kMaxLength);
        return;
      case Word::Htmautsp:
        EditTables().htmlAutoSpacing = true;
        return;
      // Word writes the top padding as \clpadl and the left one as \clpadt.
      case Word::Clpadl:
        PendingCell().padding[kTop] = PositiveTwips(param);
        return;
      case Word::Clpadt:
        PendingCell().padding[kLeft] = PositiveTwips(param);
        return;
      case Word::Clpadb:
        PendingCell().padding[kBottom] = PositiveTwips(param);
        return;
      case Word::Clpadr:
        PendingCell().padding[kRight] = PositiveTwips(param);
        return;
      case Word::Clpadfl:
        PendingCell().hasPadding[kTop] = param == 3;
        return;
      case Word::Clpadft:
        PendingCell().hasPadding[kLeft] = param == 3;
        return;
      case Word::Clpadfb:
        PendingCell().hasPadding[kBottom] = param == 3;
        return;
      case Word::Clpadfr:
        PendingCell().hasPadding[kRight] = param == 3;
        return;
      case Word::Emdash:
        AddChar(0x2014);
        return;
      case Word::Endash:
        AddChar(0x2013);
        return;
      case Word::Emspace:
        AddChar(0x2003);
        return;
      case Word::Enspace:
        AddChar(0x2002);
        return;
      case Word::Qmspace:
        AddChar(0x2005);
        return;
      case Word::Bullet:
        AddChar(0x2022);
        return;
      case Word::Lquote:
        AddChar(0x2018);
        return;
      case Word::Rquote:
        AddChar(0x2019);
        return;
      case Word::Ldblquote:
        AddChar(0x201C);
        return;
      case Word::Rdblquote:
        AddChar(0x201D);
        return;
      default:
        return;
    }
  }

  // \box gives all four sides the border described after it.
  void SpreadBox() {
    if (!s_.boxPending || static_cast<BorderTarget>(s_.borderTarget) != BorderTarget::Paragraph)
      return;
    Borders& borders = Top().paragraph.borders;
    // The top side holds the border being described; copying it after each word keeps the four
    // alike however many words follow. Assigning it to itself does no harm.
    for (Border& border : borders) border = borders[kTop];
  }

  // Both are references to the caller's objects, which must outlive the Reader.
  ReaderState& s_;
  std::vector<Block>& out_;
};

}  // namespace

// Equal states must read the bytes that follow in the same way, so a field added to ReaderState
// belongs here too: left out, states that go on differently would pass as equal. Tables and
// sections compare their pointers first, which spares the full comparison when they are shared.
bool ReaderState::operator==(const ReaderState& other) const {
  return frames == other.frames && stories == other.stories && fields == other.fields &&
         picture == other.picture && (tables == other.tables || *tables == *other.tables) &&
         (documentSection == other.documentSection || *documentSection == *other.documentSection) &&
         (section == other.section || *section == *other.section) && fontName == other.fontName &&
         fontNumber == other.fontNumber && fontEntry == other.fontEntry && color == other.color &&
         breakPending == other.breakPending && columnBreakPending == other.columnBreakPending &&
         sectionPending == other.sectionPending && pendingSkip == other.pendingSkip &&
         overflowGroups == other.overflowGroups && pendingTab == other.pendingTab &&
         borderTarget == other.borderTarget && borderSide == other.borderSide &&
         boxPending == other.boxPending && shape == other.shape && list == other.list &&
         level == other.level && override == other.override &&
         overrideNumber == other.overrideNumber && levelOverride == other.levelOverride &&
         overrideStartAt == other.overrideStartAt && numbering == other.numbering &&
         listCounters == other.listCounters && oldCounters == other.oldCounters &&
         oldNumbered == other.oldNumbered;
}

// Appends the main story's blocks finished within these bytes. A paragraph, row or header still
// open at their end stays in the state and comes out with a later piece.
void ReadPiece(std::string_view bytes, ReaderState& state, std::vector<Block>& out) {
  Reader reader(state, out);
  reader.Read(bytes);
}

// To be called once after the last piece, as it turns what is still open into blocks; a piece read
// after it would start a new paragraph.
void FinishDocument(ReaderState& state, std::vector<Block>& out) {
  Reader reader(state, out);
  reader.Finish();
}

}  // namespace zn::layout
