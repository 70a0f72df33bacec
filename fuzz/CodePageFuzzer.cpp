// The code-page conversions on any bytes: every ANSI byte comes back from
// UTF-8 and from UTF-16, and what comes in from UTF-8 or UTF-16 (with '?' for
// what the code page lacks) converts back and forth unchanged from then on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/os/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ZN_FUZZ_CHECK(os::Utf8ToAnsi(os::AnsiToUtf8(bytes)) == bytes);
  ZN_FUZZ_CHECK(os::Utf16ToAnsi(os::AnsiToUtf16(bytes)) == bytes);

  const std::string fromUtf8 = os::Utf8ToAnsi(bytes);
  ZN_FUZZ_CHECK(os::Utf8ToAnsi(os::AnsiToUtf8(fromUtf8)) == fromUtf8);

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  const std::string fromUtf16 = os::Utf16ToAnsi(units);
  ZN_FUZZ_CHECK(os::Utf16ToAnsi(os::AnsiToUtf16(fromUtf16)) == fromUtf16);
  for (const char c : bytes) {
    ZN_FUZZ_CHECK(os::CodePointToAnsi(os::AnsiToCodePoint(static_cast<unsigned char>(c))) == c);
  }
  return 0;
}
