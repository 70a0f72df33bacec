// Encodes plain text as literal RTF: braces and backslashes escaped, line
// breaks as paragraph marks, tabs as \tab, everything outside ASCII as \uN
// with a fallback that fits the \ucN count in force where it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zn::rtf {

struct EncodedText {
  std::string bytes;
  std::size_t visibleLength = 0;  // characters the text adds to the story
};

// `paragraphsNeedTable`: the text goes into a table cell whose paragraph does
// not say it is in the table; the paragraph marks then say so (\intbl), or a
// reading would end the table at them.
EncodedText EncodeText(std::u16string_view text, int codePage, std::int32_t unicodeSkip,
                       bool paragraphsNeedTable = false);

}  // namespace zn::rtf
