// Splits RTF bytes into tokens without interpreting them. Every token keeps
// its exact byte range, so the document can be rebuilt from untouched ranges.
// Next is inline: it runs once per token of every document read.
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

}  // namespace zn::rtf
