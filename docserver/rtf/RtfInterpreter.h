// Interprets RTF tokens as a word processor reads them: groups and their
// saved state, destinations (skipped, ignorable, font table), code pages of
// \'hh escapes, \uN with its \ucN fallback, and the structural marks of
// paragraphs and tables. It reports the visible characters of the main story
// with their byte ranges to a sink, so callers can search and edit the
// source in place. The group stack is explicit: nesting depth is limited
// only by memory.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "docserver/rtf/RtfCodePage.h"
#include "docserver/rtf/RtfLexer.h"

namespace zn::rtf {

enum class Destination : std::uint8_t { Main, Skip, FontTable };

// What a group brace saves and restores.
struct GroupState {
  Destination destination = Destination::Main;
  bool inTable = false;  // paragraph carries \intbl / \itapN
  std::int32_t font = 0;
  std::int32_t unicodeSkip = 1;  // \ucN
};

// Fonts and code pages, shared by every reading of one document.
struct FontTable {
  int documentCodePage = kDefaultCodePage;
  std::int32_t defaultFont = 0;
  std::map<std::int32_t, int> codePages;  // font number -> code page

  int CodePageOf(std::int32_t font) const;
};

enum class CharClass : std::uint8_t {
  Text,       // letters, symbols, spaces, tabs, line breaks
  Paragraph,  // \par, \sect, \page
  CellMark,   // \cell, \row, \nestcell, \nestrow
};

struct VisibleChar {
  char16_t unit = 0;
  CharClass kind = CharClass::Text;
  std::size_t begin = 0;  // source bytes of the character, fallback included
  std::size_t end = 0;
  bool afterBareWord = false;  // the token before `begin` is a bare control word
  bool endsBareWord = false;   // the character itself ends with a bare control word
};

enum class Structure : std::uint8_t { RowDefinition, Cell, Row, ParagraphEnd };

// A sink receives, in source order:
//   OnToken(const Token&)            every token, before it is interpreted
//   OnChar(const VisibleChar&)       visible characters of the main story
//   OnStructure(Structure, const Token&)  top-level table marks, paragraph ends
//   OnGroupStart(std::string_view word, std::size_t groupBegin)
//                                    the first control word of a group
//   OnGroupClose(const Token&)       after the group's state was restored
// SinkBase supplies empty versions. A sink that needs no characters says so
// with kWantsChars = false, and reading skips decoding them.
struct SinkBase {
  static constexpr bool kWantsChars = true;
  void OnToken(const Token&) {}
  void OnChar(const VisibleChar&) {}
  void OnStructure(Structure, const Token&) {}
  void OnGroupStart(std::string_view, std::size_t) {}
  void OnGroupClose(const Token&) {}
};

enum class ReadError : std::uint8_t { None, TruncatedEscape, TruncatedBinary, UnexpectedClose };

class Interpreter {
 public:
  // `entry` is the state reading starts in. A document reading starts
  // outside the document's outermost group, where nothing is text; a reading
  // of one row starts inside the row's surroundings.
  enum class Start : std::uint8_t { OutsideDocument, InsideDocument };
  Interpreter(FontTable& fonts, const GroupState& entry, Start start);

  // Reads one buffer from `from` on. State carries over to the next call, so
  // a document held in pieces is read piece by piece, and a reading stopped
  // in the middle of a buffer (RequestStop) goes on where it stopped when it
  // is given the same buffer and StoppedAt() as `from`; a copy of the reader
  // goes on alike.
  template <class Sink>
  ReadError Read(std::string_view bytes, Sink& sink, std::size_t from = 0);

  // Whether the bytes before the next buffer (or before StoppedAt()) end with
  // a bare control word. Consecutive Reads carry it over by themselves; a
  // reading that starts in the middle of a document is told.
  void SetStartsAfterBareWord(bool bare) { startsAfterBare_ = bare; }
  bool EndedWithBareWord() const { return startsAfterBare_; }

  // Stops Read after the current token (a search that has its answer).
  void RequestStop() { stop_ = true; }
  // Where the last Read ended: the end of the token it stopped after, or
  // the end of the buffer.
  std::size_t StoppedAt() const { return stoppedAt_; }

  // Open groups, not counting the state the reading started with.
  std::size_t Depth() const { return stack_.size() - 1; }
  const GroupState& State() const { return stack_.back(); }
  int CodePage() const {
    if (stack_.back().font != codePageFont_) {
      codePageFont_ = stack_.back().font;
      codePage_ = fonts_.CodePageOf(codePageFont_);
    }
    return codePage_;
  }

