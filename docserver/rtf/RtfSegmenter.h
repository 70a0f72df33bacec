// Reads a whole document once and cuts it into segments: the top-level table
// rows, each a self-contained byte range that opens and closes its own
// groups, and the text between them, cut into pieces of bounded size at
// token boundaries. Rows that follow each other without a paragraph outside
// the table between them form one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "docserver/rtf/RtfInterpreter.h"

namespace zn::rtf {

struct RawSegment {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool isRow = false;
  bool afterBareWord = false;  // the bytes before it end with a bare control word
  // Rows only:
  std::size_t table = 0;  // index of the table in document order
  GroupState entry;       // state the row starts in
  std::int32_t cells = 0;
  bool selfContained = true;  // never closes a group opened before it
};

struct SegmentedDocument {
  std::vector<RawSegment> segments;
  std::size_t tableCount = 0;
  FontTable fonts;
};

// Throws RtfError for anything that is not a complete RTF document.
SegmentedDocument SegmentDocument(std::string_view bytes);

// Text pieces are cut at the first boundary past this size.
inline constexpr std::size_t kTextSegmentSize = 32 * 1024;

}  // namespace zn::rtf
