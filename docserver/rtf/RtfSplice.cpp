#include "docserver/rtf/RtfSplice.h"

namespace zn::rtf {
namespace {

class Output {
 public:
  explicit Output(std::size_t reserve) { bytes_.reserve(reserve); }

  // Appends, first adding a delimiter when a bare control word ends the
  // output and `piece` would extend it.
  void Append(std::string_view piece) {
    if (piece.empty()) return;
    if (endsBare_ && ExtendsControlWord(piece.front())) {
      bytes_ += ' ';
      if (caretTracked_ && caret_ + 1 == bytes_.size()) {
        ++caret_;
        caretBare_ = false;
      }
    }
    bytes_.append(piece);
    endsBare_ = false;
  }
  void MarkBare(bool bare) { endsBare_ = bare; }
  void MarkCaret() {
    caretTracked_ = true;
    caret_ = bytes_.size();
    caretBare_ = endsBare_;
  }
  void StopCaretTracking() { caretTracked_ = false; }

  SpliceResult Finish() { return SpliceResult{std::move(bytes_), caret_, caretBare_}; }

 private:
  std::string bytes_;
  bool endsBare_ = false;
  bool caretTracked_ = false;
  std::size_t caret_ = 0;
  bool caretBare_ = false;
};

std::vector<Removal> Merge(std::vector<Removal> removals) {
  std::vector<Removal> merged;
  merged.reserve(removals.size());
  for (const Removal& r : removals) {
    if (r.begin >= r.end) continue;
    if (!merged.empty() && merged.back().end == r.begin) {
      merged.back().end = r.end;
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

bool ExtendsControlWord(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == ' ';
}

SpliceResult Splice(std::string_view source, std::vector<Removal> removals,
                    const Insertion* insertion) {
  removals = Merge(std::move(removals));
  Output out(source.size() + (insertion ? insertion->text.size() + 2 : 0));
  std::size_t position = 0;
  bool inserted = insertion == nullptr;
  bool caretPlaced = false;

  auto insertHere = [&]() {
    out.MarkCaret();
    out.Append(insertion->text);
    if (!insertion->text.empty()) {
      out.MarkCaret();
      out.StopCaretTracking();
    }
    inserted = true;
    caretPlaced = true;
  };

  for (const Removal& r : removals) {
    if (!inserted && insertion->at < r.begin && insertion->at >= position) {
      out.Append(source.substr(position, insertion->at - position));
      out.MarkBare(insertion->afterBareWord);
      insertHere();
      position = insertion->at;
    }
    out.Append(source.substr(position, r.begin - position));
    out.MarkBare(r.afterBareWord);
    position = r.end;
    if (!inserted && insertion->at == r.begin) {
      insertHere();
    } else if (!caretPlaced) {
      out.MarkCaret();
      caretPlaced = true;
    }
  }
  if (!inserted) {
    const std::size_t at = insertion->at < position ? position : insertion->at;
    out.Append(source.substr(position, at - position));
    if (at == insertion->at) out.MarkBare(insertion->afterBareWord);
    insertHere();
    position = at;
  }
  out.Append(source.substr(position));
  return out.Finish();
}

}  // namespace zn::rtf
