#include "engine/found_paths.h"

#include <new>

namespace sagasu::engine {

void PathQueue::Pop(std::string& out) {
  const std::string_view oldest = At(head_++);
  const bool last = head_ == ends_.size();
  try {
    out.assign(oldest);
  } catch (const std::bad_alloc&) {
    if (last) Clear();
    throw;
  }
  if (last) Clear();
}

void PathQueue::Clear() {
  bytes_.clear();
  ends_.clear();
  head_ = 0;
}

}  // namespace sagasu::engine
