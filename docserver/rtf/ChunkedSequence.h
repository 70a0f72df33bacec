// A sequence with indexed access and insertion in the middle whose cost does
// not grow with the length in practice: elements live in chunks of bounded
// size, so an insertion moves at most one chunk's elements and a lookup
// steps over chunks, not elements.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zn::rtf {

template <class T>
class ChunkedSequence {
 public:
  std::size_t size() const { return size_; }

  T& operator[](std::size_t index) {
    auto [chunk, offset] = Locate(index);
    return chunks_[chunk][offset];
  }
  const T& operator[](std::size_t index) const {
    auto [chunk, offset] = Locate(index);
    return chunks_[chunk][offset];
  }

  void push_back(T value) {
    if (chunks_.empty() || chunks_.back().size() >= kChunk) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunk);
    }
    chunks_.back().push_back(std::move(value));
    ++size_;
  }

  // Inserts before `index`; index == size() appends.
  void insert(std::size_t index, T value) {
    if (index >= size_) {
      push_back(std::move(value));
      return;
    }
    auto [chunk, offset] = Locate(index);
    auto& elements = chunks_[chunk];
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(offset), std::move(value));
    ++size_;
    if (elements.size() >= 2 * kChunk) Split(chunk);
  }

 private:
  static constexpr std::size_t kChunk = 256;

  std::pair<std::size_t, std::size_t> Locate(std::size_t index) const {
    std::size_t chunk = 0;
    while (index >= chunks_[chunk].size()) {
      index -= chunks_[chunk].size();
      ++chunk;
    }
    return {chunk, index};
  }

  void Split(std::size_t chunk) {
    auto& full = chunks_[chunk];
    std::vector<T> upper(std::make_move_iterator(full.begin() + kChunk),
                         std::make_move_iterator(full.end()));
    full.erase(full.begin() + kChunk, full.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
  }

  std::vector<std::vector<T>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace zn::rtf