 private:
  struct PendingUnicode {
    VisibleChar ch;
    std::int64_t toSkip = 0;
    bool active = false;
  };

  template <class Sink>
  void Handle(const Token& token, std::string_view bytes, Sink& sink);
  template <class Sink>
  void HandleMainWord(const Token& token, std::string_view bytes, Sink& sink);
  template <class Sink>
  void StartUnicode(const Token& token, Sink& sink);
  template <class Sink>
  void HandleText(const Token& token, std::string_view bytes, Sink& sink);
  template <class Sink>
  void Emit(Sink& sink, char16_t unit, CharClass kind, const Token& token);
  template <class Sink>
  void FlushUnicode(Sink& sink);
  // Consumes `token` as fallback of a pending \uN; false when it is not one.
  template <class Sink>
  bool ConsumeFallback(const Token& token, std::string_view bytes, Sink& sink);
  void HandleFontTableWord(const Token& token);
  void CommitFont();
  // Switches the group that `word` starts to its destination; true when
  // the word needs no further reading.
  bool DecideDestination(std::string_view word);
  void SetInTable(bool inTable) { stack_.back().inTable = inTable; }

  FontTable& fonts_;
  std::vector<GroupState> stack_;
  PendingUnicode unicode_;
  std::size_t bareWordEnd_ = static_cast<std::size_t>(-1);
  std::size_t groupBegin_ = 0;
  bool groupStart_ = false;
  bool ignorable_ = false;
  bool stop_ = false;
  bool outsideIsText_ = false;
  bool startsAfterBare_ = false;
  std::size_t stoppedAt_ = 0;
  // The code page of the font used last; reset when the font table changes.
  static constexpr std::int64_t kNoFont = std::int64_t{1} << 40;
  mutable std::int64_t codePageFont_ = kNoFont;
  mutable int codePage_ = kDefaultCodePage;
  ReadError error_ = ReadError::None;
  // Font table entry being read.
  bool fontPending_ = false;
  std::int32_t pendingFont_ = 0;
  std::int32_t pendingCharset_ = -1;
  std::int32_t pendingCodePage_ = -1;
};

bool IsSkippedDestination(std::string_view word);

inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

template <class Sink>
ReadError Interpreter::Read(std::string_view bytes, Sink& sink, std::size_t from) {
  Lexer lexer(bytes, from);
  Token token;
  stop_ = false;
  bareWordEnd_ = startsAfterBare_ ? from : kNoPosition;
  while (error_ == ReadError::None && !stop_ && lexer.Next(token)) {
    sink.OnToken(token);
    if (!(unicode_.active && ConsumeFallback(token, bytes, sink))) Handle(token, bytes, sink);
    bareWordEnd_ = token.kind == TokenKind::Word && token.bare ? token.end : kNoPosition;
  }
  stoppedAt_ = stop_ ? lexer.position() : bytes.size();
  FlushUnicode(sink);
  startsAfterBare_ = bareWordEnd_ == stoppedAt_;
  bareWordEnd_ = kNoPosition;
  if (error_ == ReadError::None && lexer.error() == LexError::TruncatedEscape) {
    error_ = ReadError::TruncatedEscape;
  }
  if (error_ == ReadError::None && lexer.error() == LexError::TruncatedBinary) {
    error_ = ReadError::TruncatedBinary;
  }
  return error_;
}

template <class Sink>
bool Interpreter::ConsumeFallback(const Token& token, std::string_view bytes, Sink& sink) {
  if (token.kind == TokenKind::GroupOpen || token.kind == TokenKind::GroupClose) {
    FlushUnicode(sink);  // a fallback never reaches over a group boundary
    return false;
  }
  if (token.kind != TokenKind::Text) {
    unicode_.ch.end = token.end;
    if (--unicode_.toSkip <= 0) FlushUnicode(sink);
    return true;
  }
  const auto length = static_cast<std::int64_t>(token.end - token.begin);
  if (length <= unicode_.toSkip) {
    unicode_.toSkip -= length;
    unicode_.ch.end = token.end;
    if (unicode_.toSkip == 0) FlushUnicode(sink);
    return true;
  }
  // The run outlasts the fallback: the rest of it is text of its own.
  Token rest = token;
  rest.begin = token.begin + static_cast<std::size_t>(unicode_.toSkip);
  unicode_.ch.end = rest.begin;
  FlushUnicode(sink);
  bareWordEnd_ = kNoPosition;
  Handle(rest, bytes, sink);
  return true;
}

template <class Sink>
void Interpreter::FlushUnicode(Sink& sink) {
  if (!unicode_.active) return;
  unicode_.active = false;
  sink.OnChar(unicode_.ch);
}

template <class Sink>
void Interpreter::Handle(const Token& token, std::string_view bytes, Sink& sink) {
  if (token.kind == TokenKind::GroupOpen) {
    stack_.push_back(stack_.back());
    groupStart_ = true;
    ignorable_ = false;
    groupBegin_ = token.begin;
    return;
  }
  if (token.kind == TokenKind::GroupClose) {
    groupStart_ = false;
    if (stack_.back().destination == Destination::FontTable) CommitFont();
    if (stack_.size() == 1) {
      error_ = ReadError::UnexpectedClose;
      return;
    }
    stack_.pop_back();
    sink.OnGroupClose(token);
    return;
  }
  if (groupStart_) {
    if (token.kind == TokenKind::Symbol && token.value == '*') {
      ignorable_ = true;
      return;
    }
    groupStart_ = false;
    if (token.kind == TokenKind::Word) sink.OnGroupStart(token.name, groupBegin_);
    if (stack_.back().destination != Destination::Skip &&
        (token.kind == TokenKind::Word ? DecideDestination(token.name) : ignorable_)) {
      stack_.back().destination = Destination::Skip;
      if (token.name == "fonttbl") stack_.back().destination = Destination::FontTable;
      return;
    }
  }
  if (stack_.size() == 1 && !outsideIsText_) return;
  switch (stack_.back().destination) {
    case Destination::Skip:
      return;
    case Destination::FontTable:
      if (token.kind == TokenKind::Word) HandleFontTableWord(token);
      if (token.kind == TokenKind::Text &&
          bytes.substr(token.begin, token.end - token.begin).find(';') != std::string_view::npos) {
        CommitFont();
      }
      return;
    case Destination::Main:
      break;
  }
  switch (token.kind) {
    case TokenKind::Word:
      HandleMainWord(token, bytes, sink);
      return;
    case TokenKind::Text:
      HandleText(token, bytes, sink);
      return;
    case TokenKind::Hex:
      if constexpr (Sink::kWantsChars)
        Emit(sink, DecodeByte(CodePage(), token.value), CharClass::Text, token);
      return;
    case TokenKind::Symbol:
      switch (token.value) {
        case '\\':
        case '{':
        case '}':
          Emit(sink, token.value, CharClass::Text, token);
          return;
        case '~':
          Emit(sink, 0x00A0, CharClass::Text, token);
          return;
        case '_':
          Emit(sink, 0x2011, CharClass::Text, token);
          return;
        case '\r':
        case '\n':
          Emit(sink, u'\r', CharClass::Paragraph, token);
          sink.OnStructure(Structure::ParagraphEnd, token);
          return;
        default:
          return;
      }
    default:
      return;
  }
}

// The letters of a control word as one number, for switching on words:
// up to eight letters exactly, longer words marked and cut to eight.
constexpr std::uint64_t PackWord(std::string_view word) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < word.size() && i < 8; ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  }
  return word.size() > 8 ? key | (std::uint64_t{1} << 63) : key;
}

