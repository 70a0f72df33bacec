#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An 8-bit text in the process's ANSI code page, shared by reference count.
//
// Values travel between components by copy all the time (every hub output gets
// its own copy of the value), so copying a text must cost a counter increment,
// never a copy of its characters. The count is deliberately not atomic: every
// component lives on the one GUI thread. Mutation copies on write.
class AnsiString {
 public:
  AnsiString() noexcept = default;
  AnsiString(const char* text)
      : AnsiString(std::string_view(text)) {}  // NOLINT: implicit by design
  AnsiString(std::string_view text);           // NOLINT
  explicit AnsiString(const std::string& text) : AnsiString(std::string_view(text)) {}
  AnsiString(const AnsiString& other) noexcept;
  AnsiString(AnsiString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  AnsiString& operator=(const AnsiString& other) noexcept;
  AnsiString& operator=(AnsiString&& other) noexcept;
  ~AnsiString() { Release(); }

  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return block_ ? block_->chars() : ""; }
  // Always NUL-terminated, so the text can be handed to C interfaces directly.
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit by design
  std::string str() const { return std::string(view()); }
  char operator[](std::size_t i) const noexcept { return data()[i]; }

  // Positions here count from 0; the 1-based text routines of the core sit on top.
  void Append(std::string_view text);
  void Insert(std::size_t pos, std::string_view text);
  void Erase(std::size_t pos, std::size_t count);
  AnsiString Substr(std::size_t pos, std::size_t count = std::string_view::npos) const;

  // How many texts share these characters (0 for the empty text); for tests and diagnostics.
  std::uint32_t ShareCount() const noexcept { return block_ ? block_->refs : 0; }

  friend bool operator==(const AnsiString& a, const AnsiString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const AnsiString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const AnsiString& a, const char* b) noexcept { return a.view() == b; }

 private:
  struct Block {
    std::uint32_t refs;
    std::uint32_t size;
    std::uint32_t capacity;
    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  };

  static Block* Allocate(std::size_t capacity);
  void Release() noexcept;
  bool PointsInto(std::string_view text) const noexcept;
  // Makes the characters private to this text with room for at least `capacity` of them.
  char* MakeUnique(std::size_t capacity);

  Block* block_ = nullptr;
};
