/*
 * Keeps a text as one counted heap block and copies characters only when they are about to change.
 * Constructors and MakeUnique obtain blocks from Allocate; Release gives up this text's reference
 * and frees the block with the last one. Insert and Erase call MakeUnique before they write, so
 * other holders of the block keep their characters. An empty text has a null block_, never a block
 * of size 0.
 */
#include "core/AnsiString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

namespace {
// Block keeps lengths in 32 bits; stopping one below the maximum lets the length plus its
// terminator fit that range too.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint32_t>::max() - 1;

void CheckLength(std::size_t length) {
  if (length > kMaxLength) throw std::length_error("AnsiString: text too long");
}
}  // namespace

AnsiString::AnsiString(std::string_view text) {
  if (text.empty()) return;
  CheckLength(text.size());
  block_ = Allocate(text.size());
  std::memcpy(block_->chars(), text.data(), text.size());
  block_->size = static_cast<std::uint32_t>(text.size());
  block_->chars()[text.size()] = '\0';
}

AnsiString::AnsiString(const AnsiString& other) noexcept : block_(other.block_) {
  if (block_) ++block_->refs;
}

AnsiString& AnsiString::operator=(const AnsiString& other) noexcept {
  if (other.block_) ++other.block_->refs;
  Release();
  block_ = other.block_;
  return *this;
}

AnsiString& AnsiString::operator=(AnsiString&& other) noexcept {
  // Moving a text onto itself must not reach Release, which would drop the characters.
  if (this != &other) {
    Release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

AnsiString::Block* AnsiString::Allocate(std::size_t capacity) {
  // The extra byte holds the terminator, which capacity does not count. The characters are left
  // unwritten for the caller to fill.
  void* memory = std::malloc(sizeof(Block) + capacity + 1);
  if (!memory) throw std::bad_alloc();
  auto* block = static_cast<Block*>(memory);
  block->refs = 1;
  block->size = 0;
  block->capacity = static_cast<std::uint32_t>(capacity);
  return block;
}

void AnsiString::Release() noexcept {
  if (block_ && --block_->refs == 0) std::free(block_);
  block_ = nullptr;
}

char* AnsiString::MakeUnique(std::size_t capacity) {
  if (block_ && block_->refs == 1 && block_->capacity >= capacity) return block_->chars();
  const std::size_t length = size();
  // Grow geometrically so that appending in a loop stays linear.
  Block* fresh = Allocate(std::max(capacity, length + length / 2));
  if (length) std::memcpy(fresh->chars(), block_->chars(), length);
  fresh->size = static_cast<std::uint32_t>(length);
  fresh->chars()[length] = '\0';
  // Only now may the old block go, since it was the source of the copy. If Allocate throws, the
  // text is still unchanged.
  Release();
  block_ = fresh;
  return fresh->chars();
}

bool AnsiString::PointsInto(std::string_view text) const noexcept {
  if (!block_) return false;
  // std::less orders unrelated pointers consistently, which the built-in operator does not
  // promise.
  const std::less<const char*> before;
  return !before(text.data(), block_->chars()) && before(text.data(), block_->chars() + size());
}

void AnsiString::Append(std::string_view text) {
  Insert(size(), text);
}

void AnsiString::Insert(std::size_t pos, std::string_view text) {
  if (text.empty()) return;
  const std::size_t length = size();
  pos = std::min(pos, length);
  CheckLength(length + text.size());
  if (PointsInto(text)) {
    // The source would move under us while we make room; insert from a copy.
    const std::string copy(text);
    Insert(pos, copy);
    return;
  }
  char* chars = MakeUnique(length + text.size());
  // The tail moves before the gap is filled: "XY" put at 1 in "abcd" first shifts "bcd" to 3,
  // giving "aXYbcd". The terminator is not moved but written anew.
  std::memmove(chars + pos + text.size(), chars + pos, length - pos);
  std::memmove(chars + pos, text.data(), text.size());
  block_->size = static_cast<std::uint32_t>(length + text.size());
  chars[block_->size] = '\0';
}

void AnsiString::Erase(std::size_t pos, std::size_t count) {
  const std::size_t length = size();
  if (pos >= length || count == 0) return;
  // Clamping against the remainder avoids pos + count, which could wrap for a count of npos.
  count = std::min(count, length - pos);
  if (count == length) {
    Release();
    return;
  }
  char* chars = MakeUnique(length);
  std::memmove(chars + pos, chars + pos + count, length - pos - count);
  block_->size = static_cast<std::uint32_t>(length - count);
  chars[block_->size] = '\0';
}

AnsiString AnsiString::Substr(std::size_t pos, std::size_t count) const {
  const std::string_view text = view();
  if (pos >= text.size()) return {};
  // The whole text is returned as another reference to the same block; a shorter piece gets its
  // own copy.
  if (pos == 0 && count >= text.size()) return *this;
  return AnsiString(text.substr(pos, count));
}
