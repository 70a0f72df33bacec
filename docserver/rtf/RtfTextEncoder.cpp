#include "docserver/rtf/RtfTextEncoder.h"

#include <charconv>
#include <cstdint>

#include "docserver/rtf/RtfCodePage.h"

namespace zn::rtf {
namespace {

// Fallbacks longer than this are not written out: the text goes into a
// group of its own with \uc1 instead, which the group end undoes.
constexpr std::int32_t kLongestFallback = 2;

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\'";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

void AppendUnicode(std::string& out, char16_t unit, int codePage, std::int32_t skip) {
  const int value = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
  char digits[8];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out += "\\u";
  out.append(digits, written.ptr);
  if (skip == 0) {
    // The space ends the number; without it a digit that follows in the text would be read as part
    // of it.
    out += ' ';
    return;
  }
  if (const auto byte = EncodeUnit(codePage, unit)) {
    AppendHex(out, *byte);
  } else {
    out += '?';
  }
  for (std::int32_t i = 1; i < skip; ++i) out += '?';
}

void AppendText(std::string& out, std::size_t& visible, std::u16string_view text, int codePage,
                std::int32_t skip, bool paragraphsNeedTable) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    switch (unit) {
      case u'\\':
      case u'{':
      case u'}':
        out += '\\';
        out += static_cast<char>(unit);
        ++visible;
        continue;
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        [[fallthrough]];
      case u'\n':
        out += paragraphsNeedTable ? "\\intbl\\par " : "\\par ";
        ++visible;
        continue;
      case u'\t':
        out += "\\tab ";
        ++visible;
        continue;
      default:
        break;
    }
    if (unit < 0x20) continue;  // other control characters have no place in text
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      AppendUnicode(out, unit, codePage, skip);
    }
    ++visible;
  }
}

bool NeedsUnicode(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (unit >= 0x80) return true;
  }
  return false;
}

}  // namespace

EncodedText EncodeText(std::u16string_view text, int codePage, std::int32_t unicodeSkip,
                       bool paragraphsNeedTable) {
  EncodedText encoded;
  const bool unicode = NeedsUnicode(text);
  // A unit outside ASCII takes up to \\u-32768 and a fallback of \\'hh.
  encoded.bytes.reserve(text.size() * (unicode ? 12 : 1) + 8);
  if (unicodeSkip > kLongestFallback && unicode) {
    encoded.bytes += "{\\uc1 ";
    AppendText(encoded.bytes, encoded.visibleLength, text, codePage, 1, paragraphsNeedTable);
    encoded.bytes += '}';
  } else {
    AppendText(encoded.bytes, encoded.visibleLength, text, codePage, unicodeSkip,
               paragraphsNeedTable);
  }
  return encoded;
}

}  // namespace zn::rtf
