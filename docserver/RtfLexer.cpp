#include "docserver/RtfLexer.h"

namespace zn::rtf {
namespace {

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool EndsText(unsigned char c) {
  return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n';
}

}  // namespace

bool Lexer::Next(Token& token) {
  if (error_ != LexError::None) return false;
  while (position_ < bytes_.size() && (bytes_[position_] == '\r' || bytes_[position_] == '\n')) {
    ++position_;
  }
  if (position_ >= bytes_.size()) return false;
  token = Token{};
  token.begin = position_;
  const auto c = static_cast<unsigned char>(bytes_[position_]);
  if (c == '{' || c == '}') {
    token.kind = c == '{' ? TokenKind::GroupOpen : TokenKind::GroupClose;
    token.end = ++position_;
    return true;
  }
  if (c == '\\') {
    LexBackslash(token);
    return error_ == LexError::None;
  }
  token.kind = TokenKind::Text;
  while (position_ < bytes_.size() && !EndsText(static_cast<unsigned char>(bytes_[position_]))) {
    ++position_;
  }
  token.end = position_;
  return true;
}

void Lexer::LexBackslash(Token& token) {
  if (position_ + 1 >= bytes_.size()) {
    error_ = LexError::TruncatedEscape;
    return;
  }
  const auto c = static_cast<unsigned char>(bytes_[position_ + 1]);
  if (IsLetter(c)) {
    LexWord(token);
    return;
  }
  if (c == '\'') {
    const int high = position_ + 2 < bytes_.size() ? HexValue(bytes_[position_ + 2]) : -1;
    const int low = position_ + 3 < bytes_.size() ? HexValue(bytes_[position_ + 3]) : -1;
    if (high >= 0 && low >= 0) {
      token.kind = TokenKind::Hex;
      token.value = static_cast<unsigned char>(high * 16 + low);
      position_ += 4;
      token.end = position_;
      return;
    }
  }
  token.kind = TokenKind::Symbol;
  token.value = c;
  position_ += 2;
  token.end = position_;
}

void Lexer::LexWord(Token& token) {
  token.kind = TokenKind::Word;
  const std::size_t nameBegin = position_ + 1;
  std::size_t p = nameBegin;
  while (p < bytes_.size() && IsLetter(static_cast<unsigned char>(bytes_[p]))) ++p;
  token.name = bytes_.substr(nameBegin, p - nameBegin);
  bool negative = false;
  if (p + 1 < bytes_.size() && bytes_[p] == '-' &&
      IsDigit(static_cast<unsigned char>(bytes_[p + 1]))) {
    negative = true;
    ++p;
  }
  if (p < bytes_.size() && IsDigit(static_cast<unsigned char>(bytes_[p]))) {
    std::int64_t value = 0;
    while (p < bytes_.size() && IsDigit(static_cast<unsigned char>(bytes_[p]))) {
      if (value <= kMaxParam) value = value * 10 + (bytes_[p] - '0');
      ++p;
    }
    if (value > kMaxParam) value = kMaxParam;
    token.param = static_cast<std::int32_t>(negative ? -value : value);
    token.hasParam = true;
  }
  if (p < bytes_.size() && bytes_[p] == ' ') {
    ++p;
  } else {
    token.bare = true;
  }
  position_ = p;
  token.end = p;
  if (token.name == "bin" && token.hasParam && token.param > 0) LexBinaryData(token);
}

void Lexer::LexBinaryData(Token& token) {
  const auto length = static_cast<std::size_t>(token.param);
  if (length > bytes_.size() - position_) {
    error_ = LexError::TruncatedBinary;
    return;
  }
  token.kind = TokenKind::Binary;
  position_ += length;
  token.end = position_;
  token.bare = false;
}

}  // namespace zn::rtf
