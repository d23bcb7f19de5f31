#include "engine/ordered_pool.h"

#include <algorithm>

namespace sagasu::engine {

std::size_t OrderedPoolClaimCount(std::size_t left, std::size_t workers, bool open,
                                  std::size_t most) {
  // While the pool is open more jobs will come: a share of what is there now.
  return std::clamp<std::size_t>(left / ((open ? 1 : 4) * workers + 1), 1, most);
}

}  // namespace sagasu::engine
