#include "docserver/rtf/RtfSplice.h"

#include "docserver/rtf/RtfLexer.h"

namespace zn::rtf {
namespace {

class Output {
 public:
  explicit Output(std::size_t reserve) { bytes_.reserve(reserve); }

  // Appends, first making sure that what ends the output and what `piece`
  // starts with read as they did apart: a bare control word gets its
  // delimiter, a digit that would become a parameter or complete a broken
  // \' escape is written as an escape itself, and a control word that
  // would start a group is kept from making it a destination.
  void Append(std::string_view piece) {
    if (piece.empty()) return;
    if (endsBare_ && ExtendsControlWord(piece.front())) {
      bytes_ += ' ';
      if (caretTracked_ && caret_ + 1 == bytes_.size()) {
        ++caret_;
        caretBare_ = false;
      }
    } else if (WouldJoinDigit(piece.front())) {
      AppendEscaped(piece.front());
      piece.remove_prefix(1);
    } else if (EndsWithGroupOpen() && piece.size() > 1 && piece[0] == '\\' &&
               (piece[1] == '*' || (lexer_detail::ClassOf(piece[1]) & lexer_detail::kLetter))) {
      bytes_ += "{}";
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
  // Whether the backslash at `at` starts an escape rather than being escaped.
  bool IsEscapeStart(std::size_t at) const {
    if (bytes_[at] != '\\') return false;
    std::size_t run = 1;
    while (run <= at && bytes_[at - run] == '\\') ++run;
    return run % 2 == 1;
  }

  // A digit after "\word-" would become the word's parameter; a hex digit
  // after "\'" or "\'h" would complete the escape.
  bool WouldJoinDigit(char next) const {
    using namespace lexer_detail;
    const std::size_t size = bytes_.size();
    if (!(ClassOf(next) & kHex)) return false;
    if (size >= 2 && bytes_[size - 1] == '\'' && IsEscapeStart(size - 2)) return true;
    if (size >= 3 && (ClassOf(bytes_[size - 1]) & kHex) && bytes_[size - 2] == '\'' &&
        IsEscapeStart(size - 3)) {
      return true;
    }
    if (!(ClassOf(next) & kDigit) || size < 3 || bytes_[size - 1] != '-') return false;
    std::size_t at = size - 1;
    while (at > 0 && (ClassOf(bytes_[at - 1]) & kLetter)) --at;
    return at < size - 1 && at > 0 && bytes_[at - 1] == '\\' && IsEscapeStart(at - 1);
  }

  void AppendEscaped(char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto value = static_cast<unsigned char>(byte);
    bytes_ += "\\'";
    bytes_ += kDigits[value >> 4];
    bytes_ += kDigits[value & 0xF];
  }

  bool EndsWithGroupOpen() const {
    return !bytes_.empty() && bytes_.back() == '{' &&
           (bytes_.size() == 1 || !IsEscapeStart(bytes_.size() - 2));
  }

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
