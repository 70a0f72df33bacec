/*
 * Lexes what follows a backslash found by Next: LexBackslash takes a hex byte, a symbol or,
 * through LexWord, a control word, and moves at_ past it so Next can record the token's end.
 */
#include "docserver/RtfLexer.h"

namespace zn::rtf {

using namespace lexer_detail;

namespace {

// Expects a character already classed kHex; whatever fails both tests is taken for A to F.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

void Lexer::LexBackslash(Token& token) {
  if (at_ + 1 >= end_) {
    error_ = LexError::TruncatedEscape;
    return;
  }
  const char c = at_[1];
  if (ClassOf(c) & kLetter) {
    LexWord(token);
    return;
  }
  // \'e9 gives 14 * 16 + 9 = 233; without two hex digits the quote becomes a Symbol.
  if (c == '\'' && end_ - at_ >= 4 && (ClassOf(at_[2]) & kHex) && (ClassOf(at_[3]) & kHex)) {
    token.kind = TokenKind::Hex;
    token.value = static_cast<unsigned char>(HexValue(at_[2]) * 16 + HexValue(at_[3]));
    at_ += 4;
    return;
  }
  token.kind = TokenKind::Symbol;
  token.value = static_cast<unsigned char>(c);
  at_ += 2;
}

void Lexer::LexWord(Token& token) {
  token.kind = TokenKind::Word;
  const char* p = at_ + 1;
  const char* name = p;
  while (p < end_ && (ClassOf(*p) & kLetter)) ++p;
  token.name = std::string_view(name, static_cast<std::size_t>(p - name));
  bool negative = false;
  // A minus with no digit after it is left for the next token.
  if (end_ - p >= 2 && *p == '-' && (ClassOf(p[1]) & kDigit)) {
    negative = true;
    ++p;
  }
  token.param = 0;
  if (p < end_ && (ClassOf(*p) & kDigit)) {
    std::int64_t value = 0;
    for (; p < end_ && (ClassOf(*p) & kDigit); ++p) {
      // Digits past the limit are consumed but not added, so value cannot overflow.
      if (value <= kMaxParam) value = value * 10 + (*p - '0');
    }
    if (value > kMaxParam) value = kMaxParam;
    token.param = static_cast<std::int32_t>(negative ? -value : value);
    token.hasParam = true;
  }
  if (p < end_ && *p == ' ') {
    ++p;
  } else {
    token.bare = true;
  }
  at_ = p;
  // The raw bytes are skipped by count, since they may hold braces or backslashes.
  if (token.hasParam && token.param > 0 && token.name == "bin") {
    const auto length = static_cast<std::size_t>(token.param);
    if (length > static_cast<std::size_t>(end_ - at_)) {
      error_ = LexError::TruncatedBinary;
      return;
    }
    token.kind = TokenKind::Binary;
    token.bare = false;
    at_ += length;
  }
}

}  // namespace zn::rtf
