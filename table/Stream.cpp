/*
 * Keeps one position into a growing string: Seek clamps it, Read and Write advance it by the bytes
 * moved, so they keep it between 0 and the size. The 32-bit calls go through those two, low byte
 * first.
 */
#include "table/Stream.h"

#include <algorithm>
#include <cstring>

#include "core/Share.h"

void TStream::Seek(std::size_t position) {
  position_ = std::min(position, bytes_.size());
}

std::size_t TStream::Read(void* buffer, std::size_t count) {
  const std::size_t n = std::min(count, bytes_.size() - position_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

bool TStream::ReadUInt32(std::uint32_t& value) {
  unsigned char raw[4];
  if (Read(raw, sizeof raw) != sizeof raw) return false;
  // Each byte is widened before its shift, as 0x80 or more shifted by 24 would not fit an int.
  value = static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8 |
          static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
  return true;
}

void TStream::Write(std::string_view bytes) {
  // With 5 bytes and position 3, writing 4 replaces 2 and appends 2, leaving 7.
  const std::size_t overwritten = std::min(bytes.size(), bytes_.size() - position_);
  bytes_.replace(position_, overwritten, bytes);
  position_ += bytes.size();
}

void TStream::WriteUInt32(std::uint32_t value) {
  const char raw[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                       static_cast<char>((value >> 16) & 0xFF),
                       static_cast<char>((value >> 24) & 0xFF)};
  Write(std::string_view(raw, sizeof raw));
}

void MakeStream(TData& value, TStream* stream) {
  value.Kind = dtStream;
  value.IntValue = reinterpret_cast<std::intptr_t>(stream);
  value.ForwardLink = nullptr;
  value.Next = nullptr;
}
