// Encodes plain text as literal RTF: braces and backslashes escaped, line
// breaks as paragraph marks, tabs as \tab, everything outside ASCII as \uN
// with a fallback that fits the \ucN count in force where it goes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zn::rtf {

struct EncodedText {
  std::string bytes;
  std::size_t visibleLength = 0;  // characters the text adds to the story
};

EncodedText EncodeText(std::u16string_view text, int codePage, std::int32_t unicodeSkip);

}  // namespace zn::rtf
