/*
 * Expands a copy of the mask with one replacement pass per argument, in ascending order;
 * ReplaceAll is given AcceptPlaceholder, which inspects and may edit that same copy through the
 * self pointer.
 */
#include "flow/znFormatStr.h"

#include <string>

void TZNFormatStr::SetDataCount(std::int32_t count) {
  DataCount = count < 0 ? 0 : count;
  // Replaces every element, so links stored earlier are lost.
  Str.assign(static_cast<std::size_t>(DataCount), TLink{});
}

bool TZNFormatStr::AcceptPlaceholder(void* self, std::size_t position) {
  auto& formatter = *static_cast<TZNFormatStr*>(self);
  AnsiString& text = formatter.text_;
  const std::size_t at = position - 1;
  // "%%1" stands for the literal text "%1": drop the occurrence's own "%".
  if (at > 0 && text[at - 1] == '%') {
    text.Erase(at, 1);
    return false;
  }
  // "%12" is not placeholder 1 followed by "2".
  const std::size_t after = at + formatter.placeholder_.size();
  // With %1 in "%10", after is 2 and the '0' refuses the hit.
  return !(after < text.size() && text[after] >= '0' && text[after] <= '9');
}

void TZNFormatStr::doString(TData& value, std::uint16_t) {
  text_ = Mask;
  for (std::int32_t i = 1; i <= DataCount; ++i) {
    placeholder_ = AnsiString("%" + std::to_string(i));
    const AnsiString argument = ReadString(value, Str[static_cast<std::size_t>(i - 1)]);
    ReplaceAll(text_, placeholder_, argument, &AcceptPlaceholder, this);
  }
  MakeForward(value, onResult, text_);
}
