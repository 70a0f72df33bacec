/*
 * Cuts an RTF document into byte ranges, table rows and text, in one pass of the interpreter. The
 * interpreter calls the sink as it reads, and the sink asks it back for the depth and state at
 * that moment. A row shows itself only at its first cell or row mark, so the sink remembers the
 * latest place where a row could begin and cuts there afterwards. Segments join without gaps,
 * because each starts where the one before it stopped. Finish has to run after the read to add
 * what is left.
 */
#include "docserver/rtf/RtfSegmenter.h"

#include "docserver/rtf/RtfError.h"

namespace zn::rtf {
namespace {

// A place where a row may begin: between tokens, with the state there.
struct Boundary {
  std::size_t position = 0;
  std::size_t depth = 0;
  GroupState state;
  bool afterBareWord = false;
};

class Segmenter : public SinkBase {
 public:
  static constexpr bool kWantsChars = false;

  Segmenter(SegmentedDocument& out, const Interpreter& reader) : out_(out), reader_(reader) {}

  void OnToken(const Token& token) {
    // Two ends are kept because At is asked about the end of the current token and also about its
    // begin, where the word before it counts.
    previousBareEnd_ = lastBareEnd_;
    lastBareEnd_ = token.kind == TokenKind::Word && token.bare ? token.end : kNoPosition;
    if (!rowEnding_) return;
    // Depth() is still the depth before this token. In \trowd{a\cell}{\row}\pard with \trowd at
    // depth 1, the brace after \row comes at depth 2 and joins the row, while \pard ends it.
    if (token.kind == TokenKind::GroupClose && reader_.Depth() > rowStart_.depth) {
      rowEnd_ = token.end;  // the group that holds \row closes with the row
      return;
    }
    FinishRow();
  }

  void OnStructure(Structure structure, const Token& token) {
    switch (structure) {
      case Structure::ParagraphEnd:
        // A paragraph behind a row definition belongs to the row's first
        // cell, whether or not it says \intbl, as word processors read it.
        if (inRow_ || rowDefined_ || reader_.State().inTable) return;
        tableOpen_ = false;
        MoveBoundary(token.end);
        return;
      case Structure::RowDefinition:
        // A definition repeated inside a row must not move the row's start.
        if (inRow_) return;
        boundary_ = At(token.begin);
        rowDefined_ = true;
        return;
      case Structure::Cell:
        if (!inRow_) StartRow();
        ++cells_;
        return;
      case Structure::Row:
        if (!inRow_) StartRow();
        rowEnding_ = true;
        rowEnd_ = token.end;
        return;
    }
  }

  void OnGroupClose(const Token& token) {
    if (inRow_) {
      if (reader_.Depth() < rowStart_.depth) selfContained_ = false;
      return;
    }
    // A boundary stays usable until its own group closes; after that, a row cut there would close
    // a group it did not open.
    if (reader_.Depth() >= boundary_.depth) return;
    // A row definition made in the group that closed ends with it.
    rowDefined_ = false;
    MoveBoundary(token.end);
  }

  void Finish(std::size_t size) {
    // Still pending only if the row began at depth 0 and took in the document's last brace.
    if (rowEnding_) FinishRow();
    // A row that never ended stays text.
    if (segmentBegin_ < size) AddText(size);
  }

 private:
  Boundary At(std::size_t position) const {
    return Boundary{position, reader_.Depth(), reader_.State(),
                    lastBareEnd_ == position || previousBareEnd_ == position};
  }

  void MoveBoundary(std::size_t position) {
    boundary_ = At(position);
    // The size is a minimum: from byte 0, paragraph ends at 30000 and 33000 give one piece of
    // 33000 bytes.
    if (position - segmentBegin_ >= kTextSegmentSize) AddText(position);
  }

