/*
 * Allocates length-prefixed UTF-16 strings and converts text between UTF-8 and UTF-16. A string
 * pointer addresses the first character, and the header with the byte length sits just in front of
 * it in the same malloc block, so length queries and frees step back from the pointer. Both
 * SysAllocString overloads end in SysAllocStringLen, and the conversions go one code point at a
 * time, decoding from one encoding and appending to the other. A process-wide counter rises with
 * each allocation and falls with each free, so strings must be released through SysFreeString.
 */
#include "platform/automation/Bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zn::automation {
namespace {

// Each string is preceded by its length in bytes, as the classic layout has
// it, so that SysStringLen is constant time and embedded nulls survive.
struct Header {
  std::uint32_t bytes;
};

std::atomic<std::size_t> liveStrings{0};

// Valid only for a non-null pointer that SysAllocStringLen returned; a literal or a pointer into
// the middle of a string would have unrelated memory read as its header.
Header* HeaderOf(BSTR text) {
  return reinterpret_cast<Header*>(reinterpret_cast<char*>(text) - sizeof(Header));
}

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    // U+1F600 leaves 0xF600 here: the upper bits 0x3D give 0xD83D and the lower ten bits 0x200
    // give 0xDE00.
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  }
}

// Decodes one UTF-8 sequence at `at`, advancing it; malformed, overlong and
// surrogate encodings give U+FFFD and consume one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  // The text ends inside the sequence; refusing it here keeps the loop below within bounds.
  if (at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kReplacement;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // C0 80 decodes to 0, below the minimum 0x80. Only C0 is consumed, so 80 is then read as a lead
  // byte and gives a second U+FFFD.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += length;
  return code;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  // The limit keeps the byte count within the 32-bit header field.
  if (bytes > 0x7FFFFFF0u) return nullptr;
  void* block = std::malloc(sizeof(Header) + bytes + sizeof(OLECHAR));
  if (block == nullptr) return nullptr;
  auto* header = static_cast<Header*>(block);
  header->bytes = static_cast<std::uint32_t>(bytes);
  auto* chars = reinterpret_cast<BSTR>(header + 1);
  if (text != nullptr) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  // The terminator is allocated on top of the header's byte count, so SysStringLen leaves it out.
  chars[length] = 0;
  liveStrings.fetch_add(1, std::memory_order_relaxed);
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  std::uint32_t length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

BSTR SysAllocString(std::u16string_view text) {
  // Checked before the cast, which would cut a larger size down to 32 bits and copy only part of
  // the text.
  if (text.size() > 0x3FFFFFF0u) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  liveStrings.fetch_sub(1, std::memory_order_relaxed);
  std::free(HeaderOf(text));
}

std::uint32_t SysStringLen(BSTR text) {
  return text == nullptr ? 0 : HeaderOf(text)->bytes / sizeof(OLECHAR);
}

std::u16string_view BstrView(BSTR text) {
  return {text == nullptr ? u"" : text, SysStringLen(text)};
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // No input byte yields more than one UTF-16 unit, so this is enough for the whole result.
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, at));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i skips
      // the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    AppendUtf8(out, code);
  }
  return out;
}

BSTR Utf8ToBstr(std::string_view utf8) {
  return SysAllocString(Utf8ToUtf16(utf8));
}

std::string BstrToUtf8(BSTR text) {
  return Utf16ToUtf8(BstrView(text));
}

std::size_t LiveBstrCount() {
  return liveStrings.load(std::memory_order_relaxed);
}

}  // namespace zn::automation
