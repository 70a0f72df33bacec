// Splits RTF bytes into tokens without interpreting them. Every token keeps
// its exact byte range, so the document can be rebuilt from untouched ranges.
#pragma once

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
  std::size_t begin = 0;  // byte range in the lexed buffer
  std::size_t end = 0;
  std::string_view name;  // Word: the letters
  std::int32_t param = 0;
  bool hasParam = false;
  // Word ended without a delimiter space: a letter, digit or '-' written
  // right after it would become part of it.
  bool bare = false;
  unsigned char value = 0;  // Symbol: the character; Hex: the byte
};

enum class LexError : std::uint8_t { None, TruncatedEscape, TruncatedBinary };

class Lexer {
 public:
  explicit Lexer(std::string_view bytes, std::size_t position = 0)
      : bytes_(bytes), position_(position) {}

  // False at the end of the buffer or on an error (see error()).
  bool Next(Token& token);
  LexError error() const { return error_; }
  std::size_t position() const { return position_; }

 private:
  void LexBackslash(Token& token);
  void LexWord(Token& token);
  void LexBinaryData(Token& token);

  std::string_view bytes_;
  std::size_t position_;
  LexError error_ = LexError::None;
};

// Parameters are clamped into this range; anything longer is hostile.
inline constexpr std::int64_t kMaxParam = 2'147'483'647;

}  // namespace zn::rtf
