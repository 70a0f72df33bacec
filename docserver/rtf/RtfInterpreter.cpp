/*
 * Decides which RTF groups are kept out of the main story and collects the code page of each font.
 * Font table words gather in pending fields until CommitFont writes them to the FontTable the
 * caller passed in, which CodePageOf later reads. The next \f commits the font before it, so the
 * last font of a table needs a CommitFont call of its own.
 */
#include "docserver/rtf/RtfInterpreter.h"

#include <algorithm>
#include <array>

namespace zn::rtf {
namespace {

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

int FontTable::CodePageOf(std::int32_t font) const {
  const auto found = codePages.find(font);
  // A font the table never declared falls back to the document's code page.
  return found == codePages.end() ? documentCodePage : found->second;
}

bool IsSkippedDestination(std::string_view word) {
  // Compared as packed numbers first; words longer than eight letters share
  // a number with others of the same beginning, so those compare in full.
  static const std::array<std::uint64_t, kSkipped.size()> kKeys = [] {
    std::array<std::uint64_t, kSkipped.size()> keys{};
    for (std::size_t i = 0; i < kSkipped.size(); ++i) keys[i] = PackWord(kSkipped[i]);
    // Sorted separately, so the search does not rely on packed numbers ordering as the words do.
    std::sort(keys.begin(), keys.end());
    return keys;
  }();
  const std::uint64_t key = PackWord(word);
  if (!std::binary_search(kKeys.begin(), kKeys.end(), key)) return false;
  // This second search needs kSkipped itself to stay in alphabetical order.
  return word.size() <= 8 || std::binary_search(kSkipped.begin(), kSkipped.end(), word);
}

Interpreter::Interpreter(FontTable& fonts, const GroupState& entry, Start start)
    : fonts_(fonts), outsideIsText_(start == Start::InsideDocument) {
  stack_.reserve(16);
  // The caller's state becomes the bottom of the stack, so reading can begin in the middle of a
  // document.
  stack_.push_back(entry);
}

bool Interpreter::DecideDestination(std::string_view word) {
  // fonttbl is tested by name because kSkipped does not list it.
  return word == "fonttbl" || ignorable_ || IsSkippedDestination(word);
}

void Interpreter::HandleFontTableWord(const Token& token) {
  if (token.name == "f") {
    CommitFont();
    fontPending_ = true;
    pendingFont_ = token.param;
    // -1 means not given, as charset 0 is a real value; without the reset a font would inherit the
    // previous one's.
    pendingCharset_ = -1;
    pendingCodePage_ = -1;
  } else if (token.name == "fcharset") {
    pendingCharset_ = token.param;
  } else if (token.name == "cpg") {
    pendingCodePage_ = token.param;
  }
}

void Interpreter::CommitFont() {
  if (!fontPending_) return;
  fontPending_ = false;
  int codePage = fonts_.documentCodePage;
  // \cpg wins over \fcharset in whichever order they came: \f2\cpg1251\fcharset0 stores 1251 for
  // font 2.
  if (pendingCodePage_ > 0) {
    codePage = pendingCodePage_;
  } else if (pendingCharset_ >= 0) {
    codePage = CodePageOfCharset(pendingCharset_, fonts_.documentCodePage);
  }
  fonts_.codePages[pendingFont_] = codePage;
  codePageFont_ = kNoFont;
}

}  // namespace zn::rtf
