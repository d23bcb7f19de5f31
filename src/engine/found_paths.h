#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sagasu::engine {

/// Paths of documents found by the walk, back to back, oldest first. One thread at a time.
class PathQueue {
 public:
  bool empty() const { return head_ == ends_.size(); }

  /// Appends `path`. Throws std::bad_alloc when memory runs out.
  void Push(std::string_view path) {
    bytes_.append(path);
    ends_.push_back(bytes_.size());
  }

  /// Copies the oldest path into `out` (its memory used again) and drops it, also when memory
  /// for the copy runs out (std::bad_alloc): the next path is always the next document's. Not
  /// on an empty queue.
  void Pop(std::string& out);

 private:
  std::string_view At(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }
  void Clear();

  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::size_t head_ = 0;
};

}  // namespace sagasu::engine
