#pragma once

// A stream of bytes in memory with one position for reading and writing: what a value of kind
// Stream refers to, and what the string table writes its contents into.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TData;

class TStream {
 public:
  TStream() = default;
  explicit TStream(std::string_view bytes) : bytes_(bytes) {}
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  TStream(TStream&&) = default;
  TStream& operator=(TStream&&) = default;

  std::size_t Size() const { return bytes_.size(); }
  std::size_t Position() const { return position_; }
  // Positions beyond the end stop at the end.
  void Seek(std::size_t position);

  // Copies up to `count` bytes from the position on and moves past them; answers how many.
  std::size_t Read(void* buffer, std::size_t count);
  // Reads a 4-byte little-endian number; false, with the position at the end, when the stream
  // holds fewer than 4 more bytes.
  bool ReadUInt32(std::uint32_t& value);

  // Writes at the position, overwriting and then growing the stream, and moves past the bytes.
  void Write(std::string_view bytes);
  void WriteUInt32(std::uint32_t value);

  // Everything the stream holds, whatever the position.
  std::string_view Memory() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

// A value of kind Stream referring to `stream` (not owned).
void MakeStream(TData& value, TStream* stream);
