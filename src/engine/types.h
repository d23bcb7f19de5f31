#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace sagasu::engine {

/// The one way to stop a run: set it from any thread (or a signal handler); every yield point of
/// the engine reads it. A stop is a normal end that keeps the results so far.
using StopFlag = std::atomic<bool>;

inline bool StopRequested(const StopFlag& stop) { return stop.load(std::memory_order_relaxed); }

}  // namespace sagasu::engine
