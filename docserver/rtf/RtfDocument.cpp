#include "docserver/rtf/RtfDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "docserver/rtf/CaseFold.h"
#include "docserver/rtf/RtfSegmenter.h"
#include "docserver/rtf/RtfSplice.h"
#include "docserver/rtf/RtfTextEncoder.h"
#include "platform/os/FileSave.h"

namespace zn::rtf {

// A character of the main story with where it lives and what is in force there.
struct Document::Located {
  SegmentRef segment;
  VisibleChar ch;
  int codePage = kDefaultCodePage;
  std::int32_t unicodeSkip = 1;
  bool paragraphInTable = false;  // a paragraph ending here belongs to a table
  std::int32_t table = -1;        // from 0
  std::int32_t row = -1;
  std::int32_t column = -1;
};

// A place between two characters where text can go.
struct Document::Caret {
  std::int32_t position = 0;
  SegmentRef segment;
  std::size_t offset = 0;
  bool afterBareWord = false;
  int codePage = kDefaultCodePage;
  std::int32_t unicodeSkip = 1;
  // Inside a table row, where a paragraph must say that it is in the table.
  bool paragraphsNeedTable = false;
};

namespace {

// Largest document the server reads into memory.
constexpr std::size_t kMaxDocumentSize = std::size_t{1} << 31;

std::string SystemMessage(int error) {
  return std::strerror(error);
}

// Opens without waiting, so that a named pipe or a device refuses at once instead of
// blocking the server until some writer comes; a regular file is then read as usual.
int OpenRegularFile(const std::string& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw RtfError("The document \"" + path + "\" cannot be opened: " + SystemMessage(error) + ".");
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw RtfError("\"" + path + "\" is not a document file.");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string ReadWholeFile(const std::string& path) {
  if (path.empty()) throw RtfError("No file name was given.");
  struct stat info {};
  const int fd = OpenRegularFile(path, info);
  if (static_cast<std::size_t>(info.st_size) > kMaxDocumentSize) {
    ::close(fd);
    throw RtfError("The document \"" + path + "\" is too large to open.");
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

// Whether text reads the same in both states. Being in a table is left out:
// every row ends in a table, whatever it started in.
bool DecodesAlike(const GroupState& a, const GroupState& b) {
  return a.destination == b.destination && a.font == b.font && a.unicodeSkip == b.unicodeSkip;
}

// Asked of every control word of a row read, so compared at a length known
// here, which the compiler does without a call.
bool DefinesDocument(std::string_view word) {
  switch (word.size()) {
    case 4:
      return std::memcmp(word.data(), "deff", 4) == 0;
    case 7:
      return std::memcmp(word.data(), "fonttbl", 7) == 0 ||
             std::memcmp(word.data(), "ansicpg", 7) == 0;
    default:
      return false;
  }
}

// Groups that are content of a cell as a whole: clearing the cell removes them.
bool IsContentGroup(std::string_view word) {
  static constexpr std::array<std::string_view, 10> kWords = {
      "bkmkend", "bkmkstart", "do",  "field",  "nonshppict",
      "object",  "pict",      "shp", "shpgrp", "shppict"};
  if (word.empty() || (word[0] != 'b' && word[0] != 'd' && word[0] != 'f' && word[0] != 'n' &&
                       word[0] != 'o' && word[0] != 'p' && word[0] != 's')) {
    return false;
  }
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// Reads one row on its own and collects what clearing a cell (or every cell)
// removes, where new text goes, and the text the cell holds now. New text
// goes where the cell's first text was; in a cell without text, into the
// last group of the cell that holds formatting only (what is left of a run
// whose text was cleared), else just before the cell mark.
//
// Reading for one cell stops right after each cell mark before it, so that
// the reading can be kept there as the start of the next cell, and once the
// cell is read to its end. Until the reading reaches its cell, what it holds
// does not depend on which cell that is: a copy made at the start of cell j
// goes on as a reading for any cell from j on.
class CellContent : public SinkBase {
 public:
  static constexpr std::int32_t kEveryCell = -1;

  // `startsAfterBareWord`: the row's bytes follow a bare control word.
  CellContent(Interpreter& reader, std::int32_t cell, bool startsAfterBareWord)
      : reader_(&reader), target_(cell), lastBareEnd_(startsAfterBareWord ? 0 : kNoPosition) {}

  // A copy of a reading stopped at a cell start, made to go on with `reader`
  // (a copy of the stopped reader) for `cell`, which lies at or after it.
  CellContent(const CellContent& stopped, Interpreter& reader, std::int32_t cell)
      : CellContent(stopped) {
    reader_ = &reader;
    target_ = cell;
  }

  // The reading stopped at the start of a cell before its own.
  bool AtCellStart() const { return atCellStart_; }
  void LeaveCellStart() { atCellStart_ = false; }
  // The cell (from 0) whose start the reading is at.
  std::int32_t CellReached() const { return cell_; }

  void OnToken(const Token& token) {
    previousBareEnd_ = lastBareEnd_;
    lastBareEnd_ = token.kind == TokenKind::Word && token.bare ? token.end : kNoPosition;
    if (token.kind == TokenKind::Word && DefinesDocument(token.name)) definesDocument = true;
    if (token.kind == TokenKind::GroupOpen) {
      groupAfterBare_ = previousBareEnd_ == token.begin;
      groups_.push_back(GroupUse{});
    } else if (token.kind == TokenKind::GroupClose && !groups_.empty()) {
      const GroupUse group = groups_.back();
      groups_.pop_back();
      if (group.holdsText) {
        MarkText();
      } else if (!group.content && !inContent_ && InTarget() &&
                 reader_->State().destination == Destination::Main) {
        emptyGroup_ = PlaceAt(token.begin, previousBareEnd_ == token.begin);
        haveEmptyGroup_ = true;
      }
    }
  }

  void OnGroupStart(std::string_view word, std::size_t groupBegin) {
    const bool content = IsContentGroup(word);
    if (content && !groups_.empty()) groups_.back().content = true;
    if (inContent_ || !InTarget() || !content) return;
    inContent_ = true;
    contentDepth_ = reader_->Depth();
    contentBegin_ = groupBegin;
    contentAfterBare_ = groupAfterBare_;
    NoteFirst(groupBegin, groupAfterBare_);
  }

  void OnGroupClose(const Token& token) {
    if (!inContent_ || reader_->Depth() >= contentDepth_) return;
    inContent_ = false;
    // A group that holds a cell or row mark is part of the row's structure.
    if (!contentHoldsMark_) Remove(Removal{contentBegin_, token.end, contentAfterBare_});
    contentHoldsMark_ = false;
    if (PastTarget()) reader_->RequestStop();
  }

  void OnChar(const VisibleChar& ch) {
    MarkText();
    if (inContent_ || !InTarget() || ch.kind == CharClass::CellMark) return;
    NoteFirst(ch.begin, ch.afterBareWord);
    Remove(Removal{ch.begin, ch.end, ch.afterBareWord});
    text += ch.unit;
  }

  void OnStructure(Structure structure, const Token& token) {
    if (inContent_ && (structure == Structure::Cell || structure == Structure::Row)) {
      contentHoldsMark_ = true;
    }
    if (structure != Structure::Cell) return;
    if (cell_ == target_) {
      found = true;
      if (!haveFirst_) {
        insertion =
            haveEmptyGroup_ ? emptyGroup_ : PlaceAt(token.begin, previousBareEnd_ == token.begin);
      }
    }
    ++cell_;
    haveEmptyGroup_ = false;
    atCellStart_ = target_ != kEveryCell && cell_ <= target_;
    if (atCellStart_ || (PastTarget() && !inContent_)) reader_->RequestStop();
  }

  struct Place {
    std::size_t at = 0;
    bool afterBareWord = false;
    int codePage = kDefaultCodePage;
    std::int32_t unicodeSkip = 1;
    bool inTable = false;
  };

  std::vector<Removal> removals;
  std::u16string text;
  bool found = false;
  Place insertion;
  // The row holds settings of the whole document (its fonts, its code page),
  // which a copy would make anew for everything after it.
  bool definesDocument = false;

 private:
  struct GroupUse {
    bool holdsText = false;
    bool content = false;
  };

  // Ranges that meet are kept as one, as the splice would join them.
  void Remove(const Removal& removal) {
    if (!removals.empty() && removal.begin < removal.end && removals.back().end == removal.begin) {
      removals.back().end = removal.end;
    } else {
      removals.push_back(removal);
    }
  }
  bool InTarget() const { return target_ == kEveryCell || cell_ == target_; }
  bool PastTarget() const { return target_ != kEveryCell && cell_ > target_; }
  void MarkText() {
    if (!groups_.empty()) groups_.back().holdsText = true;
  }
  void NoteFirst(std::size_t at, bool afterBare) {
    if (haveFirst_) return;
    haveFirst_ = true;
    insertion = PlaceAt(at, afterBare);
  }
  Place PlaceAt(std::size_t at, bool afterBare) const {
    return Place{at, afterBare, reader_->CodePage(), reader_->State().unicodeSkip,
                 reader_->State().inTable};
  }

  Interpreter* reader_;
  std::int32_t target_;
  bool atCellStart_ = false;
  std::int32_t cell_ = 0;
  bool haveFirst_ = false;
  bool inContent_ = false;
  bool contentHoldsMark_ = false;
  std::size_t contentDepth_ = 0;
  std::size_t contentBegin_ = 0;
  bool contentAfterBare_ = false;
  bool groupAfterBare_ = false;
  std::size_t lastBareEnd_;
  std::size_t previousBareEnd_ = kNoPosition;
  std::vector<GroupUse> groups_;
  Place emptyGroup_;
  bool haveEmptyGroup_ = false;
};

// A reading of a row kept at the start of one of its cells.
struct CellStart {
  std::size_t at;
  Interpreter reader;
  CellContent content;
};

}  // namespace

// The starts of a row's cells as the readings for single cells passed them,
// valid while the row's bytes and the state it starts in stay as they were.
// The readers read with a copy of the document's fonts, so that what a row's
// bytes define never changes the document's own table; a reading that came
// upon such a definition makes the copy anew and forgets the starts.
struct Document::RowStarts {
  std::uint64_t revision = 0;
  GroupState entry;
  bool afterBareWord = false;
  FontTable fonts;
  bool fontsTouched = true;
  std::vector<CellStart> cells;  // cells[j]: the start of cell j + 1

  bool Describe(const Segment& row) const {
    return revision == row.revision && afterBareWord == row.afterBareWord &&
           entry.destination == row.entry.destination && entry.inTable == row.entry.inTable &&
           entry.font == row.entry.font && entry.unicodeSkip == row.entry.unicodeSkip;
  }
  // `row` was edited in `cell` and nowhere before it: the starts of the
  // cells up to it hold for the new bytes too, unless the cell mark that
  // ends the cell before, written without a delimiter, now runs into what
  // the edit put after it.
  void KeptThrough(const Segment& row, std::size_t cell) {
    while (cells.size() > cell) cells.pop_back();
    if (!cells.empty() && cells.size() == cell) {
      const CellStart& start = cells.back();
      if (start.reader.EndedWithBareWord() && start.at < row.bytes.size() &&
          ExtendsControlWord(row.bytes[start.at])) {
        cells.pop_back();
      }
    }
    revision = row.revision;
  }
};

namespace {

// One row read on its own, from the state it starts in or from the start of
// one of its cells, as CellContent sees it.
class RowReading {
 public:
  RowReading(FontTable& fonts, const Segment& row, std::int32_t cell)
      : reader_(fonts, row.entry, Interpreter::Start::InsideDocument),
        content(reader_, cell, row.afterBareWord) {
    reader_.SetStartsAfterBareWord(row.afterBareWord);
  }
  RowReading(const CellStart& start, std::int32_t cell)
      : reader_(start.reader), content(start.content, reader_, cell), at_(start.at) {}
  // The content refers to the reader.
  RowReading(const RowReading&) = delete;
  RowReading& operator=(const RowReading&) = delete;

  // Reads to the end of the cell (of the row for every cell); the starts of
  // cells passed on the way are added to `starts` when given.
  ReadError Read(const Segment& row, std::vector<CellStart>* starts = nullptr) {
    for (;;) {
      content.LeaveCellStart();
      const ReadError error = reader_.Read(row.bytes, content, at_);
      if (error != ReadError::None || !content.AtCellStart()) return error;
      at_ = reader_.StoppedAt();
      if (starts && starts->size() + 1 == static_cast<std::size_t>(content.CellReached())) {
        starts->push_back(CellStart{at_, reader_, content});
      }
    }
  }
  const Interpreter& reader() const { return reader_; }

 private:
  Interpreter reader_;

 public:
  CellContent content;

 private:
  std::size_t at_ = 0;
};

void CheckCellIndex(const Segment& row, std::size_t cell) {
  if (cell >= static_cast<std::size_t>(row.cells)) {
    throw RtfError("The requested member of the collection does not exist: the row has " +
                   std::to_string(row.cells) + " cell(s).");
  }
}

// Knuth-Morris-Pratt over case-folded units.
class Matcher {
 public:
  explicit Matcher(std::u16string_view text)
      : pattern_(FoldCase(text)), failure_(pattern_.size(), 0) {
    for (std::size_t i = 1, k = 0; i < pattern_.size(); ++i) {
      while (k > 0 && pattern_[i] != pattern_[k]) k = failure_[k - 1];
      if (pattern_[i] == pattern_[k]) ++k;
      failure_[i] = k;
    }
  }
  std::size_t size() const { return pattern_.size(); }
  // True when the unit completes a match.
  bool Feed(char16_t unit) {
    const char16_t c = FoldCase(unit);
    while (matched_ > 0 && pattern_[matched_] != c) matched_ = failure_[matched_ - 1];
    if (pattern_[matched_] == c) ++matched_;
    if (matched_ < pattern_.size()) return false;
    matched_ = failure_[matched_ - 1];
    return true;
  }

 private:
  std::u16string pattern_;
  std::vector<std::size_t> failure_;
  std::size_t matched_ = 0;
};

}  // namespace

std::uint64_t NewSegmentRevision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

void Segment::Replace(std::string replacement) {
  owned = std::make_unique<std::string>(std::move(replacement));
  bytes = *owned;
  revision = NewSegmentRevision();
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::FromBytes(std::string bytes) {
  Document document;
  document.source_ = std::make_unique<std::string>(std::move(bytes));
  SegmentedDocument parsed = SegmentDocument(*document.source_);
  document.fonts_ = std::move(parsed.fonts);
  for (std::size_t i = 0; i < parsed.tableCount; ++i) {
    document.tables_.push_back(std::make_unique<Table>());
  }
  const std::string_view source = *document.source_;
  for (const RawSegment& raw : parsed.segments) {
    Segment& segment = document.segments_.emplace_back();
    segment.bytes = source.substr(raw.begin, raw.end - raw.begin);
    segment.afterBareWord = raw.afterBareWord;
    if (!raw.isRow) continue;
    Table* table = document.tables_[raw.table].get();
    segment.table = table;
    segment.entry = raw.entry;
    segment.cells = raw.cells;
    segment.selfContained = raw.selfContained;
    table->rows.push_back(std::prev(document.segments_.end()));
  }
  return document;
}

Document Document::Load(const std::string& path) {
  return FromBytes(ReadWholeFile(path));
}

std::string Document::Bytes() const {
  std::size_t size = 0;
  for (const Segment& segment : segments_) size += segment.bytes.size();
  std::string bytes;
  bytes.reserve(size);
  for (const Segment& segment : segments_) bytes.append(segment.bytes);
  return bytes;
}

void Document::SaveAs(const std::string& path) const {
  if (path.empty()) throw RtfError("No file name was given.");
  std::vector<std::string_view> pieces;
  pieces.reserve(segments_.size());
  for (const Segment& segment : segments_) pieces.push_back(segment.bytes);
  const os::FileSaveResult saved = os::SaveFile(path, pieces);
  if (!saved) throw RtfError(saved.message);
}

template <class Visit>
void Document::WalkStory(Visit&& visit) const {
  struct Walker : SinkBase {
    Visit& visit;
    const Interpreter* reader = nullptr;
    Interpreter* control = nullptr;
    Located here;
    bool stopped = false;
    explicit Walker(Visit& v) : visit(v) {}
    void OnChar(const VisibleChar& ch) {
      if (stopped) return;
      here.ch = ch;
      here.codePage = reader->CodePage();
      here.unicodeSkip = reader->State().unicodeSkip;
      here.paragraphInTable = reader->State().inTable;
      if (!visit(here)) {
        stopped = true;
        control->RequestStop();
      }
    }
    void OnStructure(Structure structure, const Token&) {
      if (structure == Structure::Cell && here.column >= 0) ++here.column;
    }
  };
  FontTable fonts = fonts_;
  Interpreter reader(fonts, GroupState{}, Interpreter::Start::OutsideDocument);
  Walker walker(visit);
  walker.reader = &reader;
  walker.control = &reader;
  const Table* lastTable = nullptr;
  std::int32_t tableIndex = -1;
  for (auto it = segments_.begin(); it != segments_.end(); ++it) {
    walker.here.segment = it;
    if (it->IsRow()) {
      if (it->table != lastTable) {
        ++tableIndex;
        walker.here.row = 0;
        lastTable = it->table;
      } else {
        ++walker.here.row;
      }
      walker.here.table = tableIndex;
      walker.here.column = 0;
    } else {
      walker.here.table = -1;
      walker.here.column = -1;
    }
    reader.Read(it->bytes, walker);
    if (walker.stopped) return;
  }
}

std::u16string Document::Text() const {
  std::u16string text;
  WalkStory([&](const Located& at) {
    text += at.ch.unit;
    return true;
  });
  return text;
}

std::int32_t Document::StoryLength() const {
  std::int32_t length = 0;
  WalkStory([&](const Located&) {
    ++length;
    return true;
  });
  return length;
}

void Document::SetSelectionStart(std::int32_t position) {
  if (position < 0) position = 0;
  if (position > 0) position = std::min(position, StoryLength());
  selectionStart_ = position;
  if (selectionEnd_ < position) selectionEnd_ = position;
  // The characters found last belong to the selection the search made.
  selectionChars_.reset();
}

void Document::SetSelectionEnd(std::int32_t position) {
  if (position < 0) position = 0;
  if (position > 0) position = std::min(position, StoryLength());
  selectionEnd_ = position;
  if (selectionStart_ > position) selectionStart_ = position;
  selectionChars_.reset();
}

bool Document::Find(std::u16string_view text) {
  if (text.empty()) return false;
  Matcher matcher(text);
  const std::size_t length = matcher.size();
  std::vector<Located> window(length);
  std::int32_t position = 0;
  std::int32_t matchStart = -1;
  const std::int32_t from = selectionEnd_;
  WalkStory([&](const Located& at) {
    const std::int32_t here = position++;
    if (here < from) return true;
    window[static_cast<std::size_t>(here) % length] = at;
    if (!matcher.Feed(at.ch.unit)) return true;
    matchStart = here - static_cast<std::int32_t>(length) + 1;
    return false;
  });
  if (matchStart < 0) return false;
  auto chars = std::make_unique<std::vector<Located>>();
  chars->reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    chars->push_back(window[(static_cast<std::size_t>(matchStart) + i) % length]);
  }
  selectionStart_ = matchStart;
  selectionEnd_ = matchStart + static_cast<std::int32_t>(length);
  selectionChars_ = std::move(chars);
  caret_.reset();
  selectionVersion_ = version_;
  return true;
}

std::vector<Document::Located> Document::CharsInRange(std::int32_t begin, std::int32_t end) const {
  if (selectionChars_ && selectionVersion_ == version_ && begin == selectionStart_ &&
      end == selectionEnd_) {
    return *selectionChars_;
  }
  std::vector<Located> chars;
  std::int32_t position = 0;
  WalkStory([&](const Located& at) {
    const std::int32_t here = position++;
    if (here >= begin && here < end) chars.push_back(at);
    return here + 1 < end;
  });
  return chars;
}

void Document::DeleteSelection() {
  if (selectionStart_ >= selectionEnd_) return;
  std::vector<Located> chars = CharsInRange(selectionStart_, selectionEnd_);
  auto caret = std::make_unique<Caret>();
  caret->position = selectionStart_;
  bool haveCaret = false;
  // Characters come in story order, so those of one segment are contiguous.
  for (std::size_t i = 0; i < chars.size();) {
    const SegmentRef segment = chars[i].segment;
    std::vector<Removal> removals;
    const Located* first = nullptr;
    for (; i < chars.size() && chars[i].segment == segment; ++i) {
      if (chars[i].ch.kind != CharClass::Text) continue;
      removals.push_back(Removal{chars[i].ch.begin, chars[i].ch.end, chars[i].ch.afterBareWord});
      if (!first) first = &chars[i];
    }
    if (removals.empty()) continue;
    SpliceResult result = Splice(segment->bytes, std::move(removals), nullptr);
    StoreEdit(segment, result);
    if (!haveCaret) {
      haveCaret = true;
      caret->segment = segment;
      caret->offset = result.caret;
      caret->afterBareWord = result.caretAfterBareWord;
      caret->codePage = first->codePage;
      caret->unicodeSkip = first->unicodeSkip;
      caret->paragraphsNeedTable = first->row >= 0 && !first->paragraphInTable;
    }
  }
  Touch();
  selectionEnd_ = selectionStart_;
  selectionChars_.reset();
  if (haveCaret) {
    caret_ = std::move(caret);
    selectionVersion_ = version_;
  }
}

bool Document::LocateInsertionPoint(Caret& caret) const {
  // Text goes after the last selected character, or before the character
  // at a collapsed selection, so that it takes that character's formatting.
  const bool collapsed = selectionStart_ == selectionEnd_;
  const std::int32_t target = collapsed ? selectionStart_ : selectionEnd_ - 1;
  std::int32_t position = 0;
  bool found = false;
  Located last;
  bool haveLast = false;
  WalkStory([&](const Located& at) {
    const std::int32_t here = position++;
    last = at;
    haveLast = true;
    if (here < target) return true;
    found = true;
    return false;
  });
  if (!haveLast) return false;
  const bool before = found && collapsed;
  caret.segment = last.segment;
  caret.offset = before ? last.ch.begin : last.ch.end;
  caret.afterBareWord = before ? last.ch.afterBareWord : last.ch.endsBareWord;
  caret.codePage = last.codePage;
  caret.unicodeSkip = last.unicodeSkip;
  caret.paragraphsNeedTable = last.row >= 0 && !last.paragraphInTable;
  return true;
}

void Document::InsertAfterSelection(std::u16string_view text) {
  Caret caret;
  const bool cached = caret_ && selectionVersion_ == version_ && selectionStart_ == selectionEnd_ &&
                      caret_->position == selectionStart_;
  if (cached) {
    caret = *caret_;
  } else if (!LocateInsertionPoint(caret)) {
    throw RtfError("The document has no text to insert into.");
  }
  EncodedText encoded =
      EncodeText(text, caret.codePage, caret.unicodeSkip, caret.paragraphsNeedTable);
  if (!encoded.bytes.empty()) {
    Insertion insertion{caret.offset, std::move(encoded.bytes), caret.afterBareWord};
    SpliceResult result = Splice(caret.segment->bytes, {}, &insertion);
    StoreEdit(caret.segment, result);
    Touch();
  }
  selectionEnd_ += static_cast<std::int32_t>(encoded.visibleLength);
  selectionChars_.reset();
  caret_.reset();
}

TablePlace Document::SelectionPlace() const {
  TablePlace place;
  std::int32_t position = 0;
  WalkStory([&](const Located& at) {
    if (position++ < selectionStart_) return true;
    if (at.row >= 0) {
      place.inTable = true;
      place.table = at.table + 1;
      place.row = at.row + 1;
      place.column = at.column + 1;
    }
    return false;
  });
  return place;
}

const Table& Document::TableAt(std::size_t table) const {
  if (table >= tables_.size()) {
    throw RtfError("The requested member of the collection does not exist: the document has " +
                   std::to_string(tables_.size()) + " table(s).");
  }
  return *tables_[table];
}

std::size_t Document::RowCount(std::size_t table) const {
  return TableAt(table).rows.size();
}

SegmentRef Document::RowSegment(std::size_t table, std::size_t row) const {
  const Table& t = TableAt(table);
  if (row >= t.rows.size()) {
    throw RtfError("The requested member of the collection does not exist: the table has " +
                   std::to_string(t.rows.size()) + " row(s).");
  }
  return t.rows[row];
}

std::size_t Document::CellCount(std::size_t table, std::size_t row) const {
  return static_cast<std::size_t>(RowSegment(table, row)->cells);
}

Segment& Document::EditableRow(std::size_t table, std::size_t row) const {
  Segment& segment = *RowSegment(table, row);
  if (!segment.selfContained) {
    throw RtfError("This table row is written in a way that cannot be edited.");
  }
  return segment;
}

Document::RowStarts& Document::StartsOf(const Segment& row) const {
  if (!rowStarts_) rowStarts_ = std::make_unique<RowStarts>();
  RowStarts& starts = *rowStarts_;
  if (starts.fontsTouched) {
    starts.cells.clear();
    starts.fonts = fonts_;
    starts.fontsTouched = false;
  }
  if (!starts.Describe(row)) {
    starts.cells.clear();
    starts.revision = row.revision;
    starts.entry = row.entry;
    starts.afterBareWord = row.afterBareWord;
  }
  return starts;
}

template <class Use>
auto Document::ReadCell(const Segment& row, std::size_t cell, Use&& use) const {
  RowStarts& starts = StartsOf(row);
  const std::size_t known = std::min(cell, starts.cells.size());
  const auto target = static_cast<std::int32_t>(cell);
  RowReading reading = known == 0 ? RowReading(starts.fonts, row, target)
                                  : RowReading(starts.cells[known - 1], target);
  const ReadError error = reading.Read(row, &starts.cells);
  if (reading.content.definesDocument) starts.fontsTouched = true;
  return use(error, reading.content);
}

std::u16string Document::CellText(std::size_t table, std::size_t row, std::size_t cell) const {
  const Segment& segment = *RowSegment(table, row);
  CheckCellIndex(segment, cell);
  return ReadCell(segment, cell, [](ReadError, CellContent& content) { return content.text; });
}

void Document::SetCellText(std::size_t table, std::size_t row, std::size_t cell,
                           std::u16string_view text) {
  const SegmentRef segment = RowSegment(table, row);
  EditableRow(table, row);
  CheckCellIndex(*segment, cell);
  SpliceResult result = ReadCell(*segment, cell, [&](ReadError error, CellContent& content) {
    if (error != ReadError::None || !content.found) {
      throw RtfError("The table cell cannot be read.");
    }
    const CellContent::Place& place = content.insertion;
    EncodedText encoded = EncodeText(text, place.codePage, place.unicodeSkip, !place.inTable);
    Insertion insertion{place.at, std::move(encoded.bytes), place.afterBareWord};
    return Splice(segment->bytes, std::move(content.removals), &insertion);
  });
  const bool startKept = StoreEdit(segment, result);
  Touch();
  if (startKept) rowStarts_->KeptThrough(*segment, cell);
}

void Document::InsertRowBefore(std::size_t table, std::size_t row) {
  const SegmentRef original = RowSegment(table, row);
  EditableRow(table, row);
  RowStarts& starts = StartsOf(*original);
  RowReading reading(starts.fonts, *original, CellContent::kEveryCell);
  const Interpreter& reader = reading.reader();
  CellContent& content = reading.content;
  const ReadError error = reading.Read(*original);
  if (content.definesDocument) starts.fontsTouched = true;
  if (error != ReadError::None) {
    throw RtfError("The table row cannot be read.");
  }
  if (content.definesDocument) {
    throw RtfError("This table row holds the document's fonts or code page and cannot be copied.");
  }
  SpliceResult result = Splice(original->bytes, std::move(content.removals), nullptr);
  // The original row must go on starting in the state it starts in now. A
  // copy that changes the state outside any group (\\ucN, a font) gets a group
  // of its own, whose end restores the state for the original.
  bool copyEndsBare = reader.EndedWithBareWord();
  const GroupState copyEntry = original->entry;
  if (DecodesAlike(reader.State(), original->entry)) {
    original->entry = reader.State();
  } else {
    result.bytes = "{" + result.bytes + "}";
    copyEndsBare = false;
  }
  // A bare control word ending the copy must not run into the original's
  // first byte.
  if (copyEndsBare && !original->bytes.empty() && ExtendsControlWord(original->bytes.front())) {
    result.bytes += ' ';
    copyEndsBare = false;
  }
  Segment copy;
  copy.table = original->table;
  copy.entry = copyEntry;
  copy.cells = original->cells;
  copy.afterBareWord = original->afterBareWord;
  copy.Replace(std::move(result.bytes));
  original->afterBareWord = copyEndsBare;
  const SegmentRef inserted = segments_.insert(original, std::move(copy));
  tables_[table]->rows.insert(row, inserted);
  Touch();
}

bool Document::StoreEdit(SegmentRef segment, SpliceResult& result) {
  // A delimiter an edit put at the very start of a segment belongs to the
  // control word that ends the segment before it: moved there, it reads as a
  // delimiter however the segments are read, and never as text.
  bool startKept = true;
  if (segment->afterBareWord && !result.bytes.empty() && result.bytes.front() == ' ' &&
      segment != segments_.begin()) {
    const SegmentRef before = std::prev(segment);
    before->Replace(std::string(before->bytes) + ' ');
    result.bytes.erase(0, 1);
    if (result.caret > 0) --result.caret;
    segment->afterBareWord = false;
    startKept = false;
  }
  segment->Replace(std::move(result.bytes));
  return startKept;
}

std::size_t Document::RowIndexOf(SegmentRef segment, std::size_t hint) const {
  const Table& table = *segment->table;
  if (hint < table.rows.size() && table.rows[hint] == segment) return hint;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (table.rows[i] == segment) return i;
  }
  throw RtfError("The row no longer belongs to the table.");
}

}  // namespace zn::rtf