// PackWord for a word inside a buffer that ends at `limit`: eight bytes are
// read at once where the buffer allows it.
inline std::uint64_t PackWordIn(std::string_view word, const char* limit) {
  if (word.size() > 8 || limit - word.data() < 8) return PackWord(word);
  std::uint64_t key = 0;
  std::memcpy(&key, word.data(), 8);
  if constexpr (std::endian::native != std::endian::little) return PackWord(word);
  return word.size() == 8 ? key : key & ((std::uint64_t{1} << (8 * word.size())) - 1);
}

template <class Sink>
void Interpreter::HandleMainWord(const Token& token, std::string_view bytes, Sink& sink) {
  GroupState& state = stack_.back();
  char16_t unit = 0;
  switch (PackWordIn(token.name, bytes.data() + bytes.size())) {
    // The paragraphs after a cell or row mark stay in the table until \pard,
    // as word processors read them.
    case PackWord("cell"):
      Emit(sink, 0x0007, CharClass::CellMark, token);
      sink.OnStructure(Structure::Cell, token);
      state.inTable = true;
      return;
    case PackWord("row"):
      Emit(sink, 0x0007, CharClass::CellMark, token);
      sink.OnStructure(Structure::Row, token);
      state.inTable = true;
      return;
    case PackWord("nestcell"):
    case PackWord("nestrow"):
      Emit(sink, 0x0007, CharClass::CellMark, token);
      return;
    case PackWord("par"):
    case PackWord("sect"):
      Emit(sink, u'\r', CharClass::Paragraph, token);
      sink.OnStructure(Structure::ParagraphEnd, token);
      return;
    case PackWord("page"):
      Emit(sink, 0x000C, CharClass::Paragraph, token);
      return;
    case PackWord("trowd"):
      sink.OnStructure(Structure::RowDefinition, token);
      return;
    case PackWord("pard"):
      state.inTable = false;
      return;
    case PackWord("intbl"):
      state.inTable = true;
      return;
    case PackWord("itap"):
      state.inTable = token.param > 0;
      return;
    case PackWord("f"):
      state.font = token.param;
      return;
    case PackWord("plain"):
      state.font = fonts_.defaultFont;
      return;
    case PackWord("deff"):
      fonts_.defaultFont = token.param;
      state.font = token.param;
      return;
    case PackWord("ansicpg"):
      if (token.param > 0) fonts_.documentCodePage = token.param;
      codePageFont_ = kNoFont;
      return;
    case PackWord("uc"):
      state.unicodeSkip = token.param < 0 ? 0 : token.param;
      return;
    case PackWord("u"):
      if (token.hasParam) StartUnicode(token, sink);
      return;
    case PackWord("tab"):
      unit = 0x0009;
      break;
    case PackWord("line"):
      unit = 0x000B;
      break;
    case PackWord("emdash"):
      unit = 0x2014;
      break;
    case PackWord("endash"):
      unit = 0x2013;
      break;
    case PackWord("emspace"):
      unit = 0x2003;
      break;
    case PackWord("enspace"):
      unit = 0x2002;
      break;
    case PackWord("qmspace"):
      unit = 0x2005;
      break;
    case PackWord("bullet"):
      unit = 0x2022;
      break;
    case PackWord("lquote"):
      unit = 0x2018;
      break;
    case PackWord("rquote"):
      unit = 0x2019;
      break;
    case PackWord("ldblquote"):
      unit = token.name == "ldblquote" ? 0x201C : 0;
      break;
    case PackWord("rdblquote"):
      unit = token.name == "rdblquote" ? 0x201D : 0;
      break;
    case PackWord("ltrmark"):
      unit = 0x200E;
      break;
    case PackWord("rtlmark"):
      unit = 0x200F;
      break;
    case PackWord("zwj"):
      unit = 0x200D;
      break;
    case PackWord("zwnj"):
      unit = 0x200C;
      break;
    case PackWord("zwbo"):
      unit = 0x200B;
      break;
    case PackWord("zwnbo"):
      unit = 0xFEFF;
      break;
    default:
      return;
  }
  if (unit != 0) Emit(sink, unit, CharClass::Text, token);
}