  void AddText(std::size_t end) {
    if (end <= segmentBegin_) return;
    RawSegment segment;
    segment.begin = segmentBegin_;
    segment.end = end;
    segment.afterBareWord = segmentAfterBare_;
    out_.segments.push_back(segment);
    segmentBegin_ = end;
    // Correct only while callers cut at boundary_.position, so boundary_ is set before the call.
    // Finish cuts elsewhere, but no segment follows it.
    segmentAfterBare_ = boundary_.afterBareWord;
  }

  void StartRow() {
    AddText(boundary_.position);
    segmentBegin_ = boundary_.position;
    segmentAfterBare_ = boundary_.afterBareWord;
    rowStart_ = boundary_;
    inRow_ = true;
    cells_ = 0;
    selfContained_ = true;
    if (!tableOpen_) {
      table_ = out_.tableCount++;
      tableOpen_ = true;
    }
  }

  void FinishRow() {
    rowEnding_ = false;
    rowDefined_ = false;
    inRow_ = false;
    RawSegment segment;
    segment.begin = segmentBegin_;
    segment.end = rowEnd_;
    segment.isRow = true;
    segment.afterBareWord = segmentAfterBare_;
    segment.table = table_;
    segment.entry = rowStart_.state;
    segment.cells = cells_;
    // A row that would take the document's own opening brace with it is not
    // one that can be copied or edited.
    segment.selfContained =
        selfContained_ && reader_.Depth() == rowStart_.depth && rowStart_.depth > 0;
    out_.segments.push_back(segment);
    segmentBegin_ = rowEnd_;
    // Reached from OnToken, this runs before the token behind the row is interpreted, so the
    // reader still has the state at rowEnd_.
    boundary_ = At(rowEnd_);
    segmentAfterBare_ = boundary_.afterBareWord;
  }

  SegmentedDocument& out_;
  const Interpreter& reader_;
  std::size_t segmentBegin_ = 0;
  bool segmentAfterBare_ = false;
  std::size_t lastBareEnd_ = kNoPosition;
  std::size_t previousBareEnd_ = kNoPosition;
  Boundary boundary_;
  Boundary rowStart_;
  bool inRow_ = false;
  bool rowDefined_ = false;  // a row definition waits for its row
  bool rowEnding_ = false;
  std::size_t rowEnd_ = 0;
  std::int32_t cells_ = 0;
  bool selfContained_ = true;
  bool tableOpen_ = false;
  std::size_t table_ = 0;
};

bool StartsAsRtf(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) {
    ++i;
  }
  // For empty or blank input, i equals size() and substr gives an empty view, so the result is
  // false.
  return bytes.substr(i, 5) == "{\\rtf";
}

[[noreturn]] void ThrowReadError(ReadError error) {
  switch (error) {
    case ReadError::TruncatedEscape:
      throw RtfError("The document is damaged: it ends in the middle of a control word.");
    case ReadError::TruncatedBinary:
      throw RtfError("The document is damaged: binary data runs past the end of the file.");
    case ReadError::UnexpectedClose:
      throw RtfError("The document is damaged: a closing brace has no opening brace.");
    case ReadError::None:
      break;
  }
  throw RtfError("The document is damaged.");
}

}  // namespace

SegmentedDocument SegmentDocument(std::string_view bytes) {
  if (!StartsAsRtf(bytes)) throw RtfError("The file is not an RTF document.");
  SegmentedDocument out;
  Interpreter reader(out.fonts, GroupState{}, Interpreter::Start::OutsideDocument);
  Segmenter segmenter(out, reader);
  const ReadError error = reader.Read(bytes, segmenter);
  if (error != ReadError::None) ThrowReadError(error);
  // Read reports no error for groups left open, so they are caught here.
  if (reader.Depth() != 0) {
    throw RtfError("The document is damaged: it ends before all of its groups are closed (" +
                   std::to_string(reader.Depth()) + " still open).");
  }
  segmenter.Finish(bytes.size());
  return out;
}

}  // namespace zn::rtf
