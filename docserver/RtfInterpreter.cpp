/*
 * Answers the table questions of RTF reading: which character a control word stands for, which
 * destinations hold no body text, and which code page a font uses. The words of a font table
 * arrive one at a time, so HandleFontTableWord gathers them in the pending fields and CommitFont
 * turns them into one entry of the shared FontTable. CodePageOf later reads those entries.
 */
#include "docserver/RtfInterpreter.h"

#include <algorithm>
#include <array>

namespace zn::rtf {
namespace {

struct WordChar {
  std::string_view word;
  char16_t unit;
};

// CharOfWord searches this by halves, so new words must go in at their sorted place.
constexpr std::array<WordChar, 18> kWordChars = {{
    {"bullet", 0x2022},
    {"emdash", 0x2014},
    {"emspace", 0x2003},
    {"endash", 0x2013},
    {"enspace", 0x2002},
    {"ldblquote", 0x201C},
    {"line", 0x000B},
    {"lquote", 0x2018},
    {"ltrmark", 0x200E},
    {"qmspace", 0x2005},
    {"rdblquote", 0x201D},
    {"rquote", 0x2019},
    {"rtlmark", 0x200F},
    {"tab", 0x0009},
    {"zwbo", 0x200B},
    {"zwj", 0x200D},
    {"zwnbo", 0xFEFF},
    {"zwnj", 0x200C},
}};

// Destinations whose text is not part of the main story, written without \*.
constexpr std::array<std::string_view, 63> kSkipped = {
    "aftncn",
    "aftnsep",
    "aftnsepc",
    "annotation",
    "atnauthor",
    "atndate",
    "atnicn",
    "atnid",
    "atnparent",
    "atnref",
    "atntime",
    "bkmkend",
    "bkmkstart",
    "colorschememapping",
    "colortbl",
    "datastore",
    "do",
    "docvar",
    "falt",
    "filetbl",
    "fldinst",
    "footer",
    "footerf",
    "footerl",
    "footerr",
    "footnote",
    "ftncn",
    "ftnsep",
    "ftnsepc",
    "generator",
    "header",
    "headerf",
    "headerl",
    "headerr",
    "info",
    "latentstyles",
    "listoverridetable",
    "listtable",
    "listtext",
    "nonesttables",
    "nonshppict",
    "objclass",
    "objdata",
    "objname",
    "panose",
    "pgdsctbl",
    "pict",
    "pn",
    "pntext",
    "pntxta",
    "pntxtb",
    "revtbl",
    "rsidtbl",
    "rxe",
    "shp",
    "stylesheet",
    "tc",
    "template",
    "themedata",
    "txe",
    "userprops",
    "xe",
    "xmlnstbl",
};

}  // namespace

// A font without an entry follows the current documentCodePage, even if that changes later.
int FontTable::CodePageOf(std::int32_t font) const {
  const auto found = codePages.find(font);
  return found == codePages.end() ? documentCodePage : found->second;
}

// Returns 0 for a word that stands for no character; no table entry has that value.
char16_t CharOfWord(std::string_view word) {
  const auto found =
      std::lower_bound(kWordChars.begin(), kWordChars.end(), word,
                       [](const WordChar& a, std::string_view w) { return a.word < w; });
  return found != kWordChars.end() && found->word == word ? found->unit : 0;
}

// Relies on kSkipped being sorted; a word out of order could be missed.
bool IsSkippedDestination(std::string_view word) {
  return std::binary_search(kSkipped.begin(), kSkipped.end(), word);
}

Interpreter::Interpreter(FontTable& fonts, const GroupState& entry, Start start)
    : fonts_(fonts), outsideIsText_(start == Start::InsideDocument) {
  // Room for 16 nested groups up front saves early reallocations; it is not a depth limit.
  stack_.reserve(16);
  stack_.push_back(entry);
}

// The font table is named here because kSkipped does not list it. While ignorable_ is set, every
// word gives true.
bool Interpreter::DecideDestination(std::string_view word) {
  return word == "fonttbl" || ignorable_ || IsSkippedDestination(word);
}

void Interpreter::HandleFontTableWord(const Token& token) {
  if (token.name == "f") {
    // A new f word is what ends the previous font's entry. The last font has no successor, so it
    // needs one more CommitFont call.
    CommitFont();
    fontPending_ = true;
    pendingFont_ = token.param;
    // -1 marks a value not given, because charset 0 is a real one. The reset keeps one font's
    // settings from leaking into the next.
    pendingCharset_ = -1;
    pendingCodePage_ = -1;
  } else if (token.name == "fcharset") {
    pendingCharset_ = token.param;
  } else if (token.name == "cpg") {
    pendingCodePage_ = token.param;
  }
}

void Interpreter::CommitFont() {
  // Makes a repeated call harmless, and a call before any f word.
  if (!fontPending_) return;
  fontPending_ = false;
  int codePage = fonts_.documentCodePage;
  // An explicit code page wins over the charset: f3, fcharset0, cpg1252 stores 1252 for font 3.
  // With cpg0 the charset decides, and with neither the document's code page is stored.
  if (pendingCodePage_ > 0) {
    codePage = pendingCodePage_;
  } else if (pendingCharset_ >= 0) {
    codePage = CodePageOfCharset(pendingCharset_, fonts_.documentCodePage);
  }
  // A font number defined twice keeps its later definition.
  fonts_.codePages[pendingFont_] = codePage;
}

}  // namespace zn::rtf
