#pragma once

// The basic value types of the window toolkit.

#include <cstdint>

namespace gui {

// A window handle. Handles are never reused within a process, so a stale handle is simply not
// a window any more (IsWindow answers false and every call on it does nothing). 0 is no window.
using Handle = std::uint32_t;

// Message parameters and results, wide enough to carry a pointer.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// A colour: 0x00BBGGRR for a plain colour, or 0xFF000000 (any value with the top bit set) plus a
// system colour index in the low byte (see Colour.h).
using Colour = std::uint32_t;

// Icons and cursors are process-wide resources named by small handles; 0 is none.
using IconHandle = std::uint32_t;
using CursorHandle = std::uint32_t;

// Low and high 16-bit halves of a message parameter, and their composition, as the classic
// messages pack them (positions: x low, y high, both signed).
constexpr std::uint16_t LoWord(std::uintptr_t v) {
  return static_cast<std::uint16_t>(v & 0xFFFF);
}
constexpr std::uint16_t HiWord(std::uintptr_t v) {
  return static_cast<std::uint16_t>((v >> 16) & 0xFFFF);
}
constexpr std::int16_t SignedLoWord(std::uintptr_t v) {
  return static_cast<std::int16_t>(LoWord(v));
}
constexpr std::int16_t SignedHiWord(std::uintptr_t v) {
  return static_cast<std::int16_t>(HiWord(v));
}
constexpr std::uint32_t MakeLong(std::uint32_t lo, std::uint32_t hi) {
  return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16);
}
// A position packed as the mouse messages carry it in their LParam.
constexpr LParam MakePointParam(int x, int y) {
  return static_cast<LParam>(
      MakeLong(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
}

}  // namespace gui