template <class Sink>
void Interpreter::StartUnicode(const Token& token, Sink& sink) {
  const GroupState& state = stack_.back();
  std::int64_t code = token.param < 0 ? std::int64_t{token.param} + 65536 : token.param;
  if (code < 0 || code > 0xFFFF) code = 0xFFFD;
  unicode_.ch = VisibleChar{};
  unicode_.ch.unit = static_cast<char16_t>(code);
  unicode_.ch.begin = token.begin;
  unicode_.ch.end = token.end;
  unicode_.ch.afterBareWord = bareWordEnd_ == token.begin;
  unicode_.ch.endsBareWord = token.bare && state.unicodeSkip == 0;
  unicode_.toSkip = state.unicodeSkip;
  unicode_.active = true;
  if (unicode_.toSkip == 0) FlushUnicode(sink);
}

template <class Sink>
void Interpreter::HandleText(const Token& token, std::string_view bytes, Sink& sink) {
  if constexpr (!Sink::kWantsChars) return;
  const int codePage = CodePage();
  for (std::size_t i = token.begin; i < token.end && !stop_; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0) continue;
    VisibleChar ch;
    ch.unit = byte == 0x09 ? u'\t' : DecodeByte(codePage, byte);
    ch.begin = i;
    ch.end = i + 1;
    ch.afterBareWord = bareWordEnd_ == i;
    sink.OnChar(ch);
  }
}

template <class Sink>
void Interpreter::Emit(Sink& sink, char16_t unit, CharClass kind, const Token& token) {
  if constexpr (!Sink::kWantsChars) return;
  VisibleChar ch;
  ch.unit = unit;
  ch.kind = kind;
  ch.begin = token.begin;
  ch.end = token.end;
  ch.afterBareWord = bareWordEnd_ == token.begin;
  ch.endsBareWord = token.kind == TokenKind::Word && token.bare;
  sink.OnChar(ch);
}

}  // namespace zn::rtf
