#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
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

/// The paths the walk hands to the workers that search while it goes on, in walk order, in the
/// batches they come in. The walk (one thread) adds; the workers take, each under the lock of
/// the pool they share, so that they take them in the order they take the documents. Only a
/// batch is moved under this queue's own lock, so the walk never waits long for the workers.
class FoundPaths {
 public:
  /// The walk: the `count` paths of `batch` follow those added before; `batch` is left empty.
  /// Throws std::bad_alloc when memory runs out, and then nothing is added (`batch` is kept).
  void Add(PathQueue& batch, std::size_t count);

  /// Paths added so far. Read without the lock: what a thread has been told was added (through
  /// a release and acquire after Add) is counted.
  std::size_t Added() const { return added_.load(std::memory_order_relaxed); }

  /// A worker: copies the next `out.size()` paths, oldest first, into `out`; one whose copy
  /// runs out of memory is left empty (and still taken). Not more than are added and not taken.
  void Take(std::span<std::string> out);

 private:
  std::mutex mutex_;
  std::deque<PathQueue> queue_;  // guarded by mutex_
  std::atomic<std::size_t> added_{0};
};

}  // namespace sagasu::engine
