// Rebuilds a piece of RTF source with some byte ranges removed and a piece
// of encoded text inserted, keeping every other byte as it was. Where a
// control word written without a delimiter would run into the bytes that now
// follow it (\b followed by "5" reads as \b5), a delimiter space is added.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zn::rtf {

struct Removal {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool afterBareWord = false;  // the bytes before `begin` end with a bare control word
};

struct Insertion {
  std::size_t at = 0;  // the begin of the first removal, or outside every removal
  std::string text;    // encoded; never ends with a bare control word
  bool afterBareWord = false;
};

struct SpliceResult {
  std::string bytes;
  // Where the insertion (or, without one, the first removal) ended up.
  std::size_t caret = 0;
  bool caretAfterBareWord = false;
};

// `removals` must be sorted and must not overlap.
SpliceResult Splice(std::string_view source, std::vector<Removal> removals,
                    const Insertion* insertion);

// Whether `byte` would extend a control word written right before it.
bool ExtendsControlWord(char byte);

}  // namespace zn::rtf
