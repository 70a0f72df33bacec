// A fixed-size array that lives inline when it is small: the arguments of a
// call are almost always one or two, and a call should not cost a trip to
// the allocator for each of its lists.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zn::automation {

template <typename T, std::size_t Inline>
class SmallArray {
 public:
  explicit SmallArray(std::size_t size) : size_(size) {
    if (size > Inline) spilled_.resize(size);
    data_ = size > Inline ? spilled_.data() : inline_.data();
  }
  SmallArray(const SmallArray&) = delete;
  SmallArray& operator=(const SmallArray&) = delete;

  T* data() { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

 private:
  std::array<T, Inline> inline_{};
  std::vector<T> spilled_;
  T* data_;
  std::size_t size_;
};

}  // namespace zn::automation
