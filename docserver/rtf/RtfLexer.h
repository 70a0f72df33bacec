// Splits RTF bytes into tokens without interpreting them. Every token keeps
// its exact byte range, so the document can be rebuilt from untouched ranges.
// All of it is inline: it runs once per token of every document read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zn::rtf {

enum class TokenKind : std::uint8_t {
  GroupOpen,   // {
  GroupClose,  // }
  Word,        // \letters[-digits][ ]
  Symbol,      // \ followed by one non-letter (\\, \{, \~, \*, \<newline> ...)
  Hex,         // \'hh
  Text,        // a run of plain bytes (no \ { } CR LF)
  Binary,      // \binN followed by N raw bytes
};

struct Token {
  TokenKind kind = TokenKind::Text;
  // Word ended without a delimiter space: a letter, digit or '-' written
  // right after it would become part of it.
  bool bare = false;
  bool hasParam = false;
  unsigned char value = 0;  // Symbol: the character; Hex: the byte
  std::int32_t param = 0;
  std::size_t begin = 0;  // byte range in the lexed buffer
  std::size_t end = 0;
  std::string_view name;  // Word: the letters
};

enum class LexError : std::uint8_t { None, TruncatedEscape, TruncatedBinary };

// Parameters are clamped into this range; anything longer is hostile.
inline constexpr std::int64_t kMaxParam = 2'147'483'647;

namespace lexer_detail {

enum ByteClass : std::uint8_t { kPlain = 0, kEndsText = 1, kLetter = 2, kDigit = 4, kHex = 8 };

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> classes{};
  classes['\\'] = classes['{'] = classes['}'] = classes['\r'] = classes['\n'] = kEndsText;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kLetter;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kDigit | kHex;
  for (int c = 'a'; c <= 'f'; ++c) classes[static_cast<std::size_t>(c)] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) classes[static_cast<std::size_t>(c)] |= kHex;
  return classes;
}
inline constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

inline std::uint8_t ClassOf(char c) {
  return kClasses[static_cast<unsigned char>(c)];
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace lexer_detail

class Lexer {
 public:
  explicit Lexer(std::string_view bytes, std::size_t position = 0)
      : begin_(bytes.data()), end_(bytes.data() + bytes.size()), at_(begin_ + position) {}

  // False at the end of the buffer or on an error (see error()).
  bool Next(Token& token) {
    using namespace lexer_detail;
    if (error_ != LexError::None) return false;
    while (at_ < end_ && (*at_ == '\r' || *at_ == '\n')) ++at_;
    if (at_ >= end_) return false;
    token.begin = static_cast<std::size_t>(at_ - begin_);
    token.bare = false;
    token.hasParam = false;
    const char c = *at_;
    if (c == '{' || c == '}') {
      token.kind = c == '{' ? TokenKind::GroupOpen : TokenKind::GroupClose;
      ++at_;
    } else if (c == '\\') {
      LexBackslash(token);
      if (error_ != LexError::None) return false;
    } else {
      token.kind = TokenKind::Text;
      while (at_ < end_ && !(ClassOf(*at_) & kEndsText)) ++at_;
    }
    token.end = static_cast<std::size_t>(at_ - begin_);
    return true;
  }

  LexError error() const { return error_; }
  std::size_t position() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  void LexBackslash(Token& token);
  void LexWord(Token& token);

  const char* begin_;
  const char* end_;
  const char* at_;
  LexError error_ = LexError::None;
};

inline void Lexer::LexBackslash(Token& token) {
  if (at_ + 1 >= end_) {
    error_ = LexError::TruncatedEscape;
    return;
  }
  const char c = at_[1];
  if (lexer_detail::ClassOf(c) & lexer_detail::kLetter) {
    LexWord(token);
    return;
  }
  if (c == '\'' && end_ - at_ >= 4 && (lexer_detail::ClassOf(at_[2]) & lexer_detail::kHex) &&
      (lexer_detail::ClassOf(at_[3]) & lexer_detail::kHex)) {
    token.kind = TokenKind::Hex;
    token.value = static_cast<unsigned char>(lexer_detail::HexValue(at_[2]) * 16 +
                                             lexer_detail::HexValue(at_[3]));
    at_ += 4;
    return;
  }
  token.kind = TokenKind::Symbol;
  token.value = static_cast<unsigned char>(c);
  at_ += 2;
}

inline void Lexer::LexWord(Token& token) {
  token.kind = TokenKind::Word;
  const char* p = at_ + 1;
  const char* name = p;
  while (p < end_ && (lexer_detail::ClassOf(*p) & lexer_detail::kLetter)) ++p;
  token.name = std::string_view(name, static_cast<std::size_t>(p - name));
  bool negative = false;
  if (end_ - p >= 2 && *p == '-' && (lexer_detail::ClassOf(p[1]) & lexer_detail::kDigit)) {
    negative = true;
    ++p;
  }
  token.param = 0;
  if (p < end_ && (lexer_detail::ClassOf(*p) & lexer_detail::kDigit)) {
    std::int64_t value = 0;
    for (; p < end_ && (lexer_detail::ClassOf(*p) & lexer_detail::kDigit); ++p) {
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
  const bool bin = token.name.size() == 3 && name[0] == 'b' && name[1] == 'i' && name[2] == 'n';
  if (bin && token.hasParam && token.param > 0) {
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
